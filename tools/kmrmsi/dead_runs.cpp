// KMRMSI.DLL: rollback records that no rollback or commit will remove, because
// their run died (msiexec killed, a crash, power lost). Each record says which
// process made it and when that process started, and carries a check value over
// what KmrInstall wrote into it; the next KmrInstall puts back the record of a
// run that is over, as the run's rollback would (unless another install has run
// since), and removes it with the run's private folder. A record that is not as
// this DLL makes it is reported and left.
#include "kmrmsi.h"
#include "record_registry.h"

#include "../../src/engine/engine_registry.h"

#include <wincrypt.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>

static const REGSAM VIEW = KEY_WOW64_32KEY;  // where record.cpp keeps the records
enum { DIGEST = 32, FIELD_NAME = RECORD_FIELD_NAME };

// The values that a record holds are RECORD_VALUES (record_registry.h).
static const RecordValue& PROCESS = RECORD_PROCESS;
static const RecordValue& STARTED = RECORD_STARTED;
static const RecordValue& FOLDER = RECORD_FOLDER;
static const RecordValue& ARMED = RECORD_ARMED;
static const RecordValue& AFTER = RECORD_AFTER;
static const RecordValue& AFTER_SEALED = RECORD_AFTER_SEALED;
static const RecordValue& CHECK = RECORD_CHECK;
static const RecordValue& CHECK_AFTER = RECORD_CHECK_AFTER;

static bool read_dword(HKEY key, const wchar_t* name, DWORD* value)
{
    DWORD type = 0, size = sizeof *value;
    return RegQueryValueExW(key, name, 0, &type, (BYTE*)value, &size) == ERROR_SUCCESS && type == REG_DWORD &&
           size == sizeof *value;
}

// --- who made the record

static ULONGLONG process_started(HANDLE process)
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
    return ((ULONGLONG)creation.dwHighDateTime << 32) | creation.dwLowDateTime;
}

static bool set_value(HKEY record, const RecordValue& value, const void* data, DWORD size)
{
    return RegSetValueExW(record, value.name, 0, value.type, (const BYTE*)data, size) == ERROR_SUCCESS;
}

bool kmr_run_stamp(HKEY record, const PrivateFolder* folder)
{
    DWORD process = GetCurrentProcessId();
    ULONGLONG started = process_started(GetCurrentProcess());
    DWORD folder_size = (DWORD)(lstrlenW(folder->path) + 1) * sizeof(wchar_t);
    return started && set_value(record, PROCESS, &process, sizeof process) &&
           set_value(record, STARTED, &started, sizeof started) && set_value(record, FOLDER, folder->path, folder_size);
}


// Over when no process has that id, or the one that has it started at another
// time (ids are given out again), or it has ended and only a handle keeps it.
static RunState run_state(DWORD id, ULONGLONG started, DWORD* error)
{
    *error = 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
    if (!process) {
        *error = GetLastError();
        return *error == ERROR_INVALID_PARAMETER ? RUN_OVER : RUN_UNKNOWN;
    }
    ULONGLONG now = process_started(process);
    RunState state = RUN_UNKNOWN;
    if (!now)
        *error = GetLastError();
    else if (now != started || WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
        state = RUN_OVER;
    else
        state = RUN_GOING;
    CloseHandle(process);
    return state;
}

// --- the check value: SHA-256 over the run id and each sealed value's name,
// type and bytes (or that it is absent), in a fixed order

static bool hash_value(HCRYPTHASH hash, HKEY record, const wchar_t* name)
{
    DWORD type = 0, size = 0;
    if (!CryptHashData(hash, (const BYTE*)name, (DWORD)(lstrlenW(name) + 1) * sizeof(wchar_t), 0)) return false;
    LONG found = RegQueryValueExW(record, name, 0, &type, 0, &size);
    if (found == ERROR_FILE_NOT_FOUND) {
        DWORD absent = 0xFFFFFFFF;
        return CryptHashData(hash, (const BYTE*)&absent, sizeof absent, 0) != 0;
    }
    if (found != ERROR_SUCCESS) return false;
    BYTE* data = (BYTE*)HeapAlloc(GetProcessHeap(), 0, size + 1);
    bool done = data && RegQueryValueExW(record, name, 0, &type, data, &size) == ERROR_SUCCESS &&
                CryptHashData(hash, (const BYTE*)&type, sizeof type, 0) &&
                CryptHashData(hash, (const BYTE*)&size, sizeof size, 0) && (!size || CryptHashData(hash, data, size, 0));
    kmr_free(data);
    return done;
}

static bool record_digest(HKEY record, const wchar_t* run_id, bool after, BYTE digest[DIGEST])
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    DWORD size = DIGEST;
    bool done = CryptAcquireContextW(&provider, 0, 0, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
                CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
                CryptHashData(hash, (const BYTE*)run_id, (DWORD)(lstrlenW(run_id) + 1) * sizeof(wchar_t), 0);
    for (const RecordValue& value : RECORD_SEALED) done = done && hash_value(hash, record, value.name);
    for (int i = 0; done && i < KMR_RECORD_FILES; i++)
        for (int field = 0; done && field < RECORD_FILE_FIELD_COUNT; field++) {
            wchar_t name[FIELD_NAME];
            record_file_field(name, i, field);
            done = hash_value(hash, record, name);
        }
    if (after) done = done && hash_value(hash, record, AFTER_SEALED.name);
    done = done && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == DIGEST;
    if (hash) CryptDestroyHash(hash);
    if (provider) CryptReleaseContext(provider, 0);
    return done;
}

static const wchar_t* check_name(bool after)
{
    return after ? CHECK_AFTER.name : CHECK.name;
}

bool kmr_run_seal(HKEY record, const wchar_t* run_id, bool after)
{
    BYTE digest[DIGEST];
    return record_digest(record, run_id, after, digest) &&
           set_value(record, after ? CHECK_AFTER : CHECK, digest, DIGEST);
}

static bool seal_holds(HKEY record, const wchar_t* run_id, bool after)
{
    BYTE digest[DIGEST], stored[DIGEST];
    DWORD type = 0, size = DIGEST;
    return record_digest(record, run_id, after, digest) &&
           RegQueryValueExW(record, check_name(after), 0, &type, stored, &size) == ERROR_SUCCESS &&
           type == REG_BINARY && size == DIGEST && memcmp(digest, stored, DIGEST) == 0;
}

// --- is it as KmrInstall made it

// A run id or a private folder's name after its prefix: KMR_RANDOM_DIGITS
// hexadecimal digits, as kmr_random_hex writes them.
static bool is_random_name(const wchar_t* name)
{
    int length = 0;
    for (; name[length]; length++)
        if (!((name[length] >= L'0' && name[length] <= L'9') || (name[length] >= L'a' && name[length] <= L'f')))
            return false;
    return length == KMR_RANDOM_DIGITS;
}

// `descriptor` has the owner of KMR_RECORD_ACCESS and a protected access list
// that holds its entries, in its order, and no other.
static bool record_access(PSECURITY_DESCRIPTOR descriptor)
{
    PSECURITY_DESCRIPTOR wanted = 0;
    PSID owner = 0, wanted_owner = 0;
    PACL dacl = 0, wanted_dacl = 0;
    BOOL present = FALSE, wanted_present = FALSE, defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ACL_SIZE_INFORMATION sizes = {}, wanted_sizes = {};
    bool same = ConvertStringSecurityDescriptorToSecurityDescriptorW(KMR_RECORD_ACCESS, SDDL_REVISION_1, &wanted, 0) &&
                GetSecurityDescriptorOwner(wanted, &wanted_owner, &defaulted) &&
                GetSecurityDescriptorDacl(wanted, &wanted_present, &wanted_dacl, &defaulted) && wanted_dacl &&
                GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner && EqualSid(owner, wanted_owner) &&
                GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) &&
                GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present && dacl &&
                GetAclInformation(dacl, &sizes, sizeof sizes, AclSizeInformation) &&
                GetAclInformation(wanted_dacl, &wanted_sizes, sizeof wanted_sizes, AclSizeInformation) &&
                sizes.AceCount == wanted_sizes.AceCount;
    for (DWORD i = 0; same && i < sizes.AceCount; i++) {
        ACE_HEADER *ace = 0, *wanted_ace = 0;
        same = GetAce(dacl, i, (void**)&ace) && GetAce(wanted_dacl, i, (void**)&wanted_ace) &&
               ace->AceSize == wanted_ace->AceSize && memcmp(ace, wanted_ace, ace->AceSize) == 0;
    }
    if (wanted) LocalFree(wanted);
    return same;
}

// Null when the key's owner and access list are the ones that record.cpp gives.
static const wchar_t* foreign_security(HKEY record)
{
    static const wchar_t WHY[] = L"its key's owner or access list is not the one KMRMSI.DLL gives";
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    if (RegGetKeySecurity(record, parts, 0, &size) != ERROR_INSUFFICIENT_BUFFER) return WHY;
    PSECURITY_DESCRIPTOR descriptor = HeapAlloc(GetProcessHeap(), 0, size);
    bool made_here = descriptor && RegGetKeySecurity(record, parts, descriptor, &size) == ERROR_SUCCESS &&
                     record_access(descriptor);
    kmr_free(descriptor);
    return made_here ? 0 : WHY;
}

// --- putting a dead run back

// Whether the engine key still holds the library's install-in-progress value of
// this process ("1|id|start time as 16 hexadecimal digits|target", see
// engine_registry.h). f2 writes it before its first change and removes it with
// its last; the next f2 that finds it mends CONFIGFILE01 and removes it.
static bool library_record_names(DWORD process, ULONGLONG started)
{
    char text[512], wanted[64];
    DWORD type = 0, size = sizeof text - 1;
    HKEY engine = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KMR_ENGINE_KEY, 0, KEY_READ | VIEW, &engine) != ERROR_SUCCESS) return false;
    LONG read = RegQueryValueExA(engine, KMR_VALUE_INSTALL_RECORD, 0, &type, (BYTE*)text, &size);
    RegCloseKey(engine);
    if (read != ERROR_SUCCESS || type != REG_SZ) return false;
    text[size] = 0;
    snprintf(wanted, sizeof wanted, "1|%lu|%08lX%08lX|", (unsigned long)process, (unsigned long)(started >> 32),
             (unsigned long)(started & 0xFFFFFFFF));
    return strncmp(text, wanted, strlen(wanted)) == 0;
}

// The run's private folder as its record names it; empty when it names none.
static void run_folder(HKEY record, wchar_t path[MAX_PATH])
{
    DWORD type = 0, size = MAX_PATH * sizeof(wchar_t) - sizeof(wchar_t);
    if (RegQueryValueExW(record, FOLDER.name, 0, &type, (BYTE*)path, &size) != ERROR_SUCCESS || type != REG_SZ) size = 0;
    path[size / sizeof(wchar_t)] = 0;
}

// Removes the run's private folder with the files that the adapter puts there,
// when it is one of the adapter's folders (KMR_PRIVATE_PREFIX and a random name)
// and a plain folder.
static void remove_run_folder(MSIHANDLE session, const wchar_t* run_id, const wchar_t* path)
{
    const wchar_t* last = path;
    for (const wchar_t* p = path; *p; p++)
        if (*p == L'\\') last = p + 1;
    const int prefix = lstrlenW(KMR_PRIVATE_PREFIX);
    if (!path[0] || CompareStringOrdinal(last, prefix, KMR_PRIVATE_PREFIX, prefix, FALSE) != CSTR_EQUAL ||
        !is_random_name(last + prefix)) {
        kmr_say(session, L"!! dead run %ls: its record names no private folder of KMRMSI.DLL (%ls); nothing removed",
                run_id, path);
        return;
    }
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        kmr_say(session, L"dead run %ls: its private folder %ls is gone already", run_id, path);
        return;
    }
    PrivateFolder folder = {};
    if (!kmr_private_folder_left(path, &folder)) {
        kmr_say(session, L"!! dead run %ls: %ls is not a plain folder; left as it is", run_id, path);
        return;
    }
    kmr_private_folder_remove(&folder);
    kmr_say(session, GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES
                         ? L"dead run %ls: removed its private folder %ls"
                         : L"!! dead run %ls: could not remove its private folder %ls whole",
            run_id, path);
}

// One record that is not this run's: followed when it is as KmrInstall made it
// and its run is over; reported otherwise.
static void mend_run(MSIHANDLE session, HKEY root, const wchar_t* run_id)
{
    DeadRunFacts facts = {};
    const wchar_t* why = 0;
    wchar_t name[FIELD_NAME];
    name[0] = 0;
    facts.random_name = is_random_name(run_id);
    HKEY record = 0;
    if (facts.random_name && RegOpenKeyExW(root, run_id, 0, KEY_READ | VIEW, &record) != ERROR_SUCCESS) {
        kmr_say(session, L"!! the rollback record %ls cannot be opened; it is left as it is", run_id);
        return;
    }
    DWORD process = 0, error = 0;
    ULONGLONG started = 0;
    wchar_t folder[MAX_PATH];
    folder[0] = 0;
    if (record) {
        DWORD armed = 0, after = 0, type = 0, size = sizeof started;
        facts.foreign = foreign_security(record);
        if (!facts.foreign) {
            Win32Registry windows;
            facts.foreign = record_foreign_fields(windows, (RecordRegistry::Key)record, name);
        }
        facts.names_process = read_dword(record, PROCESS.name, &process) &&
                              RegQueryValueExW(record, STARTED.name, 0, &type, (BYTE*)&started, &size) == ERROR_SUCCESS &&
                              size == sizeof started;
        facts.armed = read_dword(record, ARMED.name, &armed) && armed == 1;
        facts.has_after = read_dword(record, AFTER.name, &after) && after == 1;
        facts.seal_holds = facts.armed && seal_holds(record, run_id, false);
        facts.after_seal_holds = facts.has_after && seal_holds(record, run_id, true);
        run_folder(record, folder);
        RegCloseKey(record);
    }
    DeadRunVerdict verdict = kmr_judge_dead_run(facts, &why);
    if (verdict == DEAD_RUN_FOREIGN) {
        kmr_say(session, L"!! the rollback record %ls is not as KMRMSI.DLL makes it (%ls%ls%ls); it is left as it is "
                         L"and not followed", run_id, why, facts.foreign && name[0] ? L" " : L"",
                facts.foreign ? name : L"");
        return;
    }
    facts.state = run_state(process, started, &error);
    // A run that died inside f2 left the library's value; one that died after f2 left the state it recorded.
    if (facts.state == RUN_OVER && facts.armed)
        facts.untouched = facts.has_after ? kmr_record_after_holds(run_id) : library_record_names(process, started);
    verdict = kmr_judge_dead_run(facts, &why);
    if (verdict == DEAD_RUN_LEFT_ALONE) {
        if (facts.state == RUN_GOING)
            kmr_say(session, L"the rollback record %ls belongs to a run that is still going (process %lu); left alone",
                    run_id, process);
        else
            kmr_say(session, L"!! could not tell whether the run of the rollback record %ls is over (process %lu, error "
                             L"%lu); left alone", run_id, process, error);
        return;
    }
    kmr_say(session, L"dead run %ls: its record was made by process %lu, which has ended without rollback or "
                     L"commit", run_id, process);
    if (verdict == DEAD_RUN_PUT_BACK) {
        kmr_say(session, L"dead run %ls: it is put back as its rollback would", run_id);
        kmr_record_restore(session, run_id);
    } else {
        kmr_say(session, facts.has_after
                             ? L"dead run %ls: HKLM\\Software\\Velmora is no longer as it left it after f2: another "
                               L"install has run since, and what the run changed is left as that install made it"
                             : L"dead run %ls: the engine key no longer holds the library's value of an install in "
                               L"progress by its process: another install has run since, and what the run "
                               L"changed is left as that install made it",
                run_id);
        kmr_record_remove(session, run_id);
    }
    remove_run_folder(session, run_id, folder);
}

void kmr_mend_dead_runs(MSIHANDLE session, const wchar_t* run_id)
{
    HKEY root = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KMR_RECORD_ROOT, 0, KEY_READ | VIEW, &root) != ERROR_SUCCESS) return;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(root, 0, 0, 0, &subkeys, 0, 0, 0, 0, 0, 0, 0) != ERROR_SUCCESS) subkeys = 0;
    // From the last one down: putting a run back removes its key, which moves
    // only the keys after it.
    for (DWORD i = subkeys; i-- > 0;) {
        wchar_t name[256];  // the longest key name
        DWORD length = 256;
        if (RegEnumKeyExW(root, i, name, &length, 0, 0, 0, 0) == ERROR_SUCCESS && lstrcmpW(name, run_id) != 0)
            mend_run(session, root, name);
    }
    RegCloseKey(root);
}
