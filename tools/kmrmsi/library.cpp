// KMRMSI.DLL: the copy of KMRINS32.DLL that this DLL carries as a resource,
// written out into a private folder and loaded, and a call of it with the
// decision log caught and forwarded (calls.cpp builds the call block).
#include "kmrmsi.h"

#include "../../src/security/win32_descriptor.h"

#include "../../src/platform/library_search.h"

// Writes the resource KMRINS32_DLL of this module into `file`.
static bool write_carried_library(HANDLE file)
{
    HMODULE self = 0;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void*)&write_carried_library, &self))
        return false;
    HRSRC resource = FindResourceW(self, L"KMRINS32_DLL", MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!resource) return false;
    DWORD size = SizeofResource(self, resource);
    HGLOBAL loaded = LoadResource(self, resource);
    const void* bytes = loaded ? LockResource(loaded) : 0;
    DWORD written = 0;
    return bytes && size && WriteFile(file, bytes, size, &written, 0) && written == size;
}

bool kmr_library_open(MSIHANDLE session, Library* library)
{
    ZeroMemory(library, sizeof *library);
    wchar_t path[MAX_PATH];
    if (!kmr_private_folder(&library->folder)) {
        kmr_say(session, L"!! could not create a private folder in the temporary folder (error %lu)", GetLastError());
        return false;
    }
    path[0] = 0;
    HANDLE file = kmr_private_file(&library->folder, L"KMRINS32.DLL", path);
    bool written = file != INVALID_HANDLE_VALUE && write_carried_library(file);
    DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (written) library->module = LoadLibraryExW(path, 0, full_path_load_flags());
    if (written) error = GetLastError();
    if (library->module) {
        library->f1 = (KMRINS32_EXPORT)(void*)GetProcAddress(library->module, "f1");
        library->f2 = (KMRINS32_EXPORT)(void*)GetProcAddress(library->module, "f2");
        library->f3 = (KMRINS32_EXPORT)(void*)GetProcAddress(library->module, "f3");
    }
    if (!library->f1 || !library->f2 || !library->f3) {
        if (!written)
            kmr_say(session, L"!! could not write out the KMRINS32.DLL that KMRMSI.DLL carries to %ls (error %lu)",
                    path[0] ? path : library->folder.path, error);
        else
            kmr_say(session, L"!! could not load KMRINS32.DLL from %ls (error %lu)", path,
                    library->module ? GetLastError() : error);
        kmr_library_close(library);
        return false;
    }
    return true;
}

void kmr_library_close(Library* library)
{
    if (library->module) FreeLibrary(library->module);
    library->module = 0;
    library->f1 = library->f2 = library->f3 = 0;
    kmr_private_folder_remove(&library->folder);
}

// Test-only, and only under Wine (as KMRMSI_CHECK_UNDER_WINE): with
// KMRMSI_DENY_DECISION_LOG=1 in the environment the decision log's file is held
// open without write sharing during the call, so that the library cannot open
// it, as with a file that the account may not write.
static bool deny_decision_log()
{
    wchar_t value[4];
    return kmr_under_wine() &&
           GetEnvironmentVariableW(L"KMRMSI_DENY_DECISION_LOG", value, 4) == 1 && value[0] == L'1';
}

// KMRINS32_LOG switches the library's decision log on for a call. It names a file
// of this action's private folder during the call, or nothing at all, so that the
// library writes its log nowhere else; the process keeps its own value afterwards.
LONG kmr_library_call(MSIHANDLE session, Library* library, KMRINS32_EXPORT export_fn, HostTables* tables,
                      HANDLE log_file, bool decisions)
{
    wchar_t saved[MAX_PATH];
    DWORD saved_length = GetEnvironmentVariableW(L"KMRINS32_LOG", saved, MAX_PATH);
    bool had_value = saved_length > 0 && saved_length < MAX_PATH;
    HANDLE decision_file = INVALID_HANDLE_VALUE;
    wchar_t path[MAX_PATH];
    char ansi_path[MAX_PATH];
    if (decisions) {
        decision_file = kmr_private_file(&library->folder, L"decisions.log", path);
        if (decision_file == INVALID_HANDLE_VALUE) {
            kmr_say(session, L"!! no decision log for this call: its file in the private folder %ls could not be created "
                             L"(error %lu)", library->folder.path, GetLastError());
        } else if (!kmr_to_ansi(path, ansi_path, MAX_PATH)) {
            // The library takes the name in the ANSI code page.
            CloseHandle(decision_file);
            DeleteFileW(path);
            decision_file = INVALID_HANDLE_VALUE;
            kmr_say(session, L"!! no decision log for this call: the path of its file, %ls, has a character that the ANSI "
                             L"code page cannot represent, and the library takes the path in that code page (the "
                             L"temporary folder, TMP, is such a folder)", path);
        }
    }
    if (decision_file != INVALID_HANDLE_VALUE && deny_decision_log()) {
        CloseHandle(decision_file);
        decision_file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, 0);
    }
    SetEnvironmentVariableW(L"KMRINS32_LOG", decision_file != INVALID_HANDLE_VALUE ? path : 0);
    tables->block.log_file = log_file;
    LONG result = export_fn(&tables->block);
    SetEnvironmentVariableW(L"KMRINS32_LOG", had_value ? saved : 0);
    if (decision_file != INVALID_HANDLE_VALUE) {
        // Every call logs at least its first and last line: an empty file is
        // one that the library could not open or write, and said so only on the
        // debugger output.
        DWORD high = 0;
        DWORD size = GetFileSize(decision_file, &high);
        if (size == 0 && high == 0)
            kmr_say(session, L"!! the decision log of this call, %ls, is empty after the call: the library could not "
                             L"open or write it (it says why, with the Windows error, through OutputDebugStringA: "
                             L"read it with a debugger or DebugView); this call's decisions are missing", path);
        else if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            kmr_say(session, L"!! the decision log of this call, %ls, cannot be read back (error %lu)", path,
                    GetLastError());
        kmr_forward_lines(session, L"KMRINS32 log: ", decision_file);
        CloseHandle(decision_file);
        DeleteFileW(path);
    }
    return result;
}
