// Who may change a path, judged as Windows resolves it: the object (or, while it
// does not exist, the first existing folder above it) and the folder that holds
// it for every change, and each folder above, up to the root, for what lets one
// move it away (delete, change the DACL, take ownership, own it, or delete-child
// on its own folder). The texts of paths are worked here; reading and judging a
// descriptor is the caller's (PathObjects), so that it runs on any machine.
#ifndef KMR_PATH_WALK_H
#define KMR_PATH_WALK_H

#include <stddef.h>

enum {
    KMR_WALK_PATH = 260,  // characters of a path the walk takes (MAX_PATH)
    KMR_WALK_SID = 192    // characters of a SID's text
};

enum ObjectJudgement {
    KMR_OBJECT_GUARDED,     // only SYSTEM, Administrators and TrustedInstaller hold the rights
    KMR_OBJECT_CHANGEABLE,  // someone else holds one: `who`
    KMR_OBJECT_ABSENT,      // there is no such file or folder
    KMR_OBJECT_UNREADABLE   // its descriptor cannot be read: `error`
};

// What the walk needs of the file system.
struct PathObjects {
    // Whether a principal other than the installer's own side holds one of
    // `rights` (KMR_RIGHTS_*, write_access.h) on `object`, a full path.
    virtual ObjectJudgement judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                         unsigned long* error) = 0;

protected:
    ~PathObjects() {}
};

struct PathVerdict {
    ObjectJudgement judgement;  // GUARDED when every object on the path is
    int level;                  // of `object`: 0 the path (or its first existing folder), 1 its folder, 2 and up above
    wchar_t object[KMR_WALK_PATH];
    wchar_t who[KMR_WALK_SID];
    unsigned long error;
};

// A device or verbatim path (\\?\, \\.\, \??\, either slash), which Windows takes
// without resolving it; the walk takes none.
bool kmr_device_path(const wchar_t* path);
// "C:\..." or "\\server\share..." (either slash), and no device path.
bool kmr_full_path_form(const wchar_t* path);
// The folder that holds a full path (closing backslashes aside); false for a
// drive's root, a share's root or a name without a folder.
bool kmr_path_holder(const wchar_t* path, wchar_t* out, size_t size);
// Judges every object on `full`, a path as GetFullPathNameW gives it; the first that
// others may change, or that cannot be read or found, is the verdict.
void kmr_walk_path(PathObjects& security, const wchar_t* full, PathVerdict* verdict);

#endif
