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

// Formats a message (cut at 2,047 characters) and hands it on: an error as one
// record, an informational line through kmr_log.
static void say(MSIHANDLE session, bool error, const wchar_t* format, va_list arguments)
{
    wchar_t text[2048];
    int length = _vsnwprintf(text, 2047, format, arguments);
    if (length < 0 || length >= 2047) text[2047] = 0;
    if (error)
        send(session, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), L"", text, (size_t)lstrlenW(text));
    else
        kmr_log(session, L"KMRMSI: ", text);
}

void kmr_say(MSIHANDLE session, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(session, false, format, arguments);
    va_end(arguments);
}

void kmr_error(MSIHANDLE session, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(session, true, format, arguments);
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
