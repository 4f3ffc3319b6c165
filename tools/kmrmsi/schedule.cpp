// KMRMSI.DLL: KmrSchedule's decisions: every value that the deferred actions
// take is checked before any library call (whole in the ANSI code page, no
// 0x7F, within its argument's longest text, a path that only the system and
// administrators may change), and each deferred action gets its data; and
// what KmrLocate does with f1's findings.
#include "decisions.h"

#include "../../include/kmrins32_args.h"
#include "../../src/alias/alias.h"
#include "../../src/security/path_walk.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// The values that install takes: each of f2's arguments but its message
// variable, from the argument table. A literal may hold its argument's longest
// text; a variable's value is a path or a name that a path is made of, at most
// 255 characters (the library's buffers of its paths hold MAX_PATH). The
// installation library and the new configuration file are the package's own
// files (`file`, a File row's id), never a property's value: a property can come
// from the command line, and LocalSystem loads and merges what these name.
enum {
    VALUE_LONGEST = KMR_PATH - 5,  // 255
    DRIVER_LONGEST = 63,           // a plain alias's driver type
    SERVER_TEXT_LONGEST = 479      // a server alias's path, server and user name together
};
struct InstallValue {
    const wchar_t* property;
    int position;
    int longest;
    const wchar_t* file;
};
#define KMR_INSTALL_ROW_(position, name, kind, size, longest, cut, role, property) \
    {L"" property, position, kind == KMR_ARG_TEXT ? longest : VALUE_LONGEST,       \
     position == KMR_F2_NEWCONFIG ? L"NewConfigFile" : position == KMR_F2_LIBRARY ? L"KmrInstDll" : 0},
const InstallValue F2_ROWS[KMR_F2_COUNT] = {KMR_F2_ARGUMENTS(KMR_INSTALL_ROW_)};
#undef KMR_INSTALL_ROW_
static_assert(KMR_F2_COUNT == INSTALL_COUNT + 1 && KMR_F2_MESSAGE == RESOURCE + 2 && KMR_F2_PASS == RESOURCE + 1 &&
                  KMR_F2_NEWCONFIG == NEWCFG + 2 && KMR_F2_LIBRARY == INSTLIB + 2 && KMR_F2_PRESERVE == PRESERVE + 2,
              "the install values are f2's arguments in order, its message variable left out");

const InstallValue& install_value(int index)
{
    return F2_ROWS[index < KMR_F2_MESSAGE - 1 ? index : index + 1];
}

// The install values that are paths, and the paths that f2 loads, reads and writes as LocalSystem.
const int PATHS[] = {LIBDIR, DRVDIR, INSTLIB, NEWCFG, CFGDIR, OLDCFG};
// LocalSystem loads code from these (the installation library, the DLLs beside it, the language drivers).
const int CODE_PATHS[] = {LIBDIR, DRVDIR, INSTLIB};

const wchar_t ALLOW_PROPERTY[] = L"KMR_ALLOWWRITABLE";
const wchar_t CHANGEABLE[] = L"can be changed by others than the system and administrators";

bool switched_on(MsiHost& host, const wchar_t* property)
{
    wchar_t value[KMR_TEXT];
    host.property(property, value, KMR_TEXT);
    return value[0] == L'1';
}

// A value refused before any call: the error that names it, and the refusal's
// marked lines with the value and, in `detail`, what the rule found.
void refuse(MsiHost& host, const wchar_t* property, const wchar_t* what, const wchar_t* text, const wchar_t* rule,
            const wchar_t* detail)
{
    host.fail(KMR_FAILED_VALUE, L"Could not install: %ls%ls %ls.", property, what, rule);
    wchar_t named[160], full_rule[512];
    swprintf(named, 160, L"%ls%ls", property, what);
    if (detail && detail[0])
        swprintf(full_rule, 512, L"%ls (%ls)", rule, detail);
    else
        swprintf(full_rule, 512, L"%ls", rule);
    host.note_refusal(L"KmrSchedule", named, text, full_rule);
}

// "U+XXXX at character N", for the first character that `code_page` lacks.
bool lacks_character(MsiHost& host, const wchar_t* text, unsigned code_page, wchar_t detail[64])
{
    wchar_t lacking;
    int position = host.first_lacking(text, code_page, &lacking);
    if (position) swprintf(detail, 64, L"U+%04X at character %d", (unsigned)lacking, position);
    return position != 0;
}

// A text for the library: whole in the ANSI code page, without 0x7F, at most
// `longest` bytes. Else an error that names the property, and false.
bool passable(MsiHost& host, const wchar_t* property, const wchar_t* what, const wchar_t* text, int longest)
{
    char ansi[KMR_SLOT];
    wchar_t rule[96], detail[64];
    int length = (int)wcslen(text);
    if (length > longest) {
        swprintf(rule, 96, L"is longer than %d characters", longest);
        swprintf(detail, 64, L"it has %d", length);
        refuse(host, property, what, text, rule, detail);
        return false;
    }
    for (const wchar_t* p = text; *p; p++) {
        if (*p == KMR_FIELD_SEPARATOR) {
            swprintf(detail, 64, L"at character %d", (int)(p - text) + 1);
            refuse(host, property, what, text, L"holds the character 0x7F, which the library cannot take", detail);
            return false;
        }
    }
    if (!host.to_ansi(text, ansi, KMR_SLOT)) {
        if (!lacks_character(host, text, KMR_ANSI_CODE_PAGE, detail)) detail[0] = 0;
        refuse(host, property, what, text, L"holds a character that the ANSI code page cannot represent", detail);
        return false;
    }
    if ((int)strlen(ansi) > longest) {
        swprintf(rule, 96, L"is longer than %d bytes in the ANSI code page", longest);
        swprintf(detail, 64, L"it has %d", (int)strlen(ansi));
        refuse(host, property, what, text, rule, detail);
        return false;
    }
    return true;
}

bool read_passable(MsiHost& host, const wchar_t* property, int longest, wchar_t value[KMR_TEXT])
{
    wchar_t named[64], rule[64];
    swprintf(named, 64, L"the property %ls", property);
    if (host.property(property, value, KMR_TEXT) == KMR_PROPERTY_MORE_DATA) {
        swprintf(rule, 64, L"is longer than %d characters", longest);
        refuse(host, named, L"", 0, rule, L"it has more than 1023");
        return false;
    }
    return passable(host, named, L"", value, longest);
}

// The full path of the package's file for `value`. A value of the property
// itself is not used, and the log says so.
bool read_package_file(MsiHost& host, const InstallValue& value, wchar_t out[KMR_TEXT])
{
    wchar_t given[KMR_TEXT], reference[64], named[96];
    if (host.property(value.property, given, KMR_TEXT) != KMR_PROPERTY_OK || given[0])
        host.say(L"!! %ls is set (%ls) and not used: the install takes the package's file %ls", value.property, given,
                 value.file);
    swprintf(reference, 64, L"[#%ls]", value.file);
    swprintf(named, 96, L"the package's file %ls (%ls)", value.file, value.property);
    if (!host.format(reference, out, KMR_TEXT) || !out[0]) {
        host.fail(KMR_FAILED_PACKAGE,
                  L"Could not install: the package has no file %ls (a File row of that id) for %ls.", value.file,
                  value.property);
        return false;
    }
    return passable(host, named, L"", out, value.longest);
}

// KMR_ALIASn: "KIND|NAME|PATH|DRIVER" (KIND plain) or "KIND|NAME|PATH|SERVER|USER"
// (KIND server); "+keep" after the kind leaves an alias that exists as it is.
bool schedule_alias(MsiHost& host, const wchar_t* property, const wchar_t* value, wchar_t* data)
{
    static const wchar_t NOT_AN_ALIAS[] = L"is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER";
    wchar_t named[64];
    swprintf(named, 64, L"the property %ls", property);
    AliasEntry* alias = (AliasEntry*)calloc(1, sizeof(AliasEntry));
    wchar_t kind[KMR_TEXT];
    wchar_t* fields[5] = {kind, alias ? alias->name : 0, alias ? alias->path : 0, alias ? alias->driver_or_server : 0,
                          alias ? alias->user : 0};
    bool done = alias != 0;
    int count = 0;
    for (const wchar_t* start = value; done;) {
        const wchar_t* end = start;
        while (*end && *end != L'|') end++;
        if (count == 5 || (size_t)(end - start) >= KMR_TEXT) {
            refuse(host, named, L"", value, NOT_AN_ALIAS, L"");
            done = false;
            break;
        }
        memcpy(fields[count], start, (size_t)(end - start) * sizeof(wchar_t));
        fields[count++][end - start] = 0;
        if (!*end) break;
        start = end + 1;
    }
    unsigned flags = 0;
    bool known = done && alias_kind(kind, &flags);
    bool server = (flags & KMR_ALIAS_SERVER) != 0;
    if (done && (!known || count < 3 || (!server && count > 4) || !alias->name[0])) {
        wchar_t rule[128];
        swprintf(rule, 128, L"%ls (KIND plain, server, plain+keep or server+keep)", NOT_AN_ALIAS);
        refuse(host, named, L"", value, rule, L"");
        done = false;
    }
    // f3's limits (the argument table), but for the name: the engine's node
    // paths add 19 characters to it.
    done = done && passable(host, named, L" (its alias name)", alias->name, KMR_F3_ALIAS_LONGEST - 19) &&
           passable(host, named, L" (its path)", alias->path, KMR_F3_PATH_LONGEST) &&
           passable(host, named, server ? L" (its server name)" : L" (its driver type)", alias->driver_or_server,
                    server ? (int)KMR_F3_DRIVER_OR_SERVER_LONGEST : (int)DRIVER_LONGEST) &&
           passable(host, named, L" (its user name)", alias->user, KMR_F3_USER_LONGEST);
    // The library hands the path to the installation library in the OEM code
    // page: a letter that it lacks would become another (Œ as O), another folder.
    wchar_t detail[64];
    if (done && lacks_character(host, alias->path, KMR_OEM_CODE_PAGE, detail)) {
        refuse(host, named, L" (its path)", alias->path, L"holds a character that the OEM code page cannot represent",
               detail);
        done = false;
    }
    // The server form's parameter text adds 32 characters to the path, server and user.
    int together = done ? (int)(wcslen(alias->path) + wcslen(alias->driver_or_server) + wcslen(alias->user)) : 0;
    if (done && server && together > SERVER_TEXT_LONGEST) {
        wchar_t rule[96];
        swprintf(rule, 96, L"path, server and user name together are longer than %d characters", SERVER_TEXT_LONGEST);
        swprintf(detail, 64, L"they have %d", together);
        refuse(host, named, L":", value, rule, detail);
        done = false;
    }
    if (done) {
        kmr_copy(alias->property, KMR_TEXT, property);
        alias->flags = flags;
        done = alias_data_add(*alias, data, KMR_ALIAS_DATA);
        if (!done) host.fail(KMR_FAILED_VALUE,
                             L"Could not install: the aliases of KMR_ALIAS1 to %ls are too many to pass.", property);
    }
    free(alias);
    return done;
}

// The aliases' CustomActionData, after the common fields; false (with an error) when one is refused.
bool schedule_aliases(MsiHost& host, wchar_t* data, int* count)
{
    *count = 0;
    for (int n = 1; n <= KMR_MAX_ALIASES; n++) {
        wchar_t property[32], value[KMR_TEXT], expanded[KMR_TEXT], named[64];
        swprintf(property, 32, L"KMR_ALIAS%d", n);
        swprintf(named, 64, L"the property %ls", property);
        if (host.property(property, value, KMR_TEXT) == KMR_PROPERTY_MORE_DATA) {
            refuse(host, named, L"", 0, L"is too long", L"it has more than 1023 characters");
            return false;
        }
        if (!value[0]) break;
        // The value may name directories and files: "[INSTALLDIR]SAMPLES".
        if (!host.format(value, expanded, KMR_TEXT)) {
            refuse(host, named, L"", value, L"is too long once formatted", L"more than 1023 characters");
            return false;
        }
        if (!schedule_alias(host, property, expanded, data)) return false;
        (*count)++;
    }
    return true;
}

void say_uninstall(MsiHost& host)
{
    wchar_t directory[KMR_TEXT], file_name[KMR_TEXT], target[KMR_PATH], side[KMR_PATH];
    host.property(L"KMR_CFGDIR", directory, KMR_TEXT);
    host.property(L"KMR_CFGFILE", file_name, KMR_TEXT);
    if (!kmr_target_paths(directory, file_name, target, side)) kmr_copy(target, KMR_PATH, L"(unknown)");
    host.say(L"uninstall leaves the engine's shared configuration in place: HKLM\\Software\\Velmora and the "
             L"configuration file %ls stay, because other products use the engine; the installation library "
             L"has no inverse of the install or of its use count",
             target);
}

// A file name with no folder, drive or stream in it, and not "." or "..".
bool plain_file_name(const wchar_t* name)
{
    if (!name[0] || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
    for (const wchar_t* c = name; *c; c++)
        if (*c == L'\\' || *c == L'/' || *c == L':') return false;
    return true;
}

bool is_all(const wchar_t* text)
{
    static const wchar_t ALL[] = L"ALL";
    int i = 0;
    for (; text[i] && ALL[i]; i++)
        if ((text[i] >= L'a' && text[i] <= L'z' ? text[i] - 32 : text[i]) != ALL[i]) return false;
    return !text[i] && !ALL[i];
}

// Every install value, checked; the directories without their closing backslash.
bool read_install_values(MsiHost& host, InstallData* data)
{
    for (int i = 0; i < INSTALL_COUNT; i++) {
        const InstallValue& value = install_value(i);
        if (value.file ? !read_package_file(host, value, data->values[i])
                       : !read_passable(host, value.property, value.longest, data->values[i]))
            return false;
    }
    // The package's own exceptions to the check of who may change a path, for Install too.
    host.package_allowed_writable(data->allowed, KMR_TEXT);
    if (!passable(host, L"the package's KMR_ALLOWWRITABLE", L"", data->allowed, KMR_TEXT - 1) ||
        !kmr_no_code_override(host, L"KmrSchedule", data->allowed))
        return false;
    for (int i : PATHS)
        if (!kmr_no_device_path(host, L"KmrSchedule", kmr_install_property(i), data->values[i])) return false;
    if (host.write_check_applies() &&
        !kmr_check_property_path(host, L"KmrSchedule", L"KMR_OLDCFG", data->values[OLDCFG], data->allowed))
        return false;
    // A directory property ends with a backslash; the library's directories are
    // written without one (the engine's search list compares whole entries).
    static const int DIRECTORIES[] = {LIBDIR, DRVDIR};
    for (int i : DIRECTORIES) {
        size_t length = wcslen(data->values[i]);
        if (length > 3 && data->values[i][length - 1] == L'\\') data->values[i][length - 1] = 0;
    }
    return true;
}

// The installation library would merge the package's own file into itself, and
// the engine's configuration would then live in a file that the package owns
// (and that its uninstall removes). False, with the refusal.
bool refuse_new_file(MsiHost& host, const wchar_t* action, const wchar_t* target)
{
    static const wchar_t IS_NEW_FILE[] = L"is the new configuration file KMR_NEWCFG";
    host.fail(KMR_FAILED_VALUE, L"Could not install: the target configuration file %ls (KMR_CFGDIR and KMR_CFGFILE) %ls.",
              target, IS_NEW_FILE);
    host.note_refusal(action, L"the target configuration file (KMR_CFGDIR and KMR_CFGFILE)", target, IS_NEW_FILE);
    return false;
}

// The target configuration file, a plain name in KMR_CFGDIR and not the package's own file.
bool target_file(MsiHost& host, const InstallData& data, wchar_t target[KMR_PATH])
{
    // A name with a folder, a drive or a stream in it would put the file, as
    // LocalSystem, where nobody looked.
    const wchar_t* file_name = data.values[CFGFILE];
    static const wchar_t NOT_PLAIN[] = L"is not a plain file name (it holds \\, /, : or is . or ..)";
    if (!plain_file_name(file_name)) {
        host.fail(KMR_FAILED_VALUE,
                  L"Could not install: KMR_CFGFILE (%ls) %ls; the configuration file goes into KMR_CFGDIR.", file_name,
                  NOT_PLAIN);
        host.note_refusal(L"KmrSchedule", L"the property KMR_CFGFILE", file_name, NOT_PLAIN);
        return false;
    }
    wchar_t side[KMR_PATH];
    if (!kmr_target_paths(data.values[CFGDIR], file_name, target, side)) {
        wchar_t detail[64];
        swprintf(detail, 64, L"%d and %d characters", (int)wcslen(data.values[CFGDIR]), (int)wcslen(file_name));
        refuse(host, L"KMR_CFGDIR and KMR_CFGFILE", L"", 0, L"make a path longer than 255 characters", detail);
        return false;
    }
    return !host.same_path(target, data.values[NEWCFG]) || refuse_new_file(host, L"KmrSchedule", target);
}

// The heap blocks of one schedule, released together.
struct ScheduleData {
    InstallData* install;
    AliasCommon* common;
    wchar_t* install_text;
    wchar_t* aliases;
    ScheduleData()
        : install((InstallData*)calloc(1, sizeof(InstallData))),
          common((AliasCommon*)calloc(1, sizeof(AliasCommon))),
          install_text((wchar_t*)calloc(KMR_INSTALL_DATA, sizeof(wchar_t))),
          aliases((wchar_t*)calloc(KMR_ALIAS_DATA, sizeof(wchar_t)))
    {
    }
    ~ScheduleData()
    {
        free(install);
        free(common);
        free(install_text);
        free(aliases);
    }
    bool held() const { return install && common && install_text && aliases; }
};

}  // namespace

// A configuration file that locate found: false, with its marked line, when
// others may change it and the package does not list it.
static bool usable_finding(MsiHost& host, const wchar_t* property, const wchar_t* found)
{
    wchar_t why[2 * KMR_PATH + 128], allowed[KMR_TEXT];
    if (!found[0] || !host.write_check_applies() || !kmr_path_changeable(host, found, why, sizeof why / sizeof why[0]))
        return true;
    host.package_allowed_writable(allowed, KMR_TEXT);
    bool listed = kmr_listed(allowed, property);
    host.say(listed ? L"!! locate: %ls %ls %ls (%ls); used, because the package lists %ls in %ls"
                    : L"!! locate: %ls %ls %ls (%ls); treated as not found, so that the install merges no such file "
                      L"(the package may list %ls in %ls)",
             property, found, CHANGEABLE, why, property, ALLOW_PROPERTY);
    return listed;
}

const wchar_t* kmr_install_property(int index)
{
    return index >= 0 && index < INSTALL_COUNT ? install_value(index).property : L"";
}

bool kmr_schedule(MsiHost& host)
{
    wchar_t remove[KMR_TEXT];
    host.property(L"REMOVE", remove, KMR_TEXT);
    if (is_all(remove)) {
        say_uninstall(host);
        return true;
    }
    ScheduleData data;
    if (!data.held()) {
        host.fail(KMR_FAILED_CONFIGURATION, L"Could not install: no memory for the actions' data.");
        return false;
    }
    InstallData& install = *data.install;
    wchar_t target[KMR_PATH];
    if (!read_install_values(host, &install) || !target_file(host, install, target)) return false;
    if (!host.random_hex(install.run_id, KMR_RANDOM_DIGITS / 2)) {
        host.fail(KMR_FAILED_CONFIGURATION, L"Could not install: no random number for the rollback record.");
        return false;
    }
    install.decisions = switched_on(host, L"KMR_DECISIONLOG");

    AliasCommon& common = *data.common;
    common.decisions = install.decisions;
    kmr_copy(common.library, KMR_TEXT, install.values[INSTLIB]);
    kmr_copy(common.config_file, KMR_TEXT, target);
    kmr_copy(common.save_mode, KMR_TEXT, install.values[SAVEMODE]);
    kmr_copy(common.pass_through, KMR_TEXT, install.values[RESOURCE]);
    wchar_t undo[128];
    int alias_count = 0;
    // Every value passed its check, so the fields fit their actions' data.
    install_data_write(install, data.install_text, KMR_INSTALL_DATA);
    undo_data_write(install.run_id, undo, 128);
    alias_data_begin(common, data.aliases, KMR_ALIAS_DATA);
    if (!schedule_aliases(host, data.aliases, &alias_count)) return false;
    host.set_property(L"KmrInstallRollback", undo);
    host.set_property(L"KmrInstall", data.install_text);
    host.set_property(L"KmrInstallCommit", undo);
    host.set_property(L"KmrAddAliases", alias_count ? data.aliases : L"");
    host.say(L"scheduled: install into %ls, %d aliases, rollback record %ls", target, alias_count, install.run_id);
    return true;
}

bool kmr_mark_other_library_directory(MsiHost& host, const wchar_t* found, const wchar_t* engine)
{
    wchar_t a[KMR_TEXT], b[KMR_TEXT];
    if (!found[0] || !engine[0] || !kmr_copy(a, KMR_TEXT, found) || !kmr_copy(b, KMR_TEXT, engine)) return false;
    wchar_t* both[2] = {a, b};
    for (wchar_t* text : both) {
        size_t length = wcslen(text);
        if (length > 3 && text[length - 1] == L'\\') text[length - 1] = 0;
    }
    if (host.same_path(a, b)) return false;
    host.set_property(L"KMR_LIBDIR_OTHER", L"1");
    host.say(L"!! locate: KMR_LIBDIR %ls is not the engine's own folder (RXAPIPATH %ls): it may be another product's; "
             L"KMR_LIBDIR_OTHER = 1",
             found, engine);
    return true;
}

void kmr_locate_results(MsiHost& host, const char found_ansi[LOCATED_COUNT][KMR_SLOT])
{
    for (int i = 0; i < LOCATED_COUNT; i++) {
        const wchar_t* property = kmr_located_property(i);
        wchar_t found[KMR_SLOT], given[KMR_TEXT];
        host.from_ansi(found_ansi[i], found, KMR_SLOT);
        // A value that the command line or the package gave stands.
        if (host.property(property, given, KMR_TEXT) != KMR_PROPERTY_OK || given[0]) {
            host.say(L"locate: %ls keeps %ls (found: %ls)", property, given, found);
            continue;
        }
        // LocalSystem would merge it: one that others may change is as good as none
        // (so that a planted file does not stop the install), unless the package lists it.
        if (i == OLDCFG && !usable_finding(host, property, found)) continue;
        host.set_property(property, found);
        host.say(L"locate: %ls = %ls", property, found);
        if (i == LIBDIR) {
            wchar_t engine[KMR_TEXT];
            host.engine_folder(engine, KMR_TEXT);
            kmr_mark_other_library_directory(host, found, engine);
        }
    }
}

bool kmr_guarded_paths(MsiHost& host, const InstallData& data)
{
    if (!kmr_no_code_override(host, L"KmrInstall", data.allowed)) return false;
    if (host.write_check_applies())
        for (int i : PATHS)
            if (!kmr_check_property_path(host, L"KmrInstall", kmr_install_property(i), data.values[i], data.allowed))
                return false;
    // Now that the package's files are in place: the target is not the new file
    // under another spelling (a short name, a link, a verbatim path).
    wchar_t target[KMR_PATH], side[KMR_PATH];
    return !kmr_target_paths(data.values[CFGDIR], data.values[CFGFILE], target, side) ||
           !host.same_file(target, data.values[NEWCFG]) || refuse_new_file(host, L"KmrInstall", target);
}

bool kmr_listed(const wchar_t* list, const wchar_t* property)
{
    size_t length = wcslen(property);
    for (const wchar_t* at = list; *at;) {
        const wchar_t* end = at;
        while (*end && *end != L';') end++;
        if ((size_t)(end - at) == length && wcsncmp(at, property, length) == 0) return true;
        at = *end ? end + 1 : end;
    }
    return false;
}

bool kmr_path_changeable(MsiHost& host, const wchar_t* path, wchar_t* why, size_t why_size)
{
    wchar_t full[KMR_PATH];
    // The text of a path is not what it names: judged as Windows resolves it.
    if (!kmr_full_path_form(path) || !host.full_path(path, full, KMR_PATH) || !kmr_full_path_form(full)) {
        swprintf(why, why_size, L"%ls is not a full path", path);
        return true;
    }
    PathVerdict verdict;
    kmr_walk_path(host, full, &verdict);
    const wchar_t* who = verdict.who[0] ? verdict.who : L"an unknown SID";
    switch (verdict.judgement) {
    case KMR_OBJECT_GUARDED:
        return false;
    case KMR_OBJECT_CHANGEABLE:
        if (verdict.level < 2)
            swprintf(why, why_size, L"%ls may change %ls", who, verdict.object);
        else
            swprintf(why, why_size, L"%ls may move %ls, a folder above it, and put another in its place", who,
                     verdict.object);
        return true;
    case KMR_OBJECT_UNREADABLE:
        swprintf(why, why_size, L"the security of %ls cannot be read (error %lu)", verdict.object, verdict.error);
        return true;
    case KMR_OBJECT_ABSENT:
        break;
    }
    swprintf(why, why_size, L"%ls cannot be found", full);
    return true;
}

bool kmr_check_property_path(MsiHost& host, const wchar_t* action, const wchar_t* property, const wchar_t* path,
                             const wchar_t* allowed)
{
    wchar_t why[2 * KMR_PATH + 128];
    if (!path[0] || !kmr_path_changeable(host, path, why, sizeof why / sizeof why[0])) return true;
    if (kmr_listed(allowed, property)) {
        host.say(L"!! %ls (%ls) %ls (%ls); used all the same, because the package lists %ls in %ls", property, path,
                 CHANGEABLE, why, property, ALLOW_PROPERTY);
        return true;
    }
    host.fail(KMR_FAILED_UNSAFE_PATH,
              L"Could not install: %ls (%ls) %ls: %ls. The install runs as LocalSystem and takes no such path unless "
              L"the package lists %ls in %ls.",
              property, path, CHANGEABLE, why, property, ALLOW_PROPERTY);
    wchar_t rule[sizeof why / sizeof why[0] + 64];
    swprintf(rule, sizeof rule / sizeof rule[0], L"%ls (%ls)", CHANGEABLE, why);
    host.note_refusal(action, property, path, rule);
    return false;
}

bool kmr_no_device_path(MsiHost& host, const wchar_t* action, const wchar_t* property, const wchar_t* path)
{
    static const wchar_t DEVICE[] = L"is a device or verbatim path (\\\\?\\ or \\\\.\\), which Windows takes without "
                                    L"resolving it";
    if (!kmr_device_path(path)) return true;
    host.fail(KMR_FAILED_VALUE, L"Could not install: %ls (%ls) %ls; give it as C:\\... or \\\\server\\share\\....",
              property, path, DEVICE);
    host.note_refusal(action, property, path, DEVICE);
    return false;
}

bool kmr_no_code_override(MsiHost& host, const wchar_t* action, const wchar_t* allowed)
{
    static const wchar_t LOADS_CODE[] = L"lets through a folder that LocalSystem loads code from";
    for (int i : CODE_PATHS) {
        const wchar_t* property = kmr_install_property(i);
        if (!kmr_listed(allowed, property)) continue;
        host.fail(KMR_FAILED_CODE_OVERRIDE,
                  L"Could not install: the package lists %ls in %ls, but LocalSystem loads code from %ls, so whoever "
                  L"may change it would run code as LocalSystem; %ls is for configuration paths only (KMR_CFGDIR, "
                  L"KMR_OLDCFG, KMR_NEWCFG).",
                  property, ALLOW_PROPERTY, property, ALLOW_PROPERTY);
        wchar_t named[96];
        swprintf(named, 96, L"the package's %ls", ALLOW_PROPERTY);
        host.note_refusal(action, named, allowed, LOADS_CODE);
        return false;
    }
    return true;
}
