// KMRMSI.DLL: the Windows side of who may change the paths that the actions
// running as LocalSystem use: whether the check applies, one object's
// descriptor read and judged (write_access.cpp), and the package's own
// KMR_ALLOWWRITABLE. Which objects a path is judged by, and the words, are the
// decisions' (path_walk.cpp, schedule.cpp).
#include "kmrmsi.h"

#include <stdio.h>

#include "../../src/security/win32_descriptor.h"
#include "../../src/security/write_access.h"

static const wchar_t ALLOW_PROPERTY[] = L"KMR_ALLOWWRITABLE";
bool kmr_write_check_applies(MSIHANDLE session)
{
    if (!kmr_under_wine()) return true;
    if (kmr_wine_check_switch_on()) {
        kmr_say(session, L"under Wine, %ls=1: who may change the paths is checked all the same (for tests)",
                KMR_WINE_CHECK_SWITCH);
        return true;
    }
    kmr_say(session, L"who may change the paths is not checked under Wine, which has no privilege separation and "
                     L"gives every file one default DACL");
    return false;
}

bool kmr_holding_folder(const wchar_t* path, wchar_t out[MAX_PATH])
{
    return kmr_path_holder(path, out, MAX_PATH);
}

ObjectJudgement kmr_judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                 unsigned long* error)
{
    return kmr_judge_file_object(object, rights, who, error);
}

void kmr_package_allowed_writable(MSIHANDLE session, wchar_t* out, DWORD size)
{
    out[0] = 0;
    MSIHANDLE database = MsiGetActiveDatabase(session), view = 0, record = 0;
    wchar_t query[128];
    swprintf(query, 128, L"SELECT `Value` FROM `Property` WHERE `Property` = '%ls'", ALLOW_PROPERTY);
    if (database && MsiDatabaseOpenViewW(database, query, &view) == ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
        DWORD length = size;
        if (MsiRecordGetStringW(record, 1, out, &length) != ERROR_SUCCESS) out[0] = 0;
    }
    if (record) MsiCloseHandle(record);
    if (view) MsiCloseHandle(view);
    if (database) MsiCloseHandle(database);
}
