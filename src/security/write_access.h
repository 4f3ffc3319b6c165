// Who may change a file, folder or object, judged from its owner and the
// entries of its DACL alone, with no call of the system (so that it runs on any
// machine as it runs on Windows). The Windows side reads the descriptor
// (path_check.cpp).
#ifndef KMR_WRITE_ACCESS_H
#define KMR_WRITE_ACCESS_H

// One entry of a DACL as the descriptor holds it.
struct AceFacts {
    unsigned char type;   // ACCESS_ALLOWED_ACE_TYPE (0), ACCESS_DENIED_ACE_TYPE (1), ...
    unsigned char flags;  // INHERIT_ONLY_ACE (0x08) and the other inheritance flags
    unsigned int mask;    // the access mask, generic rights included
    const wchar_t* sid;   // "S-1-5-18"; empty when the entry's SID is not known
};

struct DescriptorFacts {
    const wchar_t* owner;  // the owner's SID; empty when not known
    bool has_dacl;         // false: no DACL at all (a NULL DACL), which lets everyone do everything
    const AceFacts* aces;
    int ace_count;
};

// True for SYSTEM, Administrators and TrustedInstaller: the installer's own side.
bool kmr_trusted_sid(const wchar_t* sid);

// True when a principal other than SYSTEM, Administrators and TrustedInstaller
// may write, append, delete, change the DACL of or take ownership of the object
// itself, with that principal's SID in `*who` (S-1-1-0, everyone, for a NULL DACL).
bool kmr_others_may_change(const DescriptorFacts& descriptor, const wchar_t** who);

// The rights that a path's check asks of each object on it.
enum : unsigned {
    // Write, append (add a folder), delete-child, delete, change the DACL, take ownership:
    // whoever holds one may change or replace the object, or what its folder holds.
    KMR_RIGHTS_CHANGE = 0x2 | 0x4 | 0x40 | 0x10000 | 0x40000 | 0x80000,
    // Delete (and so rename), change the DACL, take ownership: whoever holds one on
    // a folder higher up may move it away and put another in its place.
    KMR_RIGHTS_MOVE = 0x10000 | 0x40000 | 0x80000,
    // Delete-child: whoever holds it on a folder may rename what it holds.
    KMR_RIGHTS_DELETE_CHILD = 0x40
};

// As kmr_others_may_change, for any of `rights` (KMR_RIGHTS_*); the owner counts
// as holding them all (it may change the DACL), unless an OWNER RIGHTS entry says otherwise.
bool kmr_others_may(const DescriptorFacts& descriptor, unsigned rights, const wchar_t** who);

#endif
