// The install export: its request, the merge sequence and the host log's line.
#include "install.h"

#include "../engine/engine_registry.h"
#include "../host/handed_text.h"
#include "../lock/install_lock.h"
#include "../text/text.h"
#include "install_words.h"
#include "language_drivers.h"
#include "search_path.h"

enum {
    NAME_SIZE = 32,  // variable names and the preserve-settings argument
    PROFILE_SIZE = 256,
    MESSAGE_SIZE = 1024  // 65 characters of text, three paths of 255 and a code of 11
};

// Written without its terminator, as the 52 bytes of one line of the host log.
static const char HOST_LOG_LINE[] = KMR_HOST_LOG_TEXT "\r\n";
static const u32 HOST_LOG_LINE_LENGTH = sizeof HOST_LOG_LINE - 1;
static_assert(HOST_LOG_LINE_LENGTH == 52, "the host log's line is 52 bytes");

static const char NO_SECOND_FILE[] = "***";

static const char LOAD_MESSAGE[] = "Could not load the library %s.";
static const char LOCATE_MESSAGE[] = "Could not locate function within KMR installation library.";
static const char MERGE_TWO_MESSAGE[] = "Could not merge KMR configuration files %s and %s into %s, error code %d.";
static const char MERGE_ONE_MESSAGE[] = "Could not merge KMR configuration file %s into %s, error code %d.";
static const char FIX_MESSAGE[] = "Could not fix KMR configuration file %s.";
static const char ARGUMENT_MESSAGE[] = "Could not install: argument %d is too long.";
static const char PATH_MESSAGE[] = "Could not install KMR configuration file %s, the target path is too long.";
static const char BUSY_MESSAGE[] = "Could not install: another installation of the engine is running.";
static const char WROTE_PAST_MESSAGE[] =
    "The KMR installation library wrote past what it was given in %s; KMR configuration file %s was not installed.";

// f2's eleven arguments, in order.
static const ArgumentRule ARGUMENTS[11] = {
    {ARGUMENT_VARIABLE, NAME_SIZE, "the second configuration file"},
    {ARGUMENT_VARIABLE, NAME_SIZE, "the target directory"},
    {ARGUMENT_VARIABLE, NAME_SIZE, "the target file name"},
    {ARGUMENT_VARIABLE, NAME_SIZE, "the language-driver directory"},
    {ARGUMENT_VARIABLE, NAME_SIZE, "the library directory"},
    {ARGUMENT_VARIABLE, NAME_SIZE, "the save-config variable"},
    {ARGUMENT_TEXT, KMR_PASS_THROUGH_SIZE, "the pass-through text"},
    {ARGUMENT_VARIABLE, NAME_SIZE, "the message variable"},
    {ARGUMENT_TEXT, KMR_INSTALL_ARGUMENT_SIZE, "the new configuration file"},
    {ARGUMENT_TEXT, KMR_INSTALL_ARGUMENT_SIZE, "the installation library path"},
    {ARGUMENT_TEXT, NAME_SIZE, "the preserve-settings flag"},
};

// The four operations of the installation library, looked up together.
struct InstallOperations {
    IntlConfigFn intl_config;
    MergeCfgFn merge_cfg;
    FixMergeFn fix_merge;
    IncrementUseCountFn increment_use_count;
};

// True when the library has all four.
static bool find_operations(Platform& platform, Module library, InstallOperations* ops)
{
    ops->intl_config = (IntlConfigFn)platform.find_function(library, "IntlConfig");
    ops->merge_cfg = (MergeCfgFn)platform.find_function(library, "MergeCfg");
    ops->fix_merge = (FixMergeFn)platform.find_function(library, "FixMerge");
    ops->increment_use_count = (IncrementUseCountFn)platform.find_function(library, "IncrementTELUXUseCount");
    return ops->intl_config && ops->merge_cfg && ops->fix_merge && ops->increment_use_count;
}

// The directory, a backslash unless the directory already ends with one (an
// empty directory gets one too), and the file name. False when it does not fit.
static bool build_target_path(char* path, const char* directory, const char* file_name)
{
    u32 length = text_length(directory);
    if (!text_copy(path, KMR_TARGET_PATH_SIZE, directory)) return false;
    if ((length == 0 || directory[length - 1] != '\\') && !text_append(path, KMR_TARGET_PATH_SIZE, "\\"))
        return false;
    return text_append(path, KMR_TARGET_PATH_SIZE, file_name);
}

// The target path with everything after its last backslash replaced by the side copy's name.
static bool build_side_copy_path(char* path, const char* target_path)
{
    text_copy(path, KMR_TARGET_PATH_SIZE, target_path);
    char* slash = text_find_last(path, '\\');
    if (slash)
        slash[1] = 0;
    else
        path[0] = 0;
    return text_append(path, KMR_TARGET_PATH_SIZE, KMR_SIDE_COPY_NAME);
}

// What the side copy's path already names, when the copy would replace a file
// that this install reads or that the engine runs on: the merge target, the
// second configuration file, or the file registered before this install (as
// paths, ASCII letter case aside). After a failed install the side copy is the
// registered file, so a later install merges into it, with it, or elsewhere;
// copying the shipped file over it then would lose the only copy of the user's
// configuration. Null when the copy may be made.
static const char* side_copy_replaces(const char* side_copy_path, const char* target_path, const char* second_file,
                                      const char* registered_before)
{
    if (ascii_compare_nocase(side_copy_path, target_path) == 0) return "the merge target";
    if (second_file[0] && ascii_compare_nocase(side_copy_path, second_file) == 0)
        return "the second configuration file";
    if (registered_before[0] && ascii_compare_nocase(side_copy_path, registered_before) == 0)
        return "the configuration file registered before this install";
    return 0;
}

// What stands at `path` and its folder, for the decision log after a failure.
static PathState look_at(Platform& platform, const char* path)
{
    PathState state = {KMR_OK, KMR_OK, 0};
    char folder[KMR_TARGET_PATH_SIZE];
    text_copy(folder, sizeof folder, path);
    char* slash = text_find_last(folder, '\\');
    if (slash) *slash = 0;
    state.folder = slash ? probe_for_log(platform, folder) : KMR_OK;
    state.file = probe_for_log(platform, path, &state.attributes);
    return state;
}

// The message of a failure, into the host's variable.
static void fail(const DecisionLog& log, const InstallRequest& request, const char* text)
{
    store_or_cut(request.message, text);
    say_message(log, text);
}

// What the install hands the installation library, each in a buffer of its
// own size with a guard behind it.
struct InstallTexts {
    HandedText new_file, second_file, target, pass_through;
};

// The library's `operation` wrote past a text it was given: that counts as
// its failure, with a message of its own.
static bool wrote_past(const InstallTexts& texts, const char* operation, char* message, u32 size)
{
    text_format(message, size, WROTE_PAST_MESSAGE, operation, texts.new_file.area);
    return false;
}

// IntlConfig, whose answer is not examined; false only when it wrote past what it was given.
static bool prepare_configuration(const DecisionLog& log, const InstallOperations& ops, s32 win31,
                                  InstallTexts& texts, char* message, u32 size)
{
    announce_call(log, "IntlConfig(\"%s\", %d, \"%s\")", texts.new_file.area, win31, texts.pass_through.area);
    s32 answer = ops.intl_config(handed(texts.new_file), win31, handed(texts.pass_through));
    say_intl_config(log, texts.new_file.area, win31, texts.pass_through.area, answer);
    HandedText* handed_texts[2] = {&texts.new_file, &texts.pass_through};
    return look_after_call(log, "IntlConfig", handed_texts, 2) || wrote_past(texts, "IntlConfig", message, size);
}

// The merge, and for a configuration saved the Windows 3.1 way the fix. True
// when both went well; otherwise the failure's message is in `message`.
static bool merge_configuration(Platform& platform, const DecisionLog& log, const InstallRequest& request,
                                const InstallOperations& ops, s32 win31, InstallTexts& texts, char* message, u32 size)
{
    announce_call(log, "MergeCfg(\"%s\", \"%s\", \"%s\", 1, %d, \"%s\")", texts.new_file.area,
                  texts.second_file.area, texts.target.area, win31, texts.pass_through.area);
    s32 merged = ops.merge_cfg(handed(texts.new_file), handed(texts.second_file), handed(texts.target), 1, win31,
                               handed(texts.pass_through));
    // What the library changed and overwrote is said first, so that its answer's line says what counts.
    HandedText* merge_texts[4] = {&texts.new_file, &texts.second_file, &texts.target, &texts.pass_through};
    bool whole = look_after_call(log, "MergeCfg", merge_texts, 4);
    say_merge(log, texts.new_file.area, texts.second_file.area, texts.target.area, win31, texts.pass_through.area,
              merged, whole);
    if (!whole) return wrote_past(texts, "MergeCfg", message, size);
    if (merged != 0) {
        if (request.second_config_file[0])
            text_format(message, size, MERGE_TWO_MESSAGE, texts.new_file.area, texts.second_file.area,
                        texts.target.area, merged);
        else
            text_format(message, size, MERGE_ONE_MESSAGE, texts.new_file.area, texts.target.area, merged);
        return false;
    }
    if (!win31) {
        say_fix_not_called(log);
        return true;
    }
    // The fix needs to know whether WIN.INI already names the merged file.
    char profile[PROFILE_SIZE];
    platform.profile_read("WYMER", KMR_VALUE_CONFIGFILE, profile, sizeof profile);
    s32 differs = ascii_compare_nocase(profile, texts.target.area) != 0 ? 1 : 0;
    say_differs(log, profile, differs);
    announce_call(log, "FixMerge(\"%s\", %d, %d, \"%s\")", texts.target.area, differs, win31,
                  texts.pass_through.area);
    s32 fixed = ops.fix_merge(handed(texts.target), differs, win31, handed(texts.pass_through));
    HandedText* fix_texts[2] = {&texts.target, &texts.pass_through};
    whole = look_after_call(log, "FixMerge", fix_texts, 2);
    say_fix(log, texts.target.area, differs, win31, texts.pass_through.area, fixed, whole);
    if (!whole) return wrote_past(texts, "FixMerge", message, size);
    if (fixed == 0) return true;
    text_format(message, size, FIX_MESSAGE, texts.target.area);
    return false;
}

// After a failed merge or fix: the new file is left beside the target, unless
// that would replace a file this install reads. Either way the side copy's
// path is registered.
static void make_side_copy(Platform& platform, const DecisionLog& log, const char* new_file, const char* second_file,
                           const char* target_path, const char* side_copy_path, const char* registered_before)
{
    SideCopy copy = {new_file, side_copy_path, 0, KMR_OK, {KMR_OK, KMR_OK, 0}};
    copy.kept = side_copy_replaces(side_copy_path, target_path, second_file, registered_before);
    if (!copy.kept) copy.copied = platform.copy_file(new_file, side_copy_path);
    if (log_on(log) && copy.copied != KMR_OK) copy.state = look_at(platform, side_copy_path);
    say_side_copy(log, copy);
}

// The closing bookkeeping: the configuration file and save mode registered,
// the use count after a success, and the search list put back when the host
// asked for that.
static void close_install(Platform& platform, const DecisionLog& log, const InstallRequest& request,
                          const InstallOperations& ops, s32 success, s32 win31, const char* registered_path,
                          const SavedSearchList& saved_list, const ReplacedValues& was)
{
    const char* save_config = win31 ? "WIN31" : "WIN32";
    RegValueWrite last[2] = {{KMR_VALUE_CONFIGFILE, registered_path, KMR_OK},
                             {KMR_VALUE_SAVECONFIG, save_config, KMR_OK}};
    long rc = reg_write_values(platform, KMR_ENGINE_KEY, last, 2);
    say_file_registered(log, rc, last, !success, was);

    if (success) {
        announce_call(log, "IncrementTELUXUseCount()");
        say_use_count(log, ops.increment_use_count());
    } else {
        say_use_count_skipped(log);
    }
    if (request.preserve_settings)
        restore_search_path(platform, log, &saved_list);
    else if (saved_list.written)
        say_search_path_kept(log);
}

// The install's changes, from the search list to the use count, once the
// library and all four operations are at hand and both paths are built.
static s32 run_sequence(Platform& platform, const DecisionLog& log, const InstallRequest& request,
                        const InstallOperations& ops, const char* target_path, const char* side_copy_path)
{
    s32 win31 = request.save_config_variable[0] ? 1 : 0;
    say_paths(log, target_path, side_copy_path, win31);

    // The file the engine runs on now, read before this install registers the new one.
    char registered_before[KMR_TARGET_PATH_SIZE];
    if (reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, registered_before, sizeof registered_before) !=
        KMR_OK)
        registered_before[0] = 0;

    // A registered file that exists but is not merged: the host's locate may
    // have run before another setup installed it.
    if (log_on(log) && !request.second_config_file[0] && registered_before[0] &&
        probe_for_log(platform, registered_before) == KMR_OK)
        say_registered_not_merged(log, registered_before);

    // What the install's writes replace, for the log only.
    ReplacedValues was = {"", "", ""};
    if (log_on(log)) {
        reg_value_for_log(platform, KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, was.config_file, sizeof was.config_file);
        reg_value_for_log(platform, KMR_ENGINE_KEY, KMR_VALUE_RESOURCE, was.resource, sizeof was.resource);
        reg_value_for_log(platform, KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, was.save_config, sizeof was.save_config);
    }

    // Before the first change: were this install to die half-way, the next
    // call would know which file CONFIGFILE01 should name.
    write_install_record(platform, log, target_path);
    SavedSearchList saved_list;
    update_search_path(platform, log, request.library_directory, &saved_list);

    RegValueWrite first[2] = {{KMR_VALUE_CONFIGFILE, request.new_config_file, KMR_OK},
                              {KMR_VALUE_RESOURCE, request.pass_through_text, KMR_OK}};
    long rc = reg_write_values(platform, KMR_ENGINE_KEY, first, request.preserve_settings ? 1 : 2);
    say_new_file_registered(log, rc, first, request, was);

    register_language_drivers(platform, log, request.driver_directory, request.library_directory,
                              request.preserve_settings);

    // Every text the library is handed has the size it always had, a guard
    // behind it, and is used afterwards as the library left it.
    InstallTexts texts;
    hand_text(&texts.new_file, "the new configuration file", request.new_config_file, KMR_INSTALL_ARGUMENT_SIZE);
    if (request.second_config_file[0])
        hand_text(&texts.second_file, "the second configuration file", request.second_config_file,
                  request.second_config_size);
    else
        hand_text(&texts.second_file, "the second configuration file", NO_SECOND_FILE, sizeof NO_SECOND_FILE);
    hand_text(&texts.target, "the target path", target_path, KMR_TARGET_PATH_SIZE);
    hand_text(&texts.pass_through, "the pass-through text", request.pass_through_text, KMR_PASS_THROUGH_SIZE);

    char message[MESSAGE_SIZE];
    s32 success = prepare_configuration(log, ops, win31, texts, message, sizeof message) &&
                  merge_configuration(platform, log, request, ops, win31, texts, message, sizeof message);
    const char* registered_path = texts.target.area;
    if (!success) {
        if (log_on(log)) say_target_state(log, texts.target.area, look_at(platform, texts.target.area));
        fail(log, request, message);
        make_side_copy(platform, log, texts.new_file.area, request.second_config_file[0] ? texts.second_file.area : "",
                       texts.target.area, side_copy_path, registered_before);
        registered_path = side_copy_path;
    }

    close_install(platform, log, request, ops, success, win31, registered_path, saved_list, was);
    remove_install_record(platform, log);
    return success;
}

s32 install_configuration(Platform& platform, const DecisionLog& log, const InstallRequest& request)
{
    char text[MESSAGE_SIZE];
    Module library = load_installation_library(platform, log, request.library_path);
    if (!library) {
        text_format(text, sizeof text, LOAD_MESSAGE, request.library_path);
        fail(log, request, text);
        return 0;
    }

    // All four are looked up before any is used, and both paths are built,
    // so that a missing operation or a path too long changes nothing.
    InstallOperations ops;
    bool complete = find_operations(platform, library, &ops);
    say_operations(log, ops.intl_config != 0, ops.merge_cfg != 0, ops.fix_merge != 0, ops.increment_use_count != 0);
    char target_path[KMR_TARGET_PATH_SIZE];
    char side_copy_path[KMR_TARGET_PATH_SIZE];
    s32 success = 0;
    if (!complete) {
        fail(log, request, LOCATE_MESSAGE);
    } else if (!build_target_path(target_path, request.target_directory, request.target_file_name) ||
               !build_side_copy_path(side_copy_path, target_path)) {
        say_paths_too_long(log, request);
        text_format(text, sizeof text, PATH_MESSAGE, request.new_config_file);
        fail(log, request, text);
    } else {
        success = run_sequence(platform, log, request, ops, target_path, side_copy_path);
    }

    platform.free_library(library);
    say_library_freed(log);
    long written = success ? platform.write_file(request.host_log, HOST_LOG_LINE, HOST_LOG_LINE_LENGTH) : KMR_OK;
    say_host_log(log, success != 0, request.host_log, written);
    return success;
}

// An install that died half-way left CONFIGFILE01 naming the new file it
// brought, which the engine and every later install would then take for the
// configuration: it is put back to the file that install merged into, and its
// record removed. False when the recorded install still runs (only seen when
// the lock could not be had at all), so that nothing is changed under it.
static bool mend_interrupted_install(Platform& platform, const DecisionLog& log, const InstallLock& lock)
{
    InstallRecord record;
    RecordState state = read_install_record(platform, lock, &record);
    say_record(log, state, record);
    if (state == RECORD_IN_PROGRESS) return false;
    if (state == RECORD_INTERRUPTED) {
        RegValueWrite mend[2] = {{KMR_VALUE_CONFIGFILE, record.target, KMR_OK}, {KMR_VALUE_INSTALL_RECORD, 0, KMR_OK}};
        say_interrupted_install_mended(log, reg_write_values(platform, KMR_ENGINE_KEY, mend, 2), mend);
    }
    return true;
}

void read_install_request(Platform& platform, const DecisionLog& log, HostCallBlock* block, InstallRequest* request)
{
    // Variable names and argument 11 share one buffer; each variable is bound as it is read.
    char name[NAME_SIZE];
    char* buffers[11] = {name, name, name, name, name, name, request->pass_through_text, name,
                         request->new_config_file, request->library_path, name};
    ArgumentRead reads[11];
    const char* position = block->argument_string;
    for (int i = 0; i < 11; i++)
        position = read_argument(platform, log, block, position, i + 1, ARGUMENTS[i], buffers[i], &reads[i]);

    request->second_config_file = reads[0].variable.value;
    u32 width = reads[0].variable.size;
    request->second_config_size = width < (u32)KMR_HANDED_MOST ? width : (u32)KMR_HANDED_MOST;
    request->target_directory = reads[1].variable.value;
    request->target_file_name = reads[2].variable.value;
    request->driver_directory = reads[3].variable.value;
    request->library_directory = reads[4].variable.value;
    request->save_config_variable = reads[5].variable.value;
    request->message = reads[7].variable;
    request->preserve_settings = name[0] == '1' ? 1 : 0;  // only its first character counts
    request->host_log = block->log_file;
    // A cut text would be another file, library or setting.
    // The second file is handed to the library in a buffer of its variable's
    // width, at most KMR_HANDED_MOST bytes: a longer text would reach it cut.
    char second[KMR_HANDED_MOST];
    bool second_fits = variable_text(reads[0].variable, second, request->second_config_size);
    request->too_long = !second_fits ? 1 : reads[6].too_long ? 7 : reads[8].too_long ? 9 : reads[9].too_long ? 10 : 0;
    say_preserve_settings(log, request->preserve_settings);
}

s32 install(Platform& platform, const DecisionLog& log, HostCallBlock* block)
{
    if (mode_skips_work(log, block)) return 1;

    InstallRequest request;
    read_install_request(platform, log, block, &request);
    store_or_cut(request.message, "");

    // A cut text would be another file, library or setting: refuse before anything is loaded.
    if (request.too_long) {
        note_refusal(log, request.too_long);
        char text[MESSAGE_SIZE];
        text_format(text, sizeof text, ARGUMENT_MESSAGE, request.too_long);
        fail(log, request, text);
        return 0;
    }
    // One install of the engine at a time, on the whole machine, from the
    // first registry read to the last write.
    InstallLock lock = take_install_lock(platform, log, KMR_INSTALL_LOCK_WAIT);
    s32 result = 0;
    if (lock.result == KMR_LOCK_TIMED_OUT || !mend_interrupted_install(platform, log, lock))
        fail(log, request, BUSY_MESSAGE);
    else
        result = install_configuration(platform, log, request);
    release_install_lock(platform, log, &lock);
    return result;
}
