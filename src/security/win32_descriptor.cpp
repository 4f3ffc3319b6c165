// Descriptors and tokens read on Windows into fixed storage; only what ADVAPI32
// hands back is freed, as it asks (LocalFree).
#include "win32_descriptor.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

// `sid` as text into `out`; false when it cannot be converted or is longer than `size`.
static bool sid_text(PSID sid, wchar_t* out, int size)
{
    wchar_t* text = 0;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return false;
    int length = lstrlenW(text);
    bool fits = length < size;
    if (fits) lstrcpyW(out, text);
    LocalFree(text);
    return fits;
}

unsigned long kmr_descriptor_facts(void* owner_sid, void* dacl_list, DescriptorStore* store, DescriptorFacts* facts)
{
    PSID owner = (PSID)owner_sid;
    PACL dacl = (PACL)dacl_list;
    DWORD error = ERROR_SUCCESS;
    int count = dacl ? dacl->AceCount : 0;
    if (count > KMR_DESCRIPTOR_ACES) error = ERROR_INSUFFICIENT_BUFFER;
    int used = 0;
    for (int i = 0; i < count && !error; i++) {
        AceFacts& ace = store->aces[i];
        ace.type = ace.flags = 0;
        ace.mask = 0;
        ace.sid = L"";
        void* entry = 0;
        if (!GetAce(dacl, (DWORD)i, &entry)) continue;
        ACE_HEADER* header = (ACE_HEADER*)entry;
        ace.type = header->AceType;
        ace.flags = header->AceFlags;
        ace.mask = ((ACCESS_ALLOWED_ACE*)entry)->Mask;
        // Plain and callback entries hold the SID right after the mask; an
        // object entry's SID stays unknown, and so counts as someone else's.
        bool plain = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE ||
                     header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                     header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE;
        if (!plain) continue;
        wchar_t* at = store->texts + used;
        if (!sid_text((PSID) & ((ACCESS_ALLOWED_ACE*)entry)->SidStart, at, KMR_DESCRIPTOR_TEXTS - used)) {
            // An unreadable SID is judged as someone else's; a pool too small is not judged at all.
            if (KMR_DESCRIPTOR_TEXTS - used < KMR_SID_TEXT_SIZE) error = ERROR_INSUFFICIENT_BUFFER;
            continue;
        }
        ace.sid = at;
        used += lstrlenW(at) + 1;
    }
    if (!sid_text(owner, store->owner, KMR_SID_TEXT_SIZE)) store->owner[0] = 0;
    DescriptorFacts read = {store->owner, dacl != 0, store->aces, count};
    if (!error) *facts = read;
    return error;
}

unsigned long kmr_read_descriptor(const char* path, DescriptorStore* store, DescriptorFacts* facts)
{
    PSID owner = 0;
    PACL dacl = 0;
    PSECURITY_DESCRIPTOR descriptor = 0;
    DWORD error = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, 0, &dacl, 0, &descriptor);
    if (error != ERROR_SUCCESS) return error;
    error = kmr_descriptor_facts(owner, dacl, store, facts);
    LocalFree(descriptor);
    return error;
}

// This thread's token for queries: its impersonation token, else the process's.
static HANDLE query_token()
{
    HANDLE token = 0;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return token;
    return 0;
}

void kmr_own_account(wchar_t sid[KMR_SID_TEXT_SIZE])
{
    sid[0] = 0;
    HANDLE token = query_token();
    if (!token) return;
    DWORD user[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD) + 1];  // DWORD-aligned
    DWORD length = 0;
    if (!GetTokenInformation(token, TokenUser, user, sizeof user, &length) ||
        !sid_text(((TOKEN_USER*)user)->User.Sid, sid, KMR_SID_TEXT_SIZE))
        sid[0] = 0;
    CloseHandle(token);
}

bool kmr_token_is_administrator()
{
    DWORD administrators[SECURITY_MAX_SID_SIZE / sizeof(DWORD)];
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!InitializeSid((PSID)administrators, &nt, 2)) return false;
    *GetSidSubAuthority((PSID)administrators, 0) = SECURITY_BUILTIN_DOMAIN_RID;
    *GetSidSubAuthority((PSID)administrators, 1) = DOMAIN_ALIAS_RID_ADMINS;
    BOOL member = FALSE;
    return CheckTokenMembership(0, (PSID)administrators, &member) && member;
}

ObjectJudgement kmr_judge_file_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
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
    PSECURITY_DESCRIPTOR descriptor = 0;
    *error = GetNamedSecurityInfoW(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, 0, &dacl, 0, &descriptor);
    if (*error != ERROR_SUCCESS) return KMR_OBJECT_UNREADABLE;
    DescriptorStore store;
    DescriptorFacts facts;
    *error = kmr_descriptor_facts(owner, dacl, &store, &facts);
    ObjectJudgement judgement = KMR_OBJECT_UNREADABLE;
    const wchar_t* holder = L"";
    if (*error == 0) judgement = kmr_others_may(facts, rights, &holder) ? KMR_OBJECT_CHANGEABLE : KMR_OBJECT_GUARDED;
    if (judgement == KMR_OBJECT_CHANGEABLE && lstrlenW(holder) < KMR_WALK_SID) lstrcpyW(who, holder);
    LocalFree(descriptor);
    return judgement;
}

bool kmr_under_wine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool kmr_wine_check_switch_on()
{
    wchar_t value[4];
    return GetEnvironmentVariableW(KMR_WINE_CHECK_SWITCH, value, 4) == 1 && value[0] == L'1';
}
