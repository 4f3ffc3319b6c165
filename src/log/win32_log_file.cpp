// The decision log's file on Windows, its lock, and the facts of a call's header.
// The log must not change what a call does, so every function here keeps the
// thread's last error as it found it.
#include "win32_log_file.h"

#include <windows.h>

#include "../security/win32_descriptor.h"
#include "../text/text.h"
#include "log_place.h"

// One mutex per log file, named after a hash of its full path in capitals, so
// that two setups that append to the same file take turns line by line.
static HANDLE open_lock(const char* path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, sizeof full, full, 0);
    const char* name = length > 0 && length < sizeof full ? full : path;
    u32 hash = 2166136261u;  // FNV-1a
    for (const char* c = name; *c; c++) {
        hash ^= (unsigned char)ascii_fold(*c);
        hash *= 16777619u;
    }
    char mutex_name[40] = "KMRINS32 decision log ";
    char* out = mutex_name + text_length(mutex_name);
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = "0123456789ABCDEF"[(hash >> shift) & 15];
    *out = 0;
    return CreateMutexA(0, FALSE, mutex_name);
}

// Where a log that cannot be written says so: the debugger's output (DebugView,
// a debugger, or the Windows Installer adapter), one line per call.
static void say_log_refusal(const char* what, const char* path, const char* why)
{
    char line[1024];
    text_format(line, sizeof line, "KMRINS32: the decision log \"%s\" %s (%s); lines of this call are missing\n", path,
                what, why);
    OutputDebugStringA(line);
}

static void say_log_failure(const char* what, const char* path, long error)
{
    char why[96];
    say_log_refusal(what, path, describe_error(error, why, sizeof why));
}

static const char NOT_USED[] = "named by KMRINS32_LOG is not used";

// True when no one outside the installer's side may change the folder that
// holds `path` (who could, could put a link or another file in its place);
// else `why` says who may, or why it could not be told.
static bool folder_guarded(const char* path, char* why, u32 why_size)
{
    char folder[MAX_PATH];
    DWORD length = GetFullPathNameA(path, sizeof folder, folder, 0);
    if (length == 0 || length >= sizeof folder) {
        describe_unjudged_folder(path, length ? ERROR_FILENAME_EXCED_RANGE : (long)GetLastError(), why, why_size);
        return false;
    }
    // The folder, its closing backslash kept, so that a root stays "C:\".
    char* last = text_find_last(folder, '\\');
    if (last) last[1] = 0;
    // A pipe is no file in a folder: its server may read the log, never act
    // as this process (the open below asks for identification only).
    if (ascii_compare_nocase(folder, "\\\\.\\PIPE\\") == 0) return true;
    DescriptorStore store;
    DescriptorFacts facts;
    unsigned long error = kmr_read_descriptor(folder, &store, &facts);
    // A folder that is not there holds no file: the open says so in its own words.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return true;
    if (error) {
        describe_unjudged_folder(folder, (long)error, why, why_size);
        return false;
    }
    wchar_t own[KMR_SID_TEXT_SIZE];
    kmr_own_account(own);
    const wchar_t* who = L"";
    if (!log_folder_open_to_others(&facts, store.aces, own, &who)) return true;
    describe_open_folder(folder, who, why, why_size);
    return false;
}

// The file that KMRINS32_LOG names, opened as itself (a link is not followed)
// and kept only when it is a plain file of one name; else null, said.
static HANDLE open_plain_file(const char* path)
{
    char why[640];
    // An elevated process's writes must not be steered by a user. (Under Wine
    // every process is elevated, and its files' one default DACL leaves them
    // to their owner, this account.)
    if (kmr_token_is_administrator() && !folder_guarded(path, why, sizeof why)) {
        say_log_refusal(NOT_USED, path, why);
        return 0;
    }
    // Wine shows a link to a folder only in the attributes of its path.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && judge_log_file(attributes, 1) == LOG_FILE_LINK) {
        describe_log_file_shape(LOG_FILE_LINK, 1, why, sizeof why);
        say_log_refusal(NOT_USED, path, why);
        return 0;
    }
    // No FILE_SHARE_DELETE: while the file is open none of its names can go,
    // so the count of names read below stays true. A pipe's server may only
    // identify the process, never act as it.
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                                OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | SECURITY_SQOS_PRESENT |
                                    SECURITY_IDENTIFICATION,
                                0);
    if (handle == INVALID_HANDLE_VALUE) {
        say_log_failure("named by KMRINS32_LOG cannot be opened", path, (long)GetLastError());
        return 0;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) return handle;  // a pipe or device has no links
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        say_log_failure("named by KMRINS32_LOG cannot be examined", path, (long)GetLastError());
        CloseHandle(handle);
        return 0;
    }
    LogFileShape shape = judge_log_file(info.dwFileAttributes, info.nNumberOfLinks);
    if (shape == LOG_FILE_PLAIN) return handle;
    CloseHandle(handle);
    describe_log_file_shape(shape, info.nNumberOfLinks, why, sizeof why);
    say_log_refusal(NOT_USED, path, why);
    return 0;
}

DecisionLog open_log_file(Win32LogFile* file)
{
    DWORD last_error = GetLastError();
    DecisionLog log = log_off();
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("KMRINS32_LOG", path, sizeof path);
    // Unset or empty: off, and nothing is opened. A name too long for the
    // buffer is not opened cut short.
    if (length >= sizeof path) {
        OutputDebugStringA("KMRINS32: KMRINS32_LOG names a path of 260 characters or more, which is not opened; this "
                           "call is not logged\n");
    } else if (length > 0) {
        HANDLE handle = open_plain_file(path);
        if (handle) {
            file->file = (void*)handle;
            file->lock = (void*)open_lock(path);
            text_copy(file->path, sizeof file->path, path);
            log.sink = file;
            log.process_id = file->process_id = GetCurrentProcessId();
            log.thread_id = file->thread_id = GetCurrentThreadId();
        }
    }
    SetLastError(last_error);
    return log;
}

bool Win32LogFile::append(const char* data, u32 length, long* error)
{
    DWORD written = 0;
    if (!WriteFile((HANDLE)file, data, length, &written, 0)) {  // at the end: the file is opened for appending
        *error = (long)GetLastError();
        return false;
    }
    *error = written == length ? KMR_OK : KMR_SHORT_WRITE;
    return written == length;
}

// A lock that cannot be had within two seconds is passed over: the records
// are written all the same rather than lost.
static const DWORD LOCK_WAIT_MS = 2000;

void Win32LogFile::begin_appends()
{
    last_error = GetLastError();
    DWORD waited = lock ? WaitForSingleObject((HANDLE)lock, LOCK_WAIT_MS) : WAIT_FAILED;
    locked = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

void Win32LogFile::end_appends()
{
    if (locked) ReleaseMutex((HANDLE)lock);
    locked = false;
    SetLastError(last_error);
}

void Win32LogFile::say_failure(long error)
{
    say_log_failure("could not be written", path, error);
}

void close_log_file(Win32LogFile* file)
{
    file->flush();
    DWORD last_error = GetLastError();
    if (file->file) CloseHandle((HANDLE)file->file);
    if (file->lock) CloseHandle((HANDLE)file->lock);
    file->file = file->lock = 0;
    SetLastError(last_error);
}

static void put_number(char*& out, unsigned value, int digits)
{
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = (char)('0' + value % 10);
        value /= 10;
    }
    out += digits;
}

// "YYYY-MM-DD hh:mm:ss.mmm" in local time, and the local time's offset from
// UTC in minutes, both from one reading of the clock.
static void local_time(char* buffer, u32 size, s32* offset_minutes)
{
    FILETIME utc, local;
    GetSystemTimeAsFileTime(&utc);
    SYSTEMTIME now;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &now)) {
        text_copy(buffer, size, "unknown");
        *offset_minutes = 0;
        return;
    }
    ULARGE_INTEGER u, l;
    u.LowPart = utc.dwLowDateTime;
    u.HighPart = utc.dwHighDateTime;
    l.LowPart = local.dwLowDateTime;
    l.HighPart = local.dwHighDateTime;
    // 100-nanosecond units; rounded to the minute.
    long long difference = (long long)(l.QuadPart - u.QuadPart);
    *offset_minutes = (s32)((difference + (difference < 0 ? -300000000LL : 300000000LL)) / 600000000LL);

    char text[24];
    char* out = text;
    put_number(out, now.wYear, 4);
    *out++ = '-';
    put_number(out, now.wMonth, 2);
    *out++ = '-';
    put_number(out, now.wDay, 2);
    *out++ = ' ';
    put_number(out, now.wHour, 2);
    *out++ = ':';
    put_number(out, now.wMinute, 2);
    *out++ = ':';
    put_number(out, now.wSecond, 2);
    *out++ = '.';
    put_number(out, now.wMilliseconds, 3);
    *out = 0;
    text_copy(buffer, size, text);
}

// A module's full path, or empty when it does not fit whole.
static void module_file(HMODULE module, char* buffer, u32 size)
{
    DWORD length = GetModuleFileNameA(module, buffer, size);
    if (length == 0 || length >= size) buffer[0] = 0;
}

// 1 under WoW64, 0 not, -1 when Windows has no IsWow64Process (looked up
// here, so that the library still loads where it is missing).
static s32 runs_under_wow64()
{
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    IsWow64ProcessFn is_wow64 = kernel ? (IsWow64ProcessFn)GetProcAddress(kernel, "IsWow64Process") : 0;
    BOOL wow64 = FALSE;
    if (!is_wow64 || !is_wow64(GetCurrentProcess(), &wow64)) return -1;
    return wow64 ? 1 : 0;
}

void gather_call_facts(CallFacts* facts, const char* export_name, const void* library)
{
    DWORD last_error = GetLastError();
    facts->export_name = export_name;
#ifdef KMR_VERSION_MAJOR
    text_format(facts->version, sizeof facts->version, "%d.%d.%d.%d", KMR_VERSION_MAJOR, KMR_VERSION_MINOR,
                KMR_VERSION_PATCH, KMR_VERSION_TWEAK);
#else
    text_copy(facts->version, sizeof facts->version, "(version unknown)");
#endif
    MEMORY_BASIC_INFORMATION region;
    facts->library_path[0] = 0;
    if (VirtualQuery(library, &region, sizeof region))
        module_file((HMODULE)region.AllocationBase, facts->library_path, sizeof facts->library_path);
    module_file(0, facts->host_path, sizeof facts->host_path);
    facts->wow64 = runs_under_wow64();
    facts->ansi_code_page = GetACP();
    facts->oem_code_page = GetOEMCP();
    local_time(facts->local_time, sizeof facts->local_time, &facts->utc_offset_minutes);
    SetLastError(last_error);
}
