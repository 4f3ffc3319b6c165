// The search for an existing configuration file: profile, directories, PATH and the default engine directory.
#include "config_search.h"

#include "../engine/engine_registry.h"
#include "../text/text.h"

static const char ENGINE_TAIL[] = "\\Velmora\\Common Files\\KMR";
static const char DEFAULT_PROGRAM_FILES[] = "C:\\Program Files";
static const char DEFAULT_CONFIG_NAME[] = "TELUX32.CFG";
static const char PROFILE_KEY[] = "CONFIGFILE01";

static Probe new_probe(ProbeSource source, const char* section, const char* suffix, const char* path)
{
    Probe probe = {source, PROBE_FOUND, section, suffix, path, KMR_OK, 0, 0, 0, 0, 0};
    return probe;
}

// Found, missing or unreachable, by what GetFileAttributesA answered.
static ProbeOutcome probe_file(Platform& platform, const char* path, long* error)
{
    *error = platform.probe_path(path);
    if (*error == KMR_OK) return PROBE_FOUND;
    return probe_absent(*error) ? PROBE_MISSING : PROBE_UNREACHABLE;
}

bool names_side_copy(const char* path)
{
    return ascii_compare_nocase(text_file_name(path), KMR_SIDE_COPY_NAME) == 0;
}

DefaultDirectory default_engine_directory(Platform& platform, HostVariable directory, u32 read_size)
{
    DefaultDirectory made = {DEFAULT_VARIABLE_TOO_SMALL, KMR_OK, directory.value, true, directory.size};
    empty_variable(directory);
    if (directory.size == 0) {
        made.fits = false;
        return made;
    }
    // Leave room for the tail, so that a long value counts as unreadable rather
    // than giving a directory that does not fit.
    if (directory.size > KMR_ENGINE_TAIL_LENGTH) {
        u32 size = directory.size - KMR_ENGINE_TAIL_LENGTH;
        if (size > read_size) size = read_size;
        made.error = reg_read_value(platform, KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, directory.value, size);
        if (made.error != KMR_OK) empty_variable(directory);
        made.source = made.error != KMR_OK  ? DEFAULT_PROGRAM_FILES_READ
                      : directory.value[0] ? DEFAULT_FROM_PROGRAM_FILES
                                           : DEFAULT_PROGRAM_FILES_EMPTY;
    }
    bool whole = true;
    if (directory.value[0] == 0) whole = text_copy(directory.value, directory.size, DEFAULT_PROGRAM_FILES);
    if (!whole || !text_append(directory.value, directory.size, ENGINE_TAIL)) {
        empty_variable(directory);
        made.fits = false;
    }
    return made;
}

bool search_path_list(Platform& platform, const DecisionLog& log, const char* list, const char* suffix, char* probe,
                     u32 probe_size)
{
    Probe entry = new_probe(SOURCE_PATH, 0, suffix, probe);
    if (!list) {
        entry.outcome = PROBE_ABSENT;
        say_probe(log, entry);
        return false;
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
        entry = new_probe(SOURCE_PATH, 0, suffix, probe);
        // An empty entry, or one that does not fit with its suffix, is skipped: never probed cut.
        if (length == 0) {
            entry.outcome = PROBE_EMPTY_ENTRY;
        } else if (length + suffix_length >= probe_size) {
            entry.outcome = PROBE_TOO_LONG;
            entry.path = start;
            entry.length = length;
            entry.limit = probe_size - 1 - suffix_length;
        } else {
            for (u32 i = 0; i < length; i++) probe[i] = start[i];
            probe[length] = 0;
            text_append(probe, probe_size, suffix);
            entry.outcome = probe_file(platform, probe, &entry.error);
        }
        say_probe(log, entry);
        if (entry.outcome == PROBE_FOUND) return true;
    }
    if (!*list) {
        entry.outcome = PROBE_EMPTY_LIST;
        say_probe(log, entry);
    }
    return false;
}

// The current, Windows or System directory, as the system reports it. False
// when the lookup failed or the directory did not fit; `*length` is what the
// system answered (0: failed; else the directory's length, or the size it needs).
static bool standard_directory(Platform& platform, ProbeSource which, char* buffer, u32 size, u32* length)
{
    switch (which) {
    case SOURCE_CURRENT_DIRECTORY: *length = platform.current_directory(buffer, size); break;
    case SOURCE_WINDOWS_DIRECTORY: *length = platform.windows_directory(buffer, size); break;
    default: *length = platform.system_directory(buffer, size); break;
    }
    if (*length == 0 || *length >= size) return false;
    buffer[*length] = 0;
    return true;
}

// The profile entry of `section`: taken when it is a path with a backslash
// that exists and that the host's variable holds.
static Probe probe_profile(Platform& platform, const char* section, const char* suffix, char* profile, u32 size,
                           HostVariable full_path)
{
    platform.profile_read(section, PROFILE_KEY, profile, size);
    Probe probe = new_probe(SOURCE_PROFILE, section, suffix, profile);
    if (!profile[0]) {
        probe.outcome = PROBE_ABSENT;
    } else if (text_length(profile) >= KMR_PATH_SIZE) {
        // The read may have been cut at its buffer: such a value is not taken.
        probe.outcome = PROBE_TOO_LONG;
        probe.length = text_length(profile);
        probe.limit = KMR_PATH_SIZE - 1;
    } else if (!text_find_last(profile, '\\')) {
        probe.outcome = PROBE_NO_BACKSLASH;
    } else {
        probe.outcome = probe_file(platform, profile, &probe.error);
        if (probe.outcome == PROBE_FOUND && !store_or_keep(full_path, profile)) {
            probe.outcome = PROBE_DOES_NOT_FIT;
            probe.room = full_path.size;
        }
    }
    return probe;
}

bool search_config_file(Platform& platform, const DecisionLog& log, const char* section, const char* suffix,
                       HostVariable full_path)
{
    // One byte more than a path may hold: a value that fills it may have been
    // cut by the profile read, and is not taken.
    char profile[KMR_PATH_SIZE + 1];
    Probe probe = probe_profile(platform, section, suffix, profile, sizeof profile, full_path);
    say_probe(log, probe);
    if (probe.outcome == PROBE_FOUND) return true;

    char path[KMR_PATH_SIZE];
    static const ProbeSource DIRECTORIES[3] = {SOURCE_CURRENT_DIRECTORY, SOURCE_WINDOWS_DIRECTORY,
                                               SOURCE_SYSTEM_DIRECTORY};
    for (ProbeSource which : DIRECTORIES) {
        probe = new_probe(which, section, suffix, path);
        // A root directory keeps its backslash, so the probe then holds two in a row.
        u32 length = 0;
        if (!standard_directory(platform, which, path, sizeof path, &length)) {
            probe.outcome = PROBE_NO_DIRECTORY;
            probe.length = length;
            probe.limit = sizeof path;
        } else if (!text_append(path, sizeof path, suffix)) {
            probe.outcome = PROBE_TOO_LONG;
            probe.length = length;
            probe.limit = sizeof path - 1;
        } else {
            probe.outcome = probe_file(platform, path, &probe.error);
            if (probe.outcome == PROBE_FOUND && !store_or_keep(full_path, path)) {
                probe.outcome = PROBE_DOES_NOT_FIT;
                probe.room = full_path.size;
            }
        }
        say_probe(log, probe);
        if (probe.outcome == PROBE_FOUND) return true;
    }

    if (search_path_list(platform, log, platform.environment_path(), suffix, path, sizeof path)) {
        if (store_or_keep(full_path, path)) return true;
        probe = new_probe(SOURCE_PATH, section, suffix, path);
        probe.outcome = PROBE_DOES_NOT_FIT;
        probe.room = full_path.size;
        say_probe(log, probe);
    }
    return false;
}

// The registered configuration file, when it exists and is a path with a
// backslash that all three variables can hold: full path, directory, file name.
static bool take_registered_file(Platform& platform, const DecisionLog& log, HostVariable full_path,
                                 HostVariable directory, HostVariable file_name, const char* recorded)
{
    char registered[KMR_PATH_SIZE] = "";  // stays empty when the key does not open
    char folder[KMR_PATH_SIZE];
    Probe probe = new_probe(recorded ? SOURCE_RECORD : SOURCE_REGISTRY, 0, 0, registered);
    long rc = KMR_OK;
    if (recorded) {
        text_copy(registered, sizeof registered, recorded);
        say_recorded_target(log, recorded);
    } else {
        rc = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, registered, sizeof registered);
    }
    const char* last = rc == KMR_OK ? text_find_last(registered, '\\') : 0;
    if (rc != KMR_OK) {
        probe.outcome = reg_absent(rc) ? PROBE_ABSENT : PROBE_UNREADABLE;
        probe.error = rc;
    } else if (!last) {
        probe.outcome = PROBE_NO_BACKSLASH;
    } else {
        probe.outcome = probe_file(platform, registered, &probe.error);
    }
    if (probe.outcome == PROBE_FOUND) {
        u32 folder_length = (u32)(last - registered);
        for (u32 i = 0; i < folder_length; i++) folder[i] = registered[i];
        folder[folder_length] = 0;
        probe.folder = folder;
        probe.name = last + 1;
        if (text_length(registered) >= full_path.size || folder_length >= directory.size ||
            text_length(probe.name) >= file_name.size) {
            probe.outcome = PROBE_DOES_NOT_FIT;
            probe.room = full_path.size;
        } else {
            store_or_cut(full_path, registered);
            store_or_cut(directory, folder);
            store_or_cut(file_name, probe.name);
        }
    }
    say_probe(log, probe);
    return probe.outcome == PROBE_FOUND;
}

void find_config_file(Platform& platform, const DecisionLog& log, HostVariable full_path, HostVariable directory,
                      HostVariable file_name, const char* registered)
{
    if (take_registered_file(platform, log, full_path, directory, file_name, registered)) return;

    if (!search_config_file(platform, log, "TELUX", "\\TELUX.CFG", full_path) &&
        !search_config_file(platform, log, "WYMER", "\\WYMER.CFG", full_path)) {
        empty_variable(full_path);
        say_nothing_found(log);
    }

    // Without a registered file the engine's configuration goes to the default
    // location, whatever the search found; that location is never probed.
    say_default_location(log, DEFAULT_CONFIG_NAME);
    say_default_directory(log, default_engine_directory(platform, directory, KMR_PATH_SIZE));
    store_or_empty(file_name, DEFAULT_CONFIG_NAME);
}
