// The engine's library search list (DLLPATH): put the library directory at its head, and put it back.
#include "search_path.h"

#include "../platform/decision_log.h"
#include "../platform/engine_registry.h"
#include "../platform/text.h"

enum { SEARCH_KEY_SIZE = KMR_MAX_LIBRARY_DIRECTORY + 2 };  // the directory and one byte

// True when `offset` begins an entry of `list`: its start, or just after a ";",
// with nothing but blanks between.
static bool begins_entry(const char* list, u32 offset)
{
    while (offset > 0 && text_is_blank(list[offset - 1])) offset--;
    return offset == 0 || list[offset - 1] == ';';
}

// True when nothing but blanks follows up to the end of the entry.
static bool ends_entry(const char* rest)
{
    while (text_is_blank(*rest)) rest++;
    return *rest == ';' || *rest == 0;
}

// The offset of the leftmost hit of `key` in `working` that is an entry of its
// own, or -1. A hit inside another entry (X:\OLD\C:\ENG) is passed over. The
// space key counts only when blanks alone follow it in its entry.
static long find_entry(const char* working, const char* key, bool space_key)
{
    u32 key_length = text_length(key);
    const char* hit;
    for (const char* from = working; (hit = text_find(from, key)) != 0; from = hit + 1) {
        u32 offset = (u32)(hit - working);
        if (!begins_entry(working, offset)) continue;
        if (space_key && !ends_entry(hit + key_length)) continue;
        return (long)offset;
    }
    return -1;
}

// The new list from the stored one, or false when the directory cannot be
// searched for (longer than the keys hold). `how` says what was done, in words.
static bool build_new_list(const char* stored, const char* directory, char* new_list, u32 size, const char** how)
{
    char separator_key[SEARCH_KEY_SIZE], space_key[SEARCH_KEY_SIZE];
    if (!text_copy(separator_key, sizeof separator_key, directory) ||
        !text_append(separator_key, sizeof separator_key, ";"))
        return false;
    ascii_upper(separator_key);
    text_copy(space_key, sizeof space_key, separator_key);
    space_key[text_length(space_key) - 1] = ' ';

    *how = "the list was empty: the library directory alone";
    if (!stored[0]) return text_copy(new_list, size, directory);

    // Upper-casing keeps every offset, so a hit in the working list is the same
    // offset in the stored list. The closing ";" lets the last entry match the separator key.
    char working[KMR_STORED_LIST_SIZE + 1];
    text_copy(working, sizeof working, stored);
    text_append(working, sizeof working, ";");
    ascii_upper(working);

    long offset = find_entry(working, separator_key, false);
    if (offset < 0) offset = find_entry(working, space_key, true);
    *how = "the library directory is not in the list: added at its head";
    if (offset < 0) return text_format(new_list, size, "%s;%s", directory, stored);
    *how = "the library directory already heads the list: written back unchanged";
    if (offset == 0) return text_copy(new_list, size, stored);  // already first, stored case kept
    *how = "the library directory is in the list: moved to its head";

    // What follows the matched directory: its ";" or blanks and the rest.
    const char* tail = stored + offset + text_length(directory);
    // The head: the entries before the match, without the ";" and blanks that led to it.
    u32 head_length = (u32)offset;
    while (head_length > 0 && stored[head_length - 1] != ';') head_length--;
    if (head_length == 0)  // first entry, behind blanks: nothing stands before it
        return text_format(new_list, size, "%s%s", directory, tail);
    char head[KMR_STORED_LIST_SIZE];
    text_copy(head, sizeof head, stored);
    head[head_length - 1] = 0;
    return text_format(new_list, size, "%s;%s%s", directory, head, tail);
}

void update_search_path(Platform& platform, const char* library_directory, SavedSearchList* saved_list)
{
    saved_list->text[0] = 0;
    saved_list->untouched = true;

    // Only a missing key or value is an empty list; one that is there but cannot
    // be read whole (too long, not a string, denied) is the user's and stays.
    long rc = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, saved_list->text, sizeof saved_list->text);
    char why[80];
    if (rc == KMR_OK) {
        note(platform, "DLLPATH before the install: \"%s\"", saved_list->text);
    } else {
        saved_list->text[0] = 0;
        note(platform, "DLLPATH before the install: %s", describe_read(rc, why, sizeof why));
        if (!reg_absent(rc)) {
            note(platform, "DLLPATH is left alone: a list that cannot be read whole (up to %d characters) is kept as it is",
                 (s32)KMR_SEARCH_LIST_LIMIT);
            return;
        }
    }
    if (!library_directory[0]) {
        note(platform, "DLLPATH is left alone: the library directory is empty");
        return;
    }

    char new_list[KMR_SEARCH_LIST_SIZE];
    const char* how = "";
    if (!build_new_list(saved_list->text, library_directory, new_list, sizeof new_list, &how)) {
        note(platform, "DLLPATH is left alone: the library directory is longer than %d characters",
             (s32)KMR_MAX_LIBRARY_DIRECTORY);
        return;
    }
    u32 new_length = text_length(new_list);
    if (new_length > KMR_SEARCH_LIST_LIMIT) {
        note(platform, "DLLPATH is left alone: the new list would have %d characters (the list has %d), more than "
                       "the %d that are read whole",
             (s32)new_length, (s32)text_length(saved_list->text), (s32)KMR_SEARCH_LIST_LIMIT);
        return;
    }
    saved_list->untouched = false;
    note(platform, "DLLPATH: %s", how);
    RegKey key;
    rc = platform.reg_create_write(KMR_ENGINE_KEY, &key);
    if (rc != KMR_OK) {
        note(platform, "DLLPATH is not written: the engine key cannot be created or opened (error %d)", (s32)rc);
        return;
    }
    platform.reg_write_text(key, KMR_VALUE_DLLPATH, new_list);
    platform.reg_close(key);
    note(platform, "DLLPATH written: \"%s\"", new_list);
}

void restore_search_path(Platform& platform, const SavedSearchList* saved_list)
{
    if (saved_list->untouched) {
        note(platform, "DLLPATH restore: the install left it alone, so nothing is put back");
        return;
    }
    RegKey key;
    long rc = platform.reg_create_write(KMR_ENGINE_KEY, &key);
    if (rc != KMR_OK) {
        note(platform, "DLLPATH restore: the engine key cannot be created or opened (error %d)", (s32)rc);
        return;
    }
    if (saved_list->text[0]) {
        platform.reg_write_text(key, KMR_VALUE_DLLPATH, saved_list->text);
        note(platform, "DLLPATH restored: \"%s\"", saved_list->text);
    } else {
        platform.reg_delete_value(key, KMR_VALUE_DLLPATH);
        note(platform, "DLLPATH restore: it was absent before the install, so it is deleted");
    }
    platform.reg_close(key);
}
