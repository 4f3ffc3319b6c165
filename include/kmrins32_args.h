/*
 * KMRINS32.DLL: what each export reads from its argument string, one row per
 * argument, and the failure messages of f2 with the reason word of each. For
 * C and C++, on any platform (it includes nothing). A limit, a role or a
 * message is written here once: the library reads its rules from these rows,
 * and the build generates the NSIS header's limits and reasons from them
 * (kmrins32_args.nsh, shipped beside kmrins32.nsh).
 *
 * Each table is a list macro that declares no data. Expand it with a macro
 * of your own that takes the row's fields, e.g. the Windows Installer
 * properties of f2's arguments in order:
 *
 *     #define PROPERTY_OF(position, name, kind, size, longest, cut, role, property) property,
 *     static const char *const properties[] = {KMR_F2_ARGUMENTS(PROPERTY_OF)};
 *
 * An argument row: X(position, name, kind, size, longest, cut, role, property)
 *   position  its place in the argument string, from 1
 *   name      what KMR_F2_NAME and the NSIS header call it (the NSIS macros' parameter)
 *   kind      KMR_ARG_VARIABLE: the name of a host variable, bound by its first
 *             29 characters; KMR_ARG_TEXT: a literal
 *   size      the buffer it is read into: the argument's longest text is size - 1
 *   longest   the most characters that reach the library whole: a literal's
 *             own (size - 1), a variable's value (0: as many as the host's
 *             value slot holds)
 *   cut       what a longer text does: KMR_LONGER_CUT, the text is cut (a name
 *             binds its first 29 characters, a flag counts by its first);
 *             KMR_LONGER_REFUSED, the call is refused before anything is
 *             loaded; KMR_LONGER_REFUSED_WHEN_USED, refused when the call uses it
 *   role      how the decision log names it
 *   property  the Windows Installer property that KMRMSI.DLL takes it from
 *             (its host variable has the same name), "KMR_ALIASn" for a field
 *             of an alias, "" for none
 *
 * The build reads this file line by line: keep each row on one line, in this form.
 */
#ifndef KMRINS32_ARGS_H
#define KMRINS32_ARGS_H

enum KmrArgumentKind { KMR_ARG_VARIABLE, KMR_ARG_TEXT };
enum KmrLonger { KMR_LONGER_CUT, KMR_LONGER_REFUSED, KMR_LONGER_REFUSED_WHEN_USED };

/* f1, locate: six variables, filled in this order. */
#define KMR_F1_ARGUMENTS(X) \
    X(1, CONFIG, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the existing configuration file", "KMR_OLDCFG") \
    X(2, DIR, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the configuration directory", "KMR_CFGDIR") \
    X(3, FILE, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the configuration file name", "KMR_CFGFILE") \
    X(4, DRIVERS, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the language-driver directory", "KMR_DRVDIR") \
    X(5, LIBDIR, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the library directory", "KMR_LIBDIR") \
    X(6, SAVE, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the save-config flag", "KMR_SAVEMODE")

/* f2, install: arguments 1 to 6 in f1's roles and order. The second
 * configuration file is handed to the installation library in a buffer of its
 * variable's width, at most 1024 bytes: a longer value would reach it cut. */
#define KMR_F2_ARGUMENTS(X) \
    X(1, CONFIG, KMR_ARG_VARIABLE, 32, 1023, KMR_LONGER_REFUSED, "the second configuration file", "KMR_OLDCFG") \
    X(2, DIR, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the target directory", "KMR_CFGDIR") \
    X(3, FILE, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the target file name", "KMR_CFGFILE") \
    X(4, DRIVERS, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the language-driver directory", "KMR_DRVDIR") \
    X(5, LIBDIR, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the library directory", "KMR_LIBDIR") \
    X(6, SAVE, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the save-config variable", "KMR_SAVEMODE") \
    X(7, PASS, KMR_ARG_TEXT, 64, 63, KMR_LONGER_REFUSED, "the pass-through text", "KMR_RESOURCE") \
    X(8, MESSAGE, KMR_ARG_VARIABLE, 32, 0, KMR_LONGER_CUT, "the message variable", "KMR_MESSAGE") \
    X(9, NEWCONFIG, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the new configuration file", "KMR_NEWCFG") \
    X(10, LIBRARY, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the installation library path", "KMR_INSTLIB") \
    X(11, PRESERVE, KMR_ARG_TEXT, 32, 31, KMR_LONGER_CUT, "the preserve-settings flag", "KMR_PRESERVE")

/* f3, add alias. The configuration file is the target that KMR_CFGDIR and
 * KMR_CFGFILE make; the flags come from the kind of KMR_ALIASn; the user name
 * counts only for a server alias (flags bit 0). */
#define KMR_F3_ARGUMENTS(X) \
    X(1, FLAGS, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the flags", "KMR_ALIASn") \
    X(2, LIBRARY, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the installation library path", "KMR_INSTLIB") \
    X(3, CONFIG, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the configuration file", "") \
    X(4, ALIAS, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the alias name", "KMR_ALIASn") \
    X(5, PATH, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the alias path", "KMR_ALIASn") \
    X(6, SAVE, KMR_ARG_VARIABLE, 256, 0, KMR_LONGER_CUT, "the save-config variable", "KMR_SAVEMODE") \
    X(7, PASS, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the pass-through text", "KMR_RESOURCE") \
    X(8, DRIVER_OR_SERVER, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED, "the server name or driver type", "KMR_ALIASn") \
    X(9, USER, KMR_ARG_TEXT, 256, 255, KMR_LONGER_REFUSED_WHEN_USED, "the user name", "KMR_ALIASn")

/* f2's failure messages, as it leaves them in argument 8's variable (wsprintf
 * formats), each with the reason word that the NSIS header gives beside it.
 * A row: X(name, reason, message). The text before a message's first "%"
 * tells it from every other. */
#define KMR_F2_FAILURES(X) \
    X(LOAD, "load", "Could not load the library %s.") \
    X(OPERATIONS, "operations", "Could not locate function within KMR installation library.") \
    X(MERGE_TWO, "merge", "Could not merge KMR configuration files %s and %s into %s, error code %d.") \
    X(MERGE_ONE, "merge", "Could not merge KMR configuration file %s into %s, error code %d.") \
    X(FIX, "fix", "Could not fix KMR configuration file %s.") \
    X(ARGUMENT, "refused", "Could not install: argument %d is too long.") \
    X(PATH, "path", "Could not install KMR configuration file %s, the target path is too long.") \
    X(BUSY, "busy", "Could not install: another installation of the engine is running.") \
    X(WROTE_PAST, "overrun", "The KMR installation library wrote past what it was given in %s; KMR configuration file %s was not installed.")

/* Each argument's position, buffer size and longest text by name:
 * KMR_F2_PASS is 7, KMR_F2_PASS_SIZE 64, KMR_F2_PASS_LONGEST 63; and each
 * export's count, KMR_F2_COUNT. Each failure's place: KMR_F2_FAILED_MERGE_ONE. */
#define KMR_ARGS_F1_ENUM_(position, name, kind, size, longest, cut, role, property) \
    KMR_F1_##name = position, KMR_F1_##name##_SIZE = size, KMR_F1_##name##_LONGEST = longest,
#define KMR_ARGS_F2_ENUM_(position, name, kind, size, longest, cut, role, property) \
    KMR_F2_##name = position, KMR_F2_##name##_SIZE = size, KMR_F2_##name##_LONGEST = longest,
#define KMR_ARGS_F3_ENUM_(position, name, kind, size, longest, cut, role, property) \
    KMR_F3_##name = position, KMR_F3_##name##_SIZE = size, KMR_F3_##name##_LONGEST = longest,
#define KMR_ARGS_ONE_(position, name, kind, size, longest, cut, role, property) +1
#define KMR_ARGS_FAILURE_ENUM_(name, reason, message) KMR_F2_FAILED_##name,

enum KmrF1Argument { KMR_F1_ARGUMENTS(KMR_ARGS_F1_ENUM_) KMR_F1_COUNT = 0 KMR_F1_ARGUMENTS(KMR_ARGS_ONE_) };
enum KmrF2Argument { KMR_F2_ARGUMENTS(KMR_ARGS_F2_ENUM_) KMR_F2_COUNT = 0 KMR_F2_ARGUMENTS(KMR_ARGS_ONE_) };
enum KmrF3Argument { KMR_F3_ARGUMENTS(KMR_ARGS_F3_ENUM_) KMR_F3_COUNT = 0 KMR_F3_ARGUMENTS(KMR_ARGS_ONE_) };
enum KmrF2Failure { KMR_F2_FAILURES(KMR_ARGS_FAILURE_ENUM_) KMR_F2_FAILURE_COUNT };

#endif
