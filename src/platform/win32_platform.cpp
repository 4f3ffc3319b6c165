// The platform operations on real Windows, and PATH as at load.
#include "win32_platform.h"

#include <windows.h>

#include "../engine/engine_registry.h"
#include "../text/text.h"
#include "library_search.h"

long Win32Platform::reg_open_read(const char* subkey, RegKey* key)
{
    HKEY handle = 0;
    long rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &handle);
    *key = rc == ERROR_SUCCESS ? (RegKey)handle : 0;
    return rc;
}

long Win32Platform::reg_create_write(const char* subkey, RegKey* key)
{
    HKEY handle = 0;
    DWORD disposition = 0;
    char no_class[1] = "";
    long rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, no_class, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, 0,
                              &handle, &disposition);
    *key = rc == ERROR_SUCCESS ? (RegKey)handle : 0;
    return rc;
}

long Win32Platform::reg_read_text(RegKey key, const char* name, char* buffer, u32 size)
{
    DWORD type = 0;
    DWORD returned = size;
    long rc = RegQueryValueExA((HKEY)key, name, 0, &type, (BYTE*)buffer, &returned);
    return finish_text_read(rc, type, buffer, size, returned);
}

long Win32Platform::reg_write_text(RegKey key, const char* name, const char* text)
{
    return RegSetValueExA((HKEY)key, name, 0, REG_SZ, (const BYTE*)text, text_length(text) + 1);
}

long Win32Platform::reg_delete_value(RegKey key, const char* name)
{
    long rc = RegDeleteValueA((HKEY)key, name);
    return rc == ERROR_FILE_NOT_FOUND ? KMR_OK : rc;
}

void Win32Platform::reg_close(RegKey key)
{
    RegCloseKey((HKEY)key);
}

void Win32Platform::profile_read(const char* section, const char* key, char* buffer, u32 size)
{
    GetProfileStringA(section, key, "", buffer, size);
}

long Win32Platform::probe_path(const char* path, u32* attributes)
{
    DWORD found = GetFileAttributesA(path);
    if (found == INVALID_FILE_ATTRIBUTES) return (long)GetLastError();
    if (attributes) *attributes = found;
    return KMR_OK;
}

u32 Win32Platform::current_directory(char* buffer, u32 size)
{
    return GetCurrentDirectoryA(size, buffer);
}

u32 Win32Platform::windows_directory(char* buffer, u32 size)
{
    return GetWindowsDirectoryA(buffer, size);
}

u32 Win32Platform::system_directory(char* buffer, u32 size)
{
    return GetSystemDirectoryA(buffer, size);
}

FindHandle Win32Platform::find_first(const char* pattern, char* name)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    text_copy(name, KMR_FIND_NAME_SIZE, found.cFileName);
    return (FindHandle)search;
}

bool Win32Platform::find_next(FindHandle search, char* name)
{
    WIN32_FIND_DATAA found;
    if (!FindNextFileA((HANDLE)search, &found)) return false;
    text_copy(name, KMR_FIND_NAME_SIZE, found.cFileName);
    return true;
}

void Win32Platform::find_close(FindHandle search)
{
    FindClose((HANDLE)search);
}

long Win32Platform::copy_file(const char* from, const char* to)
{
    return CopyFileA(from, to, FALSE) ? KMR_OK : (long)GetLastError();
}

long Win32Platform::write_file(FileHandle file, const void* data, u32 length)
{
    DWORD written = 0;
    if (!WriteFile((HANDLE)file, data, length, &written, 0)) return (long)GetLastError();
    return written == length ? KMR_OK : KMR_SHORT_WRITE;
}

// The environment's limit for one value, in characters.
enum { ENVIRONMENT_VALUE_LIMIT = 32767 };

// Written once when the library is loaded, only read afterwards, as a C runtime
// linked into the library would hold it.
static char path_at_load[ENVIRONMENT_VALUE_LIMIT + 1];
static bool path_at_load_set;

static bool is_path_entry(const char* entry)
{
    const char name[] = "PATH=";
    for (int i = 0; i < 5; i++)
        if (ascii_fold(entry[i]) != name[i]) return false;
    return true;
}

void take_path_at_load()
{
    char* block = GetEnvironmentStringsA();
    if (!block) return;
    // The first entry named PATH in any letter case, in the order of the block.
    for (const char* entry = block; *entry; entry += lstrlenA(entry) + 1) {
        if (!is_path_entry(entry)) continue;
        const char* value = entry + 5;
        u32 n = 0;
        while (value[n] && n < ENVIRONMENT_VALUE_LIMIT) {
            path_at_load[n] = value[n];
            n++;
        }
        // Longer than the environment allows: keep the entries that fit whole.
        if (value[n]) {
            while (n && path_at_load[n - 1] != ';') n--;
        }
        path_at_load[n] = 0;
        path_at_load_set = true;
        break;
    }
    FreeEnvironmentStringsA(block);
}

const char* Win32Platform::environment_path()
{
    return path_at_load_set ? path_at_load : 0;
}

Module Win32Platform::load_library(const char* path, long* error)
{
    // What a full path imports is looked for beside it (library_search.h).
    HMODULE module = library_path_is_full(path) ? LoadLibraryExA(path, 0, full_path_load_flags()) : LoadLibraryA(path);
    if (!module && error) *error = (long)GetLastError();
    return (Module)module;
}

void Win32Platform::module_path(Module module, char* buffer, u32 size)
{
    if (!size) return;
    // A path that fills the buffer may have been cut: it is not given.
    DWORD length = GetModuleFileNameA((HMODULE)module, buffer, size);
    if (length == 0 || length >= size) buffer[0] = 0;
}

void* Win32Platform::find_function(Module module, const char* name)
{
    return (void*)GetProcAddress((HMODULE)module, name);
}

void Win32Platform::free_library(Module module)
{
    FreeLibrary((HMODULE)module);
}

u32 Win32Platform::tick_count()
{
    return GetTickCount();
}

static uint64_t filetime_value(const FILETIME& time)
{
    return ((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

void Win32Platform::current_process(ProcessIdentity* process)
{
    FILETIME created, exited, kernel, user;
    process->id = GetCurrentProcessId();
    process->started = GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)
                           ? filetime_value(created)
                           : 0;
}

ProcessState Win32Platform::process_state(const ProcessIdentity& process)
{
    DWORD last_error = GetLastError();
    const DWORD QUERY_LIMITED = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista and later
    HANDLE handle = OpenProcess(QUERY_LIMITED, FALSE, process.id);
    if (!handle) handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process.id);
    ProcessState state = KMR_PROCESS_UNKNOWN;
    if (!handle) {
        // No process has that id any more.
        if (GetLastError() == ERROR_INVALID_PARAMETER) state = KMR_PROCESS_GONE;
    } else {
        FILETIME created, exited, kernel, user;
        DWORD code = 0;
        if (GetProcessTimes(handle, &created, &exited, &kernel, &user) && GetExitCodeProcess(handle, &code))
            state = filetime_value(created) == process.started && code == STILL_ACTIVE ? KMR_PROCESS_RUNNING
                                                                                        : KMR_PROCESS_GONE;
        CloseHandle(handle);
    }
    SetLastError(last_error);
    return state;
}

long Win32Platform::environment_text(const char* name, char* buffer, u32 size)
{
    DWORD last_error = GetLastError();
    DWORD length = GetEnvironmentVariableA(name, buffer, size);
    SetLastError(last_error);
    if (length == 0 || length >= size) {
        if (size) buffer[0] = 0;
        return KMR_NOT_FOUND;
    }
    return KMR_OK;
}

// Widened from the ANSI code page, then narrowed to the OEM one with no best
// fit, so that a character the OEM code page lacks is found rather than
// replaced by a look-alike (Œ by O) that names another folder.
bool Win32Platform::ansi_to_oem(char* text, u32 size, OemFailure* failure)
{
    enum { MOST = 1024 };
    DWORD last_error = GetLastError();
    WCHAR wide[MOST];
    char oem[MOST];
    failure->position = 0;
    failure->ansi = 0;
    failure->unicode = 0;
    int characters = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MOST);
    // UTF-8 and GB 18030 hold every character and take no best-fit flag.
    UINT oem_code_page = GetOEMCP();
    bool every_character = oem_code_page == CP_UTF8 || oem_code_page == 54936;
    DWORD flags = every_character ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    int length = characters > 0 ? WideCharToMultiByte(CP_OEMCP, flags, wide, characters, oem,
                                                      (int)(size < (u32)MOST ? size : (u32)MOST), 0,
                                                      every_character ? 0 : &defaulted)
                                : 0;
    bool converted = length > 0 && !defaulted;
    if (converted) {
        for (int i = 0; i < length; i++) text[i] = oem[i];
    } else if (characters > 0 && !every_character) {
        // Which character: each one alone, in order, at its byte position.
        u32 position = 1;
        for (int i = 0; i + 1 < characters; i++) {
            char one[8];
            BOOL lacking = FALSE;
            int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, &wide[i], 1, one, sizeof one, 0, &lacking);
            if (n <= 0 || lacking) {
                failure->position = position;
                failure->ansi = (unsigned char)text[position - 1];
                failure->unicode = wide[i];
                break;
            }
            char back[8];
            position += (u32)WideCharToMultiByte(CP_ACP, 0, &wide[i], 1, back, sizeof back, 0, 0);
        }
    }
    SetLastError(last_error);
    return converted;
}

int Win32Platform::compare_text(const char* a, const char* b)
{
    return lstrcmpA(a, b);
}

int Win32Platform::compare_text_nocase(const char* a, const char* b)
{
    return lstrcmpiA(a, b);
}

long Win32Platform::thread_error()
{
    return (long)GetLastError();
}

void Win32Platform::set_thread_error(long error)
{
    SetLastError((DWORD)error);
}
