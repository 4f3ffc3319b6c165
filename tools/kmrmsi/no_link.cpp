// KMRMSI.DLL: files and folders opened as themselves, never through a link or
// junction, and known by their volume's serial number and file id; putting
// back one file of the rollback record only where it still is the file (in the
// folder) that was recorded.
#include "kmrmsi.h"
#include "record_format.h"

KmrOpen kmr_open_no_link(const wchar_t* path, bool folder, DWORD access, DWORD share, DWORD disposition,
                         HANDLE* handle, FileIdentity* identity)
{
    *handle = INVALID_HANDLE_VALUE;
    // Wine shows a link to a folder only in the attributes of its path.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return KMR_LINK;
    DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL);
    HANDLE opened = CreateFileW(path, access, share, 0, disposition, flags, 0);
    if (opened == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? KMR_ABSENT : KMR_FAILED;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(opened, &info)) {
        CloseHandle(opened);
        return KMR_FAILED;
    }
    bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || is_folder != folder) {
        CloseHandle(opened);
        return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? KMR_LINK : KMR_FAILED;
    }
    identity->volume = info.dwVolumeSerialNumber;
    identity->high = info.nFileIndexHigh;
    identity->low = info.nFileIndexLow;
    *handle = opened;
    return KMR_OPENED;
}

bool kmr_same_file(const FileIdentity* a, const FileIdentity* b)
{
    return a->volume == b->volume && a->high == b->high && a->low == b->low;
}

bool kmr_same_existing_file(const wchar_t* a, const wchar_t* b)
{
    FileIdentity identity[2];
    const wchar_t* paths[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        // Links are followed here: a link to the file is the file.
        HANDLE file = CreateFileW(paths[i], FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
        BY_HANDLE_FILE_INFORMATION info;
        bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!known) return false;
        identity[i].volume = info.dwVolumeSerialNumber;
        identity[i].high = info.nFileIndexHigh;
        identity[i].low = info.nFileIndexLow;
    }
    return kmr_same_file(&identity[0], &identity[1]);
}

// True when the open file holds exactly `size` bytes `data`.
static bool holds(HANDLE file, const BYTE* data, DWORD size)
{
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length) || length.QuadPart != size || SetFilePointer(file, 0, 0, FILE_BEGIN) != 0)
        return false;
    BYTE chunk[4096];
    for (DWORD at = 0; at < size;) {
        DWORD want = size - at < sizeof chunk ? size - at : (DWORD)sizeof chunk, got = 0;
        if (!ReadFile(file, chunk, want, &got, 0) || got != want || memcmp(chunk, data + at, want) != 0) return false;
        at += got;
    }
    return true;
}

static bool write_all(HANDLE file, const BYTE* data, DWORD size)
{
    DWORD written = 0;
    return SetFilePointer(file, 0, 0, FILE_BEGIN) == 0 && (size == 0 || WriteFile(file, data, size, &written, 0)) &&
           written == size && SetEndOfFile(file);
}

bool kmr_put_back_file(MSIHANDLE session, const wchar_t* path, const FileIdentity* folder_then, bool existed,
                       const FileIdentity* file_then, const BYTE* data, DWORD size)
{
    wchar_t folder_path[MAX_PATH];
    HANDLE folder = INVALID_HANDLE_VALUE, file = INVALID_HANDLE_VALUE;
    FileIdentity folder_now, file_now;
    // The folder stays open, and so in place, until the file is dealt with.
    if (!kmr_holding_folder(path, folder_path) ||
        kmr_open_no_link(folder_path, true, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         &folder, &folder_now) != KMR_OPENED ||
        !kmr_same_file(&folder_now, folder_then)) {
        kmr_say(session, L"rollback: !! the folder of %ls is not the folder recorded (a link or junction, or another "
                         L"folder now); the file is left alone",
                path);
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
        return false;
    }
    DWORD access = existed ? GENERIC_READ | GENERIC_WRITE : DELETE | FILE_READ_ATTRIBUTES;
    KmrOpen opened = kmr_open_no_link(path, false, access, 0, OPEN_EXISTING, &file, &file_now);
    static_assert(FILE_NOW_OPENED == (int)KMR_OPENED && FILE_NOW_ABSENT == (int)KMR_ABSENT &&
                      FILE_NOW_LINK == (int)KMR_LINK && FILE_NOW_FAILED == (int)KMR_FAILED,
                  "the rollback's steps take what an open found");
    bool same = existed && opened == KMR_OPENED && kmr_same_file(&file_now, file_then);
    FileStep step = record_file_step(existed, (FileNow)opened, same, same && holds(file, data, size));
    bool as_recorded = false;
    switch (step) {
    case PUT_BACK_LEAVE_LINK:
        kmr_say(session, L"rollback: !! %ls is a link or junction now; it is left alone", path);
        break;
    case PUT_BACK_LEAVE_UNOPENED:
        kmr_say(session, L"rollback: !! %ls cannot be opened as a file (error %lu); it is left alone", path,
                GetLastError());
        break;
    case PUT_BACK_LEAVE_OTHER:
        kmr_say(session, L"rollback: !! %ls is not the file recorded (another volume or file id); it is left alone", path);
        break;
    case PUT_BACK_GONE:
        as_recorded = true;
        break;
    case PUT_BACK_REMOVE: {
        // Created by this install: removed where a plain file stands in the recorded folder.
        FILE_DISPOSITION_INFO gone = {TRUE};
        as_recorded = SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone) != 0;
        if (as_recorded)
            kmr_say(session, L"rollback: removed the file %ls, which this install created", path);
        else
            kmr_say(session, L"rollback: !! could not remove the file %ls, which this install created (error %lu)",
                    path, GetLastError());
        break;
    }
    case PUT_BACK_CREATE:
    case PUT_BACK_REWRITE: {
        if (step == PUT_BACK_CREATE)
            opened = kmr_open_no_link(path, false, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, &file, &file_now);
        bool put_back = opened != KMR_LINK && file != INVALID_HANDLE_VALUE && write_all(file, data, size);
        if (put_back)
            kmr_say(session, L"rollback: put back the file %ls (%lu bytes)", path, (unsigned long)size);
        else
            kmr_say(session, L"rollback: !! could not put back the file %ls (error %lu)", path, GetLastError());
        as_recorded = put_back;
        break;
    }
    case PUT_BACK_AS_RECORDED:
        as_recorded = true;  // it holds what was recorded
        break;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    CloseHandle(folder);
    return as_recorded;
}
