// KMRMSI.DLL: the custom actions. Locate (immediate) runs f1 into properties;
// Schedule (immediate) checks every value and hands it to the deferred actions
// as CustomActionData; Install (deferred) records, then runs f2; its rollback
// puts the record back and its commit drops it; AddAliases (deferred) runs f3
// for each listed alias; FailWhenDeferred fails an install on purpose.
#include "kmrmsi.h"

#include <stdio.h>

static const wchar_t FORMAT_TAG[] = L"KMRMSI1";  // first field of every CustomActionData of this DLL

// f1's six results and f2's arguments 1 to 6, in that order.
static const wchar_t* const LOCATED[6] = {L"KMR_OLDCFG", L"KMR_CFGDIR", L"KMR_CFGFILE",
                                          L"KMR_DRVDIR", L"KMR_LIBDIR", L"KMR_SAVEMODE"};
static const char* const LOCATED_ANSI[6] = {"KMR_OLDCFG", "KMR_CFGDIR", "KMR_CFGFILE",
                                            "KMR_DRVDIR", "KMR_LIBDIR", "KMR_SAVEMODE"};

// The values that install takes, with the longest text that each argument holds.
// The installation library and the new configuration file are the package's own
// files (`file`, a File row's id), never a property's value: a property can come
// from the command line, and LocalSystem loads and merges what these name.
struct InstallValue {
    const wchar_t* property;
    int longest;
    const wchar_t* file;
};
static const InstallValue INSTALL_VALUES[] = {
    {L"KMR_OLDCFG", 255, 0},   {L"KMR_CFGDIR", 255, 0},   {L"KMR_CFGFILE", 255, 0},
    {L"KMR_DRVDIR", 255, 0},   {L"KMR_LIBDIR", 255, 0},   {L"KMR_SAVEMODE", 255, 0},
    {L"KMR_RESOURCE", 63, 0},  {L"KMR_NEWCFG", 255, L"NewConfigFile"}, {L"KMR_INSTLIB", 255, L"KmrInstDll"},
    {L"KMR_PRESERVE", 31, 0},
};
enum { OLDCFG, CFGDIR, CFGFILE, DRVDIR, LIBDIR, SAVEMODE, RESOURCE, NEWCFG, INSTLIB, PRESERVE, INSTALL_COUNT };
enum { MAX_ALIASES = 99, ALIAS_DATA = 65536 };
// The paths that f2 loads, reads and writes as LocalSystem: each is checked for
// who may change it before anything is recorded (KMR_OLDCFG by Schedule already).
static const int GUARDED[] = {LIBDIR, DRVDIR, INSTLIB, NEWCFG, CFGDIR, OLDCFG};

static bool switched_on(MSIHANDLE session, const wchar_t* property)
{
    wchar_t value[KMR_TEXT];
    kmr_get_property(session, property, value, KMR_TEXT);
    return value[0] == L'1';
}

// A value refused before any call: the error that names it, and the refusal's
// marked lines with the value and, in `detail`, what the rule found.
static void refuse(MSIHANDLE session, const wchar_t* property, const wchar_t* what, const wchar_t* text,
                   const wchar_t* rule, const wchar_t* detail)
{
    kmr_error(session, L"Could not install: %ls%ls %ls.", property, what, rule);
    wchar_t named[160], full_rule[512];
    _snwprintf(named, 159, L"%ls%ls", property, what);
    named[159] = 0;
    _snwprintf(full_rule, 511, detail && detail[0] ? L"%ls (%ls)" : L"%ls", rule, detail);
    full_rule[511] = 0;
    kmr_note_refusal(session, L"KmrSchedule", named, text, full_rule);
}

// "U+XXXX at character N", for the first character that `code_page` lacks.
static bool lacks_character(const wchar_t* text, UINT code_page, wchar_t detail[64])
{
    wchar_t lacking;
    int position = kmr_first_lacking(text, code_page, &lacking);
    if (position) swprintf(detail, 64, L"U+%04X at character %d", (unsigned)lacking, position);
    return position != 0;
}

// A text for the library: whole in the ANSI code page, without 0x7F, at most
// `longest` bytes. Else an error that names the property, and false.
static bool passable(MSIHANDLE session, const wchar_t* property, const wchar_t* what, const wchar_t* text, int longest)
{
    char ansi[KMR_SLOT];
    wchar_t rule[96], detail[64];
    int length = lstrlenW(text);
    if (length > longest) {
        swprintf(rule, 96, L"is longer than %d characters", longest);
        swprintf(detail, 64, L"it has %d", length);
        refuse(session, property, what, text, rule, detail);
        return false;
    }
    for (const wchar_t* p = text; *p; p++) {
        if (*p == KMR_FIELD_SEPARATOR) {
            swprintf(detail, 64, L"at character %d", (int)(p - text) + 1);
            refuse(session, property, what, text, L"holds the character 0x7F, which the library cannot take", detail);
            return false;
        }
    }
    if (!kmr_to_ansi(text, ansi, KMR_SLOT)) {
        if (!lacks_character(text, CP_ACP, detail)) detail[0] = 0;
        refuse(session, property, what, text, L"holds a character that the ANSI code page cannot represent", detail);
        return false;
    }
    if (lstrlenA(ansi) > longest) {
        swprintf(rule, 96, L"is longer than %d bytes in the ANSI code page", longest);
        swprintf(detail, 64, L"it has %d", lstrlenA(ansi));
        refuse(session, property, what, text, rule, detail);
        return false;
    }
    return true;
}

static bool read_passable(MSIHANDLE session, const wchar_t* property, int longest, wchar_t value[KMR_TEXT])
{
    wchar_t named[64], rule[64];
    swprintf(named, 64, L"the property %ls", property);
    if (kmr_get_property(session, property, value, KMR_TEXT) == ERROR_MORE_DATA) {
        swprintf(rule, 64, L"is longer than %d characters", longest);
        refuse(session, named, L"", 0, rule, L"it has more than 1023");
        return false;
    }
    return passable(session, named, L"", value, longest);
}

// `text` formatted by the installer ("[INSTALLDIR]SAMPLES", "[#KmrInstDll]"); false when it does not fit.
static bool formatted(MSIHANDLE session, const wchar_t* text, wchar_t out[KMR_TEXT])
{
    MSIHANDLE record = MsiCreateRecord(1);
    DWORD length = KMR_TEXT;
    MsiRecordSetStringW(record, 0, text);
    UINT error = MsiFormatRecordW(session, record, out, &length);
    MsiCloseHandle(record);
    if (error != ERROR_SUCCESS) out[0] = 0;
    return error == ERROR_SUCCESS;
}

// The full path of the package's file for `value`. A value of the property
// itself is not used, and the log says so.
static bool read_package_file(MSIHANDLE session, const InstallValue& value, wchar_t out[KMR_TEXT])
{
    wchar_t given[KMR_TEXT], reference[64], named[96];
    if (kmr_get_property(session, value.property, given, KMR_TEXT) != ERROR_SUCCESS || given[0])
        kmr_say(session, L"!! %ls is set (%ls) and not used: the install takes the package's file %ls", value.property,
                given, value.file);
    swprintf(reference, 64, L"[#%ls]", value.file);
    swprintf(named, 96, L"the package's file %ls (%ls)", value.file, value.property);
    if (!formatted(session, reference, out) || !out[0]) {
        kmr_error(session, L"Could not install: the package has no file %ls (a File row of that id) for %ls.",
                  value.file, value.property);
        return false;
    }
    return passable(session, named, L"", out, value.longest);
}

// A field's ANSI form, once Schedule has let it through.
static void ansi_of(const wchar_t* text, char out[KMR_SLOT])
{
    if (!kmr_to_ansi(text, out, KMR_SLOT)) out[0] = 0;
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
        !SetCurrentDirectoryW(system))
        return false;
    kmr_library_call(session, library, library->f1, tables, 0, switched_on(session, L"KMR_DECISIONLOG"));
    SetCurrentDirectoryW(saved);
    return true;
}

// The folder that the engine's last install recorded as its own (RXAPIPATH,
// 32-bit view); empty when it cannot be read whole.
static void engine_folder(wchar_t out[KMR_TEXT])
{
    out[0] = 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Velmora\\RXW32", 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return;
    DWORD type = 0, size = (KMR_TEXT - 1) * sizeof(wchar_t);
    if (RegQueryValueExW(key, L"RXAPIPATH", 0, &type, (BYTE*)out, &size) != ERROR_SUCCESS || type != REG_SZ)
        size = 0;
    out[size / sizeof(wchar_t)] = 0;
    RegCloseKey(key);
}

// A library directory that is not the engine's own folder heads DLLPATH for
// another product (f1 marks it in the decision log too): KMR_LIBDIR_OTHER=1
// tells the package not to install the engine there.
static void mark_other_library_directory(MSIHANDLE session, const wchar_t* found)
{
    wchar_t engine[KMR_TEXT], a[KMR_TEXT], b[KMR_TEXT];
    engine_folder(engine);
    if (!found[0] || !engine[0] || !kmr_copy(a, KMR_TEXT, found) || !kmr_copy(b, KMR_TEXT, engine)) return;
    wchar_t* both[2] = {a, b};
    for (wchar_t* text : both) {
        int length = lstrlenW(text);
        if (length > 3 && text[length - 1] == L'\\') text[length - 1] = 0;
    }
    if (kmr_same_path(a, b)) return;
    MsiSetPropertyW(session, L"KMR_LIBDIR_OTHER", L"1");
    kmr_say(session, L"!! locate: KMR_LIBDIR %ls is not the engine's own folder (RXAPIPATH %ls): it may be another "
                     L"product's; KMR_LIBDIR_OTHER = 1", found, engine);
}

static UINT locate(MSIHANDLE session)
{
    UINT status = ERROR_INSTALL_FAILURE;
    Library library;
    HostTables tables;
    kmr_tables_init(&tables);
    if (!kmr_library_open(session, &library)) {
        kmr_error(session, L"Could not locate the engine: KMRINS32.DLL could not be loaded.");
        return status;
    }
    for (const char* name : LOCATED_ANSI) kmr_argument(&tables, name);
    if (!locate_from_system_folder(session, &library, &tables)) {
        kmr_error(session, L"Could not locate the engine: the current folder could not be set to the system folder.");
        kmr_library_close(&library);
        return status;
    }
    for (int i = 0; i < 6; i++) {
        wchar_t found[KMR_SLOT], given[KMR_TEXT];
        kmr_from_ansi(kmr_tables_get(&tables, LOCATED_ANSI[i]), found, KMR_SLOT);
        // A value that the command line or the package gave stands.
        if (kmr_get_property(session, LOCATED[i], given, KMR_TEXT) != ERROR_SUCCESS || given[0]) {
            kmr_say(session, L"locate: %ls keeps %ls (found: %ls)", LOCATED[i], given, found);
            continue;
        }
        MsiSetPropertyW(session, LOCATED[i], found);
        kmr_say(session, L"locate: %ls = %ls", LOCATED[i], found);
        // LocalSystem would merge it: marked when others may change it, and KmrSchedule refuses it then.
        if (i == OLDCFG) kmr_mark_changeable(session, LOCATED[i], found);
        if (i == LIBDIR) mark_other_library_directory(session, found);
    }
    status = ERROR_SUCCESS;
    kmr_library_close(&library);
    return status;
}

// ---------------------------------------------------------------------------
// Schedule

// KMR_ALIASn: "KIND|NAME|PATH|DRIVER" (KIND plain) or "KIND|NAME|PATH|SERVER|USER"
// (KIND server); "+keep" after the kind leaves an alias that exists as it is.
// Its fields go onto `data` as: property, flags, name, path, driver or server, user.
static bool schedule_alias(MSIHANDLE session, const wchar_t* property, const wchar_t* value, wchar_t* data)
{
    static const wchar_t NOT_AN_ALIAS[] = L"is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER";
    wchar_t named[64];
    swprintf(named, 64, L"the property %ls", property);
    wchar_t fields[5][KMR_TEXT];
    int count = 0;
    const wchar_t* start = value;
    for (;;) {
        const wchar_t* end = start;
        while (*end && *end != L'|') end++;
        if (count == 5 || (size_t)(end - start) >= KMR_TEXT) {
            refuse(session, named, L"", value, NOT_AN_ALIAS, L"");
            return false;
        }
        CopyMemory(fields[count], start, (size_t)(end - start) * sizeof(wchar_t));
        fields[count++][end - start] = 0;
        if (!*end) break;
        start = end + 1;
    }
    int flags = -1;
    if (lstrcmpW(fields[0], L"plain") == 0) flags = 0;
    if (lstrcmpW(fields[0], L"plain+keep") == 0) flags = 2;
    if (lstrcmpW(fields[0], L"server") == 0) flags = 1;
    if (lstrcmpW(fields[0], L"server+keep") == 0) flags = 3;
    bool server = flags == 1 || flags == 3;
    if (flags < 0 || count < 3 || (!server && count > 4) || !fields[1][0]) {
        wchar_t rule[128];
        swprintf(rule, 128, L"%ls (KIND plain, server, plain+keep or server+keep)", NOT_AN_ALIAS);
        refuse(session, named, L"", value, rule, L"");
        return false;
    }
    for (int i = count; i < 5; i++) fields[i][0] = 0;
    // The engine's node paths add 19 characters to the name; the server form's
    // parameter text adds 32 to the path, server and user.
    if (!passable(session, named, L" (its alias name)", fields[1], 236) ||
        !passable(session, named, L" (its path)", fields[2], 255) ||
        !passable(session, named, server ? L" (its server name)" : L" (its driver type)", fields[3], server ? 255 : 63) ||
        !passable(session, named, L" (its user name)", fields[4], 255))
        return false;
    // The library hands the path to the installation library in the OEM code
    // page: a letter that it lacks would become another (Œ as O), another folder.
    wchar_t detail[64];
    if (lacks_character(fields[2], CP_OEMCP, detail)) {
        refuse(session, named, L" (its path)", fields[2], L"holds a character that the OEM code page cannot represent",
               detail);
        return false;
    }
    if (server && lstrlenW(fields[2]) + lstrlenW(fields[3]) + lstrlenW(fields[4]) > 479) {
        swprintf(detail, 64, L"they have %d", lstrlenW(fields[2]) + lstrlenW(fields[3]) + lstrlenW(fields[4]));
        refuse(session, named, L":", value, L"path, server and user name together are longer than 479 characters",
               detail);
        return false;
    }
    wchar_t flag_text[4];
    swprintf(flag_text, 4, L"%d", flags);
    bool fits = kmr_put_field(data, ALIAS_DATA, property) && kmr_put_field(data, ALIAS_DATA, flag_text);
    for (int i = 1; i < 5; i++) fits = fits && kmr_put_field(data, ALIAS_DATA, fields[i]);
    if (!fits) kmr_error(session, L"Could not install: the aliases of KMR_ALIAS1 to %ls are too many to pass.", property);
    return fits;
}

// The aliases' CustomActionData, after the common fields; false (with an error) when one is refused.
static bool schedule_aliases(MSIHANDLE session, wchar_t* data, int* count)
{
    *count = 0;
    for (int n = 1; n <= MAX_ALIASES; n++) {
        wchar_t property[32], value[KMR_TEXT], expanded[KMR_TEXT];
        swprintf(property, 32, L"KMR_ALIAS%d", n);
        wchar_t named[64];
        swprintf(named, 64, L"the property %ls", property);
        if (kmr_get_property(session, property, value, KMR_TEXT) == ERROR_MORE_DATA) {
            refuse(session, named, L"", 0, L"is too long", L"it has more than 1023 characters");
            return false;
        }
        if (!value[0]) break;
        // The value may name directories and files: "[INSTALLDIR]SAMPLES".
        if (!formatted(session, value, expanded)) {
            refuse(session, named, L"", value, L"is too long once formatted", L"more than 1023 characters");
            return false;
        }
        if (!schedule_alias(session, property, expanded, data)) return false;
        (*count)++;
    }
    return true;
}

static void say_uninstall(MSIHANDLE session)
{
    wchar_t directory[KMR_TEXT], file_name[KMR_TEXT], target[MAX_PATH], side[MAX_PATH];
    kmr_get_property(session, L"KMR_CFGDIR", directory, KMR_TEXT);
    kmr_get_property(session, L"KMR_CFGFILE", file_name, KMR_TEXT);
    if (!kmr_target_paths(directory, file_name, target, side)) kmr_copy(target, MAX_PATH, L"(unknown)");
    kmr_say(session, L"uninstall leaves the engine's shared configuration in place: HKLM\\Software\\Velmora and the "
                     L"configuration file %ls stay, because other products use the engine; the installation library "
                     L"has no inverse of the install or of its use count",
            target);
}

// A file name with no folder, drive or stream in it, and not "." or "..".
static bool plain_file_name(const wchar_t* name)
{
    if (!name[0] || lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0) return false;
    for (const wchar_t* c = name; *c; c++)
        if (*c == L'\\' || *c == L'/' || *c == L':') return false;
    return true;
}

static UINT schedule(MSIHANDLE session)
{
    UINT status = ERROR_INSTALL_FAILURE;
    wchar_t remove[KMR_TEXT];
    kmr_get_property(session, L"REMOVE", remove, KMR_TEXT);
    if (CompareStringOrdinal(remove, -1, L"ALL", -1, TRUE) == CSTR_EQUAL) {
        say_uninstall(session);
        return ERROR_SUCCESS;
    }
    wchar_t values[INSTALL_COUNT][KMR_TEXT];
    for (int i = 0; i < INSTALL_COUNT; i++) {
        const InstallValue& value = INSTALL_VALUES[i];
        if (value.file ? !read_package_file(session, value, values[i])
                       : !read_passable(session, value.property, value.longest, values[i]))
            return status;
    }
    // The package's own exceptions to the check of who may change a path, for Install too.
    wchar_t allowed[KMR_TEXT];
    kmr_package_allowed_writable(session, allowed, KMR_TEXT);
    if (!passable(session, L"the package's KMR_ALLOWWRITABLE", L"", allowed, KMR_TEXT - 1)) return status;
    if (kmr_write_check_applies(session) && !kmr_check_property_path(session, L"KMR_OLDCFG", values[OLDCFG], allowed))
        return status;
    // A directory property ends with a backslash; the library's directories are
    // written without one (the engine's search list compares whole entries).
    static const int DIRECTORIES[] = {LIBDIR, DRVDIR};
    for (int i : DIRECTORIES) {
        int length = lstrlenW(values[i]);
        if (length > 3 && values[i][length - 1] == L'\\') values[i][length - 1] = 0;
    }
    // The file name is a name in KMR_CFGDIR, the folder that is checked: a
    // name with a folder, a drive or a stream in it would put the file, as
    // LocalSystem, where nobody looked.
    if (!plain_file_name(values[CFGFILE])) {
        kmr_error(session, L"Could not install: KMR_CFGFILE (%ls) is not a plain file name (it holds \\, /, : or is . "
                           L"or ..); the configuration file goes into KMR_CFGDIR.",
                  values[CFGFILE]);
        kmr_note_refusal(session, L"KmrSchedule", L"the property KMR_CFGFILE", values[CFGFILE],
                         L"is not a plain file name (it holds \\, /, : or is . or ..)");
        return status;
    }
    wchar_t target[MAX_PATH], side[MAX_PATH];
    if (!kmr_target_paths(values[CFGDIR], values[CFGFILE], target, side)) {
        wchar_t detail[64];
        swprintf(detail, 64, L"%d and %d characters", lstrlenW(values[CFGDIR]), lstrlenW(values[CFGFILE]));
        refuse(session, L"KMR_CFGDIR and KMR_CFGFILE", L"", 0, L"make a path longer than 255 characters", detail);
        return status;
    }
    // The installation library would merge the package's own file into itself, and
    // the engine's configuration would then live in a file that the package owns.
    if (kmr_same_path(target, values[NEWCFG])) {
        kmr_error(session, L"Could not install: the target configuration file %ls (KMR_CFGDIR and KMR_CFGFILE) is the "
                           L"new configuration file KMR_NEWCFG.", target);
        kmr_note_refusal(session, L"KmrSchedule", L"the target configuration file (KMR_CFGDIR and KMR_CFGFILE)", target,
                         L"is the new configuration file KMR_NEWCFG");
        return status;
    }
    wchar_t run_id[40];
    if (!kmr_random_hex(run_id, 16)) {
        kmr_error(session, L"Could not install: no random number for the rollback record.");
        return status;
    }
    const wchar_t* decisions = switched_on(session, L"KMR_DECISIONLOG") ? L"1" : L"0";

    wchar_t install[(INSTALL_COUNT + 1) * KMR_TEXT + 128];
    install[0] = 0;
    kmr_put_field(install, sizeof install / sizeof install[0], FORMAT_TAG);
    kmr_put_field(install, sizeof install / sizeof install[0], run_id);
    kmr_put_field(install, sizeof install / sizeof install[0], decisions);
    for (int i = 0; i < INSTALL_COUNT; i++) kmr_put_field(install, sizeof install / sizeof install[0], values[i]);
    kmr_put_field(install, sizeof install / sizeof install[0], allowed);

    wchar_t undo[128];
    undo[0] = 0;
    kmr_put_field(undo, 128, FORMAT_TAG);
    kmr_put_field(undo, 128, run_id);

    wchar_t* aliases = (wchar_t*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, ALIAS_DATA * sizeof(wchar_t));
    int alias_count = 0;
    if (!aliases) return status;
    kmr_put_field(aliases, ALIAS_DATA, FORMAT_TAG);
    kmr_put_field(aliases, ALIAS_DATA, decisions);
    kmr_put_field(aliases, ALIAS_DATA, values[INSTLIB]);
    kmr_put_field(aliases, ALIAS_DATA, target);
    kmr_put_field(aliases, ALIAS_DATA, values[SAVEMODE]);
    kmr_put_field(aliases, ALIAS_DATA, values[RESOURCE]);
    if (schedule_aliases(session, aliases, &alias_count)) {
        MsiSetPropertyW(session, L"KmrInstallRollback", undo);
        MsiSetPropertyW(session, L"KmrInstall", install);
        MsiSetPropertyW(session, L"KmrInstallCommit", undo);
        MsiSetPropertyW(session, L"KmrAddAliases", alias_count ? aliases : L"");
        kmr_say(session, L"scheduled: install into %ls, %d aliases, rollback record %ls", target, alias_count, run_id);
        status = ERROR_SUCCESS;
    }
    kmr_free(aliases);
    return status;
}

// ---------------------------------------------------------------------------
// Install and its rollback and commit

static UINT install(MSIHANDLE session)
{
    UINT status = ERROR_INSTALL_FAILURE;
    wchar_t tag[16], run_id[40], decisions[4], values[INSTALL_COUNT][KMR_TEXT], allowed[KMR_TEXT], target[MAX_PATH],
        side[MAX_PATH];
    char ansi[INSTALL_COUNT][KMR_SLOT];
    bool whole = true;
    Library library;
    HostTables tables;
    HANDLE host_log = INVALID_HANDLE_VALUE;
    wchar_t host_log_path[MAX_PATH];
    const wchar_t* files[2] = {target, side};
    LONG result;

    wchar_t* data = kmr_action_data(session);
    const wchar_t* at = data ? data : L"";
    whole = kmr_next_field(&at, tag, 16) && lstrcmpW(tag, FORMAT_TAG) == 0 && kmr_next_field(&at, run_id, 40) &&
            kmr_next_field(&at, decisions, 4);
    for (int i = 0; whole && i < INSTALL_COUNT; i++) {
        whole = kmr_next_field(&at, values[i], KMR_TEXT) && kmr_to_ansi(values[i], ansi[i], KMR_SLOT);
    }
    whole = whole && kmr_next_field(&at, allowed, KMR_TEXT);
    kmr_free(data);
    if (!whole || !kmr_target_paths(values[CFGDIR], values[CFGFILE], target, side)) {
        kmr_error(session, L"Could not install: the install action's data is not what KmrSchedule writes.");
        return status;
    }
    if (kmr_write_check_applies(session))
        for (int i : GUARDED)
            if (!kmr_check_property_path(session, INSTALL_VALUES[i].property, values[i], allowed)) return status;
    if (!kmr_library_open(session, &library)) {
        kmr_error(session, L"Could not install: KMRINS32.DLL could not be loaded.");
        return status;
    }
    // Runs that died half-way are put back first, so that this run records and
    // installs over the state before them.
    kmr_mend_dead_runs(session, run_id);
    // What f2 may change, as it stands now; nothing is changed when it cannot be recorded.
    if (!kmr_record_take(session, run_id, &library.folder, files, 2)) {
        kmr_error(session, L"Could not install: what the install would change could not be recorded for rollback.");
        goto done;
    }
    kmr_tables_init(&tables);
    for (int i = 0; i < 6; i++) kmr_tables_set(&tables, LOCATED_ANSI[i], ansi[i]);
    kmr_tables_set(&tables, "KMR_MESSAGE", "");
    for (const char* name : LOCATED_ANSI) kmr_argument(&tables, name);
    kmr_argument(&tables, ansi[RESOURCE]);
    kmr_argument(&tables, "KMR_MESSAGE");
    kmr_argument(&tables, ansi[NEWCFG]);
    kmr_argument(&tables, ansi[INSTLIB]);
    kmr_argument(&tables, ansi[PRESERVE]);
    host_log = kmr_private_file(&library.folder, L"host.log", host_log_path);
    result = kmr_library_call(session, &library, library.f2, &tables, host_log == INVALID_HANDLE_VALUE ? 0 : host_log,
                              decisions[0] == L'1');
    kmr_forward_lines(session, L"KMRINS32: ", host_log);
    kmr_record_after(session, run_id);
    if (result != 1) {
        wchar_t message[KMR_SLOT];
        kmr_from_ansi(kmr_tables_get(&tables, "KMR_MESSAGE"), message, KMR_SLOT);
        kmr_error(session, L"%ls", message[0] ? message : L"Could not install the engine's configuration.");
        goto done;
    }
    kmr_say(session, L"installed the engine's configuration into %ls", target);
    status = ERROR_SUCCESS;
done:
    if (host_log != INVALID_HANDLE_VALUE) CloseHandle(host_log);
    kmr_library_close(&library);
    return status;
}

// The run id of a rollback or commit action's data; false when the data is not this DLL's.
static bool undo_run_id(MSIHANDLE session, wchar_t run_id[40])
{
    wchar_t tag[16];
    wchar_t* data = kmr_action_data(session);
    const wchar_t* at = data ? data : L"";
    bool whole = kmr_next_field(&at, tag, 16) && lstrcmpW(tag, FORMAT_TAG) == 0 && kmr_next_field(&at, run_id, 40) &&
                 lstrlenW(run_id) == 32;
    kmr_free(data);
    if (!whole) kmr_say(session, L"the action's data is not what KmrSchedule writes; nothing is done");
    return whole;
}

static UINT install_rollback(MSIHANDLE session)
{
    wchar_t run_id[40];
    if (undo_run_id(session, run_id)) kmr_record_restore(session, run_id);
    return ERROR_SUCCESS;
}

static UINT install_commit(MSIHANDLE session)
{
    wchar_t run_id[40];
    if (undo_run_id(session, run_id)) {
        if (kmr_record_remove(session, run_id))
            kmr_say(session, L"commit: the rollback record %ls is removed", run_id);
        else
            kmr_say(session, L"commit: !! the rollback record %ls cannot be removed: the next install would take this "
                             L"run for one that died and put back what it recorded; delete HKLM\\%ls\\%ls (32-bit "
                             L"view) by hand", run_id, KMR_RECORD_ROOT, run_id);
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Aliases

static UINT add_aliases(MSIHANDLE session)
{
    UINT status = ERROR_INSTALL_FAILURE;
    wchar_t tag[16], decisions[4], common[4][KMR_TEXT];  // library, configuration file, save mode, pass-through
    char common_ansi[4][KMR_SLOT];
    Library library;
    library.module = 0;
    library.folder.path[0] = 0;
    wchar_t* data = kmr_action_data(session);
    const wchar_t* at = data ? data : L"";
    bool whole = kmr_next_field(&at, tag, 16) && lstrcmpW(tag, FORMAT_TAG) == 0 && kmr_next_field(&at, decisions, 4);
    for (int i = 0; whole && i < 4; i++)
        whole = kmr_next_field(&at, common[i], KMR_TEXT) && kmr_to_ansi(common[i], common_ansi[i], KMR_SLOT);
    if (!whole) {
        kmr_error(session, L"Could not add the aliases: the action's data is not what KmrSchedule writes.");
        goto done;
    }
    if (!kmr_library_open(session, &library)) {
        kmr_error(session, L"Could not add the aliases: KMRINS32.DLL could not be loaded.");
        goto done;
    }
    while (*at) {
        // property, flags, name, path, driver or server, user
        wchar_t fields[6][KMR_TEXT];
        char ansi[6][KMR_SLOT];
        for (int i = 0; whole && i < 6; i++) {
            whole = kmr_next_field(&at, fields[i], KMR_TEXT);
            ansi_of(fields[i], ansi[i]);
        }
        if (!whole) {
            kmr_error(session, L"Could not add the aliases: the action's data is not what KmrSchedule writes.");
            goto done;
        }
        HostTables tables;
        kmr_tables_init(&tables);
        kmr_tables_set(&tables, "KMR_SAVEMODE", common_ansi[2]);
        const char* arguments[9] = {ansi[1],  common_ansi[0], common_ansi[1], ansi[2], ansi[3],
                                    "KMR_SAVEMODE", common_ansi[3], ansi[4], ansi[5]};
        for (const char* argument : arguments) kmr_argument(&tables, argument);
        LONG result = kmr_library_call(session, &library, library.f3, &tables, 0, decisions[0] == L'1');
        if (result != 0) {
            // f3 also fails for what it refuses itself, and when the library cannot be loaded or called.
            kmr_error(session, L"Could not add the alias %ls (%ls): the installation library refused it, or KMRINS32 "
                               L"could not hand it over (with KMR_DECISIONLOG=1 the log says which).",
                      fields[2], fields[0]);
            goto done;
        }
        kmr_say(session, L"added the alias %ls (%ls), or updated it where it was", fields[2], fields[0]);
    }
    status = ERROR_SUCCESS;
done:
    kmr_free(data);
    kmr_library_close(&library);
    return status;
}

// ---------------------------------------------------------------------------
// A failure on purpose at the end of the install script (KMR_FAILWHENDEFERRED=1),
// to see that everything before it is rolled back.

static UINT fail_when_deferred(MSIHANDLE session)
{
    kmr_error(session, L"KMR_FAILWHENDEFERRED is set: this install fails here on purpose and rolls back.");
    return ERROR_INSTALL_FAILURE;
}

// ---------------------------------------------------------------------------
// The entry points. Each says in the log how long it took, the whole action
// with its calls of the library (the benchmark adds these up).

static UINT timed(MSIHANDLE session, const wchar_t* name, UINT (*action)(MSIHANDLE))
{
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceCounter(&start);
    UINT status = action(session);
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
