// The install export's decisions in words: the installation library, the
// library search list, the language drivers, the merge and its bookkeeping.
#include "install_words.h"

#include "../text/text.h"
#include "language_drivers.h"
#include "search_path.h"

// --- the installation library ------------------------------------------------

void say_operations(const DecisionLog& log, bool intl_config, bool merge_cfg, bool fix_merge, bool use_count)
{
    if (intl_config && merge_cfg && fix_merge && use_count) {
        note(log, "its operations: IntlConfig, MergeCfg, FixMerge and IncrementTELUXUseCount are found");
        return;
    }
    note_problem(log, "its operations: IntlConfig %s, MergeCfg %s, FixMerge %s, IncrementTELUXUseCount %s: nothing is "
                      "changed",
                 intl_config ? "found" : "missing", merge_cfg ? "found" : "missing", fix_merge ? "found" : "missing",
                 use_count ? "found" : "missing");
}

// --- the request ----------------------------------------------------------------

void say_preserve_settings(const DecisionLog& log, s32 preserve_settings)
{
    note(log, "the preserve-settings flag is %s", preserve_settings ? "set (argument 11 begins with 1)" : "clear");
}

void say_paths_too_long(const DecisionLog& log, const InstallRequest& request)
{
    note_problem(log, "nothing is changed: the target directory \"%s\" (%d characters) and file name \"%s\" (%d) make "
                      "a path longer than %d characters, or its side copy's would be",
                 request.target_directory, (s32)text_length(request.target_directory), request.target_file_name,
                 (s32)text_length(request.target_file_name), (s32)(KMR_TARGET_PATH_SIZE - 1));
}

void say_paths(const DecisionLog& log, const char* target_path, const char* side_copy_path, s32 win31)
{
    note(log, "target path \"%s\"; a side copy would be \"%s\"", target_path, side_copy_path);
    note(log, "the WIN31 flag is %d: the save-config variable is %s", win31, win31 ? "not empty" : "empty");
}

// --- the library search list ----------------------------------------------------

void say_search_path_update(const DecisionLog& log, const SavedSearchList& saved, const SearchPathUpdate& update)
{
    if (!log_on(log)) return;
    char why[96];
    if (update.read == KMR_OK)
        note(log, "DLLPATH before the install: \"%s\"", saved.text);
    else if (reg_absent(update.read))
        note(log, "DLLPATH before the install: absent");
    switch (update.outcome) {
    case LIST_UNREADABLE:
        note_problem(log, "DLLPATH is left alone: it is %s, and a list that cannot be read whole (up to %d "
                          "characters) is kept as it is",
                     describe_read(update.read, why, sizeof why), (s32)KMR_SEARCH_LIST_LIMIT);
        return;
    case LIST_NO_DIRECTORY: note_problem(log, "DLLPATH is left alone: the library directory is empty"); return;
    case LIST_DIRECTORY_TOO_LONG:
        note_problem(log, "DLLPATH is left alone: the library directory has %d characters, more than %d",
                     (s32)update.directory_length, (s32)KMR_MAX_LIBRARY_DIRECTORY);
        return;
    case LIST_TOO_LONG:
        note_problem(log, "DLLPATH is left alone: the new list would have %d characters (the list has %d), more "
                          "than the %d that are read whole",
                     (s32)update.new_length, (s32)update.list_length, (s32)KMR_SEARCH_LIST_LIMIT);
        return;
    case LIST_WAS_EMPTY: note(log, "DLLPATH: the list was empty: the library directory alone"); break;
    case LIST_ADDED: note(log, "DLLPATH: the library directory is not in the list: added at its head"); break;
    case LIST_MOVED: note(log, "DLLPATH: the library directory is in the list: moved to its head"); break;
    case LIST_UNCHANGED:
        note(log, "DLLPATH: the library directory already heads the list: written back unchanged");
        break;
    }
    char failure[160];
    if (update.write == KMR_OK)
        note(log, "DLLPATH written: \"%s\"", update.new_list);
    else
        note_problem(log, "DLLPATH is not written: %s",
                     describe_write(update.create, update.write, "the engine key", failure, sizeof failure));
}

void say_search_path_restore(const DecisionLog& log, const SavedSearchList& saved, long create, long write)
{
    if (!log_on(log)) return;
    char failure[160];
    if (saved.untouched)
        note(log, "DLLPATH restore: the install left it alone, so nothing is put back");
    else if (write != KMR_OK && saved.text[0])
        note_problem(log, "DLLPATH is not restored to \"%s\": %s", saved.text,
                     describe_write(create, write, "the engine key", failure, sizeof failure));
    else if (write != KMR_OK)
        note_problem(log, "DLLPATH is not deleted, although it was absent before the install: %s",
                     describe_write(create, write, "the engine key", failure, sizeof failure));
    else if (saved.text[0])
        note(log, "DLLPATH restored: \"%s\"", saved.text);
    else
        note(log, "DLLPATH restore: it was absent before the install, so it is deleted");
}

void say_search_path_kept(const DecisionLog& log)
{
    note(log, "DLLPATH keeps its new list: the preserve-settings flag is clear");
}

// --- registry values --------------------------------------------------------------

void say_new_file_registered(const DecisionLog& log, long create, const RegValueWrite* writes,
                             const InstallRequest& request, const ReplacedValues& was)
{
    if (!log_on(log)) return;
    char why[96], failure[160];
    if (create != KMR_OK) {
        note_problem(log, "CONFIGFILE01 and RESOURCE are not written: the engine key cannot be created or opened (%s)",
                     describe_error(create, why, sizeof why));
        return;
    }
    if (writes[0].result == KMR_OK)
        note(log, "CONFIGFILE01 written: \"%s\", the new file, while the library works (it was %s)",
             request.new_config_file, was.config_file);
    else
        note_problem(log, "CONFIGFILE01 is not set to \"%s\", the new file: %s (it is still %s)", request.new_config_file,
                     describe_write(create, writes[0].result, "the engine key", failure, sizeof failure),
                     was.config_file);
    if (request.preserve_settings)
        note(log, "RESOURCE is kept: the preserve-settings flag is set");
    else if (writes[1].result == KMR_OK)
        note(log, "RESOURCE written: \"%s\" (it was %s)", request.pass_through_text, was.resource);
    else
        note_problem(log, "RESOURCE is not set to \"%s\": %s (it is still %s)", request.pass_through_text,
                     describe_write(create, writes[1].result, "the engine key", failure, sizeof failure), was.resource);
}

void say_file_registered(const DecisionLog& log, long create, const RegValueWrite* writes, bool side_copy,
                         const ReplacedValues& was)
{
    if (!log_on(log)) return;
    char why[96], failure[160];
    const char* registered_path = writes[0].text;
    const char* save_config = writes[1].text;
    if (create != KMR_OK) {
        note_problem(log, "CONFIGFILE01 and SaveConfig are not written: the engine key cannot be created or opened "
                          "(%s)",
                     describe_error(create, why, sizeof why));
    } else if (writes[0].result != KMR_OK || writes[1].result != KMR_OK) {
        // Each value alone, so that the one that was written is said as written.
        if (writes[0].result != KMR_OK)
            note_problem(log, "CONFIGFILE01 is not set to \"%s\"%s: %s (before this install it was %s)",
                         registered_path, side_copy ? ", the side copy" : "",
                         describe_write(create, writes[0].result, "the engine key", failure, sizeof failure),
                         was.config_file);
        else if (side_copy)
            note_problem(log, "CONFIGFILE01 written: \"%s\", the side copy, which the engine now runs on",
                         registered_path);
        else
            note(log, "CONFIGFILE01 written: \"%s\"", registered_path);
        if (writes[1].result == KMR_OK)
            note(log, "SaveConfig written: \"%s\" (it was %s)", save_config, was.save_config);
        else
            note_problem(log, "SaveConfig is not set to \"%s\": %s (it is still %s)", save_config,
                         describe_write(create, writes[1].result, "the engine key", failure, sizeof failure),
                         was.save_config);
    } else if (side_copy)
        note_problem(log, "CONFIGFILE01 written: \"%s\", the side copy, which the engine now runs on; SaveConfig "
                          "written: \"%s\" (it was %s)",
                     registered_path, save_config, was.save_config);
    else
        note(log, "CONFIGFILE01 written: \"%s\"; SaveConfig written: \"%s\" (it was %s)", registered_path, save_config,
             was.save_config);
}

// --- the language drivers ---------------------------------------------------------

void say_rxapipath(const DecisionLog& log, long create, long write, s32 preserve_settings,
                   const char* library_directory, const char* was)
{
    if (!log_on(log)) return;
    char why[96], failure[160];
    if (create != KMR_OK)
        note_problem(log, "language drivers: the language key cannot be created or opened (%s): RXAPIPATH is not "
                          "written",
                     describe_error(create, why, sizeof why));
    else if (preserve_settings)
        note(log, "language drivers: RXAPIPATH is kept: the preserve-settings flag is set");
    else if (write != KMR_OK)
        note_problem(log, "language drivers: RXAPIPATH is not written: %s (it is still %s)",
                     describe_write(create, write, "the language key", failure, sizeof failure), was);
    else
        note(log, "language drivers: RXAPIPATH written: \"%s\" (it was %s)", library_directory, was);
}

void say_driver_search(const DecisionLog& log, const char* pattern, bool found, u32 limit, long folder,
                       const char* driver_directory)
{
    char why[96];
    if (!pattern)
        note_problem(log, "language drivers: the search pattern for the driver directory \"%s\" (%d characters, and "
                          "6 for \"\\*.RXL\") is longer than %d characters: no driver is looked for",
                     driver_directory, (s32)text_length(driver_directory), (s32)limit);
    else if (!found && folder != KMR_OK)
        note_problem(log, "language drivers: \"%s\" finds no driver: the driver directory cannot be reached (%s)",
                     pattern, describe_error(folder, why, sizeof why));
    else if (!found)
        note(log, "language drivers: \"%s\" finds no driver", pattern);
    else
        note(log, "language drivers: searching \"%s\"", pattern);
}

void say_slot_read(const DecisionLog& log, int n, long rc, const char* value)
{
    if (!log_on(log)) return;
    char why[96];
    if (rc == KMR_OK)
        note(log, "language drivers: LOCALE_LIB%d holds \"%s\"", n, value);
    else if (reg_absent(rc))
        note(log, "language drivers: LOCALE_LIB%d is absent", n);
    else
        note_problem(log, "language drivers: LOCALE_LIB%d is %s: it is never overwritten", n,
                     describe_read(rc, why, sizeof why));
}

void say_slot_passed_over(const DecisionLog& log, int n, long rc)
{
    if (!log_on(log)) return;
    char why[96];
    note_problem(log, "language drivers: the language key does not open for reading (%s): LOCALE_LIB%d is passed over",
                 describe_error(rc, why, sizeof why), n);
}

void say_choice(const DecisionLog& log, const char* file_name, SlotChoice choice, const char* replaced)
{
    switch (choice.reason) {
    case SLOT_FREE:
        note(log, "language drivers: driver \"%s\" goes to LOCALE_LIB%d: the slot is free", file_name, choice.slot);
        break;
    case SLOT_SAME_FILE:
        note(log, "language drivers: driver \"%s\" goes to LOCALE_LIB%d: the slot names a file of that name",
             file_name, choice.slot);
        break;
    case SLOT_LAST_READABLE:
        note_problem(log, "language drivers: driver \"%s\" goes to LOCALE_LIB%d: no slot is free or names it, so the "
                          "last slot that could be read is replaced; it held \"%s\"",
                     file_name, choice.slot, replaced ? replaced : "");
        break;
    case SLOT_NONE:
        note_problem(log, "language drivers: driver \"%s\" is not registered: the language key opened for no slot",
                     file_name);
        break;
    case SLOT_PATH_TOO_LONG:
        note_problem(log, "language drivers: driver \"%s\" is not registered: its full path has %d characters, more "
                          "than the %d that a slot's readers take",
                     file_name, (s32)choice.path_length, (s32)KMR_SLOT_VALUE_LIMIT);
        break;
    }
}

void say_slot_written(const DecisionLog& log, int n, long create, long write, const char* path)
{
    if (!log_on(log)) return;
    char failure[160];
    if (write == KMR_OK)
        note(log, "language drivers: LOCALE_LIB%d written: \"%s\"", n, path);
    else
        note_problem(log, "language drivers: LOCALE_LIB%d is not written: %s", n,
                     describe_write(create, write, "the language key", failure, sizeof failure));
}

// --- the merge and its bookkeeping ----------------------------------------------

void say_intl_config(const DecisionLog& log, const char* new_file, s32 win31, const char* pass_through, s32 answer)
{
    if (answer == 0)
        note(log, "IntlConfig(\"%s\", %d, \"%s\") answers 0, which is not examined", new_file, win31, pass_through);
    else
        note_problem(log, "IntlConfig(\"%s\", %d, \"%s\") answers %d, which is not examined: the install goes on",
                     new_file, win31, pass_through, answer);
}

void say_merge(const DecisionLog& log, const char* new_file, const char* second_file, const char* target_path,
               s32 win31, const char* pass_through, s32 answer, bool whole)
{
    if (!whole)
        note_problem(log, "MergeCfg(\"%s\", \"%s\", \"%s\", 1, %d, \"%s\") answers %d, but it wrote past what it was "
                          "given: the merge counts as failed",
                     new_file, second_file, target_path, win31, pass_through, answer);
    else if (answer == 0)
        note(log, "MergeCfg(\"%s\", \"%s\", \"%s\", 1, %d, \"%s\") answers 0: merged", new_file, second_file,
             target_path, win31, pass_through);
    else
        note_problem(log, "MergeCfg(\"%s\", \"%s\", \"%s\", 1, %d, \"%s\") answers %d: the merge failed", new_file,
                     second_file, target_path, win31, pass_through, answer);
}

void say_fix_not_called(const DecisionLog& log)
{
    note(log, "FixMerge is not called: the WIN31 flag is 0");
}

void say_differs(const DecisionLog& log, const char* profile, s32 differs)
{
    note(log, "WIN.INI [WYMER] CONFIGFILE01 is \"%s\": %s the target path, so the differs flag is %d", profile,
         differs ? "not" : "it is", differs);
}

void say_fix(const DecisionLog& log, const char* target_path, s32 differs, s32 win31, const char* pass_through,
             s32 answer, bool whole)
{
    if (!whole)
        note_problem(log, "FixMerge(\"%s\", %d, %d, \"%s\") answers %d, but it wrote past what it was given: the fix "
                          "counts as failed",
                     target_path, differs, win31, pass_through, answer);
    else if (answer == 0)
        note(log, "FixMerge(\"%s\", %d, %d, \"%s\") answers 0: fixed", target_path, differs, win31, pass_through);
    else
        note_problem(log, "FixMerge(\"%s\", %d, %d, \"%s\") answers %d: the fix failed", target_path, differs, win31,
                     pass_through, answer);
}

// "exists", "exists, read-only", "does not exist", "cannot be probed (error 5: access denied)".
static const char* describe_state(long probe, u32 attributes, char* buffer, u32 size)
{
    char why[96];
    if (probe == KMR_OK)
        text_copy(buffer, size, (attributes & KMR_FILE_DIRECTORY) ? "exists, as a folder"
                                : (attributes & KMR_FILE_READONLY) ? "exists, read-only"
                                                                   : "exists, not read-only");
    else if (probe_absent(probe))
        text_copy(buffer, size, "does not exist");
    else
        text_format(buffer, size, "cannot be probed (%s)", describe_error(probe, why, sizeof why));
    return buffer;
}

static void say_path_state(const DecisionLog& log, const char* what, const char* path, const PathState& state)
{
    char folder[128], file[128];
    describe_state(state.folder, KMR_FILE_DIRECTORY, folder, sizeof folder);
    describe_state(state.file, state.attributes, file, sizeof file);
    note_problem(log, "%s \"%s\": its folder %s; the file %s", what, path, folder, file);
}

void say_target_state(const DecisionLog& log, const char* target_path, const PathState& state)
{
    say_path_state(log, "the merge target", target_path, state);
}

void say_message(const DecisionLog& log, const char* message)
{
    note_problem(log, "message: \"%s\"", message);
}

void say_side_copy(const DecisionLog& log, const SideCopy& copy)
{
    if (!log_on(log)) return;
    char why[96];
    if (copy.kept) {
        note(log, "side copy: not made, because \"%s\" is %s and keeps what it holds; it is registered", copy.to,
             copy.kept);
    } else if (copy.copied == KMR_OK) {
        note(log, "side copy: \"%s\" copied to \"%s\", which is registered instead", copy.from, copy.to);
    } else {
        note_problem(log, "side copy: copying \"%s\" to \"%s\" failed (%s); it is registered all the same", copy.from,
                     copy.to, describe_error(copy.copied, why, sizeof why));
        say_path_state(log, "the side copy", copy.to, copy.state);
    }
}

void say_use_count(const DecisionLog& log, s32 answer)
{
    if (answer == 0)
        note(log, "IncrementTELUXUseCount() answers 0, which is not examined");
    else
        note_problem(log, "IncrementTELUXUseCount() answers %d, which is not examined", answer);
}

void say_use_count_skipped(const DecisionLog& log)
{
    note(log, "the use count is not incremented: the install failed");
}

void say_host_log(const DecisionLog& log, bool success, FileHandle host_log, long write)
{
    char why[96];
    if (!success)
        note(log, "no line is written to the host log: the install failed");
    else if (write == KMR_OK)
        note(log, "the line \"" KMR_HOST_LOG_TEXT "\" is written to the host log");
    else if (host_log == 0 || host_log == (FileHandle)(intptr_t)-1)
        note_problem(log, "the line \"" KMR_HOST_LOG_TEXT "\" is not written: the host passed no log file (%s)",
                     describe_error(write, why, sizeof why));
    else
        note_problem(log, "the line \"" KMR_HOST_LOG_TEXT "\" is not written to the host log (%s)",
                     describe_error(write, why, sizeof why));
}

void say_registered_not_merged(const DecisionLog& log, const char* registered)
{
    note_problem(log, "CONFIGFILE01 names \"%s\", which exists, but no second configuration file is given: its "
                      "configuration is not merged (another setup may have installed it after this setup's f1; a "
                      "setup calls f1 again right before f2 to merge it)",
                 registered);
}

// --- an install that died half-way ----------------------------------------------

void say_interrupted_install_mended(const DecisionLog& log, long create, const RegValueWrite* writes)
{
    char why[96], failure[160];
    const char* target = writes[0].text;
    if (create != KMR_OK) {
        note_problem(log, "CONFIGFILE01 cannot be put back to \"%s\" (%s): this install goes on", target,
                     describe_error(create, why, sizeof why));
        return;
    }
    if (writes[0].result == KMR_OK && writes[1].result == KMR_OK) {
        note_problem(log, "CONFIGFILE01 is put back to \"%s\", the file the interrupted install merged into, and "
                          "its record removed, before this install begins",
                     target);
        return;
    }
    if (writes[0].result == KMR_OK)
        note_problem(log, "CONFIGFILE01 is put back to \"%s\", the file the interrupted install merged into, before "
                          "this install begins",
                     target);
    else
        note_problem(log, "CONFIGFILE01 cannot be put back to \"%s\": %s: this install goes on", target,
                     describe_write(create, writes[0].result, "the engine key", failure, sizeof failure));
    if (writes[1].result == KMR_OK)
        note_problem(log, "the interrupted install's record \"%s\" is removed", KMR_VALUE_INSTALL_RECORD);
    else
        note_problem(log, "the interrupted install's record \"%s\" cannot be removed: %s", KMR_VALUE_INSTALL_RECORD,
                     describe_write(create, writes[1].result, "the engine key", failure, sizeof failure));
}
