// The locate export: the configuration file, library and language-driver directories and the save mode.
#include "discovery.h"

#include "../platform/engine_registry.h"
#include "../platform/text.h"
#include "config_search.h"

enum {
    ARGUMENT_SIZE = 32,
    LIST_SIZE = 512,  // the library search list, up to 511 characters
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
    if (reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, list, sizeof list) == KMR_OK) {
        for (char* c = list; *c; c++)
            if (*c == ';') {
                *c = 0;
                break;
            }
        if (list[0]) store_path(directory, list);
    }
    if (slot_is_empty(directory)) default_engine_directory(platform, directory, directory.size);
}

// "A", or empty when the configuration is recorded as saved the Win32 way.
static void find_save_config_flag(Platform& platform, HostVariable flag)
{
    store_path(flag, "A");
    char value[VALUE_SIZE];
    if (reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, value, sizeof value) == KMR_OK &&
        platform.compare_text_nocase(value, "WIN32") == 0)
        empty_slot(flag);
}

// The folder of the first language-driver slot that names an existing path,
// else whatever the library directory's slot holds. The language key is opened
// once for all the slots; a key that does not open ends the search with nothing found.
static void find_language_driver_directory(Platform& platform, HostVariable drivers, HostVariable library)
{
    char path[VALUE_SIZE];
    bool found = false;
    RegKey key;
    if (platform.reg_open_read(KMR_LANGUAGE_KEY, &key) == KMR_OK) {
        for (int n = 1; n <= KMR_SLOT_COUNT && !found; n++) {
            char name[SLOT_NAME_SIZE];
            text_format(name, sizeof name, KMR_SLOT_FORMAT, n);
            found = platform.reg_read_text(key, name, path, sizeof path) == KMR_OK && platform.path_exists(path);
        }
        platform.reg_close(key);
    }

    if (found) {
        // A value without a backslash stays whole; "\Y.RXL" gives an empty folder.
        char* last = text_find_last(path, '\\');
        if (last) *last = 0;
        store_path(drivers, path);
    } else if (library.size) {
        store_path(drivers, library.value);
    } else {
        empty_slot(drivers);
    }
}

s32 locate(Platform& platform, HostCallBlock* block)
{
    HostVariable variables[6];
    char name[ARGUMENT_SIZE];
    const char* position = block->argument_string;
    for (int i = 0; i < 6; i++) {
        position = next_argument(name, sizeof name, position);
        variables[i] = bind_variable(platform, block, name);
    }

    // Written in this order, so that a variable named twice keeps the later text.
    find_config_file(platform, variables[0], variables[1], variables[2]);
    find_library_directory(platform, variables[4]);
    find_save_config_flag(platform, variables[5]);
    find_language_driver_directory(platform, variables[3], variables[4]);
    return 1;
}
