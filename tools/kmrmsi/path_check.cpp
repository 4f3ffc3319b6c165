// KMRMSI.DLL: the Windows side of who may change the paths that the actions
// running as LocalSystem use: whether the check applies, one object's
// descriptor read and judged (write_access.cpp), and the package's own
// KMR_ALLOWWRITABLE. Which objects a path is judged by, and the words, are the
// decisions' (path_walk.cpp, schedule.cpp).
#include "kmrmsi.h"

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>

#include "../../src/security/write_access.h"

static const wchar_t ALLOW_PROPERTY[] = L"KMR_ALLOWWRITABLE";
static const wchar_t WINE_SWITCH[] = L"KMRMSI_CHECK_UNDER_WINE";

bool kmr_write_check_applies(MSIHANDLE session)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return true;
    wchar_t value[4];
    DWORD length = GetEnvironmentVariableW(WINE_SWITCH, value, 4);
    if (length == 1 && value[0] == L'1') {
        kmr_say(session, L"under Wine, %ls=1: who may change the paths is checked all the same (for tests)",
                WINE_SWITCH);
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

// An object's descriptor and the texts of its SIDs, released when they go out of scope.
struct DescriptorTexts {
    PSECURITY_DESCRIPTOR descriptor;
    AceFacts* aces;
    wchar_t** sids;
    wchar_t* owner;
    int count;
    DescriptorTexts() : descriptor(0), aces(0), sids(0), owner(0), count(0) {}
    ~DescriptorTexts()
    {
        for (int i = 0; sids && i < count; i++)
            if (sids[i]) LocalFree(sids[i]);
        if (owner) LocalFree(owner);
        kmr_free(aces);
        kmr_free(sids);
        LocalFree(descriptor);
    }
    DescriptorTexts(const DescriptorTexts&) = delete;
    DescriptorTexts& operator=(const DescriptorTexts&) = delete;
};

ObjectJudgement kmr_judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                 unsigned long* error)
{
    who[0] = 0;
    *error = 0;
    if (GetFileAttributesW(object) == INVALID_FILE_ATTRIBUTES) {
        *error = GetLastError();
        return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND ? KMR_OBJECT_ABSENT
                                                                                 : KMR_OBJECT_UNREADABLE;
    }
    PSID owner = 0;
    PACL dacl = 0;
    DescriptorTexts texts;
    *error = GetNamedSecurityInfoW(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, 0, &dacl, 0, &texts.descriptor);
    if (*error != ERROR_SUCCESS) return KMR_OBJECT_UNREADABLE;
    int count = dacl ? dacl->AceCount : 0;
    texts.aces = (AceFacts*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (count + 1) * sizeof(AceFacts));
    texts.sids = (wchar_t**)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (count + 1) * sizeof(wchar_t*));
    if (!texts.aces || !texts.sids) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return KMR_OBJECT_UNREADABLE;
    }
    texts.count = count;
    for (int i = 0; i < count; i++) {
        void* entry = 0;
        texts.aces[i].sid = L"";
        if (!GetAce(dacl, (DWORD)i, &entry)) continue;
        ACE_HEADER* header = (ACE_HEADER*)entry;
        texts.aces[i].type = header->AceType;
        texts.aces[i].flags = header->AceFlags;
        texts.aces[i].mask = ((ACCESS_ALLOWED_ACE*)entry)->Mask;
        // Plain and callback entries hold the SID right after the mask; an
        // object entry's SID stays unknown, and so counts as someone else's.
        bool plain = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE ||
                     header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                     header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE;
        if (plain && ConvertSidToStringSidW((PSID) & ((ACCESS_ALLOWED_ACE*)entry)->SidStart, &texts.sids[i]))
            texts.aces[i].sid = texts.sids[i];
    }
    if (owner) ConvertSidToStringSidW(owner, &texts.owner);
    DescriptorFacts facts = {texts.owner ? texts.owner : L"", dacl != 0, texts.aces, count};
    const wchar_t* holder = L"";
    if (!kmr_others_may(facts, rights, &holder)) return KMR_OBJECT_GUARDED;
    if (!kmr_copy(who, KMR_WALK_SID, holder)) who[0] = 0;
    return KMR_OBJECT_CHANGEABLE;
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
