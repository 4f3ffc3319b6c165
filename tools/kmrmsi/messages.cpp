// KMRMSI.DLL: lines and errors for the installer's log (msiexec /l*v) through
// MsiProcessMessage, taken literally and bounded, and forwarding a file line by line.
#include "kmrmsi.h"

#include <stdarg.h>
#include <stdio.h>

// The installer formats field 0 of a message record: a bracket or brace of the
// text must reach the log as itself, so each becomes its escape "[\x]".
static void escape_into(wchar_t* out, size_t size, const wchar_t* text, size_t length)
{
    size_t used = (size_t)lstrlenW(out);
    for (size_t i = 0; i < length && used + 5 < size; i++) {
        wchar_t c = text[i];
        if (c == L'[' || c == L']' || c == L'{' || c == L'}') {
            out[used++] = L'[';
            out[used++] = L'\\';
            out[used++] = c;
            out[used++] = L']';
        } else {
            out[used++] = c;
        }
    }
    out[used] = 0;
}

static void send(MSIHANDLE session, INSTALLMESSAGE kind, const wchar_t* prefix, const wchar_t* text, size_t length)
{
    wchar_t format[KMR_LINE * 4 + 64];
    format[0] = 0;
    escape_into(format, sizeof format / sizeof format[0], prefix, (size_t)lstrlenW(prefix));
    escape_into(format, sizeof format / sizeof format[0], text, length);
    MSIHANDLE record = MsiCreateRecord(1);
    if (!record) return;
    MsiRecordSetStringW(record, 0, format);
    MsiProcessMessage(session, kind, record);
    MsiCloseHandle(record);
}

void kmr_log(MSIHANDLE session, const wchar_t* prefix, const wchar_t* text)
{
    size_t length = (size_t)lstrlenW(text);
    size_t start = 0;
    do {
        size_t piece = length - start < (size_t)KMR_LINE ? length - start : (size_t)KMR_LINE;
        send(session, INSTALLMESSAGE_INFO, prefix, text + start, piece);
        start += piece;
    } while (start < length);
}

// What the person installing is told, for each kind of failure: what failed,
// then what to do. Between the two goes whether the computer was put back.
struct FailureWords {
    const wchar_t* what_failed;
    const wchar_t* what_to_do;
};
static const FailureWords FAILURE_WORDS[] = {
    {L"The setup could not look for an earlier installation of the Velmora Database Engine on this computer.",
     L"Run the setup again. If it fails again, give the installer's log (msiexec /l*v) to your administrator or to "
     L"the maker of this setup."},
    {L"The setup cannot use a folder, a file name or another setting that was given for this installation: it is too "
     L"long, it holds a letter that the database engine cannot store, or it names a file that cannot be used.",
     L"Run the setup again without that setting, or with a shorter one in plain letters (A to Z), digits and the "
     L"signs of an ordinary folder name. The installer's log (msiexec /l*v) names the setting and says why."},
    {L"A folder or file that the database engine would use can be changed by users who are not administrators, so "
     L"the setup does not use it.",
     L"Run the setup again with a folder that only administrators may change, such as one under Program Files. The "
     L"installer's log (msiexec /l*v) names the folder and who may change it."},
    {L"This setup package is incomplete: it lacks a file or a part that the installation of the database engine "
     L"needs.",
     L"Get a new copy of the setup, or tell its maker. The installer's log (msiexec /l*v) says what is missing."},
    {L"This setup package would let users who are not administrators change a folder from which the installation "
     L"runs programs with the rights of the system, so the setup does not run.",
     L"Tell the maker of this setup. The installer's log (msiexec /l*v) names the setting."},
    {L"The setup could not install the database engine's configuration.",
     L"Close the programs that use the database engine and run the setup again. If it fails again, the installer's "
     L"log (msiexec /l*v) has the engine's own message."},
    {L"The setup could not add a database alias to the database engine's configuration.",
     L"Run the setup again. If it fails again, the installer's log (msiexec /l*v) names the alias that was not "
     L"added."},
    {L"Another installation of the Velmora Database Engine is running on this computer.",
     L"Wait until it has ended, then run this setup again."},
    {L"This installation was stopped on purpose at its end (KMR_FAILWHENDEFERRED=1, a switch for trying out the "
     L"undoing of an installation).",
     L"Run the setup again without that switch to install."},
};
static_assert(sizeof FAILURE_WORDS / sizeof FAILURE_WORDS[0] == KMR_FAILED_ON_PURPOSE + 1, "words for each failure");
// An immediate action runs before the installer changes anything; a deferred
// action's failure rolls the whole install back.
static const wchar_t NOTHING_CHANGED[] = L"Nothing on this computer was changed.";
static const wchar_t PUT_BACK[] = L"The setup now undoes everything that this installation changed, so the computer "
                                  L"is left as it was before.";

// Formats a message (cut at 2,047 characters) and hands it on: an error as a
// marked line and the installer's error for the person installing, an
// informational line through kmr_log.
static void say(MSIHANDLE session, const FailureWords* failure, const wchar_t* format, va_list arguments)
{
    wchar_t text[2048];
    int length = _vsnwprintf(text, 2047, format, arguments);
    if (length < 0 || length >= 2047) text[2047] = 0;
    if (!failure) {
        kmr_log(session, L"KMRMSI: ", text);
        return;
    }
    kmr_log(session, L"KMRMSI: !! ", text);
    wchar_t words[1024];
    _snwprintf(words, 1023, L"%ls %ls %ls", failure->what_failed,
               MsiGetMode(session, MSIRUNMODE_SCHEDULED) ? PUT_BACK : NOTHING_CHANGED, failure->what_to_do);
    words[1023] = 0;
    send(session, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), L"", words, (size_t)lstrlenW(words));
}

void kmr_say(MSIHANDLE session, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(session, 0, format, arguments);
    va_end(arguments);
}

void kmr_error(MSIHANDLE session, KmrFailure what, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(session, &FAILURE_WORDS[what], format, arguments);
    va_end(arguments);
}

static void flush_line(MSIHANDLE session, const wchar_t* prefix, char* line, size_t* used)
{
    // A line keeps its content; only the carriage return of "\r\n" goes.
    if (*used && line[*used - 1] == '\r') (*used)--;
    line[*used] = 0;
    wchar_t wide[KMR_LINE + 1];
    kmr_from_ansi(line, wide, KMR_LINE + 1);
    kmr_log(session, prefix, wide);
    *used = 0;
}

void kmr_forward_lines(MSIHANDLE session, const wchar_t* prefix, HANDLE file)
{
    if (file == INVALID_HANDLE_VALUE || SetFilePointer(file, 0, 0, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return;
    char chunk[4096];
    char line[KMR_LINE + 1];
    size_t used = 0;
    DWORD total = 0, got = 0;
    while (total < KMR_LOG_BYTES && ReadFile(file, chunk, sizeof chunk, &got, 0) && got > 0) {
        if (got > KMR_LOG_BYTES - total) got = KMR_LOG_BYTES - total;
        total += got;
        for (DWORD i = 0; i < got; i++) {
            char c = chunk[i];
            if (c == '\n') {
                flush_line(session, prefix, line, &used);
                continue;
            }
            line[used++] = c ? c : ' ';  // a zero byte would end the text early
            if (used == KMR_LINE) flush_line(session, prefix, line, &used);
        }
    }
    if (used) flush_line(session, prefix, line, &used);
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (high || size > total) kmr_say(session, L"(%lu more bytes of this log are left out)", (unsigned long)(size - total));
}

// The value as the lines show it: 0x7F, which would split a field, as "%7F",
// and a character that the ANSI code page lacks as "<U+XXXX>" (the installer's
// log is written in that code page, which would make it a "?").
static void shown_value(const wchar_t* value, wchar_t* out, size_t size)
{
    size_t used = 0;
    for (const wchar_t* p = value; *p && used + 9 < size; p++) {
        wchar_t one[2] = {*p, 0}, lacking;
        if (*p == KMR_FIELD_SEPARATOR) {
            CopyMemory(out + used, L"%7F", 3 * sizeof(wchar_t));
            used += 3;
        } else if (kmr_first_lacking(one, CP_ACP, &lacking)) {
            swprintf(out + used, size - used, L"<U+%04X>", (unsigned)*p);
            used += 8;
        } else {
            out[used++] = *p;
        }
    }
    out[used] = 0;
}

void kmr_note_refusal(MSIHANDLE session, const wchar_t* action, const wchar_t* named, const wchar_t* value,
                      const wchar_t* rule)
{
    wchar_t shown[KMR_TEXT + 64], words[2 * KMR_TEXT + 256];
    size_t room = sizeof words / sizeof words[0] - 1;
    if (value) {
        shown_value(value, shown, sizeof shown / sizeof shown[0]);
        _snwprintf(words, room, L"%ls \"%ls\" %ls; no library call is made", named, shown, rule);
    } else {
        _snwprintf(words, room, L"%ls %ls; no library call is made", named, rule);
    }
    words[sizeof words / sizeof words[0] - 1] = 0;
    kmr_say(session, L"!! %ls refused a value: %ls", action, words);

    wchar_t switched[8];
    DWORD length = 8;
    if (MsiGetPropertyW(session, L"KMR_DECISIONLOG", switched, &length) != ERROR_SUCCESS || switched[0] != L'1') return;
    // The fields of a call's first line: local time and offset from UTC, host, code pages.
    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    FILETIME local_file, utc_file;
    long offset = 0;
    if (SystemTimeToFileTime(&local, &local_file) && SystemTimeToFileTime(&utc, &utc_file)) {
        LONGLONG difference = (LONGLONG)(((ULONGLONG)local_file.dwHighDateTime << 32) | local_file.dwLowDateTime) -
                              (LONGLONG)(((ULONGLONG)utc_file.dwHighDateTime << 32) | utc_file.dwLowDateTime);
        offset = (long)((difference + (difference < 0 ? -300000000LL : 300000000LL)) / 600000000LL);
    }
    long magnitude = offset < 0 ? -offset : offset;
    wchar_t host[MAX_PATH];
    DWORD host_length = GetModuleFileNameW(0, host, MAX_PATH);
    if (host_length == 0 || host_length >= MAX_PATH) lstrcpyW(host, L"(unknown)");
    wchar_t line[3 * KMR_TEXT];
    _snwprintf(line, sizeof line / sizeof line[0] - 1,
               L"[%lu:%lu] !! KMRMSI.DLL refused a value at %04u-%02u-%02u %02u:%02u:%02u.%03u UTC%ls%ld:%02ld; host "
               L"\"%ls\"; ANSI code page %u, OEM code page %u; %ls: %ls",
               GetCurrentProcessId(), GetCurrentThreadId(), local.wYear, local.wMonth, local.wDay, local.wHour,
               local.wMinute, local.wSecond, local.wMilliseconds, offset < 0 ? L"-" : L"+", magnitude / 60,
               magnitude % 60, host, GetACP(), GetOEMCP(), action, words);
    line[sizeof line / sizeof line[0] - 1] = 0;
    kmr_log(session, L"KMRINS32 log: ", line);
}
