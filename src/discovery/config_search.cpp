// The search for an existing configuration file: profile, directories, PATH and the default engine directory.
#include "config_search.h"

#include "../platform/engine_registry.h"
#include "../platform/text.h"

static const char ENGINE_TAIL[] = "\\Velmora\\Common Files\\KMR";
static const char DEFAULT_PROGRAM_FILES[] = "C:\\Program Files";
static const char DEFAULT_CONFIG_NAME[] = "TELUX32.CFG";
static const char PROFILE_KEY[] = "CONFIGFILE01";

// Takes a found path into the caller's slot only when it fits whole; otherwise
// the slot is left as it was and the source counts as a miss.
static bool take_path(HostVariable slot, const char* path)
{
    if (text_length(path) >= slot.size) return false;
    return store_text(slot, path);
}

void default_engine_directory(Platform& platform, HostVariable directory, u32 read_size)
{
    empty_slot(directory);
    if (directory.size == 0) return;
    // Leave room for the tail, so that a long value counts as absent rather than
    // giving a directory that does not fit.
    if (directory.size > KMR_ENGINE_TAIL_LENGTH) {
        u32 size = directory.size - KMR_ENGINE_TAIL_LENGTH;
        if (size > read_size) size = read_size;
        if (reg_read_value(platform, KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, directory.value, size) != KMR_OK)
            empty_slot(directory);
    }
    bool whole = true;
    if (directory.value[0] == 0) whole = text_copy(directory.value, directory.size, DEFAULT_PROGRAM_FILES);
    if (!whole || !text_append(directory.value, directory.size, ENGINE_TAIL)) empty_slot(directory);
}

s32 search_path_list(Platform& platform, const char* list, const char* suffix, char* probe, u32 probe_size)
{
    if (!list) return 1;
    u32 suffix_length = text_length(suffix);
    const char* position = list;
    while (*position) {
        const char* start = position;
        while (*position && *position != ';') position++;
        const char* end = position;
        if (*position) position++;

        while (start < end && text_is_blank(*start)) start++;
        while (end > start && text_is_blank(end[-1])) end--;
        if (end > start && end[-1] == '\\') end--;
        u32 length = (u32)(end - start);
        // An empty entry, or one that does not fit with its suffix, is skipped: never probed cut.
        if (length == 0 || length + suffix_length >= probe_size) continue;

        for (u32 i = 0; i < length; i++) probe[i] = start[i];
        probe[length] = 0;
        text_append(probe, probe_size, suffix);
        if (platform.path_exists(probe)) return 0;
    }
    return 1;
}

// The current, Windows or System directory, in that order, as the system
// reports it. False when the lookup failed or the directory did not fit.
static bool standard_directory(Platform& platform, int which, char* buffer, u32 size)
{
    u32 length = 0;
    switch (which) {
    case 0: length = platform.current_directory(buffer, size); break;
    case 1: length = platform.windows_directory(buffer, size); break;
    default: length = platform.system_directory(buffer, size); break;
    }
    if (length == 0 || length >= size) return false;
    buffer[length] = 0;
    return true;
}

s32 search_config_file(Platform& platform, const char* section, const char* suffix, HostVariable full_path)
{
    // One byte more than a path may hold: a value that fills it may have been
    // cut by the profile read, and is not taken.
    char profile[KMR_PATH_SIZE + 1];
    platform.profile_read(section, PROFILE_KEY, profile, sizeof profile);
    if (profile[0] && text_length(profile) < KMR_PATH_SIZE && text_find_last(profile, '\\') &&
        platform.path_exists(profile) && take_path(full_path, profile))
        return 0;

    char probe[KMR_PATH_SIZE];
    for (int which = 0; which < 3; which++) {
        // A root directory keeps its backslash, so the probe then holds two in a row.
        if (!standard_directory(platform, which, probe, sizeof probe)) continue;
        if (!text_append(probe, sizeof probe, suffix)) continue;
        if (platform.path_exists(probe) && take_path(full_path, probe)) return 0;
    }

    if (search_path_list(platform, platform.environment_path(), suffix, probe, sizeof probe) == 0 &&
        take_path(full_path, probe))
        return 0;
    return 1;
}

// The registered configuration file, when it exists and is a path with a
// backslash that all three slots can hold: full path, directory, file name.
static bool take_registered_file(Platform& platform, HostVariable full_path, HostVariable directory,
                                 HostVariable file_name)
{
    char registered[KMR_PATH_SIZE];
    if (reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, registered, sizeof registered) != KMR_OK)
        return false;
    const char* last = text_find_last(registered, '\\');
    if (!last || !platform.path_exists(registered)) return false;

    char folder[KMR_PATH_SIZE];
    u32 folder_length = (u32)(last - registered);
    for (u32 i = 0; i < folder_length; i++) folder[i] = registered[i];
    folder[folder_length] = 0;
    const char* name = last + 1;
    if (text_length(registered) >= full_path.size || folder_length >= directory.size ||
        text_length(name) >= file_name.size)
        return false;

    store_text(full_path, registered);
    store_text(directory, folder);
    store_text(file_name, name);
    return true;
}

void find_config_file(Platform& platform, HostVariable full_path, HostVariable directory, HostVariable file_name)
{
    if (take_registered_file(platform, full_path, directory, file_name)) return;

    if (search_config_file(platform, "TELUX", "\\TELUX.CFG", full_path) != 0 &&
        search_config_file(platform, "WYMER", "\\WYMER.CFG", full_path) != 0)
        empty_slot(full_path);

    // Without a registered file the engine's configuration goes to the default
    // location, whatever the search found; that location is never probed.
    default_engine_directory(platform, directory, KMR_PATH_SIZE);
    store_path(file_name, DEFAULT_CONFIG_NAME);
}
