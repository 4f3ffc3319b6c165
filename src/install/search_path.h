// The engine's library search list (DLLPATH of the engine key): the install puts
// its library directory at the head, and can put the list back afterwards.
#ifndef KMR_SEARCH_PATH_H
#define KMR_SEARCH_PATH_H

#include "../engine/engine_registry.h"
#include "../log/decision_log.h"
#include "../platform/platform.h"

enum {
    KMR_MAX_LIBRARY_DIRECTORY = 255,
    KMR_STORED_LIST_SIZE = KMR_SEARCH_LIST_LIMIT + 1,  // the list as stored, read whole up to the limit
    // A new list as built, before it is held against the limit: a directory, ";" and a whole stored list.
    KMR_SEARCH_LIST_SIZE = KMR_MAX_LIBRARY_DIRECTORY + 1 + KMR_STORED_LIST_SIZE
};

// The list as it stood before the update, kept until the restore.
struct SavedSearchList {
    char text[KMR_STORED_LIST_SIZE];  // the stored list as read; empty when it was absent
    bool untouched;                   // the update left DLLPATH alone, so the restore does too
    bool written;                     // the update wrote a new list
};

// What the update did with DLLPATH, and why.
enum SearchPathOutcome {
    LIST_WAS_EMPTY,           // absent or empty: the library directory alone
    LIST_ADDED,               // the directory was not in the list: added at its head
    LIST_MOVED,               // it was in the list: moved to its head
    LIST_UNCHANGED,           // it already headed the list: written back unchanged
    LIST_UNREADABLE,          // left alone: the list cannot be read whole (`read`)
    LIST_NO_DIRECTORY,        // left alone: the library directory is empty
    LIST_DIRECTORY_TOO_LONG,  // left alone: the directory is longer than KMR_MAX_LIBRARY_DIRECTORY
    LIST_TOO_LONG             // left alone: the new list would be longer than KMR_SEARCH_LIST_LIMIT
};

struct SearchPathUpdate {
    SearchPathOutcome outcome;
    long read;                // the read of DLLPATH
    long write;               // the write of the new list: KMR_OK when written, else the error
    u32 directory_length, list_length, new_length;
    const char* new_list;     // while the update runs; null once it has returned
    long create;              // creating the engine key for the write
};

// Puts `library_directory` at the head of DLLPATH and records the old list in
// `saved_list`. A list that is present but cannot be read whole is left as it
// is, and so is every list when the directory is empty or longer than 255
// characters, or when the new list would be longer than KMR_SEARCH_LIST_LIMIT
// (the next reader could not read it whole). No failure reaches the caller.
SearchPathUpdate update_search_path(Platform& platform, const DecisionLog& log, const char* library_directory,
                                    SavedSearchList* saved_list);

// Puts DLLPATH back as `saved_list` records it: the old list, or no value at all.
void restore_search_path(Platform& platform, const DecisionLog& log, const SavedSearchList* saved_list);

// The search list's decisions in words (install_words.cpp).
void say_search_path_update(const DecisionLog& log, const SavedSearchList& saved, const SearchPathUpdate& update);
void say_search_path_restore(const DecisionLog& log, const SavedSearchList& saved, long create, long write);

#endif
