// KMRCHECK.DLL, an NSIS plugin: whether others than the system and
// administrators may change a path, for a setup that runs as an
// administrator. The judgement is the one the packages' actions use
// (src/security); this side reads the descriptors and speaks to NSIS.
//
//   KMRCHECK::Path PATH   ->  MESSAGE, then REASON on top
// REASON is "" when the path may be used (only the system and administrators
// may change it, or the check does not apply: MESSAGE then says why, else it
// is empty), KMR_CHECK_REASON when it may not (MESSAGE says who may change what).
#include "nsis_plugin.h"

#include <stdio.h>

#include "../../src/security/path_walk.h"
#include "../../src/security/win32_descriptor.h"
#include "../../src/security/write_access.h"
#include "check_words.h"

enum { MESSAGE_SIZE = 3 * KMR_WALK_PATH + KMR_WALK_SID + 256 };

// Each object's descriptor read by its full path and judged.
struct FileObjects : PathObjects {
    ObjectJudgement judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                 unsigned long* error) override
    {
        return kmr_judge_file_object(object, rights, who, error);
    }
};

// The verdict on `path`: its reason word (empty or KMR_CHECK_REASON) and message.
static void judge(const wchar_t* path, const wchar_t** reason, wchar_t* message, size_t size)
{
    *reason = L"";
    message[0] = 0;
    if (!kmr_token_is_administrator()) {
        swprintf(message, size, KMR_CHECK_NOT_ADMIN, path);
        return;
    }
    if (kmr_under_wine() && !kmr_wine_check_switch_on()) {
        swprintf(message, size, KMR_CHECK_WINE, path);
        return;
    }
    *reason = KMR_CHECK_REASON;
    if (kmr_device_path(path)) {
        swprintf(message, size, KMR_CHECK_DEVICE, path);
        return;
    }
    wchar_t full[KMR_WALK_PATH];
    DWORD length = GetFullPathNameW(path, KMR_WALK_PATH, full, 0);
    if (length == 0 || length >= KMR_WALK_PATH || !kmr_full_path_form(full)) {
        swprintf(message, size, KMR_CHECK_NOT_FULL, path);
        return;
    }
    FileObjects files;
    PathVerdict verdict;
    kmr_walk_path(files, full, &verdict);
    switch (verdict.judgement) {
    case KMR_OBJECT_GUARDED:
        *reason = L"";
        if (kmr_under_wine()) swprintf(message, size, KMR_CHECK_WINE_ON, KMR_WINE_CHECK_SWITCH, path);
        return;
    case KMR_OBJECT_CHANGEABLE:
        swprintf(message, size, KMR_CHECK_CHANGEABLE, path, verdict.who, verdict.object);
        return;
    case KMR_OBJECT_ABSENT:
        swprintf(message, size, KMR_CHECK_ABSENT, path, verdict.object);
        return;
    default:
        swprintf(message, size, KMR_CHECK_UNREADABLE, path, verdict.object, verdict.error);
        return;
    }
}

KMR_NSIS_FUNCTION(Path)
{
    // The setup's strings are at most NSIS's largest string size.
    enum { TEXT = 8192 };
    NsisChar given[TEXT];
    wchar_t path[TEXT], message[MESSAGE_SIZE];
    const wchar_t* reason = KMR_CHECK_REASON;
    bool whole = kmr_nsis_pop(stack, given, TEXT);
#ifdef KMR_NSIS_UNICODE
    lstrcpynW(path, given, TEXT);
#else
    whole = whole && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, given, -1, path, TEXT) != 0;
#endif
    if (whole)
        judge(path, &reason, message, MESSAGE_SIZE);
    else
        swprintf(message, MESSAGE_SIZE, L"%ls", KMR_CHECK_NOT_TEXT);
    kmr_nsis_push(stack, string_size, message);
    kmr_nsis_push(stack, string_size, reason);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
