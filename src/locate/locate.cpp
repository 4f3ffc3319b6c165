// The locate export: the configuration file, library and language-driver directories and the save mode.
#include "locate.h"

#include "../engine/engine_registry.h"
#include "../lock/install_lock.h"
#include "../text/text.h"
#include "config_search.h"
#include "locate_words.h"

enum {
    ARGUMENT_SIZE = 32,
    LIST_SIZE = KMR_SEARCH_LIST_LIMIT + 1,  // the library search list, read whole as the install writes it
    VALUE_SIZE = 256,
    SLOT_NAME_SIZE = 16
};

// f1's six arguments, all variable names, in the order of its results.
static const ArgumentRule ARGUMENTS[6] = {
    {ARGUMENT_VARIABLE, ARGUMENT_SIZE, "the existing configuration file"},
    {ARGUMENT_VARIABLE, ARGUMENT_SIZE, "the configuration directory"},
    {ARGUMENT_VARIABLE, ARGUMENT_SIZE, "the configuration file name"},
    {ARGUMENT_VARIABLE, ARGUMENT_SIZE, "the language-driver directory"},
    {ARGUMENT_VARIABLE, ARGUMENT_SIZE, "the library directory"},
    {ARGUMENT_VARIABLE, ARGUMENT_SIZE, "the save-config flag"},
};

// The first entry of the engine's library search list, exactly as stored.
// Read into a buffer of its own, not the variable, so that a list longer than
// the variable still gives its real first entry.
static LibraryDirectory find_library_directory(Platform& platform, HostVariable directory, char* list, u32 size)
{
    LibraryDirectory found = {LIBRARY_LIST_UNREAD, KMR_OK, list, 0, directory.size};
    empty_variable(directory);
    found.error = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, list, size);
    if (found.error != KMR_OK) return found;
    for (char* c = list; *c; c++)
        if (*c == ';') {
            *c = 0;
            found.rest = c + 1;
            break;
        }
    found.outcome = !list[0]                       ? LIBRARY_NO_FIRST_ENTRY
                    : store_or_empty(directory, list) ? LIBRARY_FIRST_ENTRY
                                                      : LIBRARY_DOES_NOT_FIT;
    return found;
}

// "A", or empty when the configuration is recorded as saved the Win32 way.
static SaveConfigFlag find_save_config_flag(Platform& platform, HostVariable flag, char* value, u32 size)
{
    SaveConfigFlag found = {KMR_OK, value, false};
    store_or_empty(flag, "A");
    found.error = reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, value, size);
    found.win32 = found.error == KMR_OK && platform.compare_text_nocase(value, "WIN32") == 0;
    if (found.win32) empty_variable(flag);
    return found;
}

// The folder of the first language-driver slot that names an existing path,
// else whatever the library directory's variable holds. The language key is
// opened once for all the slots; a key that does not open ends the search
// with nothing found.
static LanguageDirectory find_language_driver_directory(Platform& platform, const DecisionLog& log,
                                                        HostVariable drivers, HostVariable library, char* path,
                                                        u32 size)
{
    bool found = false;
    RegKey key;
    long rc = platform.reg_open_read(KMR_LANGUAGE_KEY, &key);
    if (rc == KMR_OK) {
        AbsentSlots absent = {0, 0};
        for (int n = 1; n <= KMR_SLOT_COUNT && !found; n++) {
            char name[SLOT_NAME_SIZE];
            text_format(name, sizeof name, KMR_SLOT_FORMAT, n);
            LanguageSlotProbe slot = {n, platform.reg_read_text(key, name, path, size), path, KMR_NOT_FOUND};
            if (slot.read == KMR_OK) slot.probe = platform.probe_path(path);
            found = slot.read == KMR_OK && slot.probe == KMR_OK;
            say_language_slot(log, &absent, slot);
        }
        say_absent_slots(log, &absent);
        platform.reg_close(key);
    } else {
        say_language_key(log, rc);
    }

    LanguageDirectory result = {DRIVERS_EMPTY, path, drivers.size};
    if (found) {
        // A value without a backslash stays whole; "\Y.RXL" gives an empty folder.
        char* last = text_find_last(path, '\\');
        if (last) *last = 0;
        result.outcome = store_or_empty(drivers, path) ? DRIVERS_FOLDER_OF_SLOT : DRIVERS_FOLDER_DOES_NOT_FIT;
    } else if (library.size) {
        store_or_empty(drivers, library.value);
        result.outcome = DRIVERS_LIBRARY_DIRECTORY;
        result.folder = library.value;
    } else {
        empty_variable(drivers);
    }
    return result;
}

// What only the decision log asks: the folder that the engine's last install
// recorded as its own (RXAPIPATH), to tell when the folders reported are
// another product's. Empty when it cannot be read; the thread's last error is kept.
static void engine_folder_for_log(Platform& platform, char* folder, u32 size)
{
    long kept = platform.thread_error();
    if (reg_read_value(platform, KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, folder, size) != KMR_OK) folder[0] = 0;
    platform.set_thread_error(kept);
}

s32 locate(Platform& platform, const DecisionLog& log, HostCallBlock* block)
{
    HostVariable variables[6];
    char name[ARGUMENT_SIZE];
    const char* position = block->argument_string;
    for (int i = 0; i < 6; i++) {
        ArgumentRead read;
        position = read_argument(platform, log, block, position, i + 1, ARGUMENTS[i], name, &read);
        variables[i] = read.variable;
    }

    // Never the state of an install in progress: wait for it, and read what an
    // install that died half-way (or one still running past the wait) was
    // doing as the configuration it will leave.
    InstallLock lock = take_install_lock(platform, log, KMR_LOCATE_LOCK_WAIT);
    if (!lock_held(lock)) say_locate_without_lock(log);
    InstallRecord record;
    RecordState state = read_install_record(platform, lock, &record);
    say_record(log, state, record);
    bool recorded = state == RECORD_INTERRUPTED || state == RECORD_IN_PROGRESS;

    // Written in this order, so that a variable named twice keeps the later text.
    find_config_file(platform, log, variables[0], variables[1], variables[2], recorded ? record.target : 0);
    // Only the registered file gives a file name other than the default, so the
    // side copy's name here means CONFIGFILE01 names the side copy of a failed install.
    if (log_on(log) && variables[2].size && names_side_copy(variables[2].value)) say_side_copy_registered(log);

    char list[LIST_SIZE];
    LibraryDirectory library = find_library_directory(platform, variables[4], list, sizeof list);
    say_library_directory(log, library);
    char engine_folder[VALUE_SIZE] = "";
    if (log_on(log)) engine_folder_for_log(platform, engine_folder, sizeof engine_folder);
    if (library.outcome == LIBRARY_FIRST_ENTRY && engine_folder[0] &&
        ascii_compare_nocase(library.entry, engine_folder) != 0)
        say_library_not_engine_folder(log, library.entry, engine_folder);
    if (variable_is_empty(variables[4]))
        say_default_directory(log, default_engine_directory(platform, variables[4], variables[4].size));

    char value[VALUE_SIZE];
    say_save_config_flag(log, find_save_config_flag(platform, variables[5], value, sizeof value));
    char driver_path[VALUE_SIZE];
    LanguageDirectory drivers =
        find_language_driver_directory(platform, log, variables[3], variables[4], driver_path, sizeof driver_path);
    say_language_directory(log, drivers);
    if (drivers.outcome == DRIVERS_FOLDER_OF_SLOT && engine_folder[0] &&
        ascii_compare_nocase(drivers.folder, engine_folder) != 0 &&
        !(variables[4].size && ascii_compare_nocase(drivers.folder, variables[4].value) == 0))
        say_drivers_not_engine_folder(log, drivers.folder, engine_folder);
    release_install_lock(platform, log, &lock);
    say_results(log, variables, ARGUMENTS);
    return 1;
}
