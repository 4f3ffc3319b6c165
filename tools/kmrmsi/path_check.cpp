// KMRMSI.DLL: who may change the paths that the actions running as LocalSystem
// use. A path passes when neither it (or, while it does not exist, the first
// existing folder above it) nor the folder that holds it can be changed by a
// principal other than SYSTEM, Administrators and TrustedInstaller
// (write_access.cpp judges each descriptor); a package can let one property's
// path through by listing the property in its own KMR_ALLOWWRITABLE.
#include "kmrmsi.h"

#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>

#include "../../src/security/write_access.h"

static const wchar_t ALLOW_PROPERTY[] = L"KMR_ALLOWWRITABLE";
static const wchar_t WINE_SWITCH[] = L"KMRMSI_CHECK_UNDER_WINE";
static const wchar_t CHANGEABLE[] = L"can be changed by others than the system and administrators";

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

static bool full_path(const wchar_t* path)
{
    return (path[0] && path[1] == L':' && path[2] == L'\\') || (path[0] == L'\\' && path[1] == L'\\');
}

bool kmr_holding_folder(const wchar_t* path, wchar_t out[MAX_PATH])
{
    if (!kmr_copy(out, MAX_PATH, path)) return false;
    int length = lstrlenW(out);
    while (length > 3 && out[length - 1] == L'\\') out[--length] = 0;
    wchar_t* last = 0;
    int separators = 0;  // after a UNC path's leading two
    for (wchar_t* p = out + 2; *p; p++)
        if (*p == L'\\') last = p, separators++;
    if (out[0] == L'\\' && out[1] == L'\\') {
        if (separators < 2) return false;  // \\server\share is a root
        *last = 0;
        return true;
    }
    if (!last) return false;
    if (last == out + 2) {  // "C:\NAME" is held by "C:\"; "C:\" by nothing
        if (!last[1]) return false;
        last[1] = 0;
        return true;
    }
    *last = 0;
    return true;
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

// One object's descriptor, judged; `why` says who may change it, or why it could not be read.
static bool object_guarded(const wchar_t* object, wchar_t* why, size_t why_size)
{
    PSID owner = 0;
    PACL dacl = 0;
    DescriptorTexts texts;
    DWORD error = GetNamedSecurityInfoW(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, 0, &dacl, 0, &texts.descriptor);
    if (error != ERROR_SUCCESS) {
        swprintf(why, why_size, L"the security of %ls cannot be read (error %lu)", object, error);
        return false;
    }
    int count = dacl ? dacl->AceCount : 0;
    texts.aces = (AceFacts*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (count + 1) * sizeof(AceFacts));
    texts.sids = (wchar_t**)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (count + 1) * sizeof(wchar_t*));
    if (!texts.aces || !texts.sids) {
        swprintf(why, why_size, L"the security of %ls cannot be judged (no memory)", object);
        return false;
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
    const wchar_t* who = L"";
    if (!kmr_others_may_change(facts, &who)) return true;
    swprintf(why, why_size, L"%ls may change %ls", *who ? who : L"an unknown SID", object);
    return false;
}

bool kmr_path_guarded(const wchar_t* path, wchar_t* why, size_t why_size)
{
    wchar_t object[MAX_PATH], folder[MAX_PATH];
    if (!full_path(path) || !kmr_copy(object, MAX_PATH, path)) {
        swprintf(why, why_size, L"%ls is not a full path", path);
        return false;
    }
    // A directory property's closing backslash: the folder itself ("C:\" stays).
    for (int length = lstrlenW(object); length > 3 && object[length - 1] == L'\\';) object[--length] = 0;
    // A path still to be made is as safe as the first folder above it that exists.
    while (GetFileAttributesW(object) == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || !kmr_holding_folder(object, folder)) {
            swprintf(why, why_size, L"%ls cannot be found (error %lu)", object, error);
            return false;
        }
        kmr_copy(object, MAX_PATH, folder);
    }
    // Whoever may change the folder that holds it may replace it.
    return object_guarded(object, why, why_size) &&
           (!kmr_holding_folder(object, folder) || object_guarded(folder, why, why_size));
}

// True when `list` ("KMR_CFGDIR;KMR_OLDCFG") names `property`.
static bool listed(const wchar_t* list, const wchar_t* property)
{
    int length = lstrlenW(property);
    for (const wchar_t* at = list; *at;) {
        const wchar_t* end = at;
        while (*end && *end != L';') end++;
        if (end - at == length && CompareStringOrdinal(at, length, property, length, FALSE) == CSTR_EQUAL) return true;
        at = *end ? end + 1 : end;
    }
    return false;
}

bool kmr_check_property_path(MSIHANDLE session, const wchar_t* property, const wchar_t* path, const wchar_t* allowed)
{
    wchar_t why[2 * MAX_PATH + 128];
    if (!path[0] || kmr_path_guarded(path, why, sizeof why / sizeof why[0])) return true;
    if (listed(allowed, property)) {
        kmr_say(session, L"!! %ls (%ls) %ls (%ls); used all the same, because the package lists %ls in %ls", property,
                path, CHANGEABLE, why, property, ALLOW_PROPERTY);
        return true;
    }
    kmr_error(session, KMR_FAILED_UNSAFE_PATH,
              L"Could not install: %ls (%ls) %ls: %ls. The install runs as LocalSystem and takes no such path "
              L"unless the package lists %ls in %ls.",
              property, path, CHANGEABLE, why, property, ALLOW_PROPERTY);
    wchar_t rule[sizeof why / sizeof why[0] + 64];
    _snwprintf(rule, sizeof rule / sizeof rule[0] - 1, L"%ls (%ls)", CHANGEABLE, why);
    rule[sizeof rule / sizeof rule[0] - 1] = 0;
    kmr_note_refusal(session, MsiGetMode(session, MSIRUNMODE_SCHEDULED) ? L"KmrInstall" : L"KmrSchedule", property,
                     path, rule);
    return false;
}

void kmr_mark_changeable(MSIHANDLE session, const wchar_t* property, const wchar_t* path)
{
    wchar_t why[2 * MAX_PATH + 128];
    if (!path[0] || !kmr_write_check_applies(session) || kmr_path_guarded(path, why, sizeof why / sizeof why[0]))
        return;
    kmr_say(session, L"!! locate: %ls %ls %ls (%ls); the install does not use it unless the package lists %ls in %ls",
            property, path, CHANGEABLE, why, property, ALLOW_PROPERTY);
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
