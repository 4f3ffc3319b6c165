// The add-alias export's decisions in words.
#include "alias.h"

void say_alias_flags(const DecisionLog& log, unsigned char flags)
{
    note(log, "flags %d: %s alias; an alias of that name that exists is %s", flags,
         flags & KMR_ALIAS_SERVER ? "a server" : "a plain",
         flags & KMR_ALIAS_KEEP ? "kept as it is, and the call fails" : "updated");
}

void say_win31_flag(const DecisionLog& log, s32 win31)
{
    note(log, "the WIN31 flag is %d: the variable of argument 6 is %s", win31, win31 ? "not empty" : "empty");
}

void say_unused_user_name(const DecisionLog& log)
{
    note(log, "argument 9 is not used by a plain alias");
}

void say_oem_alias_path(const DecisionLog& log, const char* alias_path)
{
    note(log, "the alias path in the OEM code page: \"%s\"", alias_path);
}

void say_alias_path_not_oem(const DecisionLog& log, const char* alias_path, const OemFailure& lacking)
{
    if (!log_on(log)) return;
    if (lacking.position == 0) {
        note_problem(log, "the alias path \"%s\" does not fit its buffer in the OEM code page: the call fails before "
                          "AddAlias",
                     alias_path);
        return;
    }
    static const char HEX[] = "0123456789ABCDEF";
    char code[8] = {'U', '+', HEX[lacking.unicode >> 12 & 15], HEX[lacking.unicode >> 8 & 15],
                    HEX[lacking.unicode >> 4 & 15], HEX[lacking.unicode & 15], 0};
    char byte[4] = {HEX[lacking.ansi >> 4], HEX[lacking.ansi & 15], 0};
    note_problem(log, "the alias path \"%s\" holds a character that the OEM code page cannot represent: %s (byte 0x%s) "
                      "at position %d; it would reach the library as another letter, so the call fails before "
                      "AddAlias",
                 alias_path, code, byte, (s32)lacking.position);
}

void say_add_alias(const DecisionLog& log, const char* config_file, const char* alias_name, const char* driver_type,
                   const char* parameters, s32 win31, const char* pass_through, s32 answer)
{
    note(log, "AddAlias(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\") answers %d", config_file, alias_name,
         driver_type, parameters, win31, pass_through, answer);
}

void say_wrote_past(const DecisionLog& log, const char* operation)
{
    note_problem(log, "%s wrote past what it was given: that call counts as failed", operation);
}

void say_alias_outcome(const DecisionLog& log, AliasOutcome outcome)
{
    switch (outcome) {
    case ALIAS_ADDED: note(log, "the alias is added"); break;
    case ALIAS_UPDATE: note(log, "an alias of that name exists: it is updated"); break;
    case ALIAS_KEPT: note_problem(log, "an alias of that name exists and the flags keep it: the call fails"); break;
    case ALIAS_ADD_FAILED:
        note_problem(log, "AddAlias failed: its answer is neither 0 (added) nor %d (an alias of that name exists)",
                     (s32)KMR_ALIAS_EXISTS);
        break;
    case ALIAS_NO_ADD: note_problem(log, "the installation library has no AddAlias"); break;
    case ALIAS_NO_MODIFY:
        note_problem(log, "an alias of that name exists, but the installation library has no ModifyCfgValue: the "
                          "alias cannot be updated");
        break;
    case ALIAS_WROTE_PAST:
        note_problem(log, "AddAlias wrote past what it was given: the call fails whatever it answered");
        break;
    }
}

void say_modify(const DecisionLog& log, const char* config_file, const char* node, const char* name,
                const char* value, s32 win31, const char* pass_through, s32 answer)
{
    if (answer == 0)
        note(log, "ModifyCfgValue(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\") answers 0", config_file, node, name,
             value, win31, pass_through);
    else
        note_problem(log, "ModifyCfgValue(\"%s\", \"%s\", \"%s\", \"%s\", %d, \"%s\") answers %d: this value is not "
                          "updated",
                     config_file, node, name, value, win31, pass_through, answer);
}

void say_update(const DecisionLog& log, bool answered_other, bool wrote_past)
{
    if (answered_other && wrote_past)
        note_problem(log, "the update failed: a ModifyCfgValue call answered other than 0, and one wrote past what it "
                          "was given");
    else if (answered_other)
        note_problem(log, "the update failed: a ModifyCfgValue call answered other than 0");
    else if (wrote_past)
        note_problem(log, "the update failed: a ModifyCfgValue call wrote past what it was given");
    else
        note(log, "the alias is updated");
}

