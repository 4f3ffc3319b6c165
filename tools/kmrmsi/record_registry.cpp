// KMRMSI.DLL: the engine key taken into a record's image and put back from one.
#include "record_registry.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

const uint32_t REG_TEXT = 1, REG_EXPANDED_TEXT = 2, REG_NUMBER = 4;  // REG_SZ, REG_EXPAND_SZ, REG_DWORD
const long KMR_PATH_TOO_LONG = 206;  // ERROR_FILENAME_EXCED_RANGE: a key's path past its room

// "Software\Velmora" followed by "\path" unless the path is empty.
bool full_key_path(const wchar_t* path, wchar_t out[RECORD_KEY_PATH])
{
    return kmr_copy(out, RECORD_KEY_PATH, KMR_ENGINE_ROOT) &&
           (!*path || (kmr_append(out, RECORD_KEY_PATH, L"\\") && kmr_append(out, RECORD_KEY_PATH, path)));
}

bool child_path(const wchar_t* path, const wchar_t* name, wchar_t out[RECORD_KEY_PATH])
{
    out[0] = 0;
    return (!*path || (kmr_copy(out, RECORD_KEY_PATH, path) && kmr_append(out, RECORD_KEY_PATH, L"\\"))) &&
           kmr_append(out, RECORD_KEY_PATH, name);
}

// The line of a value put back, with the data it holds again: the engine's
// values are paths, names and settings, never a password (aliases hold none).
void say_put_back(MsiHost& host, const wchar_t* name, const wchar_t* full, uint32_t type, const uint8_t* data,
                  uint32_t length)
{
    wchar_t shown[KMR_LINE];
    if ((type == REG_TEXT || type == REG_EXPANDED_TEXT) && length % 2 == 0) {
        size_t characters = length / 2;
        auto unit = [data](size_t i) { return (wchar_t)(data[2 * i] | data[2 * i + 1] << 8); };
        while (characters && unit(characters - 1) == 0) characters--;
        size_t room = sizeof shown / sizeof shown[0] - 32;
        size_t copied = characters < room ? characters : room;
        shown[0] = L'"';
        // A zero inside the text would end it early: shown as a blank.
        for (size_t i = 0; i < copied; i++) shown[i + 1] = unit(i) ? unit(i) : L' ';
        shown[copied + 1] = 0;
        kmr_append(shown, KMR_LINE, copied < characters ? L"\" (cut short here)" : L"\"");
    } else if (type == REG_NUMBER && length == 4) {
        unsigned long number = (unsigned long)data[0] | (unsigned long)data[1] << 8 | (unsigned long)data[2] << 16 |
                               (unsigned long)data[3] << 24;
        swprintf(shown, KMR_LINE, L"%lu (REG_DWORD)", number);
    } else {
        swprintf(shown, KMR_LINE, L"%lu bytes of registry type %lu", (unsigned long)length, (unsigned long)type);
    }
    host.say(L"rollback: put back the value %ls of HKLM\\%ls: %ls", name, full, shown);
}

// A key opened or made below HKEY_LOCAL_MACHINE, closed when it goes out of scope.
struct HeldKey {
    RecordRegistry& registry;
    RecordRegistry::Key key;
    explicit HeldKey(RecordRegistry& r) : registry(r), key(0) {}
    ~HeldKey()
    {
        if (key) registry.close(key);
    }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
};

// The steps of putting a record back on the engine key, each said in the log
// once it is done; a step that fails is said with Windows' error and counted.
struct RegistrySteps : RestoreSteps {
    RecordRegistry& registry;
    MsiHost& host;
    bool whole;  // the whole record back, or only what the install changed
    int failed;
    RegistrySteps(RecordRegistry& r, MsiHost& h, bool w) : registry(r), host(h), whole(w), failed(0) {}

    // `name` is a value's name, or empty for the key at `path` itself.
    void cannot(const wchar_t* what, const wchar_t* name, const wchar_t* path, long error)
    {
        failed++;
        host.say(L"rollback: !! could not %ls %ls%lsHKLM\\%ls%ls%ls (error %ld)", what, name, *name ? L" of " : L"",
                 KMR_ENGINE_ROOT, *path ? L"\\" : L"", path, error);
    }

    void remove_engine_key() override
    {
        HeldKey software(registry);
        long open = registry.open(0, L"Software", true, &software.key);
        if (open != KMR_REGISTRY_OK) {
            cannot(L"open the key above", L"", L"", open);
            return;
        }
        long removed = registry.delete_tree(software.key, L"Velmora");
        if (removed == KMR_REGISTRY_OK)
            host.say(L"rollback: removed the key HKLM\\%ls, which this install created", KMR_ENGINE_ROOT);
        else if (removed != KMR_REGISTRY_NOT_FOUND)
            cannot(L"remove the key", L"", L"", removed);
    }

    void remove_key(const wchar_t* parent, const wchar_t* child, const wchar_t* path, Why why) override
    {
        wchar_t full[RECORD_KEY_PATH];
        HeldKey key(registry);
        if (!full_key_path(parent, full)) return;
        long open = registry.open(0, full, true, &key.key);
        long removed = open == KMR_REGISTRY_OK ? registry.delete_tree(key.key, child) : open;
        if (removed == KMR_REGISTRY_OK)
            host.say(why == INSTALLED ? L"rollback: removed the key HKLM\\%ls\\%ls, which this install created"
                                      : L"rollback: removed the key HKLM\\%ls\\%ls",
                     KMR_ENGINE_ROOT, path);
        // What the install made and is gone already (with its parent, or by another hand) is as recorded.
        else if (why == UNRECORDED && open != KMR_REGISTRY_OK)
            cannot(L"open the key", L"", parent, open);
        else if (why == UNRECORDED || removed != KMR_REGISTRY_NOT_FOUND)
            cannot(L"remove the key", L"", path, removed);
    }

    void remove_value(const wchar_t* path, const wchar_t* name, Why why) override
    {
        wchar_t full[RECORD_KEY_PATH];
        HeldKey key(registry);
        long open = full_key_path(path, full) ? registry.open(0, full, true, &key.key) : KMR_PATH_TOO_LONG;
        long removed = open == KMR_REGISTRY_OK ? registry.delete_value(key.key, name) : open;
        if (removed == KMR_REGISTRY_OK)
            host.say(why == INSTALLED ? L"rollback: removed the value %ls of HKLM\\%ls, which this install wrote"
                                      : L"rollback: removed the value %ls of HKLM\\%ls",
                     name, full);
        else if (why == UNRECORDED && open != KMR_REGISTRY_OK)
            cannot(L"open the key", L"", path, open);
        else if (why == UNRECORDED || removed != KMR_REGISTRY_NOT_FOUND)
            cannot(L"remove the value", name, path, removed);
    }

    void restore(const RecordEntry& entry, const wchar_t* path, const wchar_t* name, bool write) override
    {
        wchar_t full[RECORD_KEY_PATH];
        HeldKey key(registry);
        long created = full_key_path(path, full) ? registry.create(full, &key.key) : KMR_PATH_TOO_LONG;
        if (created != KMR_REGISTRY_OK) {
            if (whole)
                cannot(L"create or open the key", L"", path, created);
            else
                cannot(L"put back the value", name, path, created);
            return;
        }
        if (!write) return;
        long set = registry.set_value(key.key, name, entry.type, entry.data, entry.data_length);
        if (set == KMR_REGISTRY_OK)
            say_put_back(host, name, full, entry.type, entry.data, entry.data_length);
        else
            cannot(L"put back the value", name, path, set);
    }
};

}  // namespace

bool record_walk(RecordRegistry& registry, RecordRegistry::Key key, const wchar_t* path, int depth, RecordImage* out)
{
    uint32_t subkeys = 0, values = 0, longest_name = 0, longest_data = 0;
    if (depth > RECORD_DEPTH || registry.info(key, &subkeys, &values, &longest_name, &longest_data) != KMR_REGISTRY_OK)
        return false;
    record_put_key(out, path);
    wchar_t* name = (wchar_t*)malloc((longest_name + 1) * sizeof(wchar_t));
    uint8_t* data = (uint8_t*)malloc(longest_data + 1);
    bool done = name && data;
    for (uint32_t i = 0; done && i < values; i++) {
        uint32_t name_length = longest_name + 1, data_length = longest_data, type = 0;
        done = registry.enum_value(key, i, name, &name_length, &type, data, &data_length) == KMR_REGISTRY_OK;
        if (done) record_put_value(out, path, name, name_length, type, data, data_length);
    }
    free(name);
    free(data);
    for (uint32_t i = 0; done && i < subkeys; i++) {
        wchar_t sub[256], child[RECORD_KEY_PATH];
        uint32_t length = 256;
        HeldKey opened(registry);
        done = registry.enum_key(key, i, sub, &length) == KMR_REGISTRY_OK && child_path(path, sub, child) &&
               registry.open(key, sub, false, &opened.key) == KMR_REGISTRY_OK &&
               record_walk(registry, opened.key, child, depth + 1, out);
    }
    return done && !out->failed;
}

EngineImage record_engine_image(RecordRegistry& registry, RecordImage* image, long* error)
{
    HeldKey engine(registry);
    long opened = registry.open(0, KMR_ENGINE_ROOT, false, &engine.key);
    if (error) *error = opened;
    if (opened == KMR_REGISTRY_NOT_FOUND) return ENGINE_ABSENT;
    if (opened != KMR_REGISTRY_OK) return ENGINE_UNOPENED;
    return record_walk(registry, engine.key, L"", 0, image) ? ENGINE_READ : ENGINE_UNREADABLE;
}

int record_put_back_all(RecordRegistry& registry, const RecordNames& names, MsiHost& host, const RecordImage& record)
{
    RecordImage now = {0, 0, 0, false};
    RegistrySteps steps(registry, host, true);
    long error = 0;
    EngineImage read = names.has_engine_key(record) ? record_engine_image(registry, &now, &error) : ENGINE_UNOPENED;
    if (names.has_engine_key(record) && read == ENGINE_UNOPENED) steps.cannot(L"open the key", L"", L"", error);
    record_restore_all(names, record, read == ENGINE_READ || read == ENGINE_ABSENT ? &now : 0, steps);
    record_free(&now);
    return steps.failed;
}

int record_put_back_changes(RecordRegistry& registry, const RecordNames& names, MsiHost& host,
                            const RecordImage& before, const RecordImage& after)
{
    RegistrySteps steps(registry, host, false);
    record_restore_changes(names, before, after, steps);
    return steps.failed;
}
