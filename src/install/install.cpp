// The install export: its request, the merge sequence and the log line.
#include "install.h"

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
static const char LOG_LINE[] = "SubSystem: Velmora Database Engine (KMR) for Win32\r\n";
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

s32 install_configuration(Platform& platform, const InstallRequest& request)
{
    char text[MESSAGE_SIZE];
    Module library = platform.load_library(request.library_path);
    if (!library) {
        text_format(text, sizeof text, LOAD_MESSAGE, request.library_path);
        store_text(request.message, text);
        return 0;
    }

    // All four are looked up before any is used, and both paths are built,
    // so that a missing operation or a path too long changes nothing.
    IntlConfigFn intl_config = (IntlConfigFn)platform.find_function(library, "IntlConfig");
    MergeCfgFn merge_cfg = (MergeCfgFn)platform.find_function(library, "MergeCfg");
    FixMergeFn fix_merge = (FixMergeFn)platform.find_function(library, "FixMerge");
    IncrementUseCountFn increment_use_count =
        (IncrementUseCountFn)platform.find_function(library, "IncrementTELUXUseCount");
    char target_path[KMR_TARGET_PATH_SIZE];
    char side_copy_path[KMR_TARGET_PATH_SIZE];
    s32 success = 0;

    if (!intl_config || !merge_cfg || !fix_merge || !increment_use_count) {
        store_text(request.message, LOCATE_MESSAGE);
    } else if (!build_target_path(target_path, request.target_directory, request.target_file_name) ||
               !build_side_copy_path(side_copy_path, target_path)) {
        text_format(text, sizeof text, PATH_MESSAGE, request.new_config_file);
        store_text(request.message, text);
    } else {
        s32 win31 = request.save_config_variable[0] ? 1 : 0;
        success = 1;

        SavedSearchList saved_list;
        update_search_path(platform, request.library_directory, &saved_list);

        RegKey key;
        if (platform.reg_create_write(KMR_ENGINE_KEY, &key) == KMR_OK) {
            platform.reg_write_text(key, KMR_VALUE_CONFIGFILE, request.new_config_file);
            if (!request.preserve_settings)
                platform.reg_write_text(key, KMR_VALUE_RESOURCE, request.pass_through_text);
            platform.reg_close(key);
        }

        register_language_drivers(platform, request.driver_directory, request.library_directory,
                                  request.preserve_settings);

        intl_config(request.new_config_file, win31, request.pass_through_text);

        const char* second_file = request.second_config_file[0] ? request.second_config_file : NO_SECOND_FILE;
        s32 merged =
            merge_cfg(request.new_config_file, second_file, target_path, 1, win31, request.pass_through_text);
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
            if (fix_merge(target_path, differs, win31, request.pass_through_text) != 0) {
                text_format(text, sizeof text, FIX_MESSAGE, target_path);
                failed = true;
            }
        }

        // After a failure the new file is left beside the target, and registered instead.
        const char* registered_path = target_path;
        if (failed) {
            store_text(request.message, text);
            platform.copy_file(request.new_config_file, side_copy_path);
            registered_path = side_copy_path;
            success = 0;
        }

        if (platform.reg_create_write(KMR_ENGINE_KEY, &key) == KMR_OK) {
            platform.reg_write_text(key, KMR_VALUE_CONFIGFILE, registered_path);
            platform.reg_write_text(key, KMR_VALUE_SAVECONFIG, win31 ? "WIN31" : "WIN32");
            platform.reg_close(key);
        }

        if (success) increment_use_count();
        if (request.preserve_settings) restore_search_path(platform, &saved_list);
    }

    platform.free_library(library);
    if (success) platform.write_file(request.log_file, LOG_LINE, LOG_LINE_LENGTH);
    return success;
}

void read_install_request(Platform& platform, HostCallBlock* block, InstallRequest* request)
{
    // Variable names are bound as they are read; bind_variable keeps 29 characters of each.
    char name[NAME_SIZE];
    bool pass_through_cut, new_config_cut, library_cut;

    const char* position = next_argument(name, sizeof name, block->argument_string);
    request->second_config_file = bind_variable(platform, block, name).value;
    position = next_argument(name, sizeof name, position);
    request->target_directory = bind_variable(platform, block, name).value;
    position = next_argument(name, sizeof name, position);
    request->target_file_name = bind_variable(platform, block, name).value;
    position = next_argument(name, sizeof name, position);
    request->driver_directory = bind_variable(platform, block, name).value;
    position = next_argument(name, sizeof name, position);
    request->library_directory = bind_variable(platform, block, name).value;
    position = next_argument(name, sizeof name, position);
    request->save_config_variable = bind_variable(platform, block, name).value;
    position = next_argument(request->pass_through_text, sizeof request->pass_through_text, position,
                             &pass_through_cut);
    position = next_argument(name, sizeof name, position);
    request->message = bind_variable(platform, block, name);
    position = next_argument(request->new_config_file, sizeof request->new_config_file, position, &new_config_cut);
    position = next_argument(request->library_path, sizeof request->library_path, position, &library_cut);
    next_argument(name, sizeof name, position);  // only its first character counts
    request->preserve_settings = name[0] == '1' ? 1 : 0;
    request->log_file = block->log_file;
    request->too_long = pass_through_cut ? 7 : new_config_cut ? 9 : library_cut ? 10 : 0;
}

s32 install(Platform& platform, HostCallBlock* block)
{
    if (block->mode == 1) return 1;

    InstallRequest request;
    read_install_request(platform, block, &request);
    store_text(request.message, "");

    // A cut text would be another file, library or setting: refuse before anything is loaded.
    if (request.too_long) {
        char text[MESSAGE_SIZE];
        text_format(text, sizeof text, ARGUMENT_MESSAGE, request.too_long);
        store_text(request.message, text);
        return 0;
    }
    return install_configuration(platform, request);
}
