// What the locate export found at each step, as records, and the words that
// turn them into the decision log's lines (locate_words.cpp).
#ifndef KMR_LOCATE_WORDS_H
#define KMR_LOCATE_WORDS_H

#include "../host/host.h"

enum LibraryOutcome {
    LIBRARY_FIRST_ENTRY,     // the first entry of DLLPATH, in the host's variable
    LIBRARY_NO_FIRST_ENTRY,  // DLLPATH is empty or begins with ";"
    LIBRARY_DOES_NOT_FIT,    // the first entry does not fit the host's variable
    LIBRARY_LIST_UNREAD      // DLLPATH is absent or cannot be read (`error`)
};

struct LibraryDirectory {
    LibraryOutcome outcome;
    long error;
    const char* entry;  // the first entry
    const char* rest;   // what followed its ";", or null when it is the only one
    u32 room;           // the host variable's size
};

struct SaveConfigFlag {
    long error;         // the read of SaveConfig
    const char* value;  // as read
    bool win32;         // it reads WIN32: the flag is empty
};

// One LOCALE_LIBn that was read: its read's result, its value and the probe of it.
struct LanguageSlotProbe {
    int n;
    long read;   // KMR_OK, or why it could not be read (absent slots are said as runs)
    const char* path;
    long probe;  // KMR_OK when the path exists, else the probe's error
};

enum LanguageDirectoryOutcome {
    DRIVERS_FOLDER_OF_SLOT,       // the folder of the first slot that names an existing path
    DRIVERS_FOLDER_DOES_NOT_FIT,  // that folder does not fit: the variable is empty
    DRIVERS_LIBRARY_DIRECTORY,    // no slot did: the library directory
    DRIVERS_EMPTY                 // no slot did, and the library directory's variable has no room
};

struct LanguageDirectory {
    LanguageDirectoryOutcome outcome;
    const char* folder;
    u32 room;  // the host variable's size
};

void say_library_directory(const DecisionLog& log, const LibraryDirectory& found);
void say_save_config_flag(const DecisionLog& log, const SaveConfigFlag& flag);
void say_language_key(const DecisionLog& log, long rc);
// A run of absent slots is said as one line, "LOCALE_LIB4 to LOCALE_LIB99 are
// absent", when the run ends: at the next slot that is there, or at the end.
struct AbsentSlots {
    int first, last;  // 0 when there is no run
};
void say_language_slot(const DecisionLog& log, AbsentSlots* absent, const LanguageSlotProbe& slot);
void say_absent_slots(const DecisionLog& log, AbsentSlots* absent);
void say_language_directory(const DecisionLog& log, const LanguageDirectory& found);
void say_side_copy_registered(const DecisionLog& log);
void say_library_not_engine_folder(const DecisionLog& log, const char* entry, const char* engine_folder);
void say_drivers_not_engine_folder(const DecisionLog& log, const char* folder, const char* engine_folder);
void say_locate_without_lock(const DecisionLog& log);
// The six variables as the call leaves them, each with its argument's role.
void say_results(const DecisionLog& log, const HostVariable* variables, const ArgumentRule* rules);

#endif
