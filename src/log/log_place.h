// Where the decision log may be written: a file opened as itself, never through
// another name, and, in an elevated process, in a folder that no one outside
// the installer's side can change. Judged here from facts alone, so that it is
// the same on every side; the Windows side gathers them (win32_log_file.cpp).
#ifndef KMR_LOG_PLACE_H
#define KMR_LOG_PLACE_H

#include "../platform/platform.h"
#include "../security/write_access.h"

enum LogFileShape {
    LOG_FILE_PLAIN,
    LOG_FILE_LINK,         // a reparse point: a symbolic link, junction or mount point
    LOG_FILE_OTHER_NAMES,  // a hard link: the same file has another name, perhaps another's file
};

// A disk file as opened without following a link: its attributes and its
// count of names.
LogFileShape judge_log_file(u32 attributes, u32 names);

// For an elevated process: true when a principal other than SYSTEM,
// Administrators, TrustedInstaller and the process's own account may change the
// log's folder, with its SID in `*who`. The own account is on the installer's
// side: its other processes may already do what it does. Its entries are
// taken out of `aces` (the array that `folder->aces` points to), and
// `folder->ace_count` is lowered to match.
bool log_folder_open_to_others(DescriptorFacts* folder, AceFacts* aces, const wchar_t* own_account,
                               const wchar_t** who);

// The words of a refusal, for the debugger line's parentheses.
void describe_log_file_shape(LogFileShape shape, u32 names, char* buffer, u32 size);
void describe_open_folder(const char* folder, const wchar_t* who, char* buffer, u32 size);
// The folder's security could not be read, or not whole (`error`), or its full path not made.
void describe_unjudged_folder(const char* folder, long error, char* buffer, u32 size);

#endif
