// KMRMSI.DLL: the rollback record of an install: every key and value under
// HKLM\Software\Velmora (32-bit view) and the configuration files that the
// install may change, as they stood before it, kept in a registry key of this
// run only; putting them back on rollback, removing the record on commit.
#include "kmrmsi.h"
#include "record_format.h"
#include "record_registry.h"

#include <sddl.h>
#include <stdio.h>

static const wchar_t ENGINE_ROOT[] = KMR_ENGINE_ROOT;
static const wchar_t RECORD_ROOT[] = KMR_RECORD_ROOT;
static const REGSAM VIEW = KEY_WOW64_32KEY;  // the view that the 32-bit library writes

// Registry names compare as the registry compares them: without regard to letter case.
static bool same_units(const uint8_t* a, const uint8_t* b, uint32_t units)
{
    return CompareStringOrdinal((const wchar_t*)a, (int)units, (const wchar_t*)b, (int)units, TRUE) == CSTR_EQUAL;
}
static const RecordNames NAMES = {same_units};

long Win32Registry::open(Key parent, const wchar_t* path, bool write, Key* key)
{
    HKEY opened = 0;
    LONG result = RegOpenKeyExW(parent ? (HKEY)parent : HKEY_LOCAL_MACHINE, path, 0,
                                (write ? KEY_ALL_ACCESS : KEY_READ) | VIEW, &opened);
    *key = result == ERROR_SUCCESS ? (Key)opened : 0;
    return result;
}

long Win32Registry::create(const wchar_t* path, Key* key)
{
    HKEY made = 0;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, 0, KEY_ALL_ACCESS | VIEW, 0, &made, 0);
    *key = result == ERROR_SUCCESS ? (Key)made : 0;
    return result;
}

void Win32Registry::close(Key key)
{
    RegCloseKey((HKEY)key);
}

long Win32Registry::info(Key key, uint32_t* subkeys, uint32_t* values, uint32_t* longest_name, uint32_t* longest_data)
{
    DWORD s = 0, longest_subkey = 0, v = 0, n = 0, d = 0;
    LONG result = RegQueryInfoKeyW((HKEY)key, 0, 0, 0, &s, &longest_subkey, 0, &v, &n, &d, 0, 0);
    *subkeys = s, *values = v, *longest_name = n, *longest_data = d;
    return result;
}

long Win32Registry::enum_value(Key key, uint32_t index, wchar_t* name, uint32_t* name_length, uint32_t* type,
                               uint8_t* data, uint32_t* data_length)
{
    DWORD length = *name_length, kind = 0, size = *data_length;
    LONG result = RegEnumValueW((HKEY)key, index, name, &length, 0, &kind, data, data ? &size : 0);
    *name_length = length, *type = kind, *data_length = size;
    return result;
}

long Win32Registry::enum_key(Key key, uint32_t index, wchar_t* name, uint32_t* length)
{
    DWORD room = *length;
    LONG result = RegEnumKeyExW((HKEY)key, index, name, &room, 0, 0, 0, 0);
    *length = room;
    return result;
}

long Win32Registry::set_value(Key key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size)
{
    return RegSetValueExW((HKEY)key, name, 0, type, data, size);
}

long Win32Registry::delete_value(Key key, const wchar_t* name)
{
    return RegDeleteValueW((HKEY)key, name);
}

long Win32Registry::delete_tree(Key key, const wchar_t* sub)
{
    return RegDeleteTreeW((HKEY)key, sub);
}

// Reads a whole file, and what it is; `exists` false when there is none. False
// when it cannot be read, is a link or junction, or is too large.
static bool read_whole_file(const wchar_t* path, RecordImage* out, bool* exists, FileIdentity* identity)
{
    *exists = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    KmrOpen opened = kmr_open_no_link(path, false, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &file, identity);
    if (opened != KMR_OPENED) return opened == KMR_ABSENT;
    *exists = true;
    LARGE_INTEGER size;
    bool done = GetFileSizeEx(file, &size) && size.QuadPart <= KMR_RECORD_FILE;
    BYTE chunk[4096];
    DWORD got = 0;
    while (done && ReadFile(file, chunk, sizeof chunk, &got, 0) && got > 0) {
        record_put_bytes(out, chunk, got);
        if (out->used > KMR_RECORD_FILE) done = false;
    }
    CloseHandle(file);
    return done && !out->failed;
}

static bool set_dword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value) == ERROR_SUCCESS;
}

static bool set_binary(HKEY key, const wchar_t* name, const RecordImage* buffer)
{
    return RegSetValueExW(key, name, 0, REG_BINARY, buffer->data, buffer->used) == ERROR_SUCCESS;
}

static bool set_identity(HKEY key, const wchar_t* name, const FileIdentity* identity)
{
    return RegSetValueExW(key, name, 0, REG_BINARY, (const BYTE*)identity, sizeof *identity) == ERROR_SUCCESS;
}

static bool get_identity(HKEY key, const wchar_t* name, FileIdentity* identity)
{
    DWORD type = 0, size = sizeof *identity;
    return RegQueryValueExW(key, name, 0, &type, (BYTE*)identity, &size) == ERROR_SUCCESS && type == REG_BINARY &&
           size == sizeof *identity;
}

// What the folder that holds `path` is: opened as itself, never through a link.
static bool folder_identity(const wchar_t* path, FileIdentity* identity)
{
    wchar_t folder[MAX_PATH];
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!kmr_holding_folder(path, folder) ||
        kmr_open_no_link(folder, true, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         OPEN_EXISTING, &handle, identity) != KMR_OPENED)
        return false;
    CloseHandle(handle);
    return true;
}

static bool set_text(HKEY key, const wchar_t* name, const wchar_t* text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)(lstrlenW(text) + 1) * sizeof(wchar_t)) ==
           ERROR_SUCCESS;
}

// The record's own key: new, and open to the system and administrators only.
static HKEY create_record_key(const wchar_t* run_id, bool* existed)
{
    *existed = false;
    HKEY root = 0, key = 0;
    PSECURITY_DESCRIPTOR descriptor = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, 0, 0, KEY_ALL_ACCESS | VIEW, 0, &root, 0) != ERROR_SUCCESS)
        return 0;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(KMR_RECORD_ACCESS, SDDL_REVISION_1, &descriptor, 0)) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
        if (RegCreateKeyExW(root, run_id, 0, 0, 0, KEY_ALL_ACCESS | VIEW, &attributes, &key, &disposition) !=
            ERROR_SUCCESS)
            key = 0;
        // Set again, with the owner: Wine keeps neither from the creation. (The
        // administrators are an owner that the system and an elevated administrator may give.)
        if (key && disposition == REG_CREATED_NEW_KEY &&
            RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                       PROTECTED_DACL_SECURITY_INFORMATION, descriptor) != ERROR_SUCCESS) {
            RegCloseKey(key);
            RegDeleteKeyExW(root, run_id, VIEW, 0);
            key = 0;
        }
        LocalFree(descriptor);
    }
    RegCloseKey(root);
    if (key && disposition != REG_CREATED_NEW_KEY) {
        // Not made by this action: never written to, never acted on.
        RegCloseKey(key);
        *existed = true;
        return 0;
    }
    return key;
}

// A registry key and an image that are released when they go out of scope.
struct OpenKey {
    HKEY key;
    explicit OpenKey(HKEY k = 0) : key(k) {}
    ~OpenKey() { close(); }
    void close()
    {
        if (key) RegCloseKey(key);
        key = 0;
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
};
struct OwnedImage {
    RecordImage image;
    OwnedImage() : image{0, 0, 0, false} {}
    ~OwnedImage() { record_free(&image); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
};

// The engine key's image into the record ("Registry"); no engine key at all is
// recorded as no entry, and rollback then removes the whole key.
static bool record_registry(MSIHANDLE session, HKEY record, RecordImage* registry)
{
    Win32Registry windows;
    EngineImage read = record_engine_image(windows, registry);
    if (read == ENGINE_UNREADABLE) kmr_say(session, L"!! could not record HKLM\\%ls whole", ENGINE_ROOT);
    return (read == ENGINE_READ || read == ENGINE_ABSENT) && !registry->failed &&
           (!registry->used || set_binary(record, RECORD_REGISTRY.name, registry));
}

// Each file, what it and its folder are, into the record (File<n>...).
static bool record_files(MSIHANDLE session, HKEY record, const wchar_t* const* files, int file_count)
{
    for (int i = 0; i < file_count; i++) {
        wchar_t name[RECORD_FIELD_NAME];
        OwnedImage content;
        bool exists = false;
        FileIdentity file = {0, 0, 0}, folder = {0, 0, 0};
        bool read = read_whole_file(files[i], &content.image, &exists, &file) && folder_identity(files[i], &folder);
        record_file_field(name, i, FILE_PATH);
        bool stored = read && set_text(record, name, files[i]);
        record_file_field(name, i, FILE_EXISTS);
        stored = stored && set_dword(record, name, exists ? 1 : 0);
        record_file_field(name, i, FILE_DATA);
        stored = stored && (!exists || set_binary(record, name, &content.image));
        record_file_field(name, i, FILE_FOLDER_ID);
        stored = stored && set_identity(record, name, &folder);
        record_file_field(name, i, FILE_FILE_ID);
        stored = stored && (!exists || set_identity(record, name, &file));
        if (!stored) {
            kmr_say(session, L"!! could not record the file %ls (it or its folder cannot be read or is a link or "
                             L"junction, or it holds more than %d bytes)",
                    files[i], KMR_RECORD_FILE);
            return false;
        }
    }
    return true;
}

bool kmr_record_take(MSIHANDLE session, const wchar_t* run_id, const PrivateFolder* folder, const wchar_t* const* files,
                     int file_count)
{
    bool existed = false;
    OwnedImage registry;
    OpenKey record(create_record_key(run_id, &existed));
    if (!record.key) {
        kmr_say(session, existed ? L"!! a rollback record named %ls exists already; it is not this run's and is not used"
                                 : L"!! could not create the rollback record %ls (HKLM\\%ls)",
                run_id, RECORD_ROOT);
        return false;
    }
    bool done = kmr_run_stamp(record.key, folder) && set_dword(record.key, RECORD_ARMED.name, 0) &&
                record_registry(session, record.key, &registry.image) &&
                record_files(session, record.key, files, file_count) && kmr_run_seal(record.key, run_id, false) &&
                set_dword(record.key, RECORD_ARMED.name, 1);
    if (done && registry.image.used)
        kmr_say(session, L"recorded for rollback: HKLM\\%ls (%lu bytes) and %d files, as record %ls", ENGINE_ROOT,
                registry.image.used, file_count, run_id);
    else if (done)
        kmr_say(session, L"recorded for rollback: no HKLM\\%ls yet, and %d files, as record %ls", ENGINE_ROOT, file_count,
                run_id);
    record.close();
    if (!done) kmr_record_remove(session, run_id);
    return done;
}

bool kmr_record_after(MSIHANDLE session, const wchar_t* run_id)
{
    HKEY root = 0, record = 0;
    RecordImage registry = {0, 0, 0, false};
    bool done = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_READ | VIEW, &root) == ERROR_SUCCESS &&
        RegOpenKeyExW(root, run_id, 0, KEY_ALL_ACCESS | VIEW, &record) == ERROR_SUCCESS) {
        Win32Registry windows;
        EngineImage read = record_engine_image(windows, &registry);
        done = (read == ENGINE_READ || read == ENGINE_ABSENT) &&
               (!registry.used || set_binary(record, RECORD_AFTER_SEALED.name, &registry)) &&
               kmr_run_seal(record, run_id, true) && set_dword(record, RECORD_AFTER.name, 1);
    }
    if (!done) kmr_say(session, L"!! could not record what the install changed; a rollback puts back all it recorded");
    record_free(&registry);
    if (record) RegCloseKey(record);
    if (root) RegCloseKey(root);
    return done;
}

// --- putting back

static bool read_value(HKEY key, const wchar_t* name, DWORD* type, RecordImage* out)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name, 0, type, 0, &size) != ERROR_SUCCESS) return false;
    BYTE* data = (BYTE*)HeapAlloc(GetProcessHeap(), 0, size + 1);
    if (!data) return false;
    bool done = RegQueryValueExW(key, name, 0, type, data, &size) == ERROR_SUCCESS;
    if (done) record_put_bytes(out, data, size);
    kmr_free(data);
    return done && !out->failed;
}

// HKLM\Software\Velmora as it is now; empty when there is none; false when it cannot be read whole.
static bool engine_now(RecordImage* now)
{
    Win32Registry windows;
    EngineImage read = record_engine_image(windows, now);
    return read == ENGINE_READ || read == ENGINE_ABSENT;
}

static void restore_file(MSIHANDLE session, HKEY record, int index, int* failed)
{
    wchar_t name[RECORD_FIELD_NAME], path[MAX_PATH];
    DWORD type = 0, size = sizeof path - sizeof(wchar_t), existed = 0, dword_size = sizeof existed;
    FileIdentity folder = {0, 0, 0}, file = {0, 0, 0};
    record_file_field(name, index, FILE_PATH);
    if (RegQueryValueExW(record, name, 0, &type, (BYTE*)path, &size) != ERROR_SUCCESS || type != REG_SZ) return;
    path[size / sizeof(wchar_t)] = 0;
    record_file_field(name, index, FILE_EXISTS);
    if (RegQueryValueExW(record, name, 0, &type, (BYTE*)&existed, &dword_size) != ERROR_SUCCESS) return;
    record_file_field(name, index, FILE_FOLDER_ID);
    bool known = get_identity(record, name, &folder);
    record_file_field(name, index, FILE_FILE_ID);
    known = known && (!existed || get_identity(record, name, &file));
    OwnedImage before;
    record_file_field(name, index, FILE_DATA);
    if (known && (!existed || read_value(record, name, &type, &before.image))) {
        if (!kmr_put_back_file(session, path, &folder, existed != 0, &file, before.image.data, before.image.used))
            (*failed)++;
    } else {
        (*failed)++;
        kmr_say(session, L"rollback: !! the record of the file %ls cannot be read whole; the file is left as it is",
                path);
    }
}

// Puts back what the record of this run holds, when it was armed; says why not in the log.
static void restore_record(MSIHANDLE session, const wchar_t* run_id)
{
    Win32Registry windows;
    Win32Host host(session);
    OpenKey root, record;
    DWORD armed = 0, size = sizeof armed, type = 0, has_after = 0, after_size = sizeof has_after;
    OwnedImage registry, after;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_READ | VIEW, &root.key) != ERROR_SUCCESS ||
        RegOpenKeyExW(root.key, run_id, 0, KEY_READ | VIEW, &record.key) != ERROR_SUCCESS) {
        kmr_say(session, L"rollback: this run made no record (%ls); nothing to put back", run_id);
        return;
    }
    if (RegQueryValueExW(record.key, RECORD_ARMED.name, 0, &type, (BYTE*)&armed, &size) != ERROR_SUCCESS || armed != 1) {
        kmr_say(session, L"rollback: the record %ls was not finished before the install stopped; nothing to put back",
                run_id);
        return;
    }
    if ((RegQueryValueExW(record.key, RECORD_REGISTRY.name, 0, &type, 0, &size) == ERROR_SUCCESS &&
         !read_value(record.key, RECORD_REGISTRY.name, &type, &registry.image)) ||
        (RegQueryValueExW(record.key, RECORD_AFTER.name, 0, &type, (BYTE*)&has_after, &after_size) == ERROR_SUCCESS &&
         has_after == 1 && NAMES.has_engine_key(registry.image) &&
         RegQueryValueExW(record.key, RECORD_AFTER_SEALED.name, 0, &type, 0, &size) == ERROR_SUCCESS &&
         !read_value(record.key, RECORD_AFTER_SEALED.name, &type, &after.image))) {
        kmr_say(session, L"rollback: !! the record %ls cannot be read whole; nothing is put back, and the record is "
                         L"removed", run_id);
        return;
    }
    int failed = 0;  // steps that failed or were left alone
    if (has_after == 1 && NAMES.has_engine_key(registry.image)) {
        failed += record_put_back_changes(windows, NAMES, host, registry.image, after.image);
    } else {
        // No record of the state after f2 (the install stopped during the call),
        // or no engine key before it: everything goes back to the record.
        failed += record_put_back_all(windows, NAMES, host, registry.image);
    }
    for (int i = 0; i < KMR_RECORD_FILES; i++) restore_file(session, record.key, i, &failed);
    if (failed)
        kmr_say(session, L"rollback: !! %d of the steps that put HKLM\\%ls and the configuration files back failed or "
                         L"were left alone (the lines above say which); the rest is as it was before this install",
                failed, ENGINE_ROOT);
    else
        kmr_say(session, L"rollback: HKLM\\%ls and the configuration files are as they were before this install",
                ENGINE_ROOT);
}

void kmr_record_restore(MSIHANDLE session, const wchar_t* run_id)
{
    restore_record(session, run_id);
    kmr_record_remove(session, run_id);
}

bool kmr_record_remove(MSIHANDLE session, const wchar_t* run_id)
{
    HKEY root = 0;
    LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_ALL_ACCESS | VIEW, &root);
    if (open == ERROR_FILE_NOT_FOUND) return true;
    if (open != ERROR_SUCCESS) return false;
    LONG removed = RegDeleteTreeW(root, run_id);
    RegCloseKey(root);
    // The adapter's keys go when no other run's record is left in them.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, VIEW, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\KMRMSI", VIEW, 0);
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

// --- a record whose run died (dead_runs.cpp)

bool kmr_record_after_holds(const wchar_t* run_id)
{
    HKEY root = 0, record = 0;
    RecordImage after = {0, 0, 0, false}, now = {0, 0, 0, false};
    DWORD type = 0, size = 0;
    bool holds = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_READ | VIEW, &root) == ERROR_SUCCESS &&
        RegOpenKeyExW(root, run_id, 0, KEY_READ | VIEW, &record) == ERROR_SUCCESS) {
        // No "RegistryAfter": there was no engine key after f2.
        bool recorded = RegQueryValueExW(record, RECORD_AFTER_SEALED.name, 0, &type, 0, &size) != ERROR_SUCCESS ||
                        read_value(record, RECORD_AFTER_SEALED.name, &type, &after);
        holds = recorded && engine_now(&now) && record_same_bytes(&now, &after);
    }
    record_free(&after);
    record_free(&now);
    if (record) RegCloseKey(record);
    if (root) RegCloseKey(root);
    return holds;
}
