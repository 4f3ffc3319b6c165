// Registration of the language drivers in one pass over the language key's slots.
#include "language_drivers.h"

#include "../engine/engine_registry.h"
#include "../text/text.h"

enum {
    PATTERN_SIZE = 512,  // the search pattern
    SLOT_NAME_SIZE = 32,
    SLOT_VALUE_SIZE = KMR_SLOT_VALUE_LIMIT + 1  // what every reader of a slot reads: a driver's full path fits
};

// What this call knows of one slot.
enum SlotState {
    SLOT_UNKNOWN,     // not read yet
    SLOT_ABSENT,      // no value
    SLOT_UNREADABLE,  // there, but not readable as text here (too long, wrong type, denied)
    SLOT_READABLE     // the value is in the table
};

// The slots as this call sees them. Each is read at most once, through one key
// opened for reading at the first read, and the table is kept up to date with
// what this call writes: within a call a slot changes only by this call's own
// writes, so the table answers as a fresh read would. All writes go through one
// key opened for writing. Nothing of it outlives the call.
struct LanguageSlots {
    Platform* platform;
    const DecisionLog* log;
    RegKey read_key;
    RegKey write_key;
    bool read_open, write_open;
    unsigned char state[KMR_SLOT_COUNT + 1];
    char value[KMR_SLOT_COUNT + 1][SLOT_VALUE_SIZE];
};

// Slot `n` as a read would find it, reading it on first use. Stays unknown when
// the key does not open; the next slot that is needed tries the open again.
static SlotState slot_state(LanguageSlots& slots, int n)
{
    if (slots.state[n] != SLOT_UNKNOWN) return (SlotState)slots.state[n];
    Platform& platform = *slots.platform;
    char slot_name[SLOT_NAME_SIZE];
    text_format(slot_name, sizeof slot_name, KMR_SLOT_FORMAT, n);
    if (!slots.read_open) {
        long rc = platform.reg_open_read(KMR_LANGUAGE_KEY, &slots.read_key);
        if (rc != KMR_OK) {
            say_slot_passed_over(*slots.log, n, rc);
            return SLOT_UNKNOWN;
        }
        slots.read_open = true;
    }
    long rc = platform.reg_read_text(slots.read_key, slot_name, slots.value[n], SLOT_VALUE_SIZE);
    slots.state[n] = reg_absent(rc) ? SLOT_ABSENT : rc == KMR_OK ? SLOT_READABLE : SLOT_UNREADABLE;
    say_slot_read(*slots.log, n, rc, slots.value[n]);
    return (SlotState)slots.state[n];
}

// The slot for `file_name`: the first one that is missing or names a file of
// that name, else the last one examined that could be read; none when the key
// opened for no slot. A value that is there but cannot be read is never chosen,
// so that it is never overwritten.
static SlotChoice choose_slot(LanguageSlots& slots, const char* file_name)
{
    SlotChoice choice = {0, SLOT_NONE, 0};
    for (int n = 1; n <= KMR_SLOT_COUNT; n++) {
        SlotState state = slot_state(slots, n);
        if (state == SLOT_ABSENT) return SlotChoice{n, SLOT_FREE, 0};
        if (state != SLOT_READABLE) continue;
        choice = SlotChoice{n, SLOT_LAST_READABLE, 0};
        const char* value = slots.value[n];
        if (value[0] && slots.platform->compare_text_nocase(file_name, text_file_name(value)) == 0)
            return SlotChoice{n, SLOT_SAME_FILE, 0};
    }
    return choice;
}

static void write_slot(LanguageSlots& slots, int n, const char* path)
{
    Platform& platform = *slots.platform;
    char slot_name[SLOT_NAME_SIZE];
    text_format(slot_name, sizeof slot_name, KMR_SLOT_FORMAT, n);
    if (!slots.write_open) {
        long rc = platform.reg_create_write(KMR_LANGUAGE_KEY, &slots.write_key);
        if (rc != KMR_OK) {
            say_slot_written(*slots.log, n, rc, rc, path);
            return;
        }
        slots.write_open = true;
    }
    say_slot_written(*slots.log, n, KMR_OK, platform.reg_write_text(slots.write_key, slot_name, path), path);
    // A path that is written always fits a slot's read, so a read now gives it back.
    text_copy(slots.value[n], SLOT_VALUE_SIZE, path);
    slots.state[n] = SLOT_READABLE;
}

static void register_driver(LanguageSlots& slots, const char* driver_directory, const char* file_name,
                            DriverChoiceFn on_choice, void* context)
{
    // A slot that holds more than its readers take would be unreadable to the
    // next install and to the engine, and so never matched or reused again.
    char path[SLOT_VALUE_SIZE];
    u32 length = text_length(driver_directory) + 1 + text_length(file_name);
    SlotChoice choice = {0, SLOT_PATH_TOO_LONG, length};
    if (length <= KMR_SLOT_VALUE_LIMIT && text_format(path, sizeof path, "%s\\%s", driver_directory, file_name))
        choice = choose_slot(slots, file_name);
    if (on_choice) on_choice(context, file_name, choice);
    // A slot that is replaced is said with what it held.
    say_choice(*slots.log, file_name, choice, choice.reason == SLOT_LAST_READABLE ? slots.value[choice.slot] : 0);
    if (choice.slot) write_slot(slots, choice.slot, path);
}

void register_language_drivers(Platform& platform, const DecisionLog& log, const char* driver_directory,
                               const char* library_directory, s32 preserve_settings, DriverChoiceFn on_choice,
                               void* context)
{
    LanguageSlots slots;
    slots.platform = &platform;
    slots.log = &log;
    slots.read_open = slots.write_open = false;
    for (int n = 0; n <= KMR_SLOT_COUNT; n++) slots.state[n] = SLOT_UNKNOWN;

    // What RXAPIPATH held, for the log only.
    char was[300] = "";
    if (log_on(log)) reg_value_for_log(platform, KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, was, sizeof was);
    // The key is created even when nothing goes into it; the same key takes the drivers.
    long rc = platform.reg_create_write(KMR_LANGUAGE_KEY, &slots.write_key);
    long written = rc;
    if (rc == KMR_OK) {
        slots.write_open = true;
        if (!preserve_settings)
            written = platform.reg_write_text(slots.write_key, KMR_VALUE_RXAPIPATH, library_directory);
    }
    say_rxapipath(log, rc, written, preserve_settings, library_directory, was);

    char pattern[PATTERN_SIZE];
    char file_name[KMR_FIND_NAME_SIZE];
    FindHandle search = 0;
    bool pattern_fits = text_format(pattern, sizeof pattern, "%s\\*.RXL", driver_directory);
    if (pattern_fits) search = platform.find_first(pattern, file_name);
    long folder = KMR_OK;
    // Why nothing was found, for the log alone: no driver, or no folder to search.
    if (log_on(log) && pattern_fits && !search) folder = probe_for_log(platform, driver_directory);
    say_driver_search(log, pattern_fits ? pattern : 0, search != 0, PATTERN_SIZE - 1, folder, driver_directory);
    if (search) {
        // Each driver's slot is chosen from the table as it stands after the
        // earlier ones, so one registered earlier in this run keeps its slot.
        do
            register_driver(slots, driver_directory, file_name, on_choice, context);
        while (platform.find_next(search, file_name));
        platform.find_close(search);
    }

    if (slots.read_open) platform.reg_close(slots.read_key);
    if (slots.write_open) platform.reg_close(slots.write_key);
}
