// KMRMSI.DLL: the rollback record of an install: every key and value under
// HKLM\Software\Velmora (32-bit view) and the configuration files that the
// install may change, as they stood before it, kept in a registry key of this
// run only; putting them back on rollback, removing the record on commit.
#include "kmrmsi.h"

#include <sddl.h>
#include <stdio.h>

static const wchar_t ENGINE_ROOT[] = L"Software\\Velmora";
static const wchar_t RECORD_ROOT[] = KMR_RECORD_ROOT;
static const REGSAM VIEW = KEY_WOW64_32KEY;  // the view that the 32-bit library writes
enum { KEY_ENTRY = 'K', VALUE_ENTRY = 'V', KEY_PATH = 1024, VALUE_NAME = 16384, MAX_DEPTH = 32 };

// --- a growing buffer on the process heap
struct Buffer {
    BYTE* data;
    DWORD used, size;
    bool failed;
};

static void put(Buffer* buffer, const void* bytes, DWORD count)
{
    if (buffer->failed) return;
    if (buffer->used + count > buffer->size || !buffer->data) {
        DWORD size = buffer->size ? buffer->size : 4096;
        while (size < buffer->used + count) size *= 2;
        BYTE* grown = buffer->data ? (BYTE*)HeapReAlloc(GetProcessHeap(), 0, buffer->data, size)
                                   : (BYTE*)HeapAlloc(GetProcessHeap(), 0, size);
        if (!grown || size > KMR_RECORD_FILE * 4) {
            buffer->failed = true;
            return;
        }
        buffer->data = grown;
        buffer->size = size;
    }
    CopyMemory(buffer->data + buffer->used, bytes, count);
    buffer->used += count;
}

static void put_u32(Buffer* buffer, DWORD value)
{
    put(buffer, &value, sizeof value);
}

static void put_text(Buffer* buffer, const wchar_t* text, DWORD length)
{
    put_u32(buffer, length);
    put(buffer, text, length * sizeof(wchar_t));
}

// --- one entry of the recorded registry, read back
struct Entry {
    DWORD kind;
    const wchar_t* path;
    DWORD path_length;
    const wchar_t* name;
    DWORD name_length;
    DWORD type;
    const BYTE* data;
    DWORD data_length;
};

static bool take_u32(const BYTE** at, const BYTE* end, DWORD* value)
{
    if (end - *at < 4) return false;
    CopyMemory(value, *at, 4);
    *at += 4;
    return true;
}

static bool take_text(const BYTE** at, const BYTE* end, const wchar_t** text, DWORD* length)
{
    if (!take_u32(at, end, length) || *length >= VALUE_NAME || (DWORD)(end - *at) < *length * sizeof(wchar_t))
        return false;
    *text = (const wchar_t*)*at;
    *at += *length * sizeof(wchar_t);
    return true;
}

static bool next_entry(const BYTE** at, const BYTE* end, Entry* entry)
{
    ZeroMemory(entry, sizeof *entry);
    if (*at >= end || !take_u32(at, end, &entry->kind) || !take_text(at, end, &entry->path, &entry->path_length))
        return false;
    if (entry->kind == KEY_ENTRY) return true;
    if (entry->kind != VALUE_ENTRY || !take_text(at, end, &entry->name, &entry->name_length) ||
        !take_u32(at, end, &entry->type) || !take_u32(at, end, &entry->data_length) ||
        (DWORD)(end - *at) < entry->data_length)
        return false;
    entry->data = *at;
    *at += entry->data_length;
    return true;
}

// Registry names compare without regard to letter case.
static bool same_name(const wchar_t* a, DWORD a_length, const wchar_t* b)
{
    return CompareStringOrdinal(a, (int)a_length, b, -1, TRUE) == CSTR_EQUAL;
}

static bool recorded_key(const Buffer* record, const wchar_t* path)
{
    const BYTE* at = record->data;
    Entry entry;
    while (next_entry(&at, record->data + record->used, &entry))
        if (entry.kind == KEY_ENTRY && same_name(entry.path, entry.path_length, path)) return true;
    return false;
}

static bool recorded_value(const Buffer* record, const wchar_t* path, const wchar_t* name, Entry* found = 0)
{
    const BYTE* at = record->data;
    Entry entry;
    while (next_entry(&at, record->data + record->used, &entry))
        if (entry.kind == VALUE_ENTRY && same_name(entry.path, entry.path_length, path) &&
            same_name(entry.name, entry.name_length, name)) {
            if (found) *found = entry;
            return true;
        }
    return false;
}

// An entry's path and name as texts.
static bool entry_texts(const Entry* entry, wchar_t path[KEY_PATH], wchar_t* name)
{
    if (entry->path_length >= KEY_PATH || entry->name_length >= VALUE_NAME) return false;
    CopyMemory(path, entry->path, entry->path_length * sizeof(wchar_t));
    path[entry->path_length] = 0;
    if (name) {
        CopyMemory(name, entry->name, entry->name_length * sizeof(wchar_t));
        name[entry->name_length] = 0;
    }
    return true;
}

// "Software\Velmora" followed by "\path" unless the path is empty.
static bool full_key_path(const wchar_t* path, wchar_t out[KEY_PATH])
{
    return kmr_copy(out, KEY_PATH, ENGINE_ROOT) && (!*path || (kmr_append(out, KEY_PATH, L"\\") &&
                                                               kmr_append(out, KEY_PATH, path)));
}

static bool child_path(const wchar_t* path, const wchar_t* name, wchar_t out[KEY_PATH])
{
    out[0] = 0;
    return (!*path || (kmr_copy(out, KEY_PATH, path) && kmr_append(out, KEY_PATH, L"\\"))) &&
           kmr_append(out, KEY_PATH, name);
}

// --- recording

static bool record_key(HKEY key, const wchar_t* path, int depth, Buffer* out)
{
    DWORD subkeys = 0, longest_subkey = 0, values = 0, longest_name = 0, longest_data = 0;
    if (depth > MAX_DEPTH || RegQueryInfoKeyW(key, 0, 0, 0, &subkeys, &longest_subkey, 0, &values, &longest_name,
                                              &longest_data, 0, 0) != ERROR_SUCCESS)
        return false;
    put_u32(out, KEY_ENTRY);
    put_text(out, path, (DWORD)lstrlenW(path));
    bool done = true;
    wchar_t* name = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (longest_name + 1) * sizeof(wchar_t));
    BYTE* data = (BYTE*)HeapAlloc(GetProcessHeap(), 0, longest_data + 1);
    if (!name || !data) done = false;
    for (DWORD i = 0; done && i < values; i++) {
        DWORD name_length = longest_name + 1, data_length = longest_data, type = 0;
        if (RegEnumValueW(key, i, name, &name_length, 0, &type, data, &data_length) != ERROR_SUCCESS) {
            done = false;
            break;
        }
        put_u32(out, VALUE_ENTRY);
        put_text(out, path, (DWORD)lstrlenW(path));
        put_text(out, name, name_length);
        put_u32(out, type);
        put_u32(out, data_length);
        put(out, data, data_length);
    }
    kmr_free(name);
    kmr_free(data);
    for (DWORD i = 0; done && i < subkeys; i++) {
        wchar_t sub[256], child[KEY_PATH];
        DWORD length = 256;
        HKEY opened = 0;
        done = RegEnumKeyExW(key, i, sub, &length, 0, 0, 0, 0) == ERROR_SUCCESS && child_path(path, sub, child) &&
               RegOpenKeyExW(key, sub, 0, KEY_READ | VIEW, &opened) == ERROR_SUCCESS;
        if (done) done = record_key(opened, child, depth + 1, out);
        if (opened) RegCloseKey(opened);
    }
    return done && !out->failed;
}

// Reads a whole file, and what it is; `exists` false when there is none. False
// when it cannot be read, is a link or junction, or is too large.
static bool read_whole_file(const wchar_t* path, Buffer* out, bool* exists, FileIdentity* identity)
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
        put(out, chunk, got);
        if (out->used > KMR_RECORD_FILE) done = false;
    }
    CloseHandle(file);
    return done && !out->failed;
}

static bool set_dword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value) == ERROR_SUCCESS;
}

static bool set_binary(HKEY key, const wchar_t* name, const Buffer* buffer)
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

bool kmr_record_take(MSIHANDLE session, const wchar_t* run_id, const PrivateFolder* folder, const wchar_t* const* files,
                     int file_count)
{
    bool existed = false, done = false;
    Buffer registry = {0, 0, 0, false};
    HKEY engine = 0;
    HKEY record = create_record_key(run_id, &existed);
    if (!record) {
        kmr_say(session, existed ? L"!! a rollback record named %ls exists already; it is not this run's and is not used"
                                 : L"!! could not create the rollback record %ls (HKLM\\%ls)",
                run_id, RECORD_ROOT);
        return false;
    }
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ENGINE_ROOT, 0, KEY_READ | VIEW, &engine);
    // No engine key at all is recorded as no entry: rollback removes the whole key.
    if (!kmr_run_stamp(record, folder) || !set_dword(record, L"Armed", 0)) goto done;
    if (opened == ERROR_SUCCESS && !record_key(engine, L"", 0, &registry)) {
        kmr_say(session, L"!! could not record HKLM\\%ls whole", ENGINE_ROOT);
        goto done;
    }
    if (opened != ERROR_SUCCESS && opened != ERROR_FILE_NOT_FOUND) goto done;
    if (registry.failed || (registry.used && !set_binary(record, L"Registry", &registry))) goto done;
    for (int i = 0; i < file_count; i++) {
        wchar_t name[32];
        Buffer content = {0, 0, 0, false};
        bool exists = false;
        FileIdentity file = {0, 0, 0}, folder = {0, 0, 0};
        bool read = read_whole_file(files[i], &content, &exists, &file) && folder_identity(files[i], &folder);
        swprintf(name, 32, L"File%dPath", i);
        bool stored = read && set_text(record, name, files[i]);
        swprintf(name, 32, L"File%dExists", i);
        stored = stored && set_dword(record, name, exists ? 1 : 0);
        swprintf(name, 32, L"File%dData", i);
        stored = stored && (!exists || set_binary(record, name, &content));
        swprintf(name, 32, L"File%dFolderId", i);
        stored = stored && set_identity(record, name, &folder);
        swprintf(name, 32, L"File%dFileId", i);
        stored = stored && (!exists || set_identity(record, name, &file));
        kmr_free(content.data);
        if (!stored) {
            kmr_say(session, L"!! could not record the file %ls (it or its folder cannot be read or is a link or "
                             L"junction, or it holds more than %d bytes)",
                    files[i], KMR_RECORD_FILE);
            goto done;
        }
    }
    done = kmr_run_seal(record, run_id, false) && set_dword(record, L"Armed", 1);
    if (done && registry.used)
        kmr_say(session, L"recorded for rollback: HKLM\\%ls (%lu bytes) and %d files, as record %ls", ENGINE_ROOT,
                registry.used, file_count, run_id);
    else if (done)
        kmr_say(session, L"recorded for rollback: no HKLM\\%ls yet, and %d files, as record %ls", ENGINE_ROOT, file_count,
                run_id);
done:
    kmr_free(registry.data);
    if (engine) RegCloseKey(engine);
    RegCloseKey(record);
    if (!done) kmr_record_remove(session, run_id);
    return done;
}

bool kmr_record_after(MSIHANDLE session, const wchar_t* run_id)
{
    HKEY root = 0, record = 0, engine = 0;
    Buffer registry = {0, 0, 0, false};
    bool done = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_READ | VIEW, &root) == ERROR_SUCCESS &&
        RegOpenKeyExW(root, run_id, 0, KEY_ALL_ACCESS | VIEW, &record) == ERROR_SUCCESS) {
        LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ENGINE_ROOT, 0, KEY_READ | VIEW, &engine);
        done = (opened == ERROR_FILE_NOT_FOUND || (opened == ERROR_SUCCESS && record_key(engine, L"", 0, &registry))) &&
               (!registry.used || set_binary(record, L"RegistryAfter", &registry)) && kmr_run_seal(record, run_id, true) &&
               set_dword(record, L"After", 1);
    }
    if (!done) kmr_say(session, L"!! could not record what the install changed; a rollback puts back all it recorded");
    kmr_free(registry.data);
    if (engine) RegCloseKey(engine);
    if (record) RegCloseKey(record);
    if (root) RegCloseKey(root);
    return done;
}

// --- putting back

static bool read_value(HKEY key, const wchar_t* name, DWORD* type, Buffer* out)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name, 0, type, 0, &size) != ERROR_SUCCESS) return false;
    BYTE* data = (BYTE*)HeapAlloc(GetProcessHeap(), 0, size + 1);
    if (!data) return false;
    bool done = RegQueryValueExW(key, name, 0, type, data, &size) == ERROR_SUCCESS;
    if (done) put(out, data, size);
    kmr_free(data);
    return done && !out->failed;
}

// A step of the rollback that failed: said with Windows' error, and counted.
// `name` is a value's name, or empty for the key at `path` itself.
static void cannot(MSIHANDLE session, int* failed, const wchar_t* what, const wchar_t* name, const wchar_t* path,
                   LONG error)
{
    (*failed)++;
    kmr_say(session, L"rollback: !! could not %ls %ls%lsHKLM\\%ls%ls%ls (error %ld)", what, name, *name ? L" of " : L"",
            ENGINE_ROOT, *path ? L"\\" : L"", path, (long)error);
}

// Removes what the record does not hold, below a recorded key; each removal
// that fails is said and counted in `*failed`.
static void remove_unrecorded(MSIHANDLE session, HKEY key, const wchar_t* path, const Buffer* record, int depth,
                              int* failed)
{
    DWORD subkeys = 0, values = 0;
    if (depth > MAX_DEPTH || RegQueryInfoKeyW(key, 0, 0, 0, &subkeys, 0, 0, &values, 0, 0, 0, 0) != ERROR_SUCCESS)
        return;
    wchar_t* name = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, VALUE_NAME * sizeof(wchar_t));
    if (!name) return;
    // From the last index down, so that a removal does not move what is still to be seen.
    for (DWORD i = values; i-- > 0;) {
        DWORD length = VALUE_NAME;
        if (RegEnumValueW(key, i, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS) continue;
        if (recorded_value(record, path, name)) continue;
        LONG removed = RegDeleteValueW(key, name);
        if (removed == ERROR_SUCCESS)
            kmr_say(session, L"rollback: removed the value %ls of HKLM\\%ls%ls%ls", name, ENGINE_ROOT, *path ? L"\\" : L"",
                    path);
        else
            cannot(session, failed, L"remove the value", name, path, removed);
    }
    kmr_free(name);
    for (DWORD i = subkeys; i-- > 0;) {
        wchar_t sub[256], child[KEY_PATH];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, sub, &length, 0, 0, 0, 0) != ERROR_SUCCESS || !child_path(path, sub, child))
            continue;
        if (!recorded_key(record, child)) {
            LONG removed = RegDeleteTreeW(key, sub);
            if (removed == ERROR_SUCCESS)
                kmr_say(session, L"rollback: removed the key HKLM\\%ls\\%ls", ENGINE_ROOT, child);
            else
                cannot(session, failed, L"remove the key", L"", child, removed);
            continue;
        }
        HKEY opened = 0;
        LONG open = RegOpenKeyExW(key, sub, 0, KEY_ALL_ACCESS | VIEW, &opened);
        if (open == ERROR_SUCCESS) {
            remove_unrecorded(session, opened, child, record, depth + 1, failed);
            RegCloseKey(opened);
        } else {
            cannot(session, failed, L"open the key", L"", child, open);
        }
    }
}

// The line of a value put back, with the data it holds again: the engine's
// values are paths, names and settings, never a password (aliases hold none).
static void say_put_back(MSIHANDLE session, const wchar_t* name, const wchar_t* full, DWORD type, const BYTE* data,
                         DWORD length)
{
    wchar_t shown[KMR_LINE];
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && length % sizeof(wchar_t) == 0) {
        size_t characters = length / sizeof(wchar_t);
        const wchar_t* text = (const wchar_t*)data;
        while (characters && text[characters - 1] == 0) characters--;
        size_t room = sizeof shown / sizeof shown[0] - 32;
        size_t copied = characters < room ? characters : room;
        shown[0] = L'"';
        if (copied) CopyMemory(shown + 1, text, copied * sizeof(wchar_t));
        shown[copied + 1] = 0;
        // A zero inside the text would end it early: shown as a blank.
        for (size_t i = 1; i <= copied; i++)
            if (!shown[i]) shown[i] = L' ';
        lstrcatW(shown, copied < characters ? L"\" (cut short here)" : L"\"");
    } else if (type == REG_DWORD && length == sizeof(DWORD)) {
        DWORD number;
        CopyMemory(&number, data, sizeof number);
        swprintf(shown, KMR_LINE, L"%lu (REG_DWORD)", (unsigned long)number);
    } else {
        swprintf(shown, KMR_LINE, L"%lu bytes of registry type %lu", (unsigned long)length, (unsigned long)type);
    }
    kmr_say(session, L"rollback: put back the value %ls of HKLM\\%ls: %ls", name, full, shown);
}

static void restore_registry(MSIHANDLE session, const Buffer* record, int* failed)
{
    HKEY engine = 0;
    if (!recorded_key(record, L"")) {
        // There was no engine key: all of it is this install's.
        HKEY software = 0;
        LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | VIEW, &software);
        if (open == ERROR_SUCCESS) {
            LONG removed = RegDeleteTreeW(software, L"Velmora");
            if (removed == ERROR_SUCCESS)
                kmr_say(session, L"rollback: removed the key HKLM\\%ls, which this install created", ENGINE_ROOT);
            else if (removed != ERROR_FILE_NOT_FOUND)
                cannot(session, failed, L"remove the key", L"", L"", removed);
            RegCloseKey(software);
        } else {
            cannot(session, failed, L"open the key above", L"", L"", open);
        }
        return;
    }
    LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ENGINE_ROOT, 0, KEY_ALL_ACCESS | VIEW, &engine);
    if (open == ERROR_SUCCESS) {
        remove_unrecorded(session, engine, L"", record, 0, failed);
        RegCloseKey(engine);
    } else if (open != ERROR_FILE_NOT_FOUND) {
        cannot(session, failed, L"open the key", L"", L"", open);
    }
    const BYTE* at = record->data;
    Entry entry;
    while (next_entry(&at, record->data + record->used, &entry)) {
        wchar_t path[KEY_PATH], full[KEY_PATH], name[VALUE_NAME];
        if (!entry_texts(&entry, path, name)) continue;  // a key entry's name is empty
        HKEY key = 0;
        LONG created = full_key_path(path, full)
                           ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, full, 0, 0, 0, KEY_ALL_ACCESS | VIEW, 0, &key, 0)
                           : ERROR_FILENAME_EXCED_RANGE;
        if (created != ERROR_SUCCESS) {
            cannot(session, failed, L"create or open the key", L"", path, created);
            continue;
        }
        if (entry.kind == VALUE_ENTRY) {
            Buffer now = {0, 0, 0, false};
            DWORD type = 0;
            bool same = read_value(key, name, &type, &now) && type == entry.type && now.used == entry.data_length &&
                        (entry.data_length == 0 || memcmp(now.data, entry.data, entry.data_length) == 0);
            kmr_free(now.data);
            LONG set = same ? ERROR_SUCCESS : RegSetValueExW(key, name, 0, entry.type, entry.data, entry.data_length);
            if (set != ERROR_SUCCESS)
                cannot(session, failed, L"put back the value", name, path, set);
            else if (!same)
                say_put_back(session, name, full, entry.type, entry.data, entry.data_length);
        }
        RegCloseKey(key);
    }
}

static bool same_data(const Entry* a, const Entry* b)
{
    return a->type == b->type && a->data_length == b->data_length &&
           (a->data_length == 0 || memcmp(a->data, b->data, a->data_length) == 0);
}

static void set_recorded(MSIHANDLE session, const Entry* entry, int* failed)
{
    wchar_t path[KEY_PATH], full[KEY_PATH], name[VALUE_NAME];
    HKEY key = 0;
    if (!entry_texts(entry, path, name)) return;
    LONG created = full_key_path(path, full)
                       ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, full, 0, 0, 0, KEY_ALL_ACCESS | VIEW, 0, &key, 0)
                       : ERROR_FILENAME_EXCED_RANGE;
    if (created != ERROR_SUCCESS) {
        cannot(session, failed, L"put back the value", name, path, created);
        return;
    }
    LONG set = RegSetValueExW(key, name, 0, entry->type, entry->data, entry->data_length);
    if (set == ERROR_SUCCESS)
        say_put_back(session, name, full, entry->type, entry->data, entry->data_length);
    else
        cannot(session, failed, L"put back the value", name, path, set);
    RegCloseKey(key);
}

// Only what changed from the record taken before f2 to the one taken after it:
// the keys that f2 created go, the values that it wrote or removed come back.
static void restore_touched(MSIHANDLE session, const Buffer* before, const Buffer* after, int* failed)
{
    const BYTE* at = after->data;
    const BYTE* end = after->data + after->used;
    Entry entry, old;
    wchar_t path[KEY_PATH], name[VALUE_NAME];
    while (next_entry(&at, end, &entry)) {
        if (entry.kind != KEY_ENTRY || !entry_texts(&entry, path, 0) || recorded_key(before, path)) continue;
        // A new key goes with its new parent; the outermost new one is removed whole.
        wchar_t parent[KEY_PATH], full[KEY_PATH];
        kmr_copy(parent, KEY_PATH, path);
        wchar_t* last = 0;
        for (wchar_t* p = parent; *p; p++)
            if (*p == L'\\') last = p;
        const wchar_t* child = last ? last + 1 : path;
        if (last) *last = 0; else parent[0] = 0;
        if (!*path || !recorded_key(before, parent) || !full_key_path(parent, full)) continue;
        HKEY key = 0;
        LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, full, 0, KEY_ALL_ACCESS | VIEW, &key);
        if (open == ERROR_SUCCESS) {
            LONG removed = RegDeleteTreeW(key, child);
            if (removed == ERROR_SUCCESS)
                kmr_say(session, L"rollback: removed the key HKLM\\%ls\\%ls, which this install created", ENGINE_ROOT, path);
            else if (removed != ERROR_FILE_NOT_FOUND)
                cannot(session, failed, L"remove the key", L"", path, removed);
            RegCloseKey(key);
        } else if (open != ERROR_FILE_NOT_FOUND) {
            cannot(session, failed, L"remove the key", L"", path, open);
        }
    }
    at = after->data;
    while (next_entry(&at, end, &entry)) {
        if (entry.kind != VALUE_ENTRY || !entry_texts(&entry, path, name) || !recorded_key(before, path)) continue;
        if (recorded_value(before, path, name, &old)) {
            if (!same_data(&old, &entry)) set_recorded(session, &old, failed);
            continue;
        }
        wchar_t full[KEY_PATH];
        HKEY key = 0;
        LONG open = full_key_path(path, full) ? RegOpenKeyExW(HKEY_LOCAL_MACHINE, full, 0, KEY_ALL_ACCESS | VIEW, &key)
                                              : ERROR_FILENAME_EXCED_RANGE;
        LONG removed = open;
        if (open == ERROR_SUCCESS) {
            removed = RegDeleteValueW(key, name);
            if (removed == ERROR_SUCCESS)
                kmr_say(session, L"rollback: removed the value %ls of HKLM\\%ls, which this install wrote", name, full);
            RegCloseKey(key);
        }
        // Gone already (with its key, or by another hand) is as recorded.
        if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
            cannot(session, failed, L"remove the value", name, path, removed);
    }
    at = before->data;
    end = before->data + before->used;
    while (next_entry(&at, end, &entry))
        if (entry.kind == VALUE_ENTRY && entry_texts(&entry, path, name) && !recorded_value(after, path, name))
            set_recorded(session, &entry, failed);
}

static void restore_file(MSIHANDLE session, HKEY record, int index, int* failed)
{
    wchar_t name[32], path[MAX_PATH];
    DWORD type = 0, size = sizeof path - sizeof(wchar_t), existed = 0, dword_size = sizeof existed;
    FileIdentity folder = {0, 0, 0}, file = {0, 0, 0};
    swprintf(name, 32, L"File%dPath", index);
    if (RegQueryValueExW(record, name, 0, &type, (BYTE*)path, &size) != ERROR_SUCCESS || type != REG_SZ) return;
    path[size / sizeof(wchar_t)] = 0;
    swprintf(name, 32, L"File%dExists", index);
    if (RegQueryValueExW(record, name, 0, &type, (BYTE*)&existed, &dword_size) != ERROR_SUCCESS) return;
    swprintf(name, 32, L"File%dFolderId", index);
    bool known = get_identity(record, name, &folder);
    swprintf(name, 32, L"File%dFileId", index);
    known = known && (!existed || get_identity(record, name, &file));
    Buffer before = {0, 0, 0, false};
    swprintf(name, 32, L"File%dData", index);
    if (known && (!existed || read_value(record, name, &type, &before))) {
        if (!kmr_put_back_file(session, path, &folder, existed != 0, &file, before.data, before.used)) (*failed)++;
    } else {
        (*failed)++;
        kmr_say(session, L"rollback: !! the record of the file %ls cannot be read whole; the file is left as it is",
                path);
    }
    kmr_free(before.data);
}

void kmr_record_restore(MSIHANDLE session, const wchar_t* run_id)
{
    HKEY root = 0, record = 0;
    DWORD armed = 0, size = sizeof armed, type = 0, has_after = 0, after_size = sizeof has_after;
    Buffer registry = {0, 0, 0, false}, after = {0, 0, 0, false};
    int failed = 0;  // steps that failed or were left alone
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_READ | VIEW, &root) != ERROR_SUCCESS ||
        RegOpenKeyExW(root, run_id, 0, KEY_READ | VIEW, &record) != ERROR_SUCCESS) {
        kmr_say(session, L"rollback: this run made no record (%ls); nothing to put back", run_id);
        goto done;
    }
    if (RegQueryValueExW(record, L"Armed", 0, &type, (BYTE*)&armed, &size) != ERROR_SUCCESS || armed != 1) {
        kmr_say(session, L"rollback: the record %ls was not finished before the install stopped; nothing to put back",
                run_id);
        goto done;
    }
    if ((RegQueryValueExW(record, L"Registry", 0, &type, 0, &size) == ERROR_SUCCESS &&
         !read_value(record, L"Registry", &type, &registry)) ||
        (RegQueryValueExW(record, L"After", 0, &type, (BYTE*)&has_after, &after_size) == ERROR_SUCCESS &&
         has_after == 1 && recorded_key(&registry, L"") &&
         RegQueryValueExW(record, L"RegistryAfter", 0, &type, 0, &size) == ERROR_SUCCESS &&
         !read_value(record, L"RegistryAfter", &type, &after))) {
        kmr_say(session, L"rollback: !! the record %ls cannot be read whole; nothing is put back, and the record is "
                         L"removed", run_id);
        goto done;
    }
    if (has_after == 1 && recorded_key(&registry, L"")) {
        restore_touched(session, &registry, &after, &failed);
    } else {
        // No record of the state after f2 (the install stopped during the call),
        // or no engine key before it: everything goes back to the record.
        restore_registry(session, &registry, &failed);
    }
    for (int i = 0; i < KMR_RECORD_FILES; i++) restore_file(session, record, i, &failed);
    if (failed)
        kmr_say(session, L"rollback: !! %d of the steps that put HKLM\\%ls and the configuration files back failed or "
                         L"were left alone (the lines above say which); the rest is as it was before this install",
                failed, ENGINE_ROOT);
    else
        kmr_say(session, L"rollback: HKLM\\%ls and the configuration files are as they were before this install",
                ENGINE_ROOT);
done:
    kmr_free(registry.data);
    kmr_free(after.data);
    if (record) RegCloseKey(record);
    if (root) RegCloseKey(root);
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
    HKEY root = 0, record = 0, engine = 0;
    Buffer after = {0, 0, 0, false}, now = {0, 0, 0, false};
    DWORD type = 0, size = 0;
    bool holds = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_ROOT, 0, KEY_READ | VIEW, &root) == ERROR_SUCCESS &&
        RegOpenKeyExW(root, run_id, 0, KEY_READ | VIEW, &record) == ERROR_SUCCESS) {
        // No "RegistryAfter": there was no engine key after f2.
        bool recorded = RegQueryValueExW(record, L"RegistryAfter", 0, &type, 0, &size) != ERROR_SUCCESS ||
                        read_value(record, L"RegistryAfter", &type, &after);
        LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ENGINE_ROOT, 0, KEY_READ | VIEW, &engine);
        bool read = opened == ERROR_FILE_NOT_FOUND || (opened == ERROR_SUCCESS && record_key(engine, L"", 0, &now));
        holds = recorded && read && now.used == after.used && (!now.used || memcmp(now.data, after.data, now.used) == 0);
    }
    kmr_free(after.data);
    kmr_free(now.data);
    if (engine) RegCloseKey(engine);
    if (record) RegCloseKey(record);
    if (root) RegCloseKey(root);
    return holds;
}
