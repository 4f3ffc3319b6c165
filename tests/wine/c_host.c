/* A host written in C against include/kmrins32.h and kmrins32_args.h, linked
 * to KMRINS32.DLL's import library: it calls all three exports the way a C
 * installer would, and finds the table's limits to be the DLL's. */
#include <stdio.h>
#include <string.h>

#include "kmrins32.h"
#include "kmrins32_args.h"

static int passed, failed;
#define check(c, what) ((c) ? passed++ : (failed++, printf("c_host: failed: %s\n", what)))

static char names[16][32], values[16][300];

static void reset(HostCallBlock *b, const char *arguments)
{
    memset(b, 0, sizeof *b);
    memset(names, 0, sizeof names);
    memset(values, 0, sizeof values);
    b->name_stride = sizeof names[0];
    b->value_stride = sizeof values[0];
    b->name_table = names[0];
    b->value_table = values[0];
    b->argument_string = arguments;
}

int main(int argc, char **argv)
{
    HostCallBlock block;
    char arguments[1024];
    char stub[MAX_PATH];
    char *slash;

    GetModuleFileNameA(0, stub, sizeof stub);
    slash = strrchr(stub, '\\');
    strcpy(slash + 1, "kmrstub.dll");

    reset(&block, "CFG" KMR_ARGUMENT_SEPARATOR_TEXT "DIR" KMR_ARGUMENT_SEPARATOR_TEXT "FILE"
                  KMR_ARGUMENT_SEPARATOR_TEXT "DRV" KMR_ARGUMENT_SEPARATOR_TEXT "LIB" KMR_ARGUMENT_SEPARATOR_TEXT "SAVE");
    check(f1(&block) == 1, "f1 returns 1");
    check(block.variable_count == 6, "f1 binds six variables");
    check(strcmp(names[2], "%FILE%") == 0, "third variable is FILE");
    check(strcmp(values[2], "TELUX32.CFG") == 0, "default configuration file name");

    reset(&block, "");
    block.mode = 1;
    check(f2(&block) == 1, "f2 in mode 1 returns 1");
    check(block.variable_count == 0, "f2 in mode 1 binds nothing");

    SetEnvironmentVariableA("KMRSTUB_ANSWERS", "AddAlias=0");
    sprintf(arguments, "0\x7F%s\x7F" "C:\\KMR\\TELUX32.CFG\x7FSALES\x7F" "C:\\DATA\x7FSAVE\x7Fpass\x7FSTANDARD\x7F", stub);
    reset(&block, arguments);
    check(f3(&block) == 0, "f3 adds an alias");
    check(block.variable_count == 1 && strcmp(names[0], "%SAVE%") == 0, "f3 binds its variable");

    /* An alias name of the table's longest text is taken; one character more is refused. */
    {
        char alias[KMR_F3_ALIAS_LONGEST + 2];
        memset(alias, 'A', KMR_F3_ALIAS_LONGEST + 1);
        alias[KMR_F3_ALIAS_LONGEST] = 0;
        sprintf(arguments, "0\x7F%s\x7F" "C:\\KMR\\TELUX32.CFG\x7F%s\x7F" "C:\\DATA\x7FSAVE\x7Fpass\x7FSTANDARD", stub, alias);
        reset(&block, arguments);
        check(f3(&block) == 0, "f3 takes an alias name of the table's longest text");
        alias[KMR_F3_ALIAS_LONGEST] = 'A';
        alias[KMR_F3_ALIAS_LONGEST + 1] = 0;
        sprintf(arguments, "0\x7F%s\x7F" "C:\\KMR\\TELUX32.CFG\x7F%s\x7F" "C:\\DATA\x7FSAVE\x7Fpass\x7FSTANDARD", stub, alias);
        reset(&block, arguments);
        check(f3(&block) == 1, "f3 refuses an alias name one character longer");
    }

    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
