#include "win32_platform.h"

#include <windows.h>
#include <stdlib.h>

#include "text.h"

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

void Win32Platform::reg_write_text(RegKey key, const char* name, const char* text)
{
    RegSetValueExA((HKEY)key, name, 0, REG_SZ, (const BYTE*)text, text_length(text) + 1);
}

void Win32Platform::reg_delete_value(RegKey key, const char* name)
{
    RegDeleteValueA((HKEY)key, name);
}

void Win32Platform::reg_close(RegKey key)
{
    RegCloseKey((HKEY)key);
}

void Win32Platform::profile_read(const char* section, const char* key, char* buffer, u32 size)
{
    GetProfileStringA(section, key, "", buffer, size);
}

bool Win32Platform::path_exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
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

void Win32Platform::copy_file(const char* from, const char* to)
{
    CopyFileA(from, to, FALSE);
}

void Win32Platform::write_file(FileHandle file, const void* data, u32 length)
{
    DWORD written = 0;
    WriteFile((HANDLE)file, data, length, &written, 0);
}

const char* Win32Platform::environment_path()
{
    // The C runtime's copy of the environment, taken when it started; a change
    // that the host makes later with SetEnvironmentVariable is not seen.
    return getenv("PATH");
}

Module Win32Platform::load_library(const char* path)
{
    return (Module)LoadLibraryA(path);
}

void* Win32Platform::find_function(Module module, const char* name)
{
    return (void*)GetProcAddress((HMODULE)module, name);
}

void Win32Platform::free_library(Module module)
{
    FreeLibrary((HMODULE)module);
}

void Win32Platform::ansi_to_oem(char* text)
{
    CharToOemA(text, text);
}

int Win32Platform::compare_text(const char* a, const char* b)
{
    return lstrcmpA(a, b);
}

int Win32Platform::compare_text_nocase(const char* a, const char* b)
{
    return lstrcmpiA(a, b);
}
