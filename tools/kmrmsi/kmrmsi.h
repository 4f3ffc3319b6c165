// KMRMSI.DLL, the Windows Installer custom actions that host KMRINS32.DLL: what its sources share.
#ifndef KMRMSI_H
#define KMRMSI_H

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "kmrins32.h"

#include "decisions.h"
#include "record_registry.h"

// --- texts (text.cpp)
// The ANSI form of a text when the code page holds every character exactly and
// it fits `size` bytes with its terminator; false otherwise.
bool kmr_to_ansi(const wchar_t* text, char* out, int size);
// The position (from 1) and the character of the first character of `text` that
// the code page (CP_ACP, CP_OEMCP or a number) cannot represent exactly; 0 when it
// represents them all, as UTF-8 and GB 18030 always do.
int kmr_first_lacking(const wchar_t* text, UINT code_page, wchar_t* lacking);
// An ANSI text from the library, widened.
void kmr_from_ansi(const char* text, wchar_t* out, int size);
// A property's value; ERROR_MORE_DATA when it does not fit `size` characters.
UINT kmr_get_property(MSIHANDLE session, const wchar_t* name, wchar_t* out, DWORD size);
// The deferred action's CustomActionData in a buffer from the process heap (free
// with kmr_free), with the stand-in's choices that KmrSchedule put in front of
// it applied and taken off (kmr_stand_in_apply).
wchar_t* kmr_action_data(MSIHANDLE session);
void kmr_free(void* memory);
// Whether two paths name the same file: compared in full form, without regard to
// the letter case of A to Z (the file system's own rules may find more alike).
bool kmr_same_path(const wchar_t* a, const wchar_t* b);

// --- the installer's log (messages.cpp)
// An informational line for the log, "prefix" then the text, literally (brackets
// and braces are escaped, a long text goes in pieces of KMR_LINE characters).
void kmr_log(MSIHANDLE session, const wchar_t* prefix, const wchar_t* text);
// A line of the adapter's own, formatted as by wsprintfW (at most 1023 characters).
void kmr_say(MSIHANDLE session, const wchar_t* format, ...);
// An error. The text, formatted as by wsprintfW, is for the package's author and
// support (the property, the library's message): it goes into the log as a
// marked line. The installer's error, shown in a box at full UI and logged
// too, says to the person installing what failed, whether the computer was
// put back (a deferred action's failure rolls the install back; an immediate
// action's changes nothing) and what to do.
void kmr_error(MSIHANDLE session, KmrFailure what, const wchar_t* format, ...);
// A value that an action refuses before it calls the library: one marked line in
// the log ("!! ACTION refused a value: NAMED "VALUE" RULE; ..."), and, when the
// package asks for the decision log (KMR_DECISIONLOG=1), the same words as a line of
// it, with the fields of a call's first line. `value` 0: a value too long to read.
void kmr_note_refusal(MSIHANDLE session, const wchar_t* action, const wchar_t* named, const wchar_t* value,
                      const wchar_t* rule);
// Each line of an open file, from its start, into the log after `prefix`.
void kmr_forward_lines(MSIHANDLE session, const wchar_t* prefix, HANDLE file);

// What a file or folder is, whatever its path: its volume's serial number and file id.
struct FileIdentity {
    DWORD volume, high, low;
};

// --- the stand-in's choices for rehearsals (stand_in.cpp)
// KMR_STANDIN_ANSWERS, KMR_STANDIN_LOG and KMR_STANDIN_MISSING, when any is set,
// go in front of the deferred actions' data (the properties KmrInstall and
// KmrAddAliases, once set), with the installation library that KmrInstall takes.
void kmr_stand_in_schedule(MSIHANDLE session);
// When `data` (a deferred action's) begins with those choices, takes them off
// and, only when the installation library is the kit's stand-in (its version
// resource says so), sets its KMRSTUB_* variables in this process; the log says which.
void kmr_stand_in_apply(MSIHANDLE session, wchar_t* data);

// --- the private folder for temporary files (private_folder.cpp)
// A private folder's name: this, then KMR_RANDOM_DIGITS random digits.
#define KMR_PRIVATE_PREFIX L"KMRMSI-"
struct PrivateFolder {
    wchar_t path[MAX_PATH];  // empty when not created
    HANDLE handle;           // the folder itself, open (and so kept in place) while it is used
    FileIdentity identity;
};
// A fresh folder with an unpredictable name in the temporary folder, created
// exclusively, that only the system, administrators and this user can open.
bool kmr_private_folder(PrivateFolder* folder);
// A new file in it, created exclusively, open for reading and writing; its path in `path`.
HANDLE kmr_private_file(const PrivateFolder* folder, const wchar_t* name, wchar_t path[MAX_PATH]);
// Removes the folder and the files that the adapter puts there.
void kmr_private_folder_remove(PrivateFolder* folder);
// A private folder that an action of a run that died left, by its path, as
// kmr_private_folder_remove takes it; false when `path` is no plain folder.
bool kmr_private_folder_left(const wchar_t* path, PrivateFolder* folder);
// `bytes` random bytes as hexadecimal digits into `out` (2 * bytes + 1 characters).
bool kmr_random_hex(wchar_t* out, int bytes);

// --- KMRINS32.DLL, carried and loaded (library.cpp)
struct Library {
    PrivateFolder folder;
    HMODULE module;
    KMRINS32_EXPORT f1, f2, f3;
};
// Writes out the KMRINS32.DLL that this DLL carries and loads it; says why in the log when it cannot.
bool kmr_library_open(MSIHANDLE session, Library* library);
void kmr_library_close(Library* library);
// Calls an export with the tables, `log_file` as the host's log; with `decisions`,
// the call's decision log goes into the installer's log line by line.
LONG kmr_library_call(MSIHANDLE session, Library* library, KMRINS32_EXPORT export_fn, HostTables* tables,
                      HANDLE log_file, bool decisions);

// --- who may change the paths that LocalSystem uses (path_check.cpp)
// Whether the check applies: always on Windows; under Wine, which has no
// privilege separation and gives every file one default DACL, only when the
// test-only switch KMRMSI_CHECK_UNDER_WINE=1 is in the environment. The log says which.
bool kmr_write_check_applies(MSIHANDLE session);
// Whether others than the installer's own side hold one of `rights` on one
// file or folder (PathObjects::judge_object).
ObjectJudgement kmr_judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                 unsigned long* error);
// KMR_ALLOWWRITABLE as the package's Property table holds it (never a value
// from the command line); empty when it has none. Immediate actions only.
void kmr_package_allowed_writable(MSIHANDLE session, wchar_t* out, DWORD size);

// The folder that holds `path`; false for a drive's root, a share's root or a
// name without a folder (path_check.cpp).
bool kmr_holding_folder(const wchar_t* path, wchar_t out[MAX_PATH]);

// --- files and folders opened as themselves, never through a link (no_link.cpp)
enum KmrOpen { KMR_OPENED, KMR_ABSENT, KMR_LINK, KMR_FAILED };
// Opens `path` with FILE_FLAG_OPEN_REPARSE_POINT; a reparse point (a link or
// junction) is refused as KMR_LINK, and so is a folder where a file is wanted
// (KMR_FAILED) or the reverse. On KMR_OPENED, `*handle` and `*identity` are set.
KmrOpen kmr_open_no_link(const wchar_t* path, bool folder, DWORD access, DWORD share, DWORD disposition,
                         HANDLE* handle, FileIdentity* identity);
bool kmr_same_file(const FileIdentity* a, const FileIdentity* b);
// Whether two paths open as one existing file (the same volume serial number and file id).
bool kmr_same_existing_file(const wchar_t* a, const wchar_t* b);
// Puts one recorded file back: only while its folder is the folder recorded
// (`folder_then`) and, when it existed, the path is still the file recorded
// (`file_then`) or nothing; one that did not exist is removed where a plain file
// stands. Anything else is left alone and logged with "!! ". True when the path
// is as recorded afterwards (put back, or it was already).
bool kmr_put_back_file(MSIHANDLE session, const wchar_t* path, const FileIdentity* folder_then, bool existed,
                       const FileIdentity* file_then, const BYTE* data, DWORD size);

// --- the rollback record (record.cpp)
// HKLM\<this>\<run id> (32-bit view) is a run's record.
#define KMR_RECORD_ROOT L"Software\\KMRMSI\\Rollback"
// A record's key belongs to the administrators, is open to the system and
// administrators only and inherits nothing.
#define KMR_RECORD_ACCESS L"O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)"
// Records every key and value under HKLM\Software\Velmora (32-bit view) and the
// files, in a new registry key of this run that only the system and administrators
// can change; false, with the reason in the log, when it cannot be recorded whole.
// The record names the process that takes it and the run's private folder `folder`.
bool kmr_record_take(MSIHANDLE session, const wchar_t* run_id, const PrivateFolder* folder, const wchar_t* const* files,
                     int file_count);
// Adds the state of HKLM\Software\Velmora after f2, so that a rollback puts back
// only what the install changed; false when it cannot (rollback then puts back all).
bool kmr_record_after(MSIHANDLE session, const wchar_t* run_id);
// Puts back what the record of this run holds, when there is one that was armed; then removes it.
void kmr_record_restore(MSIHANDLE session, const wchar_t* run_id);
// Removes this run's record: false when it is still there.
bool kmr_record_remove(MSIHANDLE session, const wchar_t* run_id);
// Whether HKLM\Software\Velmora is now byte for byte as the record took it after f2.
bool kmr_record_after_holds(const wchar_t* run_id);

// --- the host of the decisions (win32_host.cpp): Windows Installer through
// the session, Windows through the calls of this DLL's other sources
struct Win32Host : MsiHost {
    MSIHANDLE session;
    explicit Win32Host(MSIHANDLE s) : session(s) {}
    unsigned property(const wchar_t* name, wchar_t* out, size_t size) override;
    void set_property(const wchar_t* name, const wchar_t* value) override;
    bool format(const wchar_t* text, wchar_t* out, size_t size) override;
    void package_allowed_writable(wchar_t* out, size_t size) override;
    void info(const wchar_t* text) override;
    void error(KmrFailure what, const wchar_t* text) override;
    void note_refusal(const wchar_t* action, const wchar_t* named, const wchar_t* value, const wchar_t* rule) override;
    bool to_ansi(const wchar_t* text, char* out, int size) override;
    int first_lacking(const wchar_t* text, unsigned code_page, wchar_t* lacking) override;
    bool same_path(const wchar_t* a, const wchar_t* b) override;
    bool same_file(const wchar_t* a, const wchar_t* b) override;
    bool full_path(const wchar_t* path, wchar_t* out, size_t size) override;
    ObjectJudgement judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                 unsigned long* error) override;
    bool random_hex(wchar_t* out, int bytes) override;
    void from_ansi(const char* text, wchar_t* out, size_t size) override;
    void engine_folder(wchar_t* out, size_t size) override;
    bool write_check_applies() override;
};

// --- the registry as the rollback record sees it (record.cpp): HKEY_LOCAL_MACHINE
// in the 32-bit view, which the 32-bit library writes
struct Win32Registry : RecordRegistry {
    long open(Key parent, const wchar_t* path, bool write, Key* key) override;
    long create(const wchar_t* path, Key* key) override;
    void close(Key key) override;
    long info(Key key, uint32_t* subkeys, uint32_t* values, uint32_t* longest_name, uint32_t* longest_data) override;
    long enum_value(Key key, uint32_t index, wchar_t* name, uint32_t* name_length, uint32_t* type, uint8_t* data,
                    uint32_t* data_length) override;
    long enum_key(Key key, uint32_t index, wchar_t* name, uint32_t* length) override;
    long set_value(Key key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size) override;
    long delete_value(Key key, const wchar_t* name) override;
    long delete_tree(Key key, const wchar_t* sub) override;
};

// --- records of runs that died without rollback or commit (dead_runs.cpp)
// Writes into a new record the process that makes it (id and start time) and the run's private folder.
bool kmr_run_stamp(HKEY record, const PrivateFolder* folder);
// Writes the record's check value over what it holds once recorded ("Check"), or
// with the state after f2 as well (`after`: "CheckAfter").
bool kmr_run_seal(HKEY record, const wchar_t* run_id, bool after);
// Puts back, as its rollback would, each record other than `run_id`'s whose run is
// over and which is as KMRMSI.DLL makes it, and removes it with the run's private
// folder; says in the log what it did with each record, and why it left one alone.
void kmr_mend_dead_runs(MSIHANDLE session, const wchar_t* run_id);

#endif
