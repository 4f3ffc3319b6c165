// KMRMSI.DLL: the private folder that holds an action's temporary files (the
// written-out KMRINS32.DLL, the host's log, the decision log): an unpredictable
// name, created exclusively, open to the system, administrators and this user only.
#include "kmrmsi.h"

#include <ntsecapi.h>
#include <sddl.h>

// The files that the adapter creates in a private folder, removed with it.
static const wchar_t* const PRIVATE_FILES[] = {L"KMRINS32.DLL", L"host.log", L"decisions.log"};

bool kmr_random_hex(wchar_t* out, int bytes)
{
    BYTE random[32];
    if (bytes > (int)sizeof random || !RtlGenRandom(random, (ULONG)bytes)) return false;
    static const wchar_t digits[] = L"0123456789abcdef";
    for (int i = 0; i < bytes; i++) {
        out[2 * i] = digits[random[i] >> 4];
        out[2 * i + 1] = digits[random[i] & 15];
    }
    out[2 * bytes] = 0;
    return true;
}

bool kmr_private_folder_left(const wchar_t* path, PrivateFolder* folder)
{
    folder->path[0] = 0;
    folder->handle = INVALID_HANDLE_VALUE;
    // Opened as itself (a link or junction is refused) and held, as a folder that this run made.
    if (kmr_open_no_link(path, true, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         &folder->handle, &folder->identity) != KMR_OPENED)
        return false;
    if (kmr_copy(folder->path, MAX_PATH, path)) return true;
    CloseHandle(folder->handle);
    folder->handle = INVALID_HANDLE_VALUE;
    return false;
}

// This process's user as a SID text (free with LocalFree); null when it cannot be told.
static wchar_t* user_sid_text()
{
    HANDLE token = 0;
    BYTE user_buffer[256];
    DWORD length = 0;
    wchar_t* user_sid = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    if (!GetTokenInformation(token, TokenUser, user_buffer, sizeof user_buffer, &length) ||
        !ConvertSidToStringSidW(((TOKEN_USER*)user_buffer)->User.Sid, &user_sid))
        user_sid = 0;
    CloseHandle(token);
    return user_sid;
}

// "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;<this user>)": nothing inherited.
static bool private_descriptor(PSECURITY_DESCRIPTOR* descriptor)
{
    wchar_t* user_sid = user_sid_text();
    wchar_t text[256];
    text[0] = 0;
    bool done = user_sid && lstrlenW(user_sid) <= 160 &&
                kmr_append(text, 256, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") &&
                kmr_append(text, 256, user_sid) && kmr_append(text, 256, L")") &&
                ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, descriptor, 0) != 0;
    if (user_sid) LocalFree(user_sid);
    return done;
}

bool kmr_private_folder(PrivateFolder* folder)
{
    folder->path[0] = 0;
    folder->handle = INVALID_HANDLE_VALUE;
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH - 64) return false;
    PSECURITY_DESCRIPTOR descriptor = 0;
    if (!private_descriptor(&descriptor)) return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    bool made = false;
    // A name that is taken is never used: someone else made it; draw another.
    for (int attempt = 0; attempt < 8 && !made; attempt++) {
        wchar_t name[KMR_RANDOM_DIGITS + 1], path[MAX_PATH];
        if (!kmr_random_hex(name, KMR_RANDOM_DIGITS / 2)) break;
        kmr_copy(path, MAX_PATH, temp);
        kmr_append(path, MAX_PATH, KMR_PRIVATE_PREFIX);
        kmr_append(path, MAX_PATH, name);
        if (CreateDirectoryW(path, &attributes)) {
            // Held open without sharing deletion, it cannot be renamed or replaced by a link.
            made = kmr_open_no_link(path, true, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                    &folder->handle, &folder->identity) == KMR_OPENED;
            if (made)
                kmr_copy(folder->path, MAX_PATH, path);
            else
                RemoveDirectoryW(path);
            break;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    LocalFree(descriptor);
    return made;
}

HANDLE kmr_private_file(const PrivateFolder* folder, const wchar_t* name, wchar_t path[MAX_PATH])
{
    path[0] = 0;
    if (!folder->path[0] || !kmr_copy(path, MAX_PATH, folder->path) || !kmr_append(path, MAX_PATH, L"\\") ||
        !kmr_append(path, MAX_PATH, name)) {
        path[0] = 0;
        return INVALID_HANDLE_VALUE;
    }
    // Shared for writing so that the library can open the decision log by its name.
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                       CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT, 0);
}

// True when the folder's path still is the folder that it was made as, and no link.
static bool still_the_folder(const PrivateFolder* folder)
{
    FileIdentity now;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (kmr_open_no_link(folder->path, true, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         &handle, &now) != KMR_OPENED)
        return false;
    CloseHandle(handle);
    return kmr_same_file(&now, &folder->identity);
}

void kmr_private_folder_remove(PrivateFolder* folder)
{
    if (!folder->path[0]) return;
    bool same = still_the_folder(folder);
    for (const wchar_t* name : PRIVATE_FILES) {
        wchar_t path[MAX_PATH];
        if (same && kmr_copy(path, MAX_PATH, folder->path) && kmr_append(path, MAX_PATH, L"\\") &&
            kmr_append(path, MAX_PATH, name))
            DeleteFileW(path);
    }
    CloseHandle(folder->handle);
    folder->handle = INVALID_HANDLE_VALUE;
    if (same) RemoveDirectoryW(folder->path);
    folder->path[0] = 0;
}
