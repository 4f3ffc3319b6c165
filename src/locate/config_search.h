// The search for an existing configuration file of the engine: the engine key,
// the WIN.INI profile, the current, Windows and System directories, and PATH.
#ifndef KMR_CONFIG_SEARCH_H
#define KMR_CONFIG_SEARCH_H

#include "../host/host.h"

const u32 KMR_PATH_SIZE = 256;   // probe, profile and registry buffers of the search
const u32 KMR_ENGINE_TAIL_LENGTH = 25;  // "\Velmora\Common Files\KMR"

// Where one probe of the search looked.
enum ProbeSource {
    SOURCE_REGISTRY,  // CONFIGFILE01 of the engine key
    SOURCE_RECORD,    // the target of an install recorded as in progress, in its place
    SOURCE_PROFILE,   // CONFIGFILE01 of a WIN.INI section
    SOURCE_CURRENT_DIRECTORY,
    SOURCE_WINDOWS_DIRECTORY,
    SOURCE_SYSTEM_DIRECTORY,
    SOURCE_PATH
};

// What it found.
enum ProbeOutcome {
    PROBE_FOUND,         // it exists, and the host's variables hold it
    PROBE_MISSING,       // nothing is there (error 2 or 3)
    PROBE_UNREACHABLE,   // the path cannot be reached: denied, a bad name (`error`)
    PROBE_ABSENT,        // the value or entry is absent or empty; PATH is not set
    PROBE_UNREADABLE,    // the registry value is there but cannot be read (`error`)
    PROBE_NO_BACKSLASH,  // the value holds no backslash: not taken
    PROBE_TOO_LONG,      // too long to probe whole: `length` against `limit`
    PROBE_NO_DIRECTORY,  // the directory lookup failed or did not fit
    PROBE_DOES_NOT_FIT,  // it exists, but the host's variables cannot hold it (`room`)
    PROBE_EMPTY_ENTRY,   // PATH: an empty entry, skipped
    PROBE_EMPTY_LIST     // PATH is set but empty
};

// One probe, as a record for the decision log.
struct Probe {
    ProbeSource source;
    ProbeOutcome outcome;
    const char* section;  // the profile section of this pass ("TELUX"); null for the registry
    const char* suffix;   // "\TELUX.CFG"; null for the registry
    const char* path;     // what was read or probed; for PATH_TOO_LONG the entry's start, not terminated
    long error;           // Windows' error for UNREACHABLE and UNREADABLE
    u32 length, limit;    // TOO_LONG: the length and the most that fits
    u32 room;             // DOES_NOT_FIT: the host variable's size
    const char* folder;   // registry hit: the directory and file name reported
    const char* name;
};

// How the default engine directory was made.
enum DefaultSource {
    DEFAULT_FROM_PROGRAM_FILES,  // ProgramFilesDir and the tail
    DEFAULT_PROGRAM_FILES_EMPTY, // ProgramFilesDir is empty: "C:\Program Files"
    DEFAULT_PROGRAM_FILES_READ,  // ProgramFilesDir cannot be read (`error`): "C:\Program Files"
    DEFAULT_VARIABLE_TOO_SMALL   // the variable cannot hold a value with the tail: "C:\Program Files" is tried
};

struct DefaultDirectory {
    DefaultSource source;
    long error;          // DEFAULT_PROGRAM_FILES_READ: the read's result
    const char* value;   // the directory as it stands in the variable
    bool fits;           // false: it did not fit, and the variable is empty
    u32 room;            // the variable's size
};

// Fills the full path of an existing configuration file (empty when none was
// found), and the directory and file name of the engine's configuration file:
// those of the registered file, or the default engine directory and "TELUX32.CFG".
// `registered` (when not null) stands in for CONFIGFILE01: the target of an
// install that was interrupted or is still running.
void find_config_file(Platform& platform, const DecisionLog& log, HostVariable full_path, HostVariable directory,
                      HostVariable file_name, const char* registered = 0);

// One section of the search: its profile entry, then the three directories and
// PATH, each followed by `suffix`. True when found (the path is then in
// `full_path`); false when not (`full_path` is left as it was).
bool search_config_file(Platform& platform, const DecisionLog& log, const char* section, const char* suffix,
                       HostVariable full_path);

// Probes each entry of `list` (PATH; may be null) followed by `suffix`. Entries
// are separated by ";" only and lose blanks and tabs at both ends and one
// trailing backslash. True when one exists (its path is then in `probe`).
bool search_path_list(Platform& platform, const DecisionLog& log, const char* list, const char* suffix, char* probe,
                     u32 probe_size);

// The default engine directory, "ProgramFilesDir" (read with at most
// `read_size` bytes, and leaving room in the variable for the tail) or
// "C:\Program Files", followed by "\Velmora\Common Files\KMR".
DefaultDirectory default_engine_directory(Platform& platform, HostVariable directory, u32 read_size);

// True when `path` (or a bare file name) names the side copy that a failed
// install registers, whatever its ASCII letter case.
bool names_side_copy(const char* path);

// The search's decisions in words (locate_words.cpp).
void say_probe(const DecisionLog& log, const Probe& probe);
void say_default_directory(const DecisionLog& log, const DefaultDirectory& made);
void say_nothing_found(const DecisionLog& log);
void say_default_location(const DecisionLog& log, const char* file_name);
void say_recorded_target(const DecisionLog& log, const char* target);

#endif
