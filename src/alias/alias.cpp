// The add-alias export: its request, the alias added through the installation library or updated.
#include "alias.h"

#include "../lock/install_lock.h"
#include "../text/text.h"

enum {
    DRIVER_TYPE_SIZE = 256,
    PARAMETERS_SIZE = 1024,  // the server form with three arguments of 255 characters
    NODE_PATH_SIZE = 280     // 19 fixed characters and an alias name of 255
};

// f3's nine arguments, in order; all of them are read into buffers of 256 bytes.
static const ArgumentRule ARGUMENTS[9] = {
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the flags"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the installation library path"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the configuration file"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the alias name"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the alias path"},
    {ARGUMENT_VARIABLE, KMR_ALIAS_ARGUMENT_SIZE, "the save-config variable"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the pass-through text"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the server name or driver type"},
    {ARGUMENT_TEXT, KMR_ALIAS_ARGUMENT_SIZE, "the user name"},
};

static const char SERVER_DRIVER[] = "KARMUDLO";

static bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

unsigned char parse_alias_flags(const char* text)
{
    while (is_space(*text)) text++;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Arithmetic modulo 2^32 keeps the low 8 bits exact for a number of any length.
    u32 value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + (u32)(*text++ - '0');
    if (negative) value = 0u - value;
    return (unsigned char)(value & 0xFF);
}

// One ModifyCfgValue call. True when it answered 0.
static bool modify_value(const DecisionLog& log, ModifyCfgValueFn modify, const AliasRequest& request,
                         const char* node, const char* name, const char* value, s32 win31)
{
    log_flush(log);  // before each call into the installation library
    s32 answer = modify(request.config_file, node, name, value, win31, request.pass_through);
    say_modify(log, request, node, name, value, win31, answer);
    return answer == 0;
}

// Rewrites the settings of an alias that already exists, with its path in the
// OEM code page. Every call is made; the update fails when any of them answers non-zero.
static s32 update_alias(const DecisionLog& log, ModifyCfgValueFn modify, const AliasRequest& request,
                        const char* oem_alias_path, s32 win31)
{
    char node[NODE_PATH_SIZE];
    s32 result = 0;
    text_format(node, sizeof node, "\\DATABASES\\%s\\DB INFO", request.alias_name);
    if (!modify_value(log, modify, request, node, "PATH", oem_alias_path, win31)) result = 1;
    if (request.flags & KMR_ALIAS_SERVER) {
        text_format(node, sizeof node, "\\DATABASES\\%s\\DB OPEN", request.alias_name);
        if (!modify_value(log, modify, request, node, "SERVER NAME", request.server_or_driver, win31)) result = 1;
        if (!modify_value(log, modify, request, node, "USER NAME", request.user_name, win31)) result = 1;
    }
    say_update(log, result);
    return result;
}

void read_alias_request(Platform& platform, const DecisionLog& log, HostCallBlock* block, AliasRequest* request)
{
    char flags[KMR_ALIAS_ARGUMENT_SIZE];
    char variable_name[KMR_ALIAS_ARGUMENT_SIZE];
    char* buffers[9] = {flags,
                        request->library_path,
                        request->config_file,
                        request->alias_name,
                        request->alias_path,
                        variable_name,
                        request->pass_through,
                        request->server_or_driver,
                        request->user_name};
    ArgumentRead reads[9];
    const char* position = block->argument_string;
    for (int i = 0; i < 9; i++) {
        position = read_argument(platform, log, block, position, i + 1, ARGUMENTS[i], buffers[i], &reads[i]);
        if (i == 0) {
            request->flags = parse_alias_flags(flags);
            say_alias_flags(log, request->flags);
        }
    }
    request->save_config = reads[5].variable;
    bool server = (request->flags & KMR_ALIAS_SERVER) != 0;
    if (!server) say_unused_user_name(log);

    // A cut text would name another library, file or alias. The variable name
    // is the exception, bound cut to its 29 characters; the user name counts
    // only for a server alias.
    request->too_long = 0;
    for (int i = 0; i < 9 && !request->too_long; i++)
        if (reads[i].too_long && i != 5 && (i != 8 || server)) request->too_long = i + 1;
}

s32 add_or_update_alias(Platform& platform, const DecisionLog& log, const AliasRequest& request)
{
    HostVariable save_config = request.save_config;
    s32 win31 = save_config.size && save_config.value[0] ? 1 : 0;
    say_win31_flag(log, win31);

    Module library = load_installation_library(platform, log, request.library_path);
    if (!library) return 1;

    s32 result = 1;
    AddAliasFn add = (AddAliasFn)platform.find_function(library, "AddAlias");
    if (add) {
        char alias_path[KMR_ALIAS_ARGUMENT_SIZE];
        char driver_type[DRIVER_TYPE_SIZE];
        char parameters[PARAMETERS_SIZE];
        text_copy(alias_path, sizeof alias_path, request.alias_path);
        OemFailure lacking;
        // A letter replaced by a look-alike would name another folder: refused.
        if (!platform.ansi_to_oem(alias_path, sizeof alias_path, &lacking)) {
            say_alias_path_not_oem(log, request.alias_path, lacking);
            platform.free_library(library);
            say_library_freed(log);
            return 1;
        }
        say_oem_alias_path(log, alias_path);
        if (request.flags & KMR_ALIAS_SERVER) {
            text_copy(driver_type, sizeof driver_type, SERVER_DRIVER);
            text_format(parameters, sizeof parameters, "PATH: %s;SERVER NAME: %s;USER NAME: %s", alias_path,
                        request.server_or_driver, request.user_name);
        } else {
            text_copy(driver_type, sizeof driver_type, request.server_or_driver);
            text_format(parameters, sizeof parameters, "PATH: %s", alias_path);
        }

        log_flush(log);
        s32 answer =
            add(request.config_file, request.alias_name, driver_type, parameters, win31, request.pass_through);
        say_add_alias(log, request, driver_type, parameters, win31, answer);
        AliasOutcome outcome = answer == 0                  ? ALIAS_ADDED
                               : answer != KMR_ALIAS_EXISTS ? ALIAS_ADD_FAILED
                               : (request.flags & KMR_ALIAS_KEEP) ? ALIAS_KEPT
                                                                  : ALIAS_UPDATE;
        ModifyCfgValueFn modify = 0;
        if (outcome == ALIAS_UPDATE) {
            modify = (ModifyCfgValueFn)platform.find_function(library, "ModifyCfgValue");
            if (!modify) outcome = ALIAS_NO_MODIFY;
        }
        say_alias_outcome(log, outcome);
        if (outcome == ALIAS_ADDED) result = 0;
        if (outcome == ALIAS_UPDATE) result = update_alias(log, modify, request, alias_path, win31);
    } else {
        say_alias_outcome(log, ALIAS_NO_ADD);
    }

    platform.free_library(library);
    say_library_freed(log);
    return result;
}

s32 add_alias(Platform& platform, const DecisionLog& log, HostCallBlock* block)
{
    if (mode_skips_work(log, block)) return 0;

    AliasRequest request;
    read_alias_request(platform, log, block, &request);
    if (request.too_long) {
        note_refusal(log, request.too_long);
        return 1;
    }
    // The installation library changes the configuration file that another
    // setup may be installing at this moment: one at a time.
    InstallLock lock = take_install_lock(platform, log, KMR_INSTALL_LOCK_WAIT);
    s32 result = lock.result == KMR_LOCK_TIMED_OUT ? 1 : add_or_update_alias(platform, log, request);
    release_install_lock(platform, log, &lock);
    return result;
}
