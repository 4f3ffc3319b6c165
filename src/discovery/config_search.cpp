// The search for an existing configuration file: profile, directories, PATH and the default engine directory.
#include "config_search.h"

#include "../platform/decision_log.h"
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

// The first characters of an entry too long to probe, in `buffer`, for the log.
static const char* shortened_start(const char* start, char* buffer, u32 size)
{
    u32 n = 0;
    while (n + 1 < size && n < 60 && start[n] && start[n] != ';') {
        buffer[n] = start[n];
        n++;
    }
    buffer[n] = 0;
    return buffer;
}

void default_engine_directory(Platform& platform, HostVariable directory, u32 read_size)
{
    empty_slot(directory);
    if (directory.size == 0) return;
    // Leave room for the tail, so that a long value counts as absent rather than
    // giving a directory that does not fit.
    long rc = KMR_NOT_FOUND;
    if (directory.size > KMR_ENGINE_TAIL_LENGTH) {
        u32 size = directory.size - KMR_ENGINE_TAIL_LENGTH;
        if (size > read_size) size = read_size;
        rc = reg_read_value(platform, KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, directory.value, size);
        if (rc != KMR_OK) empty_slot(directory);
    }
    if (log_on(platform)) {
        char why[80];
        if (directory.size <= KMR_ENGINE_TAIL_LENGTH)
            note(platform, "default engine directory: the host's slot of %d bytes cannot hold ProgramFilesDir with the "
                           "tail; \"%s\" is tried",
                 (s32)directory.size, DEFAULT_PROGRAM_FILES);
        else if (rc == KMR_OK && directory.value[0])
            note(platform, "default engine directory: ProgramFilesDir is \"%s\"", directory.value);
        else if (rc == KMR_OK)
            note(platform, "default engine directory: ProgramFilesDir is empty; \"%s\" is used", DEFAULT_PROGRAM_FILES);
        else
            note(platform, "default engine directory: ProgramFilesDir is %s%s; \"%s\" is used",
                 describe_read(rc, why, sizeof why), rc == KMR_MORE_DATA ? " with the tail" : "",
                 DEFAULT_PROGRAM_FILES);
    }
    bool whole = true;
    if (directory.value[0] == 0) whole = text_copy(directory.value, directory.size, DEFAULT_PROGRAM_FILES);
    if (!whole || !text_append(directory.value, directory.size, ENGINE_TAIL)) {
        empty_slot(directory);
        note(platform, "default engine directory: does not fit the host's slot of %d bytes: left empty",
             (s32)directory.size);
    }
}

s32 search_path_list(Platform& platform, const char* list, const char* suffix, char* probe, u32 probe_size)
{
    if (!list) {
        note(platform, "PATH is not set");
        return 1;
    }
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
        if (length == 0) {
            note(platform, "PATH: an empty entry is skipped");
            continue;
        }
        if (length + suffix_length >= probe_size) {
            if (log_on(platform))
                note(platform, "PATH: an entry of %d characters is skipped, too long for %s within %d: it begins \"%s\"",
                     (s32)length, suffix, (s32)(probe_size - 1), shortened_start(start, probe, probe_size));
            continue;
        }

        for (u32 i = 0; i < length; i++) probe[i] = start[i];
        probe[length] = 0;
        text_append(probe, probe_size, suffix);
        if (platform.path_exists(probe)) {
            note(platform, "PATH: \"%s\" exists", probe);
            return 0;
        }
        note(platform, "PATH: \"%s\" does not exist", probe);
    }
    if (!*list) note(platform, "PATH is empty");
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

static const char* const DIRECTORY_NAMES[3] = {"current directory", "Windows directory", "System directory"};

s32 search_config_file(Platform& platform, const char* section, const char* suffix, HostVariable full_path)
{
    // One byte more than a path may hold: a value that fills it may have been
    // cut by the profile read, and is not taken.
    char profile[KMR_PATH_SIZE + 1];
    platform.profile_read(section, PROFILE_KEY, profile, sizeof profile);
    if (!profile[0]) {
        note(platform, "WIN.INI [%s] CONFIGFILE01 is empty or absent", section);
    } else if (text_length(profile) >= KMR_PATH_SIZE) {
        note(platform, "WIN.INI [%s] CONFIGFILE01 is 256 characters or more, not taken: \"%s\"", section, profile);
    } else if (!text_find_last(profile, '\\')) {
        note(platform, "WIN.INI [%s] CONFIGFILE01 \"%s\" holds no backslash, not taken", section, profile);
    } else if (!platform.path_exists(profile)) {
        note(platform, "WIN.INI [%s] CONFIGFILE01 \"%s\" does not exist", section, profile);
    } else if (!take_path(full_path, profile)) {
        note(platform, "WIN.INI [%s] CONFIGFILE01 \"%s\" exists but does not fit the host's slot of %d bytes",
             section, profile, (s32)full_path.size);
    } else {
        note(platform, "WIN.INI [%s] CONFIGFILE01 \"%s\" exists: found", section, profile);
        return 0;
    }

    char probe[KMR_PATH_SIZE];
    for (int which = 0; which < 3; which++) {
        // A root directory keeps its backslash, so the probe then holds two in a row.
        if (!standard_directory(platform, which, probe, sizeof probe)) {
            note(platform, "the %s cannot be read within %d bytes: skipped", DIRECTORY_NAMES[which],
                 (s32)sizeof probe);
            continue;
        }
        if (!text_append(probe, sizeof probe, suffix)) {
            note(platform, "the %s is too long for %s within %d characters: skipped", DIRECTORY_NAMES[which],
                 suffix, (s32)(sizeof probe - 1));
            continue;
        }
        if (!platform.path_exists(probe)) {
            note(platform, "%s: \"%s\" does not exist", DIRECTORY_NAMES[which], probe);
        } else if (!take_path(full_path, probe)) {
            note(platform, "%s: \"%s\" exists but does not fit the host's slot of %d bytes", DIRECTORY_NAMES[which],
                 probe, (s32)full_path.size);
        } else {
            note(platform, "%s: \"%s\" exists: found", DIRECTORY_NAMES[which], probe);
            return 0;
        }
    }

    if (search_path_list(platform, platform.environment_path(), suffix, probe, sizeof probe) == 0) {
        if (take_path(full_path, probe)) {
            note(platform, "found on PATH");
            return 0;
        }
        note(platform, "the file found on PATH does not fit the host's slot of %d bytes", (s32)full_path.size);
    }
    return 1;
}

// The registered configuration file, when it exists and is a path with a
// backslash that all three slots can hold: full path, directory, file name.
static bool take_registered_file(Platform& platform, HostVariable full_path, HostVariable directory,
                                 HostVariable file_name)
{
    char registered[KMR_PATH_SIZE];
    char why[80];
    long rc = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, registered, sizeof registered);
    if (rc != KMR_OK) {
        note(platform, "registered configuration file: CONFIGFILE01 is %s", describe_read(rc, why, sizeof why));
        return false;
    }
    const char* last = text_find_last(registered, '\\');
    if (!last) {
        note(platform, "registered configuration file: CONFIGFILE01 \"%s\" holds no backslash, not taken", registered);
        return false;
    }
    if (!platform.path_exists(registered)) {
        note(platform, "registered configuration file: CONFIGFILE01 \"%s\" does not exist", registered);
        return false;
    }

    char folder[KMR_PATH_SIZE];
    u32 folder_length = (u32)(last - registered);
    for (u32 i = 0; i < folder_length; i++) folder[i] = registered[i];
    folder[folder_length] = 0;
    const char* name = last + 1;
    if (text_length(registered) >= full_path.size || folder_length >= directory.size ||
        text_length(name) >= file_name.size) {
        note(platform, "registered configuration file: CONFIGFILE01 \"%s\" exists but does not fit the host's slots",
             registered);
        return false;
    }

    store_text(full_path, registered);
    store_text(directory, folder);
    store_text(file_name, name);
    note(platform, "registered configuration file: CONFIGFILE01 \"%s\" exists: found; its directory \"%s\" and "
                   "file name \"%s\" are reported",
         registered, folder, name);
    return true;
}

void find_config_file(Platform& platform, HostVariable full_path, HostVariable directory, HostVariable file_name)
{
    if (take_registered_file(platform, full_path, directory, file_name)) return;

    if (search_config_file(platform, "TELUX", "\\TELUX.CFG", full_path) != 0 &&
        search_config_file(platform, "WYMER", "\\WYMER.CFG", full_path) != 0) {
        empty_slot(full_path);
        note(platform, "no existing configuration file was found");
    }

    // Without a registered file the engine's configuration goes to the default
    // location, whatever the search found; that location is never probed.
    note(platform, "configuration directory and file name: the default engine directory and \"%s\"",
         DEFAULT_CONFIG_NAME);
    default_engine_directory(platform, directory, KMR_PATH_SIZE);
    store_path(file_name, DEFAULT_CONFIG_NAME);
}
