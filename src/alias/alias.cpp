// The add-alias export: its request, the alias added through the installation library or updated.
#include "alias.h"

#include "../platform/decision_log.h"
#include "../platform/text.h"

enum {
    DRIVER_TYPE_SIZE = 256,
    PARAMETERS_SIZE = 1024,  // the server form with three arguments of 255 characters
    NODE_PATH_SIZE = 280     // 19 fixed characters and an alias name of 255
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

// One ModifyCfgValue call, said in the log. True when it answered 0.
static bool modify_value(Platform& platform, ModifyCfgValueFn modify, const AliasRequest& request, const char* node,
                         const char* name, const char* value, s32 win31)
{
    s32 answer = modify(request.config_file, node, name, value, win31, request.pass_through);
    note(platform, "ModifyCfgValue(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\") answers %d", request.config_file,
         node, name, value, win31, request.pass_through, answer);
    return answer == 0;
}

// Rewrites the settings of an alias that already exists, with its path in the
// OEM code page. Every call is made; the update fails when any of them answers non-zero.
static s32 update_alias(Platform& platform, ModifyCfgValueFn modify, const AliasRequest& request,
                        const char* oem_alias_path, s32 win31)
{
    char node[NODE_PATH_SIZE];
    s32 result = 0;
    text_format(node, sizeof node, "\\DATABASES\\%s\\DB INFO", request.alias_name);
    if (!modify_value(platform, modify, request, node, "PATH", oem_alias_path, win31)) result = 1;
    if (request.flags & KMR_ALIAS_SERVER) {
        text_format(node, sizeof node, "\\DATABASES\\%s\\DB OPEN", request.alias_name);
        if (!modify_value(platform, modify, request, node, "SERVER NAME", request.server_or_driver, win31)) result = 1;
        if (!modify_value(platform, modify, request, node, "USER NAME", request.user_name, win31)) result = 1;
    }
    note(platform, result ? "the update failed: a ModifyCfgValue call answered other than 0" : "the alias is updated");
    return result;
}

void read_alias_request(Platform& platform, HostCallBlock* block, AliasRequest* request)
{
    char flags[KMR_ALIAS_ARGUMENT_SIZE];
    char variable_name[KMR_ALIAS_ARGUMENT_SIZE];
    bool cut[9];

    const char* position = next_argument(flags, sizeof flags, block->argument_string, &cut[0]);
    request->flags = parse_alias_flags(flags);
    note_literal(platform, 1, flags, cut[0], sizeof flags);
    note(platform, "flags %d: %s alias; an alias of that name that exists is %s", request->flags,
         request->flags & KMR_ALIAS_SERVER ? "a server" : "a plain",
         request->flags & KMR_ALIAS_KEEP ? "kept as it is, and the call fails" : "updated");
    position = next_argument(request->library_path, sizeof request->library_path, position, &cut[1]);
    note_literal(platform, 2, request->library_path, cut[1], sizeof request->library_path);
    position = next_argument(request->config_file, sizeof request->config_file, position, &cut[2]);
    note_literal(platform, 3, request->config_file, cut[2], sizeof request->config_file);
    position = next_argument(request->alias_name, sizeof request->alias_name, position, &cut[3]);
    note_literal(platform, 4, request->alias_name, cut[3], sizeof request->alias_name);
    position = next_argument(request->alias_path, sizeof request->alias_path, position, &cut[4]);
    note_literal(platform, 5, request->alias_path, cut[4], sizeof request->alias_path);
    position = next_argument(variable_name, sizeof variable_name, position, &cut[5]);
    request->save_config = bind_argument(platform, block, 6, variable_name);
    position = next_argument(request->pass_through, sizeof request->pass_through, position, &cut[6]);
    note_literal(platform, 7, request->pass_through, cut[6], sizeof request->pass_through);
    position = next_argument(request->server_or_driver, sizeof request->server_or_driver, position, &cut[7]);
    note_literal(platform, 8, request->server_or_driver, cut[7], sizeof request->server_or_driver);
    next_argument(request->user_name, sizeof request->user_name, position, &cut[8]);
    note_literal(platform, 9, request->user_name, cut[8], sizeof request->user_name);
    bool server = (request->flags & KMR_ALIAS_SERVER) != 0;
    if (!server) note(platform, "argument 9 is not used by a plain alias");

    // A cut text would name another library, file or alias. The variable name
    // is the exception, bound cut to its 29 characters; the user name counts
    // only for a server alias.
    request->too_long = cut[0] || cut[1] || cut[2] || cut[3] || cut[4] || cut[6] || cut[7] || (server && cut[8]);
}

s32 add_or_update_alias(Platform& platform, const AliasRequest& request)
{
    HostVariable save_config = request.save_config;
    s32 win31 = save_config.size && save_config.value[0] ? 1 : 0;
    note(platform, "the WIN31 flag is %d: the variable of argument 6 is %s", win31, win31 ? "not empty" : "empty");

    Module library = platform.load_library(request.library_path);
    if (!library) {
        note(platform, "the installation library \"%s\" cannot be loaded", request.library_path);
        return 1;
    }
    note(platform, "the installation library \"%s\" is loaded", request.library_path);

    s32 result = 1;
    AddAliasFn add = (AddAliasFn)platform.find_function(library, "AddAlias");
    if (add) {
        char alias_path[KMR_ALIAS_ARGUMENT_SIZE];
        char driver_type[DRIVER_TYPE_SIZE];
        char parameters[PARAMETERS_SIZE];
        text_copy(alias_path, sizeof alias_path, request.alias_path);
        platform.ansi_to_oem(alias_path);
        note(platform, "the alias path in the OEM code page: \"%s\"", alias_path);
        if (request.flags & KMR_ALIAS_SERVER) {
            text_copy(driver_type, sizeof driver_type, SERVER_DRIVER);
            text_format(parameters, sizeof parameters, "PATH: %s;SERVER NAME: %s;USER NAME: %s", alias_path,
                        request.server_or_driver, request.user_name);
        } else {
            text_copy(driver_type, sizeof driver_type, request.server_or_driver);
            text_format(parameters, sizeof parameters, "PATH: %s", alias_path);
        }

        s32 answer =
            add(request.config_file, request.alias_name, driver_type, parameters, win31, request.pass_through);
        note(platform, "AddAlias(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\") answers %d", request.config_file,
             request.alias_name, driver_type, parameters, win31, request.pass_through, answer);
        if (answer == 0) {
            note(platform, "the alias is added");
            result = 0;
        } else if (answer == KMR_ALIAS_EXISTS && !(request.flags & KMR_ALIAS_KEEP)) {
            note(platform, "an alias of that name exists: it is updated");
            ModifyCfgValueFn modify = (ModifyCfgValueFn)platform.find_function(library, "ModifyCfgValue");
            if (modify)
                result = update_alias(platform, modify, request, alias_path, win31);
            else
                note(platform, "the installation library has no ModifyCfgValue: the alias cannot be updated");
        } else if (answer == KMR_ALIAS_EXISTS) {
            note(platform, "an alias of that name exists and the flags keep it: the call fails");
        } else {
            note(platform, "AddAlias failed");
        }
    } else {
        note(platform, "the installation library has no AddAlias");
    }

    platform.free_library(library);
    note(platform, "the installation library is freed");
    return result;
}

s32 add_alias(Platform& platform, HostCallBlock* block)
{
    if (mode_skips_work(platform, block)) return 0;

    AliasRequest request;
    read_alias_request(platform, block, &request);
    if (request.too_long) {
        note(platform, "the call is refused before anything is loaded: an argument that it uses does not fit");
        return 1;
    }
    return add_or_update_alias(platform, request);
}
