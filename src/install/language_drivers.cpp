#include "language_drivers.h"

#include "../host/engine_keys.h"
#include "../platform/text.h"

enum {
    DRIVER_PATH_SIZE = 512,  // the search pattern, then each driver's full path
    SLOT_NAME_SIZE = 32,
    SLOT_VALUE_SIZE = 256
};

static const char* file_name_of(const char* path)
{
    const char* slash = text_find_last(path, '\\');
    return slash ? slash + 1 : path;
}

// The slot for `file_name`: the first one that is missing or names a file of
// that name, else the last one examined that could be read; 0 when the key
// opened for no slot. A value that is there but cannot be read is never chosen,
// so that it is never overwritten.
static int choose_slot(Platform& platform, const char* file_name)
{
    int fallback = 0;
    for (int n = 1; n <= KMR_SLOT_COUNT; n++) {
        RegKey key;
        if (platform.reg_open_read(KMR_LANGUAGE_KEY, &key) != KMR_OK) continue;
        char slot_name[SLOT_NAME_SIZE];
        char value[SLOT_VALUE_SIZE];
        text_format(slot_name, sizeof slot_name, KMR_SLOT_FORMAT, n);
        long rc = platform.reg_read_text(key, slot_name, value, sizeof value);
        platform.reg_close(key);
        if (reg_absent(rc)) return n;
        if (rc != KMR_OK) continue;
        fallback = n;
        if (value[0] && platform.compare_text_nocase(file_name, file_name_of(value)) == 0) return n;
    }
    return fallback;
}

static void register_driver(Platform& platform, const char* driver_directory, const char* file_name)
{
    char path[DRIVER_PATH_SIZE];
    if (!text_format(path, sizeof path, "%s\\%s", driver_directory, file_name)) return;
    int slot = choose_slot(platform, file_name);
    if (!slot) return;
    char slot_name[SLOT_NAME_SIZE];
    text_format(slot_name, sizeof slot_name, KMR_SLOT_FORMAT, slot);
    RegKey key;
    if (platform.reg_create_write(KMR_LANGUAGE_KEY, &key) != KMR_OK) return;
    platform.reg_write_text(key, slot_name, path);
    platform.reg_close(key);
}

void register_language_drivers(Platform& platform, const char* driver_directory, const char* library_directory,
                               s32 preserve_settings)
{
    // The key is created even when nothing goes into it.
    RegKey key;
    if (platform.reg_create_write(KMR_LANGUAGE_KEY, &key) == KMR_OK) {
        if (!preserve_settings) platform.reg_write_text(key, KMR_VALUE_RXAPIPATH, library_directory);
        platform.reg_close(key);
    }

    char pattern[DRIVER_PATH_SIZE];
    if (!text_format(pattern, sizeof pattern, "%s\\*.RXL", driver_directory)) return;
    char file_name[KMR_FIND_NAME_SIZE];
    FindHandle search = platform.find_first(pattern, file_name);
    if (!search) return;
    // Each driver's slot is looked for anew, so one registered earlier in this
    // run keeps its slot against the later ones.
    do
        register_driver(platform, driver_directory, file_name);
    while (platform.find_next(search, file_name));
    platform.find_close(search);
}
