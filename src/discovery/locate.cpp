// The locate export: the configuration file, library and language-driver directories and the save mode.
#include "discovery.h"

#include "../platform/decision_log.h"
#include "../platform/engine_registry.h"
#include "../platform/text.h"
#include "config_search.h"

enum {
    ARGUMENT_SIZE = 32,
    LIST_SIZE = KMR_SEARCH_LIST_LIMIT + 1,  // the library search list, read whole as the install writes it
    VALUE_SIZE = 256,
    SLOT_NAME_SIZE = 16
};

// The first entry of the engine's library search list, exactly as stored, or
// the default engine directory when there is none that the slot can hold.
static void find_library_directory(Platform& platform, HostVariable directory)
{
    empty_slot(directory);
    // Read into a buffer of our own, not the slot, so that a list longer than
    // the slot still gives its real first entry.
    char list[LIST_SIZE];
    char why[80];
    long rc = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, list, sizeof list);
    if (rc == KMR_OK) {
        note(platform, "library directory: DLLPATH is \"%s\"", list);
        for (char* c = list; *c; c++)
            if (*c == ';') {
                *c = 0;
                break;
            }
        if (!list[0])
            note(platform, "library directory: DLLPATH has no first entry");
        else if (store_path(directory, list))
            note(platform, "library directory: the first entry of DLLPATH, \"%s\"", list);
        else
            note(platform, "library directory: the first entry of DLLPATH does not fit the host's slot of %d bytes",
                 (s32)directory.size);
    } else {
        note(platform, "library directory: DLLPATH is %s", describe_read(rc, why, sizeof why));
    }
    if (slot_is_empty(directory)) {
        note(platform, "library directory: the default engine directory is used");
        default_engine_directory(platform, directory, directory.size);
    }
}

// "A", or empty when the configuration is recorded as saved the Win32 way.
static void find_save_config_flag(Platform& platform, HostVariable flag)
{
    store_path(flag, "A");
    char value[VALUE_SIZE];
    char why[80];
    long rc = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, value, sizeof value);
    if (rc == KMR_OK && platform.compare_text_nocase(value, "WIN32") == 0) {
        empty_slot(flag);
        note(platform, "save-config flag: SaveConfig is \"%s\", saved the Win32 way: the flag is empty", value);
    } else if (rc == KMR_OK) {
        note(platform, "save-config flag: SaveConfig is \"%s\", not WIN32: the flag is \"A\"", value);
    } else {
        note(platform, "save-config flag: SaveConfig is %s: the flag is \"A\"", describe_read(rc, why, sizeof why));
    }
}

// A run of absent slots, said as one line: "LOCALE_LIB4 to LOCALE_LIB99 are absent".
struct AbsentSlots {
    int first = 0, last = 0;
};

// Says the run, if there is one, and empties it.
static void end_absent_run(Platform& platform, AbsentSlots* run)
{
    if (!run->first) return;
    if (run->first == run->last)
        note(platform, "language drivers: LOCALE_LIB%d is absent", run->first);
    else
        note(platform, "language drivers: LOCALE_LIB%d to LOCALE_LIB%d are absent", run->first, run->last);
    run->first = run->last = 0;
}

// The folder of the first language-driver slot that names an existing path,
// else whatever the library directory's slot holds. The language key is opened
// once for all the slots; a key that does not open ends the search with nothing found.
static void find_language_driver_directory(Platform& platform, HostVariable drivers, HostVariable library)
{
    char path[VALUE_SIZE];
    bool found = false;
    RegKey key;
    long rc = platform.reg_open_read(KMR_LANGUAGE_KEY, &key);
    if (rc == KMR_OK) {
        AbsentSlots absent;  // slots follow one another, so a run only grows or ends
        for (int n = 1; n <= KMR_SLOT_COUNT && !found; n++) {
            char name[SLOT_NAME_SIZE];
            text_format(name, sizeof name, KMR_SLOT_FORMAT, n);
            long read = platform.reg_read_text(key, name, path, sizeof path);
            found = read == KMR_OK && platform.path_exists(path);
            if (!log_on(platform)) continue;
            if (reg_absent(read)) {
                if (!absent.first) absent.first = n;
                absent.last = n;
                continue;
            }
            end_absent_run(platform, &absent);
            char why[80];
            if (read != KMR_OK)
                note(platform, "language drivers: %s is %s", name, describe_read(read, why, sizeof why));
            else if (!found)
                note(platform, "language drivers: %s names \"%s\", which does not exist", name, path);
            else
                note(platform, "language drivers: %s names \"%s\", which exists", name, path);
        }
        end_absent_run(platform, &absent);
        platform.reg_close(key);
    } else {
        note(platform, "language drivers: the language key %s", rc == KMR_NOT_FOUND ? "is absent" : "does not open");
        if (rc != KMR_NOT_FOUND) note(platform, "language drivers: (error %d)", (s32)rc);
    }

    if (found) {
        // A value without a backslash stays whole; "\Y.RXL" gives an empty folder.
        char* last = text_find_last(path, '\\');
        if (last) *last = 0;
        if (store_path(drivers, path))
            note(platform, "language-driver directory: its folder, \"%s\"", path);
        else
            note(platform, "language-driver directory: its folder does not fit the host's slot: left empty");
    } else if (library.size) {
        store_path(drivers, library.value);
        note(platform, "language-driver directory: no slot names an existing driver; the library directory is used");
    } else {
        empty_slot(drivers);
    }
}

// Only the registered file gives a file name other than the default, so a
// TELUXNEW.CFG here means CONFIGFILE01 names the side copy of a failed install.
static void note_side_copy(Platform& platform, HostVariable file_name)
{
    if (!file_name.size || ascii_compare_nocase(file_name.value, "TELUXNEW.CFG") != 0) return;
    note(platform, "registered configuration file: it is the side copy that an install left when its merge or fix "
                   "failed; the engine runs on it, and the configuration from before that install is still in the "
                   "file it was in; an install that names that file as its second configuration file merges it back");
}

// Says what the six variables hold when the call ends.
static void note_results(Platform& platform, const HostVariable* variables)
{
    static const char* const roles[6] = {"existing configuration file", "configuration directory",
                                         "configuration file name", "language-driver directory",
                                         "library directory", "save-config flag"};
    for (int i = 0; i < 6; i++) {
        char value[1024];
        bool whole = slot_text(variables[i], value, sizeof value);
        note(platform, "leaves argument %d (%s): \"%s\"%s", i + 1, roles[i], value, whole ? "" : "... (shortened)");
    }
}

s32 locate(Platform& platform, HostCallBlock* block)
{
    HostVariable variables[6];
    char name[ARGUMENT_SIZE];
    const char* position = block->argument_string;
    for (int i = 0; i < 6; i++) {
        position = next_argument(name, sizeof name, position);
        variables[i] = bind_argument(platform, block, i + 1, name);
    }

    // Written in this order, so that a variable named twice keeps the later text.
    find_config_file(platform, variables[0], variables[1], variables[2]);
    if (log_on(platform)) note_side_copy(platform, variables[2]);
    find_library_directory(platform, variables[4]);
    find_save_config_flag(platform, variables[5]);
    find_language_driver_directory(platform, variables[3], variables[4]);
    if (log_on(platform)) note_results(platform, variables);
    return 1;
}
