// Who may change a file or folder, from its descriptor's facts.
#include "write_access.h"

namespace {

const wchar_t EVERYONE[] = L"S-1-1-0";
const wchar_t OWNER_RIGHTS[] = L"S-1-3-4";
// SYSTEM, Administrators, TrustedInstaller: the installer's own side.
const wchar_t* const TRUSTED[] = {L"S-1-5-18", L"S-1-5-32-544",
                                  L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};

enum : unsigned {
    INHERIT_ONLY = 0x08,
    ALLOWED = 0,
    DENIED = 1,
    ALLOWED_OBJECT = 5,
    ALLOWED_CALLBACK = 9,
    ALLOWED_CALLBACK_OBJECT = 11,
    GENERIC_ALL_RIGHTS = 0x10000000,
    GENERIC_WRITE_RIGHTS = 0x40000000,
    FILE_ALL = 0x1F01FF,          // FILE_ALL_ACCESS
    FILE_WRITE_GENERIC = 0x120116, // FILE_GENERIC_WRITE
};

bool same(const wchar_t* a, const wchar_t* b)
{
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

// The specific rights that a mask grants or denies, generic rights mapped as for files.
unsigned specific(unsigned mask)
{
    if (mask & GENERIC_ALL_RIGHTS) mask |= FILE_ALL;
    if (mask & GENERIC_WRITE_RIGHTS) mask |= FILE_WRITE_GENERIC;
    return mask & 0x00FFFFFF;
}

bool allows(unsigned type)
{
    return type == ALLOWED || type == ALLOWED_OBJECT || type == ALLOWED_CALLBACK || type == ALLOWED_CALLBACK_OBJECT;
}

}  // namespace

bool kmr_trusted_sid(const wchar_t* sid)
{
    for (const wchar_t* t : TRUSTED)
        if (same(sid, t)) return true;
    return false;
}

bool kmr_others_may_change(const DescriptorFacts& descriptor, const wchar_t** who)
{
    return kmr_others_may(descriptor, KMR_RIGHTS_CHANGE, who);
}

bool kmr_others_may(const DescriptorFacts& descriptor, unsigned rights, const wchar_t** who)
{
    if (!descriptor.has_dacl) {
        *who = EVERYONE;
        return true;
    }
    bool owner_rights_set = false;
    for (int i = 0; i < descriptor.ace_count; i++) {
        const AceFacts& ace = descriptor.aces[i];
        if (ace.flags & INHERIT_ONLY) continue;
        if (same(ace.sid, OWNER_RIGHTS)) owner_rights_set = true;
        if (!allows(ace.type) || kmr_trusted_sid(ace.sid)) continue;
        // Rights that an earlier deny entry takes from every holder of this SID
        // (the same SID, or everyone) are not granted; other denies may miss someone.
        unsigned denied = 0;
        for (int j = 0; j < i; j++) {
            const AceFacts& before = descriptor.aces[j];
            if (before.type == DENIED && !(before.flags & INHERIT_ONLY) &&
                (same(before.sid, ace.sid) || same(before.sid, EVERYONE)))
                denied |= specific(before.mask);
        }
        if (specific(ace.mask) & rights & ~denied) {
            *who = ace.sid;
            return true;
        }
    }
    // An owner may always change the DACL, unless an OWNER RIGHTS entry says otherwise.
    if (!owner_rights_set && !kmr_trusted_sid(descriptor.owner)) {
        *who = descriptor.owner;
        return true;
    }
    return false;
}
