// The straightforward registration of language drivers, kept as an oracle: for
// every driver, every slot is looked at anew, opening the language key for each
// slot and creating it for each write. The one-pass registration in
// src/install must give the same slots, the same writes and the same choices.
// The benchmark runs it too, as the cost before the one pass.
#ifndef KMR_LANGUAGE_DRIVER_ORACLE_H
#define KMR_LANGUAGE_DRIVER_ORACLE_H

#include <string>
#include <vector>

#include "install/language_drivers.h"
#include "engine/engine_registry.h"
#include "text/text.h"

namespace oracle {

inline const char* file_name_of(const char* path)
{
    const char* slash = text_find_last(path, '\\');
    return slash ? slash + 1 : path;
}

inline SlotChoice choose_slot(Platform& platform, const char* file_name)
{
    int fallback = 0;
    for (int n = 1; n <= KMR_SLOT_COUNT; n++) {
        RegKey key;
        if (platform.reg_open_read(KMR_LANGUAGE_KEY, &key) != KMR_OK) continue;
        char slot_name[32];
        char value[256];
        text_format(slot_name, sizeof slot_name, KMR_SLOT_FORMAT, n);
        long rc = platform.reg_read_text(key, slot_name, value, sizeof value);
        platform.reg_close(key);
        if (reg_absent(rc)) return SlotChoice{n, SLOT_FREE, 0};
        if (rc != KMR_OK) continue;
        fallback = n;
        if (value[0] && platform.compare_text_nocase(file_name, file_name_of(value)) == 0)
            return SlotChoice{n, SLOT_SAME_FILE, 0};
    }
    return fallback ? SlotChoice{fallback, SLOT_LAST_READABLE, 0} : SlotChoice{0, SLOT_NONE, 0};
}

inline void register_driver(Platform& platform, const char* driver_directory, const char* file_name,
                            DriverChoiceFn on_choice, void* context)
{
    char path[512];
    if (!text_format(path, sizeof path, "%s\\%s", driver_directory, file_name) ||
        text_length(path) > KMR_SLOT_VALUE_LIMIT) {
        if (on_choice) on_choice(context, file_name, SlotChoice{0, SLOT_PATH_TOO_LONG, 0});
        return;
    }
    SlotChoice choice = choose_slot(platform, file_name);
    if (on_choice) on_choice(context, file_name, choice);
    if (!choice.slot) return;
    char slot_name[32];
    text_format(slot_name, sizeof slot_name, KMR_SLOT_FORMAT, choice.slot);
    RegKey key;
    if (platform.reg_create_write(KMR_LANGUAGE_KEY, &key) != KMR_OK) return;
    platform.reg_write_text(key, slot_name, path);
    platform.reg_close(key);
}

inline void register_language_drivers(Platform& platform, const DecisionLog&, const char* driver_directory,
                                      const char* library_directory, s32 preserve_settings,
                                      DriverChoiceFn on_choice = 0, void* context = 0)
{
    RegKey key;
    if (platform.reg_create_write(KMR_LANGUAGE_KEY, &key) == KMR_OK) {
        if (!preserve_settings) platform.reg_write_text(key, KMR_VALUE_RXAPIPATH, library_directory);
        platform.reg_close(key);
    }

    char pattern[512];
    if (!text_format(pattern, sizeof pattern, "%s\\*.RXL", driver_directory)) return;
    char file_name[KMR_FIND_NAME_SIZE];
    FindHandle search = platform.find_first(pattern, file_name);
    if (!search) return;
    do
        register_driver(platform, driver_directory, file_name, on_choice, context);
    while (platform.find_next(search, file_name));
    platform.find_close(search);
}

}  // namespace oracle

inline const char* slot_reason_name(SlotReason reason)
{
    switch (reason) {
    case SLOT_FREE: return "free";
    case SLOT_SAME_FILE: return "same file";
    case SLOT_LAST_READABLE: return "last readable";
    case SLOT_PATH_TOO_LONG: return "path too long";
    default: return "none";
    }
}

// A DriverChoiceFn that appends "FILE=slot reason" to the std::vector<std::string> at `context`.
inline void record_choice(void* context, const char* file_name, SlotChoice choice)
{
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(file_name) + "=" +
                                                               std::to_string(choice.slot) + " " +
                                                               slot_reason_name(choice.reason));
}

#endif
