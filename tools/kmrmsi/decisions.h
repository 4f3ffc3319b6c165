// KMRMSI.DLL: what the custom actions decide, written without calls of the
// system: the limits, the texts and fields of CustomActionData, each action's
// data as one writer and one reader, the check of every value before any
// library call, what locate does with f1's findings, each export's call block,
// and the judgement of a rollback record that a dead run left (the record's
// own bytes and its restore: record_format.h, record_registry.h).
// What they need of Windows Installer and Windows goes through MsiHost; the
// DLL's own (win32_host.cpp) is thin, and the unit tests use a simulated one.
//
// One error shape everywhere: a step that fails says why (an error, or a line
// of the log) and returns false; its caller returns false at once and adds
// nothing, and what it holds is released by its owner on the way out.
#ifndef KMRMSI_DECISIONS_H
#define KMRMSI_DECISIONS_H

#include <stdarg.h>
#include <stddef.h>

#include "../../include/kmrins32.h"
#include "../../src/security/path_walk.h"
#include "../hostside/call_block.h"

enum {
    KMR_TEXT = 1024,          // wide characters of a property value or a field, terminator included
    KMR_SLOT = 1024,          // bytes of a host value slot (the library stores messages of up to 841 characters)
    KMR_NAME_SLOT = 32,       // bytes of a host name slot
    KMR_VARIABLES = 16,       // room in the host tables; f2 binds seven variables, f1 six, f3 one
    KMR_ARGUMENTS = 4096,     // bytes of an argument string
    KMR_LINE = 1024,          // characters of one forwarded log line; a longer one goes in pieces
    KMR_LOG_BYTES = 4 << 20,  // bytes of a log file read back after a call; the rest is said to be left out
    KMR_RECORD_FILE = 1 << 20, // bytes of a configuration file that the rollback record holds
    KMR_RECORD_FILES = 8,      // configuration files that a rollback record may hold
    KMR_RANDOM_DIGITS = 32,    // hexadecimal digits of a run id and of a private folder's name
    KMR_RUN_ID = 40,           // wide characters of a run id's buffer (KMR_RANDOM_DIGITS and the terminator fit)
    KMR_PATH = 260,            // wide characters of a path (MAX_PATH)
    KMR_ALIAS_DATA = 65536,    // wide characters of the aliases' CustomActionData
    KMR_MAX_ALIASES = 99,      // KMR_ALIAS1 to KMR_ALIAS99
    LOCATED_COUNT = 6          // f1's results
};

// Fields of CustomActionData are separated by 0x7F, which no value may hold (it
// also separates the library's arguments).
#define KMR_FIELD_SEPARATOR L'\x7F'

// Results of MsiHost::property, as Windows numbers them.
const unsigned KMR_PROPERTY_OK = 0, KMR_PROPERTY_MORE_DATA = 234;
// Code pages that MsiHost::first_lacking takes besides a number.
const unsigned KMR_ANSI_CODE_PAGE = 0, KMR_OEM_CODE_PAGE = 1;

// --- texts and fields (fields.cpp)
// Bounded copy and append of wide texts; false (and `out` unchanged) when it does not fit.
bool kmr_copy(wchar_t* out, size_t size, const wchar_t* text);
bool kmr_append(wchar_t* out, size_t size, const wchar_t* text);
// The fields of a CustomActionData, one after another: "a" holds one field,
// "a<0x7F>" two (the second empty).
struct FieldCursor {
    const wchar_t* at;
    bool ended;  // no field is left
};
FieldCursor kmr_fields(const wchar_t* data);
// The next field, advancing past its separator; false when none is left or it does not fit `size`.
bool kmr_next_field(FieldCursor* fields, wchar_t* out, size_t size);
// Appends a field (and a separator before it unless `data` is empty); false when it does not fit.
bool kmr_put_field(wchar_t* data, size_t size, const wchar_t* field);
// The target path as the library builds it (directory, "\" unless it ends with one,
// file name) and the side copy beside it; false when either does not fit 255 characters.
bool kmr_target_paths(const wchar_t* directory, const wchar_t* file_name, wchar_t target[KMR_PATH],
                      wchar_t side_copy[KMR_PATH]);

// --- what KmrSchedule hands each deferred action (fields.cpp)
// The values that install takes, in the order of f2's arguments 1 to 6, then 7, 9, 10, 11.
enum InstallValueIndex { OLDCFG, CFGDIR, CFGFILE, DRVDIR, LIBDIR, SAVEMODE, RESOURCE, NEWCFG, INSTLIB, PRESERVE,
                         INSTALL_COUNT };
// KmrInstall's data.
struct InstallData {
    wchar_t run_id[KMR_RUN_ID];
    bool decisions;  // KMR_DECISIONLOG=1
    wchar_t values[INSTALL_COUNT][KMR_TEXT];
    wchar_t allowed[KMR_TEXT];  // the package's KMR_ALLOWWRITABLE
};
enum { KMR_INSTALL_DATA = (INSTALL_COUNT + 1) * KMR_TEXT + 128 };
bool install_data_write(const InstallData& data, wchar_t* out, size_t size);
bool install_data_read(const wchar_t* text, InstallData* data);

// KmrInstallRollback's and KmrInstallCommit's data: the run id alone.
bool undo_data_write(const wchar_t* run_id, wchar_t* out, size_t size);
bool undo_data_read(const wchar_t* text, wchar_t run_id[KMR_RUN_ID]);

// KmrAddAliases's data: what every alias shares, then the aliases.
struct AliasCommon {
    bool decisions;
    wchar_t library[KMR_TEXT];       // the installation library (KMR_INSTLIB)
    wchar_t config_file[KMR_TEXT];   // the target configuration file
    wchar_t save_mode[KMR_TEXT];     // KMR_SAVEMODE
    wchar_t pass_through[KMR_TEXT];  // KMR_RESOURCE
};
// An alias's kind is f3's flags: KMR_ALIAS_SERVER, KMR_ALIAS_KEEP (src/alias/alias.h).
struct AliasEntry {
    wchar_t property[KMR_TEXT];  // KMR_ALIASn
    unsigned flags;
    wchar_t name[KMR_TEXT], path[KMR_TEXT];
    wchar_t driver_or_server[KMR_TEXT];  // the driver type (plain) or the server name (server)
    wchar_t user[KMR_TEXT];              // empty for a plain alias
};
bool alias_data_begin(const AliasCommon& common, wchar_t* out, size_t size);
bool alias_data_add(const AliasEntry& alias, wchar_t* out, size_t size);
// The common fields, leaving `fields` on the first alias.
bool alias_data_read_common(FieldCursor* fields, AliasCommon* common);
// The next alias; false at the end (`*whole` true) or when the data is not what the writer writes.
bool alias_data_next(FieldCursor* fields, AliasEntry* alias, bool* whole);

// The kind word of KMR_ALIASn ("plain", "server+keep") as f3's flags; false when it is none.
bool alias_kind(const wchar_t* word, unsigned* flags);

// What failed, as the person installing is told it (messages.cpp has the words).
enum KmrFailure {
    KMR_FAILED_LOCATE,         // f1 could not be run
    KMR_FAILED_VALUE,          // a value given for the install cannot be used
    KMR_FAILED_UNSAFE_PATH,    // a path that others than administrators can change
    KMR_FAILED_PACKAGE,        // the package lacks a file or its actions' data is not whole
    KMR_FAILED_CODE_OVERRIDE,  // the package's KMR_ALLOWWRITABLE lists a folder that code is loaded from
    KMR_FAILED_CONFIGURATION,  // f2, or what it needs (the library, the rollback record)
    KMR_FAILED_ALIAS,          // f3, or what it needs
    KMR_FAILED_BUSY,           // another installation of the engine holds f2's lock
    KMR_FAILED_ON_PURPOSE      // KMR_FAILWHENDEFERRED=1
};
// What failed, from f2's message: by the reason word that the argument table
// gives beside the message it begins like. A message of none of its rows is
// KMR_FAILED_CONFIGURATION.
KmrFailure kmr_f2_failure(const char* message);

// --- what the actions need of Windows Installer and Windows
// (PathObjects: who may change a file or folder, for the walk of a path.)
struct MsiHost : PathObjects {
    // A property's value; KMR_PROPERTY_MORE_DATA when it does not fit `size`
    // characters (`out` then empty), KMR_PROPERTY_OK otherwise.
    virtual unsigned property(const wchar_t* name, wchar_t* out, size_t size) = 0;
    virtual void set_property(const wchar_t* name, const wchar_t* value) = 0;
    // A text formatted by the installer ("[INSTALLDIR]SAMPLES"); false (and
    // `out` empty) when it does not fit `size` characters.
    virtual bool format(const wchar_t* text, wchar_t* out, size_t size) = 0;
    // KMR_ALLOWWRITABLE as the package's Property table holds it (never the
    // command line's value); empty when it has none.
    virtual void package_allowed_writable(wchar_t* out, size_t size) = 0;

    // A line of the adapter's own in the installer's log ("KMRMSI: " before it).
    virtual void info(const wchar_t* text) = 0;
    // An error: `text`, for the author, is a marked line of the log; the
    // person installing is told, in a box at full UI, what failed (kmr_error).
    virtual void error(KmrFailure what, const wchar_t* text) = 0;
    // A value refused before any call of the library: its marked lines (messages.cpp).
    virtual void note_refusal(const wchar_t* action, const wchar_t* named, const wchar_t* value,
                              const wchar_t* rule) = 0;

    // The ANSI form of a text when the code page holds every character exactly
    // and it fits `size` bytes with its terminator.
    virtual bool to_ansi(const wchar_t* text, char* out, int size) = 0;
    // The position (from 1) and the character of the first one that the code
    // page lacks; 0 when it holds them all.
    virtual int first_lacking(const wchar_t* text, unsigned code_page, wchar_t* lacking) = 0;
    // An ANSI text from the library, widened.
    virtual void from_ansi(const char* text, wchar_t* out, size_t size) = 0;
    // The folder that the engine's last install recorded as its own (RXAPIPATH);
    // empty when it cannot be read whole.
    virtual void engine_folder(wchar_t* out, size_t size) = 0;
    // Whether two paths name the same file (full form, A to Z without case).
    virtual bool same_path(const wchar_t* a, const wchar_t* b) = 0;
    // Whether two paths are one existing file (the same volume and file id,
    // however each is spelt or linked); false when either cannot be opened.
    virtual bool same_file(const wchar_t* a, const wchar_t* b) = 0;
    // A path as Windows resolves it (GetFullPathNameW: "." and ".." gone); false
    // when it cannot be resolved or does not fit `size`.
    virtual bool full_path(const wchar_t* path, wchar_t* out, size_t size) = 0;
    // `bytes` random bytes as hexadecimal digits.
    virtual bool random_hex(wchar_t* out, int bytes) = 0;

    // Whether who may change a path is checked here (path_check.cpp says why in the log).
    virtual bool write_check_applies() = 0;

    // Formatted as by swprintf, cut at 2,047 characters.
    void say(const wchar_t* format, ...);
    void fail(KmrFailure what, const wchar_t* format, ...);

protected:
    ~MsiHost() {}
};

// --- KmrSchedule (schedule.cpp)
// Checks every value that the deferred actions take and hands them their data
// (KmrInstall, KmrInstallRollback, KmrInstallCommit, KmrAddAliases); at an
// uninstall only says what it leaves. False when a value is refused: the
// error names it, and no action gets data.
bool kmr_schedule(MsiHost& host);
// KmrInstall's check, before anything is recorded, of each path that f2 loads,
// reads and writes as LocalSystem (KMR_OLDCFG by KmrSchedule already, and again
// here, where it is used), where the check applies; false with the error that
// names the first that others may change.
bool kmr_guarded_paths(MsiHost& host, const InstallData& data);
// The property that holds install value `index` (KMR_OLDCFG ...).
const wchar_t* kmr_install_property(int index);

// --- who may change a path that LocalSystem uses (schedule.cpp)
// Whether others than the system and administrators may change `path` or
// anything on its way to the root, as Windows resolves it (kmr_walk_path); `why`
// says who may change what, or why it cannot be told (not a full path ...).
bool kmr_path_changeable(MsiHost& host, const wchar_t* path, wchar_t* why, size_t why_size);
// The check by `action` (KmrSchedule, KmrInstall) of one property's path: true
// when it is empty or guarded, or when `allowed` (the package's
// KMR_ALLOWWRITABLE) lists the property, which the log then says with "!! ";
// else an error that names the property, and false.
bool kmr_check_property_path(MsiHost& host, const wchar_t* action, const wchar_t* property, const wchar_t* path,
                             const wchar_t* allowed);
// A device or verbatim path (\\?\, \\.\) in a property: refused, naming it (always,
// since Windows takes such a path without resolving it).
bool kmr_no_device_path(MsiHost& host, const wchar_t* action, const wchar_t* property, const wchar_t* path);
// KMR_LIBDIR, KMR_DRVDIR and KMR_INSTLIB, which hold code that LocalSystem loads,
// are never let through: `allowed` naming one is refused, naming it.
bool kmr_no_code_override(MsiHost& host, const wchar_t* action, const wchar_t* allowed);
// True when `list` ("KMR_CFGDIR;KMR_OLDCFG") names `property`.
bool kmr_listed(const wchar_t* list, const wchar_t* property);

// --- KmrLocate (schedule.cpp)
// f1's findings (ANSI, in its results' order) into their properties, where the
// command line or the package gave none; the log says each. The existing
// configuration file is marked when others may change it, and the library
// directory when it is not the engine's own folder.
void kmr_locate_results(MsiHost& host, const char found[LOCATED_COUNT][KMR_SLOT]);
// A library directory that f1 found (`found`) and that is not the engine's own
// folder (`engine`, RXAPIPATH) heads DLLPATH for another product (f1 marks it in
// the decision log too): KMR_LIBDIR_OTHER=1 tells the package not to install
// the engine there, and the log says so. Nothing when either is empty; a
// closing backslash is not compared. True when it is another folder.
bool kmr_mark_other_library_directory(MsiHost& host, const wchar_t* found, const wchar_t* engine);

// --- the call blocks of KMRINS32.DLL (calls.cpp)
// The call block over tables of this DLL's own, built with the host side that
// every host shares (tools/hostside).
struct HostTables {
    HostCallBlock block;
    char names[KMR_VARIABLES][KMR_NAME_SLOT];
    char values[KMR_VARIABLES][KMR_SLOT];
    char arguments[KMR_ARGUMENTS];
    HostArguments argument_text;  // the argument string being built in `arguments`
};
// Empty tables and argument string.
void kmr_tables_init(HostTables* tables);
// Puts a variable with its value into the tables; false when it does not fit.
bool kmr_tables_set(HostTables* tables, const char* name, const char* value);
// A variable's value after a call, within its slot ("" when the tables do not hold it).
void kmr_tables_get(const HostTables* tables, const char* name, char* out, size_t size);
// Appends an argument to the argument string; false when it does not fit.
bool kmr_argument(HostTables* tables, const char* argument);
// f1's results, in order: the variables that hold them and their properties (the same names).
const char* kmr_located_variable(int index);
const wchar_t* kmr_located_property(int index);
// The variable in which f2 leaves its message.
const char* kmr_message_variable();
// Each export's call block for the values it takes, its arguments in the order
// and at the positions of the argument table; false when they do not fit.
bool kmr_locate_call(HostTables* tables);
bool kmr_install_call(const char ansi[INSTALL_COUNT][KMR_SLOT], HostTables* tables);
// One alias: its flags, its name, path, driver or server and user, and the
// common library, configuration file, save mode and pass-through text (ANSI).
bool kmr_alias_call(const char* flags, const char* const alias[4], const char* const common[4], HostTables* tables);

// --- a rollback record that a run which died left (run_judgement.cpp)
enum RunState { RUN_OVER, RUN_GOING, RUN_UNKNOWN };
// What the next install learned of another run's record.
struct DeadRunFacts {
    bool random_name;        // its key's name is a run id
    const wchar_t* foreign;  // why it is not as the DLL makes it (security, fields); 0 when it is
    const wchar_t* foreign_name;  // the value that `foreign` names, or empty
    bool names_process;      // it says which process made it and when that started
    bool armed, has_after;   // "Armed" = 1, "After" = 1
    bool seal_holds, after_seal_holds;  // its check values match what it holds
    RunState state;          // of the process that made it
    bool untouched;          // no other install ran since (see kmr_judge_dead_run)
};
enum DeadRunVerdict {
    DEAD_RUN_FOREIGN,      // not as the DLL makes it: reported, left, not followed
    DEAD_RUN_LEFT_ALONE,   // its run goes on, or that is not known: left alone
    DEAD_RUN_PUT_BACK,     // over, and nothing changed since: put back as its rollback would
    DEAD_RUN_DROPPED       // over, but another install ran since: the record goes, the registry stays
};
// The verdict, and in `why` the words of a foreign record's line.
DeadRunVerdict kmr_judge_dead_run(const DeadRunFacts& facts, const wchar_t** why);

#endif
