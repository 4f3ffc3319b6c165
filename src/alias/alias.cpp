// The add-alias export: its request, the alias added through the installation library or updated.
#include "alias.h"

#include "../host/handed_text.h"
#include "../lock/install_lock.h"
#include "../text/text.h"

enum {
    DRIVER_TYPE_SIZE = 256,
    PARAMETERS_SIZE = 1024,  // the server form with three arguments of 255 characters
    NODE_PATH_SIZE = 280,    // 19 fixed characters and an alias name of 255
    VALUE_NAME_SIZE = 32     // "SERVER NAME", handed in a buffer of its own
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

// What AddAlias and ModifyCfgValue are handed, each in a buffer of its own
// size with a guard behind it, used after each call as the library left it.
struct AliasTexts {
    HandedText config_file, alias_name, driver_type, parameters, pass_through;
};

// How ModifyCfgValue calls failed, as bits: an answer other than 0, a write past a text.
enum { MODIFY_ANSWERED = 1, MODIFY_WROTE_PAST = 2 };

// One ModifyCfgValue call: 0 when it answered 0 and wrote nothing past what it was given.
static int modify_value(const DecisionLog& log, ModifyCfgValueFn modify, AliasTexts& texts, const char* node_path,
                         const char* name, const char* value, s32 win31)
{
    HandedText node, value_name, new_value;
    hand_text(&node, "the node path", node_path, NODE_PATH_SIZE);
    hand_text(&value_name, "the value name", name, VALUE_NAME_SIZE);
    hand_text(&new_value, "the new value", value, KMR_ALIAS_ARGUMENT_SIZE);
    announce_call(log, "ModifyCfgValue(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\")", texts.config_file.area,
                  node.area, value_name.area, new_value.area, win31, texts.pass_through.area);
    s32 answer = modify(handed(texts.config_file), handed(node), handed(value_name), handed(new_value), win31,
                        handed(texts.pass_through));
    say_modify(log, texts.config_file.area, node.area, value_name.area, new_value.area, win31,
               texts.pass_through.area, answer);
    HandedText* handed_texts[5] = {&texts.config_file, &node, &value_name, &new_value, &texts.pass_through};
    bool whole = look_after_call(log, "ModifyCfgValue", handed_texts, 5);
    if (!whole) say_wrote_past(log, "ModifyCfgValue");
    return (answer != 0 ? MODIFY_ANSWERED : 0) | (whole ? 0 : MODIFY_WROTE_PAST);
}

// Rewrites the settings of an alias that already exists, with its path in the
// OEM code page. Every call is made; the update fails when any of them fails.
static s32 update_alias(const DecisionLog& log, ModifyCfgValueFn modify, const AliasRequest& request,
                        AliasTexts& texts, const char* oem_alias_path, s32 win31)
{
    char node[NODE_PATH_SIZE];
    int failures = 0;
    text_format(node, sizeof node, "\\DATABASES\\%s\\DB INFO", request.alias_name);
    failures |= modify_value(log, modify, texts, node, "PATH", oem_alias_path, win31);
    if (request.flags & KMR_ALIAS_SERVER) {
        text_format(node, sizeof node, "\\DATABASES\\%s\\DB OPEN", request.alias_name);
        failures |= modify_value(log, modify, texts, node, "SERVER NAME", request.server_or_driver, win31);
        failures |= modify_value(log, modify, texts, node, "USER NAME", request.user_name, win31);
    }
    say_update(log, (failures & MODIFY_ANSWERED) != 0, (failures & MODIFY_WROTE_PAST) != 0);
    return failures ? 1 : 0;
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
        bool server = (request.flags & KMR_ALIAS_SERVER) != 0;
        if (server)
            text_format(parameters, sizeof parameters, "PATH: %s;SERVER NAME: %s;USER NAME: %s", alias_path,
                        request.server_or_driver, request.user_name);
        else
            text_format(parameters, sizeof parameters, "PATH: %s", alias_path);
        AliasTexts texts;
        hand_text(&texts.config_file, "the configuration file", request.config_file, KMR_ALIAS_ARGUMENT_SIZE);
        hand_text(&texts.alias_name, "the alias name", request.alias_name, KMR_ALIAS_ARGUMENT_SIZE);
        hand_text(&texts.driver_type, "the driver type", server ? SERVER_DRIVER : request.server_or_driver,
                  DRIVER_TYPE_SIZE);
        hand_text(&texts.parameters, "the parameter text", parameters, PARAMETERS_SIZE);
        hand_text(&texts.pass_through, "the pass-through text", request.pass_through, KMR_ALIAS_ARGUMENT_SIZE);

        announce_call(log, "AddAlias(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\")", texts.config_file.area,
                      texts.alias_name.area, texts.driver_type.area, texts.parameters.area, win31,
                      texts.pass_through.area);
        s32 answer = add(handed(texts.config_file), handed(texts.alias_name), handed(texts.driver_type),
                         handed(texts.parameters), win31, handed(texts.pass_through));
        say_add_alias(log, texts.config_file.area, texts.alias_name.area, texts.driver_type.area,
                      texts.parameters.area, win31, texts.pass_through.area, answer);
        HandedText* handed_texts[5] = {&texts.config_file, &texts.alias_name, &texts.driver_type, &texts.parameters,
                                       &texts.pass_through};
        bool whole = look_after_call(log, "AddAlias", handed_texts, 5);
        AliasOutcome outcome = !whole                        ? ALIAS_WROTE_PAST
                               : answer == 0                  ? ALIAS_ADDED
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
        if (outcome == ALIAS_UPDATE) result = update_alias(log, modify, request, texts, alias_path, win31);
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
