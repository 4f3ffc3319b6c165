// A file's or folder's owner and DACL read on Windows into fixed storage, as
// the facts that write_access.h judges: no allocation of its own, so that the
// library may use it. The texts of the SIDs live in the storage.
#ifndef KMR_WIN32_DESCRIPTOR_H
#define KMR_WIN32_DESCRIPTOR_H

#include "../platform/platform.h"  // KMR_SID_TEXT_SIZE
#include "path_walk.h"
#include "write_access.h"

enum {
    KMR_DESCRIPTOR_ACES = 64,     // more entries than that and the descriptor is not judged
    KMR_DESCRIPTOR_TEXTS = 4096,  // room for the SIDs of those entries, as text
};

struct DescriptorStore {
    AceFacts aces[KMR_DESCRIPTOR_ACES];
    wchar_t owner[KMR_SID_TEXT_SIZE];
    wchar_t texts[KMR_DESCRIPTOR_TEXTS];
};

// The facts of an owner SID and a DACL (PSID, PACL; either may be null) as
// GetSecurityInfo or GetNamedSecurityInfo give them, for any kind of object.
// 0, or ERROR_INSUFFICIENT_BUFFER (122) when the DACL does not fit the store.
unsigned long kmr_descriptor_facts(void* owner, void* dacl, DescriptorStore* store, DescriptorFacts* facts);

// The owner and DACL of the file or folder at the ANSI path `path`. 0 with `*facts`
// filled; else the Windows error: the one of GetNamedSecurityInfoA, or
// ERROR_INSUFFICIENT_BUFFER (122) when the DACL does not fit the store.
unsigned long kmr_read_descriptor(const char* path, DescriptorStore* store, DescriptorFacts* facts);

// The SID of the account that this thread acts for (its impersonation token,
// else the process's), as text; empty when it cannot be read.
void kmr_own_account(wchar_t sid[KMR_SID_TEXT_SIZE]);

// True when this thread's token holds the Administrators group enabled: an
// elevated administrator, or LocalSystem.
bool kmr_token_is_administrator();

// The file or folder at the full path `object`, read and judged for `rights`
// (KMR_RIGHTS_*): what the path walk asks of each object on a path. A DACL
// larger than a DescriptorStore is not judged (unreadable, error 122).
ObjectJudgement kmr_judge_file_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                      unsigned long* error);

// Wine has no privilege separation and gives every file one default DACL, so
// who may change a path is judged there only when this test-only switch is 1.
#define KMR_WINE_CHECK_SWITCH L"KMRMSI_CHECK_UNDER_WINE"
bool kmr_under_wine();
bool kmr_wine_check_switch_on();

#endif
