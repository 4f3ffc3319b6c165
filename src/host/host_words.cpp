// The host interface's decisions in words.
#include "host_words.h"

#include "../platform/library_search.h"
#include "../text/text.h"

void say_argument(const DecisionLog& log, const ArgumentRead& read)
{
    const ArgumentRule& rule = *read.rule;
    if (rule.kind == ARGUMENT_TEXT) {
        if (read.too_long)
            note_problem(log, "argument %d, %s, has %d characters, more than the %d that it may hold; it begins \"%s\"",
                         read.number, rule.role, (s32)read.length, (s32)(rule.size - 1), read.text);
        else
            note(log, "argument %d, %s, is the text \"%s\"", read.number, rule.role, read.text);
        return;
    }
    // The name as bound: its first 29 characters.
    char name[KMR_MAX_VARIABLE_NAME + 1];
    bool whole = text_copy(name, sizeof name, read.text) && !read.too_long;
    if (!whole)
        note_problem(log, "argument %d, %s, names a variable of %d characters, longer than %d; only \"%s\" counts",
                     read.number, rule.role, (s32)read.length, (s32)KMR_MAX_VARIABLE_NAME, name);
    if (read.appended) {
        note(log, "argument %d, %s, names the variable %s: not in the host's table, appended at %d, empty",
             read.number, rule.role, name, (s32)read.index);
        return;
    }
    char value[1024];
    bool value_whole = variable_text(read.variable, value, sizeof value);
    note(log, "argument %d, %s, names the variable %s: found at %d, value \"%s\"%s", read.number, rule.role, name,
         (s32)read.index, value, value_whole ? "" : "... (shortened)");
}

void say_mode_skips_work(const DecisionLog& log)
{
    note(log, "mode is 1: no argument is read and nothing is done");
}

void say_refusal(const DecisionLog& log, int number)
{
    note_problem(log, "the call is refused before anything is loaded: argument %d does not fit", number);
}

void say_library_load(const DecisionLog& log, const char* path, bool loaded, long error, const char* loaded_from)
{
    char why[96];
    if (!loaded)
        note_problem(log, "the installation library \"%s\" cannot be loaded (%s)", path,
                     describe_error(error, why, sizeof why));
    else if (loaded_from[0])
        note(log, "the installation library \"%s\" is loaded from \"%s\"", path, loaded_from);
    else
        note(log, "the installation library \"%s\" is loaded (its full path cannot be had)", path);
    // Where its DLLs came from, or were missed: what support asks of a library
    // that does not load, or of one named by a relative path.
    if (!library_path_is_full(path))
        note(log, "it is named by a relative path: it and the DLLs that it imports are looked for along the usual "
                  "search (the host's folder, the system folders, the current folder, PATH), not in its own folder");
    else if (!loaded)
        note(log, "it is named by its full path: the DLLs that it imports are looked for in its own folder and the "
                  "system folder, and nowhere else (on a Windows without AddDllDirectory: in its own folder first, "
                  "then along the usual search)");
}

void say_library_freed(const DecisionLog& log)
{
    note(log, "the installation library is freed");
}
