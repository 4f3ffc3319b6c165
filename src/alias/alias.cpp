#include "alias.h"

#include "../platform/text.h"

enum {
    ARGUMENT_SIZE = 256,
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

// Rewrites the settings of an alias that already exists. Every call is made;
// the update fails when any of them answers non-zero.
static s32 update_alias(ModifyCfgValueFn modify, unsigned char flags, const char* config_file,
                        const char* alias_name, const char* alias_path, const char* server_name,
                        const char* user_name, s32 win31, const char* pass_through)
{
    char node[NODE_PATH_SIZE];
    s32 result = 0;
    text_format(node, sizeof node, "\\DATABASES\\%s\\DB INFO", alias_name);
    if (modify(config_file, node, "PATH", alias_path, win31, pass_through) != 0) result = 1;
    if (flags & KMR_ALIAS_SERVER) {
        text_format(node, sizeof node, "\\DATABASES\\%s\\DB OPEN", alias_name);
        if (modify(config_file, node, "SERVER NAME", server_name, win31, pass_through) != 0) result = 1;
        if (modify(config_file, node, "USER NAME", user_name, win31, pass_through) != 0) result = 1;
    }
    return result;
}

s32 add_alias(Platform& platform, HostCallBlock* block)
{
    if (block->mode == 1) return 0;

    char argument[ARGUMENT_SIZE];  // flags, then the library path
    char config_file[ARGUMENT_SIZE];
    char alias_name[ARGUMENT_SIZE];
    char alias_path[ARGUMENT_SIZE];
    char variable_name[ARGUMENT_SIZE];
    char pass_through[ARGUMENT_SIZE];
    char server_or_driver[ARGUMENT_SIZE];
    char user_name[ARGUMENT_SIZE];
    bool cut[9];

    const char* position = next_argument(argument, sizeof argument, block->argument_string, &cut[0]);
    unsigned char flags = parse_alias_flags(argument);
    position = next_argument(argument, sizeof argument, position, &cut[1]);
    position = next_argument(config_file, sizeof config_file, position, &cut[2]);
    position = next_argument(alias_name, sizeof alias_name, position, &cut[3]);
    position = next_argument(alias_path, sizeof alias_path, position, &cut[4]);
    position = next_argument(variable_name, sizeof variable_name, position, &cut[5]);
    HostVariable save_config = bind_variable(platform, block, variable_name);
    position = next_argument(pass_through, sizeof pass_through, position, &cut[6]);
    position = next_argument(server_or_driver, sizeof server_or_driver, position, &cut[7]);
    next_argument(user_name, sizeof user_name, position, &cut[8]);

    // A cut text would name another library, file or alias: refuse the call.
    // The variable name is the exception, bound cut to its 29 characters.
    bool server = (flags & KMR_ALIAS_SERVER) != 0;
    if (cut[0] || cut[1] || cut[2] || cut[3] || cut[4] || cut[6] || cut[7] || (server && cut[8])) return 1;

    s32 win31 = save_config.size && save_config.value[0] ? 1 : 0;

    Module library = platform.load_library(argument);
    if (!library) return 1;

    s32 result = 1;
    AddAliasFn add = (AddAliasFn)platform.find_function(library, "AddAlias");
    if (add) {
        char driver_type[DRIVER_TYPE_SIZE];
        char parameters[PARAMETERS_SIZE];
        platform.ansi_to_oem(alias_path);
        if (server) {
            text_copy(driver_type, sizeof driver_type, SERVER_DRIVER);
            text_format(parameters, sizeof parameters, "PATH: %s;SERVER NAME: %s;USER NAME: %s", alias_path,
                        server_or_driver, user_name);
        } else {
            text_copy(driver_type, sizeof driver_type, server_or_driver);
            text_format(parameters, sizeof parameters, "PATH: %s", alias_path);
        }

        s32 answer = add(config_file, alias_name, driver_type, parameters, win31, pass_through);
        if (answer == 0) {
            result = 0;
        } else if (answer == KMR_ALIAS_EXISTS && !(flags & KMR_ALIAS_KEEP)) {
            ModifyCfgValueFn modify = (ModifyCfgValueFn)platform.find_function(library, "ModifyCfgValue");
            if (modify)
                result = update_alias(modify, flags, config_file, alias_name, alias_path, server_or_driver,
                                      user_name, win31, pass_through);
        }
    }

    platform.free_library(library);
    return result;
}
