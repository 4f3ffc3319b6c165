// The locate export's decisions in words: each source of the configuration
// file search, the default engine directory, the library directory, the
// save-config flag, the language-driver slots and the six results.
#include "config_search.h"
#include "locate_words.h"

#include "../text/text.h"

static const char* source_name(ProbeSource source)
{
    switch (source) {
    case SOURCE_REGISTRY: return "registered configuration file: CONFIGFILE01";
    case SOURCE_RECORD: return "registered configuration file: the recorded install's target";
    case SOURCE_PROFILE: return "WIN.INI";
    case SOURCE_CURRENT_DIRECTORY: return "current directory";
    case SOURCE_WINDOWS_DIRECTORY: return "Windows directory";
    case SOURCE_SYSTEM_DIRECTORY: return "System directory";
    default: return "PATH";
    }
}

// The first characters of a PATH entry too long to probe, up to its ";".
static const char* entry_start(const char* start, char* buffer, u32 size)
{
    u32 n = 0;
    while (n + 1 < size && n < 60 && start[n] && start[n] != ';') {
        buffer[n] = start[n];
        n++;
    }
    buffer[n] = 0;
    return buffer;
}

void say_probe(const DecisionLog& log, const Probe& p)
{
    if (!log_on(log)) return;
    char what[80];  // "WIN.INI [TELUX] CONFIGFILE01", "the current directory", "PATH"
    if (p.source == SOURCE_PROFILE)
        text_format(what, sizeof what, "WIN.INI [%s] CONFIGFILE01", p.section);
    else
        text_copy(what, sizeof what, source_name(p.source));
    char why[80];
    switch (p.outcome) {
    case PROBE_FOUND:
        if (p.source == SOURCE_REGISTRY || p.source == SOURCE_RECORD)
            note(log, "%s \"%s\" exists: found; its directory \"%s\" and file name \"%s\" are reported", what, p.path,
                 p.folder, p.name);
        else
            note(log, "%s: \"%s\" exists: found", what, p.path);
        break;
    case PROBE_MISSING:
        if (p.source == SOURCE_RECORD) {
            note(log, "%s \"%s\" does not exist yet: the search goes on as when nothing is registered", what, p.path);
            break;
        }
        if (p.source != SOURCE_REGISTRY) {
            note(log, "%s: \"%s\" does not exist", what, p.path);
            break;
        }
        note_problem(log, "%s \"%s\" does not exist: the registry names a configuration file that is not there",
                     what, p.path);
        if (names_side_copy(p.path))
            note_problem(log, "registered configuration file: it names the side copy of an install whose merge or "
                              "fix failed, and that copy was never made or is gone; the configuration from before "
                              "that install is still in the file it was in; an install that names that file as its "
                              "second configuration file merges it back");
        break;
    case PROBE_UNREACHABLE:
        note_problem(log, "%s: \"%s\" cannot be probed (%s), so it counts as missing", what, p.path,
                     describe_error(p.error, why, sizeof why));
        break;
    case PROBE_ABSENT:
        if (p.source == SOURCE_PATH)
            note(log, "PATH is not set");
        else
            note(log, "%s is %s", what, p.source == SOURCE_REGISTRY ? "absent" : "empty or absent");
        break;
    case PROBE_UNREADABLE: note_problem(log, "%s is %s", what, describe_read(p.error, why, sizeof why)); break;
    case PROBE_NO_BACKSLASH: note_problem(log, "%s \"%s\" holds no backslash, not taken", what, p.path); break;
    case PROBE_TOO_LONG:
        if (p.source == SOURCE_PATH)
            note_problem(log, "PATH: an entry of %d characters is skipped: with %s at most %d fit; it begins \"%s\"",
                         (s32)p.length, p.suffix, (s32)p.limit, entry_start(p.path, why, sizeof why));
        else if (p.source == SOURCE_PROFILE)
            note_problem(log, "%s has %d characters or more, more than the %d of a path, not taken: \"%s\"", what,
                         (s32)p.length, (s32)p.limit, p.path);
        else
            note_problem(log, "the %s (%d characters) is too long for %s within %d characters: skipped", what,
                         (s32)p.length, p.suffix, (s32)p.limit);
        break;
    case PROBE_NO_DIRECTORY:
        if (p.length)
            note_problem(log, "the %s needs %d bytes, more than the %d it is read into: skipped", what, (s32)p.length,
                         (s32)p.limit);
        else
            note_problem(log, "the %s cannot be had from Windows: skipped", what);
        break;
    case PROBE_DOES_NOT_FIT:
        if (p.source == SOURCE_REGISTRY || p.source == SOURCE_RECORD)
            note_problem(log, "%s \"%s\" (%d characters) exists but does not fit the host's variables of %d bytes", what,
                         p.path, (s32)text_length(p.path), (s32)p.room);
        else
            note_problem(log, "%s: \"%s\" (%d characters) exists but does not fit the host's variable of %d bytes",
                         what, p.path, (s32)text_length(p.path), (s32)p.room);
        break;
    case PROBE_EMPTY_ENTRY: note(log, "PATH: an empty entry is skipped"); break;
    case PROBE_EMPTY_LIST: note(log, "PATH is empty"); break;
    }
}

void say_nothing_found(const DecisionLog& log)
{
    note(log, "no existing configuration file was found");
}

void say_default_location(const DecisionLog& log, const char* file_name)
{
    note(log, "configuration directory and file name: the default engine directory and \"%s\"", file_name);
}

void say_recorded_target(const DecisionLog& log, const char* target)
{
    note_problem(log, "the configuration file is read as if CONFIGFILE01 named \"%s\", the file that the recorded "
                      "install merges into, not what CONFIGFILE01 holds now",
                 target);
}

void say_locate_without_lock(const DecisionLog& log)
{
    note_problem(log, "f1 goes on without the install lock: what it reads may still be changed by an install "
                      "running now");
}

void say_default_directory(const DecisionLog& log, const DefaultDirectory& made)
{
    if (!log_on(log)) return;
    char why[80];
    switch (made.source) {
    case DEFAULT_FROM_PROGRAM_FILES: break;  // said with the result below
    case DEFAULT_PROGRAM_FILES_EMPTY:
        note(log, "default engine directory: ProgramFilesDir is empty; \"C:\\Program Files\" is used");
        break;
    case DEFAULT_PROGRAM_FILES_READ:
        if (reg_absent(made.error))
            note(log, "default engine directory: ProgramFilesDir is absent; \"C:\\Program Files\" is used");
        else
            note_problem(log, "default engine directory: ProgramFilesDir is %s%s; \"C:\\Program Files\" is used",
                         describe_read(made.error, why, sizeof why),
                         made.error == KMR_MORE_DATA ? " with the tail" : "");
        break;
    case DEFAULT_VARIABLE_TOO_SMALL:
        note_problem(log, "default engine directory: the host's variable of %d bytes cannot hold ProgramFilesDir "
                          "with the tail; \"C:\\Program Files\" is tried",
                     (s32)made.room);
        break;
    }
    if (made.fits)
        note(log, "default engine directory: \"%s\"", made.value);
    else
        note_problem(log, "default engine directory: does not fit the host's variable of %d bytes: left empty",
                     (s32)made.room);
}

void say_library_directory(const DecisionLog& log, const LibraryDirectory& found)
{
    if (!log_on(log)) return;
    char why[80];
    switch (found.outcome) {
    case LIBRARY_FIRST_ENTRY:
        if (found.rest)
            note(log, "library directory: \"%s\", the first entry of DLLPATH (\"%s\" follows)", found.entry,
                 found.rest);
        else
            note(log, "library directory: \"%s\", all of DLLPATH", found.entry);
        break;
    case LIBRARY_NO_FIRST_ENTRY:
        note_problem(log, "library directory: DLLPATH has no first entry (it is empty or begins with \";\"); the "
                          "default engine directory is used");
        break;
    case LIBRARY_DOES_NOT_FIT:
        note_problem(log, "library directory: the first entry of DLLPATH \"%s\" (%d characters) does not fit the "
                          "host's variable of %d bytes; the default engine directory is used",
                     found.entry, (s32)text_length(found.entry), (s32)found.room);
        break;
    case LIBRARY_LIST_UNREAD:
        if (reg_absent(found.error))
            note(log, "library directory: DLLPATH is absent; the default engine directory is used");
        else
            note_problem(log, "library directory: DLLPATH is %s; the default engine directory is used",
                         describe_read(found.error, why, sizeof why));
        break;
    }
}

void say_save_config_flag(const DecisionLog& log, const SaveConfigFlag& flag)
{
    if (!log_on(log)) return;
    char why[80];
    if (flag.error != KMR_OK && !reg_absent(flag.error))
        note_problem(log, "save-config flag: SaveConfig is %s: the flag is \"A\"",
                     describe_read(flag.error, why, sizeof why));
    else if (flag.error != KMR_OK)
        note(log, "save-config flag: SaveConfig is absent: the flag is \"A\"");
    else if (flag.win32)
        note(log, "save-config flag: SaveConfig is \"%s\", saved the Win32 way: the flag is empty", flag.value);
    else
        note(log, "save-config flag: SaveConfig is \"%s\", not WIN32: the flag is \"A\"", flag.value);
}

void say_language_slot(const DecisionLog& log, AbsentSlots* absent, const LanguageSlotProbe& slot)
{
    if (!log_on(log)) return;
    if (reg_absent(slot.read)) {  // slots follow one another, so a run only grows or ends
        if (!absent->first) absent->first = slot.n;
        absent->last = slot.n;
        return;
    }
    say_absent_slots(log, absent);
    char why[80];
    if (slot.read != KMR_OK)
        note_problem(log, "language drivers: LOCALE_LIB%d is %s", slot.n, describe_read(slot.read, why, sizeof why));
    else if (slot.probe == KMR_OK)
        note(log, "language drivers: LOCALE_LIB%d names \"%s\", which exists", slot.n, slot.path);
    else if (probe_absent(slot.probe))
        note(log, "language drivers: LOCALE_LIB%d names \"%s\", which does not exist", slot.n, slot.path);
    else
        note_problem(log, "language drivers: LOCALE_LIB%d names \"%s\", which cannot be probed (%s)", slot.n,
                     slot.path, describe_error(slot.probe, why, sizeof why));
}

void say_absent_slots(const DecisionLog& log, AbsentSlots* absent)
{
    if (!absent->first) return;
    if (absent->first == absent->last)
        note(log, "language drivers: LOCALE_LIB%d is absent", absent->first);
    else
        note(log, "language drivers: LOCALE_LIB%d to LOCALE_LIB%d are absent", absent->first, absent->last);
    absent->first = absent->last = 0;
}

void say_language_key(const DecisionLog& log, long rc)
{
    if (!log_on(log)) return;
    char why[80];
    if (reg_absent(rc))
        note(log, "language drivers: the language key is absent");
    else
        note_problem(log, "language drivers: the language key does not open (%s)", describe_error(rc, why, sizeof why));
}

void say_language_directory(const DecisionLog& log, const LanguageDirectory& found)
{
    switch (found.outcome) {
    case DRIVERS_FOLDER_OF_SLOT: note(log, "language-driver directory: its folder, \"%s\"", found.folder); break;
    case DRIVERS_FOLDER_DOES_NOT_FIT:
        note_problem(log, "language-driver directory: its folder \"%s\" (%d characters) does not fit the host's "
                          "variable of %d bytes: left empty",
                     found.folder, (s32)text_length(found.folder), (s32)found.room);
        break;
    case DRIVERS_LIBRARY_DIRECTORY:
        note(log, "language-driver directory: no slot names an existing driver; the library directory \"%s\" is used",
             found.folder);
        break;
    case DRIVERS_EMPTY: break;
    }
}

void say_library_not_engine_folder(const DecisionLog& log, const char* entry, const char* engine_folder)
{
    note_problem(log, "library directory: \"%s\" heads DLLPATH but is not the engine's own folder (RXAPIPATH \"%s\"): "
                      "it may be another product's folder",
                 entry, engine_folder);
}

void say_drivers_not_engine_folder(const DecisionLog& log, const char* folder, const char* engine_folder)
{
    note_problem(log, "language-driver directory: \"%s\" is neither the engine's own folder (RXAPIPATH \"%s\") nor "
                      "the library directory: the slot may be another product's",
                 folder, engine_folder);
}

void say_side_copy_registered(const DecisionLog& log)
{
    note_problem(log, "registered configuration file: it is the side copy that an install left when its merge or fix "
              "failed; the engine runs on it, and the configuration from before that install is still in the "
              "file it was in; an install that names that file as its second configuration file merges it back");
}

void say_results(const DecisionLog& log, const HostVariable* variables, const ArgumentRule* rules)
{
    if (!log_on(log)) return;
    for (int i = 0; i < 6; i++) {
        char value[1024];
        bool whole = variable_text(variables[i], value, sizeof value);
        note(log, "leaves argument %d, %s: \"%s\"%s", i + 1, rules[i].role, value, whole ? "" : "... (shortened)");
    }
}
