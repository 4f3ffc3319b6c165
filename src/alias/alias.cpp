// The add-alias export: its request, the alias added through the installation library or updated.
#include "alias.h"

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

// Rewrites the settings of an alias that already exists, with its path in the
// OEM code page. Every call is made; the update fails when any of them answers non-zero.
static s32 update_alias(ModifyCfgValueFn modify, const AliasRequest& request, const char* oem_alias_path, s32 win31)
{
    char node[NODE_PATH_SIZE];
    s32 result = 0;
    const char* config_file = request.config_file;
    const char* pass_through = request.pass_through;
    text_format(node, sizeof node, "\\DATABASES\\%s\\DB INFO", request.alias_name);
    if (modify(config_file, node, "PATH", oem_alias_path, win31, pass_through) != 0) result = 1;
    if (request.flags & KMR_ALIAS_SERVER) {
        text_format(node, sizeof node, "\\DATABASES\\%s\\DB OPEN", request.alias_name);
        if (modify(config_file, node, "SERVER NAME", request.server_or_driver, win31, pass_through) != 0) result = 1;
        if (modify(config_file, node, "USER NAME", request.user_name, win31, pass_through) != 0) result = 1;
    }
    return result;
}

void read_alias_request(Platform& platform, HostCallBlock* block, AliasRequest* request)
{
    char flags[KMR_ALIAS_ARGUMENT_SIZE];
    char variable_name[KMR_ALIAS_ARGUMENT_SIZE];
    bool cut[9];

    const char* position = next_argument(flags, sizeof flags, block->argument_string, &cut[0]);
    request->flags = parse_alias_flags(flags);
    position = next_argument(request->library_path, sizeof request->library_path, position, &cut[1]);
    position = next_argument(request->config_file, sizeof request->config_file, position, &cut[2]);
    position = next_argument(request->alias_name, sizeof request->alias_name, position, &cut[3]);
    position = next_argument(request->alias_path, sizeof request->alias_path, position, &cut[4]);
    position = next_argument(variable_name, sizeof variable_name, position, &cut[5]);
    request->save_config = bind_variable(platform, block, variable_name);
    position = next_argument(request->pass_through, sizeof request->pass_through, position, &cut[6]);
    position = next_argument(request->server_or_driver, sizeof request->server_or_driver, position, &cut[7]);
    next_argument(request->user_name, sizeof request->user_name, position, &cut[8]);

    // A cut text would name another library, file or alias. The variable name
    // is the exception, bound cut to its 29 characters; the user name counts
    // only for a server alias.
    bool server = (request->flags & KMR_ALIAS_SERVER) != 0;
    request->too_long = cut[0] || cut[1] || cut[2] || cut[3] || cut[4] || cut[6] || cut[7] || (server && cut[8]);
}

s32 add_or_update_alias(Platform& platform, const AliasRequest& request)
{
    HostVariable save_config = request.save_config;
    s32 win31 = save_config.size && save_config.value[0] ? 1 : 0;

    Module library = platform.load_library(request.library_path);
    if (!library) return 1;

    s32 result = 1;
    AddAliasFn add = (AddAliasFn)platform.find_function(library, "AddAlias");
    if (add) {
        char alias_path[KMR_ALIAS_ARGUMENT_SIZE];
        char driver_type[DRIVER_TYPE_SIZE];
        char parameters[PARAMETERS_SIZE];
        text_copy(alias_path, sizeof alias_path, request.alias_path);
        platform.ansi_to_oem(alias_path);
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
        if (answer == 0) {
            result = 0;
        } else if (answer == KMR_ALIAS_EXISTS && !(request.flags & KMR_ALIAS_KEEP)) {
            ModifyCfgValueFn modify = (ModifyCfgValueFn)platform.find_function(library, "ModifyCfgValue");
            if (modify) result = update_alias(modify, request, alias_path, win31);
        }
    }

    platform.free_library(library);
    return result;
}

s32 add_alias(Platform& platform, HostCallBlock* block)
{
    if (block->mode == 1) return 0;

    AliasRequest request;
    read_alias_request(platform, block, &request);
    if (request.too_long) return 1;
    return add_or_update_alias(platform, request);
}
