// The install export: its request, the merge sequence and the log line.
#include "install.h"

#include "../platform/decision_log.h"
#include "../platform/engine_registry.h"
#include "../platform/text.h"
#include "language_drivers.h"
#include "search_path.h"

enum {
    NAME_SIZE = 32,  // variable names and the preserve-settings argument
    PROFILE_SIZE = 256,
    MESSAGE_SIZE = 1024  // 65 characters of text, three paths of 255 and a code of 11
};

// Written without its terminator, as the 52 bytes of one line of the host's log.
#define LOG_TEXT "SubSystem: Velmora Database Engine (KMR) for Win32"
static const char LOG_LINE[] = LOG_TEXT "\r\n";
static const u32 LOG_LINE_LENGTH = sizeof LOG_LINE - 1;
static_assert(LOG_LINE_LENGTH == 52, "the log line is 52 bytes");

static const char SIDE_COPY_NAME[] = "TELUXNEW.CFG";
static const char NO_SECOND_FILE[] = "***";

static const char LOAD_MESSAGE[] = "Could not load the library %s.";
static const char LOCATE_MESSAGE[] = "Could not locate function within KMR installation library.";
static const char MERGE_TWO_MESSAGE[] = "Could not merge KMR configuration files %s and %s into %s, error code %d.";
static const char MERGE_ONE_MESSAGE[] = "Could not merge KMR configuration file %s into %s, error code %d.";
static const char FIX_MESSAGE[] = "Could not fix KMR configuration file %s.";
static const char ARGUMENT_MESSAGE[] = "Could not install: argument %d is too long.";
static const char PATH_MESSAGE[] = "Could not install KMR configuration file %s, the target path is too long.";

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
    return text_append(path, KMR_TARGET_PATH_SIZE, SIDE_COPY_NAME);
}

// What the side copy's path already names, when the copy would replace a file
// that this install reads: the merge target or the second configuration file
// (as paths, ASCII letter case aside). After a failed install the side copy is
// the registered file, so a later install merges into it or with it; copying
// the shipped file over it then would lose the only copy of the user's
// configuration. Null when the copy may be made.
static const char* side_copy_replaces(const char* side_copy_path, const char* target_path, const char* second_file)
{
    if (ascii_compare_nocase(side_copy_path, target_path) == 0) return "the merge target";
    if (second_file[0] && ascii_compare_nocase(side_copy_path, second_file) == 0)
        return "the second configuration file";
    return 0;
}

// The message of a failure, into the host's slot and the log.
static void fail(Platform& platform, const InstallRequest& request, const char* text)
{
    store_text(request.message, text);
    note(platform, "message: \"%s\"", text);
}

s32 install_configuration(Platform& platform, const InstallRequest& request)
{
    char text[MESSAGE_SIZE];
    Module library = platform.load_library(request.library_path);
    if (!library) {
        note(platform, "the installation library \"%s\" cannot be loaded", request.library_path);
        text_format(text, sizeof text, LOAD_MESSAGE, request.library_path);
        fail(platform, request, text);
        return 0;
    }
    note(platform, "the installation library \"%s\" is loaded", request.library_path);

    // All four are looked up before any is used, and both paths are built,
    // so that a missing operation or a path too long changes nothing.
    IntlConfigFn intl_config = (IntlConfigFn)platform.find_function(library, "IntlConfig");
    MergeCfgFn merge_cfg = (MergeCfgFn)platform.find_function(library, "MergeCfg");
    FixMergeFn fix_merge = (FixMergeFn)platform.find_function(library, "FixMerge");
    IncrementUseCountFn increment_use_count =
        (IncrementUseCountFn)platform.find_function(library, "IncrementTELUXUseCount");
    note(platform, "its operations: IntlConfig %s, MergeCfg %s, FixMerge %s, IncrementTELUXUseCount %s",
         intl_config ? "found" : "missing", merge_cfg ? "found" : "missing", fix_merge ? "found" : "missing",
         increment_use_count ? "found" : "missing");
    char target_path[KMR_TARGET_PATH_SIZE];
    char side_copy_path[KMR_TARGET_PATH_SIZE];
    s32 success = 0;

    if (!intl_config || !merge_cfg || !fix_merge || !increment_use_count) {
        note(platform, "nothing is changed: an operation is missing");
        fail(platform, request, LOCATE_MESSAGE);
    } else if (!build_target_path(target_path, request.target_directory, request.target_file_name) ||
               !build_side_copy_path(side_copy_path, target_path)) {
        note(platform, "nothing is changed: the target directory \"%s\" and file name \"%s\" make a path longer "
                       "than %d characters, or its side copy's would be",
             request.target_directory, request.target_file_name, (s32)(KMR_TARGET_PATH_SIZE - 1));
        text_format(text, sizeof text, PATH_MESSAGE, request.new_config_file);
        fail(platform, request, text);
    } else {
        s32 win31 = request.save_config_variable[0] ? 1 : 0;
        success = 1;
        note(platform, "target path \"%s\"; a side copy would be \"%s\"", target_path, side_copy_path);
        note(platform, "the WIN31 flag is %d: the save-config variable is %s", win31, win31 ? "not empty" : "empty");

        SavedSearchList saved_list;
        update_search_path(platform, request.library_directory, &saved_list);

        RegKey key;
        long rc = platform.reg_create_write(KMR_ENGINE_KEY, &key);
        if (rc == KMR_OK) {
            platform.reg_write_text(key, KMR_VALUE_CONFIGFILE, request.new_config_file);
            note(platform, "CONFIGFILE01 written: \"%s\", the new file, while the library works", request.new_config_file);
            if (!request.preserve_settings) {
                platform.reg_write_text(key, KMR_VALUE_RESOURCE, request.pass_through_text);
                note(platform, "RESOURCE written: \"%s\"", request.pass_through_text);
            } else {
                note(platform, "RESOURCE is kept: the preserve-settings flag is set");
            }
            platform.reg_close(key);
        } else {
            note(platform, "CONFIGFILE01 and RESOURCE are not written: the engine key cannot be created or opened "
                           "(error %d)",
                 (s32)rc);
        }

        register_language_drivers(platform, request.driver_directory, request.library_directory,
                                  request.preserve_settings);

        s32 answer = intl_config(request.new_config_file, win31, request.pass_through_text);
        note(platform, "IntlConfig(\"%s\", %d, \"%s\") answers %d, which is not examined", request.new_config_file,
             win31, request.pass_through_text, answer);

        const char* second_file = request.second_config_file[0] ? request.second_config_file : NO_SECOND_FILE;
        s32 merged =
            merge_cfg(request.new_config_file, second_file, target_path, 1, win31, request.pass_through_text);
        note(platform, "MergeCfg(\"%s\", \"%s\", \"%s\", 1, %d, \"%s\") answers %d: %s", request.new_config_file,
             second_file, target_path, win31, request.pass_through_text, merged, merged ? "the merge failed" : "merged");
        bool failed = false;
        if (merged != 0) {
            if (request.second_config_file[0])
                text_format(text, sizeof text, MERGE_TWO_MESSAGE, request.new_config_file, request.second_config_file,
                            target_path, merged);
            else
                text_format(text, sizeof text, MERGE_ONE_MESSAGE, request.new_config_file, target_path, merged);
            failed = true;
        } else if (win31) {
            // The fix needs to know whether WIN.INI already names the merged file.
            char profile[PROFILE_SIZE];
            platform.profile_read("WYMER", KMR_VALUE_CONFIGFILE, profile, sizeof profile);
            s32 differs = ascii_compare_nocase(profile, target_path) != 0 ? 1 : 0;
            note(platform, "WIN.INI [WYMER] CONFIGFILE01 is \"%s\": %s the target path, so the differs flag is %d",
                 profile, differs ? "not" : "it is", differs);
            s32 fixed = fix_merge(target_path, differs, win31, request.pass_through_text);
            note(platform, "FixMerge(\"%s\", %d, %d, \"%s\") answers %d: %s", target_path, differs, win31,
                 request.pass_through_text, fixed, fixed ? "the fix failed" : "fixed");
            if (fixed != 0) {
                text_format(text, sizeof text, FIX_MESSAGE, target_path);
                failed = true;
            }
        } else {
            note(platform, "FixMerge is not called: the WIN31 flag is 0");
        }

        // After a failure the new file is left beside the target, and registered instead.
        const char* registered_path = target_path;
        if (failed) {
            fail(platform, request, text);
            const char* kept = side_copy_replaces(side_copy_path, target_path, request.second_config_file);
            if (kept) {
                note(platform, "side copy: not made, because \"%s\" is %s and keeps what it holds; it is registered",
                     side_copy_path, kept);
            } else {
                platform.copy_file(request.new_config_file, side_copy_path);
                note(platform, "side copy: \"%s\" copied to \"%s\", which is registered instead (the copy's "
                               "result is not examined)",
                     request.new_config_file, side_copy_path);
            }
            registered_path = side_copy_path;
            success = 0;
        }

        const char* save_config = win31 ? "WIN31" : "WIN32";
        rc = platform.reg_create_write(KMR_ENGINE_KEY, &key);
        if (rc == KMR_OK) {
            platform.reg_write_text(key, KMR_VALUE_CONFIGFILE, registered_path);
            platform.reg_write_text(key, KMR_VALUE_SAVECONFIG, save_config);
            platform.reg_close(key);
            note(platform, "CONFIGFILE01 written: \"%s\"", registered_path);
            note(platform, "SaveConfig written: \"%s\"", save_config);
        } else {
            note(platform, "CONFIGFILE01 and SaveConfig are not written: the engine key cannot be created or opened "
                           "(error %d)",
                 (s32)rc);
        }

        if (success) {
            s32 count = increment_use_count();
            note(platform, "IncrementTELUXUseCount() answers %d, which is not examined", count);
        } else {
            note(platform, "the use count is not incremented: the install failed");
        }
        if (request.preserve_settings)
            restore_search_path(platform, &saved_list);
        else
            note(platform, "DLLPATH keeps its new list: the preserve-settings flag is clear");
    }

    platform.free_library(library);
    note(platform, "the installation library is freed");
    if (success) {
        platform.write_file(request.log_file, LOG_LINE, LOG_LINE_LENGTH);
        note(platform, "the line \"" LOG_TEXT "\" is written to the host's log");
    } else {
        note(platform, "no line is written to the host's log: the install failed");
    }
    return success;
}

void read_install_request(Platform& platform, HostCallBlock* block, InstallRequest* request)
{
    // Variable names are bound as they are read; bind_variable keeps 29 characters of each.
    char name[NAME_SIZE];
    bool pass_through_cut, new_config_cut, library_cut;

    const char* position = next_argument(name, sizeof name, block->argument_string);
    request->second_config_file = bind_argument(platform, block, 1, name).value;
    position = next_argument(name, sizeof name, position);
    request->target_directory = bind_argument(platform, block, 2, name).value;
    position = next_argument(name, sizeof name, position);
    request->target_file_name = bind_argument(platform, block, 3, name).value;
    position = next_argument(name, sizeof name, position);
    request->driver_directory = bind_argument(platform, block, 4, name).value;
    position = next_argument(name, sizeof name, position);
    request->library_directory = bind_argument(platform, block, 5, name).value;
    position = next_argument(name, sizeof name, position);
    request->save_config_variable = bind_argument(platform, block, 6, name).value;
    position = next_argument(request->pass_through_text, sizeof request->pass_through_text, position,
                             &pass_through_cut);
    note_literal(platform, 7, request->pass_through_text, pass_through_cut, sizeof request->pass_through_text);
    position = next_argument(name, sizeof name, position);
    request->message = bind_argument(platform, block, 8, name);
    position = next_argument(request->new_config_file, sizeof request->new_config_file, position, &new_config_cut);
    note_literal(platform, 9, request->new_config_file, new_config_cut, sizeof request->new_config_file);
    position = next_argument(request->library_path, sizeof request->library_path, position, &library_cut);
    note_literal(platform, 10, request->library_path, library_cut, sizeof request->library_path);
    next_argument(name, sizeof name, position);  // only its first character counts
    request->preserve_settings = name[0] == '1' ? 1 : 0;
    note(platform, "argument 11 is the text \"%s\": the preserve-settings flag is %s", name,
         request->preserve_settings ? "set" : "clear");
    request->log_file = block->log_file;
    request->too_long = pass_through_cut ? 7 : new_config_cut ? 9 : library_cut ? 10 : 0;
}

s32 install(Platform& platform, HostCallBlock* block)
{
    if (mode_skips_work(platform, block)) return 1;

    InstallRequest request;
    read_install_request(platform, block, &request);
    store_text(request.message, "");

    // A cut text would be another file, library or setting: refuse before anything is loaded.
    if (request.too_long) {
        note(platform, "the call is refused before anything is loaded: argument %d does not fit", request.too_long);
        char text[MESSAGE_SIZE];
        text_format(text, sizeof text, ARGUMENT_MESSAGE, request.too_long);
        fail(platform, request, text);
        return 0;
    }
    return install_configuration(platform, request);
}
