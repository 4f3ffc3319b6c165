// The engine's library search list (DLLPATH): put the library directory at its head, and put it back.
#include "search_path.h"

#include "../engine/engine_registry.h"
#include "../text/text.h"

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

// True when `key` stands in `working` as an entry of its own; the leftmost
// such hit's offset is then in `*offset`. A hit inside another entry
// (X:\OLD\C:\ENG) is passed over. The space key counts only when blanks alone
// follow it in its entry.
static bool find_entry(const char* working, const char* key, bool space_key, u32* offset)
{
    u32 key_length = text_length(key);
    const char* hit;
    for (const char* from = working; (hit = text_find(from, key)) != 0; from = hit + 1) {
        u32 at = (u32)(hit - working);
        if (!begins_entry(working, at)) continue;
        if (space_key && !ends_entry(hit + key_length)) continue;
        *offset = at;
        return true;
    }
    return false;
}

// The new list from the stored one, or false when the directory cannot be
// searched for (longer than the keys hold). `how` says what was done.
static bool build_new_list(const char* stored, const char* directory, char* new_list, u32 size,
                           SearchPathOutcome* how)
{
    char separator_key[SEARCH_KEY_SIZE], space_key[SEARCH_KEY_SIZE];
    if (!text_copy(separator_key, sizeof separator_key, directory) ||
        !text_append(separator_key, sizeof separator_key, ";"))
        return false;
    ascii_upper(separator_key);
    text_copy(space_key, sizeof space_key, separator_key);
    space_key[text_length(space_key) - 1] = ' ';

    *how = LIST_WAS_EMPTY;
    if (!stored[0]) return text_copy(new_list, size, directory);

    // Upper-casing keeps every offset, so a hit in the working list is the same
    // offset in the stored list. The closing ";" lets the last entry match the separator key.
    char working[KMR_STORED_LIST_SIZE + 1];
    text_copy(working, sizeof working, stored);
    text_append(working, sizeof working, ";");
    ascii_upper(working);

    u32 offset = 0;
    bool found = find_entry(working, separator_key, false, &offset) || find_entry(working, space_key, true, &offset);
    *how = LIST_ADDED;
    if (!found) return text_format(new_list, size, "%s;%s", directory, stored);
    *how = LIST_UNCHANGED;
    if (offset == 0) return text_copy(new_list, size, stored);  // already first, stored case kept
    *how = LIST_MOVED;

    // What follows the matched directory: its ";" or blanks and the rest.
    const char* tail = stored + offset + text_length(directory);
    // The head: the entries before the match, without the ";" and blanks that led to it.
    u32 head_length = offset;
    while (head_length > 0 && stored[head_length - 1] != ';') head_length--;
    if (head_length == 0)  // first entry, behind blanks: nothing stands before it
        return text_format(new_list, size, "%s%s", directory, tail);
    char head[KMR_STORED_LIST_SIZE];
    text_copy(head, sizeof head, stored);
    head[head_length - 1] = 0;
    return text_format(new_list, size, "%s;%s%s", directory, head, tail);
}

// Decides what becomes of DLLPATH and writes it; the update's record says
// what was done, and no failure reaches the caller.
static SearchPathUpdate update_list(Platform& platform, const char* library_directory, SavedSearchList* saved_list,
                                    char* new_list, u32 size)
{
    SearchPathUpdate update = {LIST_UNREADABLE, KMR_OK, KMR_OK, text_length(library_directory), 0, 0, 0, KMR_OK};
    saved_list->text[0] = 0;
    saved_list->untouched = true;
    saved_list->written = false;

    // Only a missing key or value is an empty list; one that is there but cannot
    // be read whole (too long, not a string, denied) is the user's and stays.
    update.read = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, saved_list->text, sizeof saved_list->text);
    if (update.read != KMR_OK) saved_list->text[0] = 0;
    update.list_length = text_length(saved_list->text);
    if (update.read != KMR_OK && !reg_absent(update.read)) return update;
    update.outcome = LIST_NO_DIRECTORY;
    if (!library_directory[0]) return update;
    if (!build_new_list(saved_list->text, library_directory, new_list, size, &update.outcome)) {
        update.outcome = LIST_DIRECTORY_TOO_LONG;
        return update;
    }
    update.new_length = text_length(new_list);
    if (update.new_length > KMR_SEARCH_LIST_LIMIT) {
        update.outcome = LIST_TOO_LONG;
        return update;
    }
    saved_list->untouched = false;
    update.new_list = new_list;
    RegValueWrite write = {KMR_VALUE_DLLPATH, new_list, KMR_OK};
    update.create = reg_write_values(platform, KMR_ENGINE_KEY, &write, 1);
    update.write = write.result;
    saved_list->written = update.write == KMR_OK;
    return update;
}

SearchPathUpdate update_search_path(Platform& platform, const DecisionLog& log, const char* library_directory,
                                    SavedSearchList* saved_list)
{
    char new_list[KMR_SEARCH_LIST_SIZE];
    SearchPathUpdate update = update_list(platform, library_directory, saved_list, new_list, sizeof new_list);
    say_search_path_update(log, *saved_list, update);
    update.new_list = 0;
    return update;
}

void restore_search_path(Platform& platform, const DecisionLog& log, const SavedSearchList* saved_list)
{
    // An empty saved list means there was none: the value goes.
    RegValueWrite write = {KMR_VALUE_DLLPATH, saved_list->text[0] ? saved_list->text : 0, KMR_OK};
    long create = KMR_OK;
    if (!saved_list->untouched) create = reg_write_values(platform, KMR_ENGINE_KEY, &write, 1);
    say_search_path_restore(log, *saved_list, create, write.result);
}
