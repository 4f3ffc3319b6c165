// KMRMSI.DLL: the custom actions. Locate (immediate) runs f1 into properties;
// Schedule (immediate) checks every value and hands it to the deferred actions
// as CustomActionData (schedule.cpp decides); Install (deferred) records, then
// runs f2; its rollback puts the record back and its commit drops it;
// AddAliases (deferred) runs f3 for each listed alias; FailWhenDeferred fails
// an install on purpose. Every step that fails says why and returns false
// (decisions.h); what an action holds is released by its Held on the way out.
#include "kmrmsi.h"

#include <stdio.h>

// What an action holds while it runs: the library and its private folder, the
// host's log, the action's data; released when the action ends, however it ends.
struct Held {
    Library library;
    HANDLE host_log;
    wchar_t* data;
    Held() : host_log(INVALID_HANDLE_VALUE), data(0) { ZeroMemory(&library, sizeof library); }
    ~Held()
    {
        if (host_log != INVALID_HANDLE_VALUE) CloseHandle(host_log);
        kmr_library_close(&library);
        kmr_free(data);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

static bool switched_on(MSIHANDLE session, const wchar_t* property)
{
    wchar_t value[KMR_TEXT];
    kmr_get_property(session, property, value, KMR_TEXT);
    return value[0] == L'1';
}

// A field's ANSI form, once Schedule has let it through.
static void ansi_of(const wchar_t* text, char out[KMR_SLOT])
{
    if (!kmr_to_ansi(text, out, KMR_SLOT)) out[0] = 0;
}

// KMRINS32.DLL written out and loaded; else the error `failure`.
static bool open_library(MSIHANDLE session, Held* held, KmrFailure what, const wchar_t* failure)
{
    if (kmr_library_open(session, &held->library)) return true;
    kmr_error(session, what, L"%ls", failure);
    return false;
}

// ---------------------------------------------------------------------------
// Locate

// f1 with the system folder as the current folder, which f1 searches and which
// is otherwise whatever folder msiexec was started from (Downloads, say); the
// folder is put back afterwards. False, with f1 not called, when it cannot be set.
static bool locate_from_system_folder(MSIHANDLE session, Library* library, HostTables* tables)
{
    wchar_t saved[MAX_PATH], system[MAX_PATH];
    DWORD saved_length = GetCurrentDirectoryW(MAX_PATH, saved);
    UINT system_length = GetSystemDirectoryW(system, MAX_PATH);
    if (saved_length == 0 || saved_length >= MAX_PATH || system_length == 0 || system_length >= MAX_PATH ||
        !SetCurrentDirectoryW(system)) {
        kmr_error(session, KMR_FAILED_LOCATE,
                  L"Could not locate the engine: the current folder could not be set to the system folder.");
        return false;
    }
    kmr_library_call(session, library, library->f1, tables, 0, switched_on(session, L"KMR_DECISIONLOG"));
    SetCurrentDirectoryW(saved);
    return true;
}

static bool locate(MSIHANDLE session)
{
    Held held;
    HostTables tables;
    kmr_locate_call(&tables);
    if (!open_library(session, &held, KMR_FAILED_LOCATE,
                      L"Could not locate the engine: KMRINS32.DLL could not be loaded.")) return false;
    if (!locate_from_system_folder(session, &held.library, &tables)) return false;
    char found[LOCATED_COUNT][KMR_SLOT];
    for (int i = 0; i < LOCATED_COUNT; i++) kmr_tables_get(&tables, kmr_located_variable(i), found[i], KMR_SLOT);
    Win32Host host(session);
    kmr_locate_results(host, found);
    return true;
}

// ---------------------------------------------------------------------------
// Schedule

static bool schedule(MSIHANDLE session)
{
    Win32Host host(session);
    if (!kmr_schedule(host)) return false;
    kmr_stand_in_schedule(session);
    return true;
}

// ---------------------------------------------------------------------------
// Install and its rollback and commit

// KmrInstall's data with each value's ANSI form and the target's paths; else the error.
static bool read_install(MSIHANDLE session, Held* held, InstallData* data, char ansi[INSTALL_COUNT][KMR_SLOT],
                         wchar_t target[MAX_PATH], wchar_t side[MAX_PATH])
{
    held->data = kmr_action_data(session);
    bool whole = held->data && install_data_read(held->data, data);
    for (int i = 0; whole && i < INSTALL_COUNT; i++) whole = kmr_to_ansi(data->values[i], ansi[i], KMR_SLOT);
    if (whole && kmr_target_paths(data->values[CFGDIR], data->values[CFGFILE], target, side)) return true;
    kmr_error(session, KMR_FAILED_PACKAGE,
              L"Could not install: the install action's data is not what KmrSchedule writes.");
    return false;
}

// f2 with the host's log in the private folder, its lines then in the installer's
// log, and the state after it recorded; else the library's message as the error.
static bool run_install(MSIHANDLE session, Held* held, const InstallData& data, char ansi[INSTALL_COUNT][KMR_SLOT])
{
    HostTables tables;
    kmr_install_call(ansi, &tables);
    wchar_t host_log_path[MAX_PATH];
    held->host_log = kmr_private_file(&held->library.folder, L"host.log", host_log_path);
    LONG result = kmr_library_call(session, &held->library, held->library.f2, &tables,
                                   held->host_log == INVALID_HANDLE_VALUE ? 0 : held->host_log, data.decisions);
    kmr_forward_lines(session, L"KMRINS32: ", held->host_log);
    kmr_record_after(session, data.run_id);
    if (result == 1) return true;
    char message_ansi[KMR_SLOT];
    wchar_t message[KMR_SLOT];
    kmr_tables_get(&tables, kmr_message_variable(), message_ansi, KMR_SLOT);
    kmr_from_ansi(message_ansi, message, KMR_SLOT);
    kmr_error(session, kmr_f2_failure(message_ansi),
              L"%ls", message[0] ? message : L"Could not install the engine's configuration.");
    return false;
}

static bool install(MSIHANDLE session)
{
    Held held;
    InstallData data;
    char ansi[INSTALL_COUNT][KMR_SLOT];
    wchar_t target[MAX_PATH], side[MAX_PATH];
    const wchar_t* files[2] = {target, side};
    Win32Host host(session);
    if (!read_install(session, &held, &data, ansi, target, side) || !kmr_guarded_paths(host, data) ||
        !open_library(session, &held, KMR_FAILED_CONFIGURATION,
                      L"Could not install: KMRINS32.DLL could not be loaded."))
        return false;
    // Runs that died half-way are put back first, so that this run records and
    // installs over the state before them.
    kmr_mend_dead_runs(session, data.run_id);
    // What f2 may change, as it stands now; nothing is changed when it cannot be recorded.
    if (!kmr_record_take(session, data.run_id, &held.library.folder, files, 2)) {
        kmr_error(session, KMR_FAILED_CONFIGURATION,
                  L"Could not install: what the install would change could not be recorded for rollback.");
        return false;
    }
    if (!run_install(session, &held, data, ansi)) return false;
    kmr_say(session, L"installed the engine's configuration into %ls", target);
    return true;
}

// The run id of a rollback or commit action's data; false, said in the log, when the data is not this DLL's.
static bool undo_run_id(MSIHANDLE session, wchar_t run_id[KMR_RUN_ID])
{
    Held held;
    held.data = kmr_action_data(session);
    if (held.data && undo_data_read(held.data, run_id)) return true;
    kmr_say(session, L"the action's data is not what KmrSchedule writes; nothing is done");
    return false;
}

// A rollback and a commit never fail the install: what they cannot do is said in the log.
static bool install_rollback(MSIHANDLE session)
{
    wchar_t run_id[KMR_RUN_ID];
    if (undo_run_id(session, run_id)) kmr_record_restore(session, run_id);
    return true;
}

static bool install_commit(MSIHANDLE session)
{
    wchar_t run_id[KMR_RUN_ID];
    if (undo_run_id(session, run_id)) {
        if (kmr_record_remove(session, run_id))
            kmr_say(session, L"commit: the rollback record %ls is removed", run_id);
        else
            kmr_say(session, L"commit: !! the rollback record %ls cannot be removed: the next install would take this "
                             L"run for one that died and put back what it recorded; delete HKLM\\%ls\\%ls (32-bit "
                             L"view) by hand", run_id, KMR_RECORD_ROOT, run_id);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Aliases

// f3 for one alias; else the error that names it.
static bool add_alias(MSIHANDLE session, Library* library, const AliasEntry& alias, const AliasCommon& common,
                      char common_ansi[4][KMR_SLOT])
{
    char flags[8], name[KMR_SLOT], path[KMR_SLOT], third[KMR_SLOT], user[KMR_SLOT];
    snprintf(flags, sizeof flags, "%u", alias.flags);
    ansi_of(alias.name, name);
    ansi_of(alias.path, path);
    ansi_of(alias.driver_or_server, third);
    ansi_of(alias.user, user);
    const char* fields[4] = {name, path, third, user};
    const char* common_fields[4] = {common_ansi[0], common_ansi[1], common_ansi[2], common_ansi[3]};
    HostTables tables;
    kmr_alias_call(flags, fields, common_fields, &tables);
    if (kmr_library_call(session, library, library->f3, &tables, 0, common.decisions) != 0) {
        // f3 also fails for what it refuses itself, and when the library cannot be loaded or called.
        kmr_error(session, KMR_FAILED_ALIAS,
                  L"Could not add the alias %ls (%ls): the installation library refused it, or KMRINS32 "
                  L"could not hand it over (with KMR_DECISIONLOG=1 the log says which).",
                  alias.name, alias.property);
        return false;
    }
    kmr_say(session, L"added the alias %ls (%ls), or updated it where it was", alias.name, alias.property);
    return true;
}

static bool add_aliases(MSIHANDLE session)
{
    static const wchar_t NOT_SCHEDULED[] =
        L"Could not add the aliases: the action's data is not what KmrSchedule writes.";
    Held held;
    AliasCommon common;
    AliasEntry alias;
    char common_ansi[4][KMR_SLOT];  // library, configuration file, save mode, pass-through
    held.data = kmr_action_data(session);
    FieldCursor at = kmr_fields(held.data ? held.data : L"");
    const wchar_t* texts[4] = {common.library, common.config_file, common.save_mode, common.pass_through};
    bool whole = alias_data_read_common(&at, &common);
    for (int i = 0; whole && i < 4; i++) whole = kmr_to_ansi(texts[i], common_ansi[i], KMR_SLOT);
    if (!whole) {
        kmr_error(session, KMR_FAILED_PACKAGE, L"%ls", NOT_SCHEDULED);
        return false;
    }
    if (!open_library(session, &held, KMR_FAILED_ALIAS,
                      L"Could not add the aliases: KMRINS32.DLL could not be loaded.")) return false;
    while (alias_data_next(&at, &alias, &whole))
        if (!add_alias(session, &held.library, alias, common, common_ansi)) return false;
    if (!whole) kmr_error(session, KMR_FAILED_PACKAGE, L"%ls", NOT_SCHEDULED);
    return whole;
}

// ---------------------------------------------------------------------------
// A failure on purpose at the end of the install script (KMR_FAILWHENDEFERRED=1),
// to see that everything before it is rolled back.

static bool fail_when_deferred(MSIHANDLE session)
{
    kmr_error(session, KMR_FAILED_ON_PURPOSE,
              L"KMR_FAILWHENDEFERRED is set: this install fails here on purpose and rolls back.");
    return false;
}

// ---------------------------------------------------------------------------
// The entry points. Each says in the log how long it took, the whole action
// with its calls of the library (the benchmark adds these up).

static UINT timed(MSIHANDLE session, const wchar_t* name, bool (*action)(MSIHANDLE))
{
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceCounter(&start);
    UINT status = action(session) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    QueryPerformanceCounter(&end);
    QueryPerformanceFrequency(&frequency);
    unsigned long microseconds = (unsigned long)((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
    kmr_say(session, L"%ls took %lu.%03lu ms", name, microseconds / 1000, microseconds % 1000);
    return status;
}

#define KMR_WIDE(text) L##text
#define KMR_ACTION(name, action)                         \
    extern "C" UINT __stdcall name(MSIHANDLE session)    \
    {                                                    \
        return timed(session, KMR_WIDE(#name), action);  \
    }
KMR_ACTION(KmrLocate, locate)
KMR_ACTION(KmrSchedule, schedule)
KMR_ACTION(KmrInstall, install)
KMR_ACTION(KmrInstallRollback, install_rollback)
KMR_ACTION(KmrInstallCommit, install_commit)
KMR_ACTION(KmrAddAliases, add_aliases)
KMR_ACTION(KmrFailWhenDeferred, fail_when_deferred)
