// The engine's language drivers (*.RXL): RXAPIPATH and the numbered slots
// LOCALE_LIB1 to LOCALE_LIB99 of the language key.
#ifndef KMR_LANGUAGE_DRIVERS_H
#define KMR_LANGUAGE_DRIVERS_H

#include "../log/decision_log.h"
#include "../platform/platform.h"

// Why a driver goes to its slot, or to none.
enum SlotReason {
    SLOT_NONE,           // the key opened for no slot: the driver is not registered
    SLOT_FREE,           // the slot has no value
    SLOT_SAME_FILE,      // the slot names a file of the same name
    SLOT_LAST_READABLE,  // every slot is taken: the last one that could be read is replaced
    SLOT_PATH_TOO_LONG   // the driver's full path is longer than a slot's readers take: it is not registered
};

struct SlotChoice {
    int slot;  // 1 to 99, or 0 when the driver is not registered
    SlotReason reason;
    u32 path_length;  // with SLOT_PATH_TOO_LONG: the full path's length
};

// Told of each driver found, in the order of the directory search, before its slot is written.
typedef void (*DriverChoiceFn)(void* context, const char* file_name, SlotChoice choice);

// Writes RXAPIPATH (unless `preserve_settings`) and registers every *.RXL file
// of `driver_directory` in the first slot that is missing or already names a
// file of the same name. A driver whose full path is longer than
// KMR_SLOT_VALUE_LIMIT is passed over. No failure reaches the caller. `on_choice`, when
// given, hears each driver's choice.
void register_language_drivers(Platform& platform, const DecisionLog& log, const char* driver_directory,
                               const char* library_directory, s32 preserve_settings, DriverChoiceFn on_choice = 0,
                               void* context = 0);

// The registration's decisions in words (install_words.cpp).
void say_rxapipath(const DecisionLog& log, long create, long write, s32 preserve_settings,
                   const char* library_directory,
                   const char* was);
// `folder` is the probe of the driver directory when the search found nothing
// (KMR_OK: the folder is there, it just holds no driver).
void say_driver_search(const DecisionLog& log, const char* pattern, bool found, u32 limit, long folder,
                       const char* driver_directory);
void say_slot_read(const DecisionLog& log, int n, long rc, const char* value);
void say_slot_passed_over(const DecisionLog& log, int n, long rc);
// `replaced`: what the slot held, when the choice replaces it.
void say_choice(const DecisionLog& log, const char* file_name, SlotChoice choice, const char* replaced);
void say_slot_written(const DecisionLog& log, int n, long create, long write, const char* path);

#endif
