// The engine's library search list (DLLPATH of the engine key): the install puts
// its library directory at the head, and can put the list back afterwards.
#ifndef KMR_SEARCH_PATH_H
#define KMR_SEARCH_PATH_H

#include "../platform/engine_registry.h"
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
};

// Puts `library_directory` at the head of DLLPATH and records the old list in
// `saved_list`. A list that is present but cannot be read whole is left as it
// is, and so is every list when the directory is empty or longer than 255
// characters, or when the new list would be longer than KMR_SEARCH_LIST_LIMIT
// (the next reader could not read it whole). No failure reaches the caller.
void update_search_path(Platform& platform, const char* library_directory, SavedSearchList* saved_list);

// Puts DLLPATH back as `saved_list` records it: the old list, or no value at all.
void restore_search_path(Platform& platform, const SavedSearchList* saved_list);

#endif
