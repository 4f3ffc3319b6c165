// KMRMSI.DLL: the rollback record's registry image and the steps that put it back.
#include "record_format.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// --- writing

void record_put_bytes(RecordImage* image, const void* bytes, uint32_t count)
{
    if (image->failed) return;
    if (count > RECORD_BYTES - image->used) {
        image->failed = true;
        return;
    }
    if (image->used + count > image->size || !image->data) {
        uint32_t size = image->size ? image->size : 4096;
        while (size < image->used + count) size *= 2;
        uint8_t* grown = (uint8_t*)realloc(image->data, size);
        if (!grown) {
            image->failed = true;
            return;
        }
        image->data = grown;
        image->size = size;
    }
    if (count) memcpy(image->data + image->used, bytes, count);
    image->used += count;
}

static void put_u32(RecordImage* image, uint32_t value)
{
    uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    record_put_bytes(image, bytes, 4);
}

// `length` characters of `text` as UTF-16 units (the registry's names are).
static void put_text(RecordImage* image, const wchar_t* text, uint32_t length)
{
    put_u32(image, length);
    for (uint32_t i = 0; i < length; i++) {
        uint8_t unit[2] = {(uint8_t)text[i], (uint8_t)((uint32_t)text[i] >> 8)};
        record_put_bytes(image, unit, 2);
    }
}

void record_put_key(RecordImage* image, const wchar_t* path)
{
    put_u32(image, RECORD_KEY_ENTRY);
    put_text(image, path, (uint32_t)wcslen(path));
}

void record_put_value(RecordImage* image, const wchar_t* path, const wchar_t* name, uint32_t name_length,
                      uint32_t type, const void* data, uint32_t length)
{
    put_u32(image, RECORD_VALUE_ENTRY);
    put_text(image, path, (uint32_t)wcslen(path));
    put_text(image, name, name_length);
    put_u32(image, type);
    put_u32(image, length);
    record_put_bytes(image, data, length);
}

void record_free(RecordImage* image)
{
    free(image->data);
    image->data = 0;
    image->used = image->size = 0;
}

bool record_same_bytes(const RecordImage* a, const RecordImage* b)
{
    return a->used == b->used && (!a->used || memcmp(a->data, b->data, a->used) == 0);
}

// --- reading

static bool take_u32(const uint8_t** at, const uint8_t* end, uint32_t* value)
{
    if (end - *at < 4) return false;
    const uint8_t* b = *at;
    *value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    *at += 4;
    return true;
}

static bool take_text(const uint8_t** at, const uint8_t* end, RecordText* text)
{
    if (!take_u32(at, end, &text->length) || text->length >= RECORD_VALUE_NAME ||
        (uint32_t)(end - *at) < text->length * 2)
        return false;
    text->units = *at;
    *at += text->length * 2;
    return true;
}

bool record_next(const uint8_t** at, const uint8_t* end, RecordEntry* entry)
{
    memset(entry, 0, sizeof *entry);
    if (!*at || *at >= end || !take_u32(at, end, &entry->kind) || !take_text(at, end, &entry->path)) return false;
    if (entry->kind == RECORD_KEY_ENTRY) return true;
    if (entry->kind != RECORD_VALUE_ENTRY || !take_text(at, end, &entry->name) || !take_u32(at, end, &entry->type) ||
        !take_u32(at, end, &entry->data_length) || (uint32_t)(end - *at) < entry->data_length)
        return false;
    entry->data = *at;
    *at += entry->data_length;
    return true;
}

static uint32_t unit_at(const RecordText& text, uint32_t i)
{
    return (uint32_t)text.units[2 * i] | (uint32_t)text.units[2 * i + 1] << 8;
}

bool record_text(const RecordText& text, wchar_t* out, size_t size)
{
    if (text.length >= size) return false;
    for (uint32_t i = 0; i < text.length; i++) out[i] = (wchar_t)unit_at(text, i);
    out[text.length] = 0;
    return true;
}

// --- looking up

bool RecordNames::same(const RecordText& a, const RecordText& b) const
{
    return a.length == b.length && (!a.length || same_units(a.units, b.units, a.length));
}

bool RecordNames::has_key(const RecordImage& image, const RecordText& path) const
{
    const uint8_t* at = image.data;
    RecordEntry entry;
    while (record_next(&at, image.data + image.used, &entry))
        if (entry.kind == RECORD_KEY_ENTRY && same(entry.path, path)) return true;
    return false;
}

bool RecordNames::has_engine_key(const RecordImage& image) const
{
    RecordText engine = {0, 0};
    return has_key(image, engine);
}

bool RecordNames::find_value(const RecordImage& image, const RecordText& path, const RecordText& name,
                             RecordEntry* found) const
{
    const uint8_t* at = image.data;
    RecordEntry entry;
    while (record_next(&at, image.data + image.used, &entry))
        if (entry.kind == RECORD_VALUE_ENTRY && same(entry.path, path) && same(entry.name, name)) {
            if (found) *found = entry;
            return true;
        }
    return false;
}

static bool same_data(const RecordEntry& a, const RecordEntry& b)
{
    return a.type == b.type && a.data_length == b.data_length &&
           (a.data_length == 0 || memcmp(a.data, b.data, a.data_length) == 0);
}

// The units of `path` before its last backslash; false when it has none.
static bool parent_of(const RecordText& path, RecordText* parent)
{
    for (uint32_t i = path.length; i-- > 0;)
        if (unit_at(path, i) == '\\') {
            parent->units = path.units;
            parent->length = i;
            return true;
        }
    return false;
}

// A recorded entry put back (its key made, its value written when `write`), when its texts fit.
static void restore_entry(const RecordEntry& entry, bool write, RestoreSteps& steps)
{
    wchar_t path[RECORD_KEY_PATH], name[RECORD_VALUE_NAME];
    if (record_text(entry.path, path, RECORD_KEY_PATH) && record_text(entry.name, name, RECORD_VALUE_NAME))
        steps.restore(entry, path, name, write);
}

// --- the whole record back

namespace {

// The registry as it is now, as entries, walked as a removal walk goes.
struct NowWalk {
    const RecordNames& names;
    const RecordImage& record;
    RestoreSteps& steps;
    RecordEntry* entries;
    uint32_t count;
    uint32_t* children;  // room for every entry's index, a level's children at a time
    uint32_t children_used;
    wchar_t* name;       // RECORD_VALUE_NAME units, for one level at a time

    // Whether `path` is `key`'s own or below it (texts of one image compare byte for byte).
    bool within(const RecordText& path, const RecordText& key) const
    {
        if (!key.length) return true;
        if (path.length < key.length || memcmp(path.units, key.units, key.length * 2) != 0) return false;
        return path.length == key.length || unit_at(path, key.length) == '\\';
    }

    uint32_t subtree_end(uint32_t key) const
    {
        uint32_t end = key + 1;
        while (end < count && within(entries[end].path, entries[key].path)) end++;
        return end;
    }

    void remove_unrecorded(uint32_t key, int depth)
    {
        if (depth > RECORD_DEPTH) return;
        const RecordEntry& here = entries[key];
        wchar_t path[RECORD_KEY_PATH];
        if (!record_text(here.path, path, RECORD_KEY_PATH)) return;
        uint32_t end = subtree_end(key), first_child = key + 1;
        while (first_child < end && entries[first_child].kind == RECORD_VALUE_ENTRY) first_child++;
        // From the last one down, as the registry's indexes are walked when a removal moves what follows.
        for (uint32_t i = first_child; i-- > key + 1;)
            if (!names.find_value(record, entries[i].path, entries[i].name) &&
                record_text(entries[i].name, name, RECORD_VALUE_NAME))
                steps.remove_value(path, name, RestoreSteps::UNRECORDED);
        uint32_t level = children_used;
        for (uint32_t i = first_child; i < end; i = subtree_end(i)) children[children_used++] = i;
        for (uint32_t at = children_used; at-- > level;) {
            const RecordEntry& child = entries[children[at]];
            if (names.has_key(record, child.path)) {
                remove_unrecorded(children[at], depth + 1);
                continue;
            }
            wchar_t child_path[RECORD_KEY_PATH];
            if (!record_text(child.path, child_path, RECORD_KEY_PATH)) continue;
            const wchar_t* child_name = child_path + (here.path.length ? here.path.length + 1 : 0);
            steps.remove_key(path, child_name, child_path, RestoreSteps::UNRECORDED);
        }
        children_used = level;
    }
};

}  // namespace

void record_restore_all(const RecordNames& names, const RecordImage& record, const RecordImage* now,
                        RestoreSteps& steps)
{
    if (!names.has_engine_key(record)) {
        steps.remove_engine_key();
        return;
    }
    if (now) {
        uint32_t count = 0;
        const uint8_t* at = now->data;
        RecordEntry entry;
        while (record_next(&at, now->data + now->used, &entry)) count++;
        NowWalk walk = {names, record, steps, (RecordEntry*)calloc(count + 1, sizeof(RecordEntry)), count,
                        (uint32_t*)calloc(count + 1, sizeof(uint32_t)), 0,
                        (wchar_t*)malloc(RECORD_VALUE_NAME * sizeof(wchar_t))};
        if (walk.entries && walk.children && walk.name) {
            at = now->data;
            for (uint32_t i = 0; i < count; i++) record_next(&at, now->data + now->used, &walk.entries[i]);
            if (count && walk.entries[0].kind == RECORD_KEY_ENTRY && !walk.entries[0].path.length)
                walk.remove_unrecorded(0, 0);
        }
        free(walk.entries);
        free(walk.children);
        free(walk.name);
    }
    const uint8_t* at = record.data;
    RecordEntry entry, found;
    while (record_next(&at, record.data + record.used, &entry)) {
        bool write = entry.kind == RECORD_VALUE_ENTRY &&
                     !(now && names.find_value(*now, entry.path, entry.name, &found) && same_data(found, entry));
        restore_entry(entry, write, steps);
    }
}

// --- only what the install changed

void record_restore_changes(const RecordNames& names, const RecordImage& before, const RecordImage& after,
                            RestoreSteps& steps)
{
    const uint8_t* end = after.data + after.used;
    const uint8_t* at = after.data;
    RecordEntry entry, old;
    wchar_t path[RECORD_KEY_PATH], name[RECORD_VALUE_NAME];
    // A new key goes with its new parent; the outermost new one is removed whole.
    while (record_next(&at, end, &entry)) {
        RecordText parent = {0, 0};
        if (entry.kind != RECORD_KEY_ENTRY || !entry.path.length || names.has_key(before, entry.path) ||
            !record_text(entry.path, path, RECORD_KEY_PATH))
            continue;
        bool nested = parent_of(entry.path, &parent);
        if (!names.has_key(before, parent)) continue;
        wchar_t parent_path[RECORD_KEY_PATH];
        record_text(parent, parent_path, RECORD_KEY_PATH);
        steps.remove_key(parent_path, nested ? path + parent.length + 1 : path, path, RestoreSteps::INSTALLED);
    }
    at = after.data;
    while (record_next(&at, end, &entry)) {
        if (entry.kind != RECORD_VALUE_ENTRY || !record_text(entry.path, path, RECORD_KEY_PATH) ||
            !record_text(entry.name, name, RECORD_VALUE_NAME) || !names.has_key(before, entry.path))
            continue;
        if (names.find_value(before, entry.path, entry.name, &old)) {
            if (!same_data(old, entry)) restore_entry(old, true, steps);
            continue;
        }
        steps.remove_value(path, name, RestoreSteps::INSTALLED);
    }
    at = before.data;
    end = before.data + before.used;
    while (record_next(&at, end, &entry))
        if (entry.kind == RECORD_VALUE_ENTRY && !names.find_value(after, entry.path, entry.name))
            restore_entry(entry, true, steps);
}

FileStep record_file_step(bool existed, FileNow now, bool same_file, bool holds)
{
    if (now == FILE_NOW_LINK) return PUT_BACK_LEAVE_LINK;
    if (now == FILE_NOW_FAILED) return PUT_BACK_LEAVE_UNOPENED;
    if (!existed) return now == FILE_NOW_OPENED ? PUT_BACK_REMOVE : PUT_BACK_GONE;
    if (now == FILE_NOW_ABSENT) return PUT_BACK_CREATE;
    // LocalSystem writes only into the file that it recorded, never through a
    // name that now stands for another (a hard link to a file of someone else's).
    if (!same_file) return PUT_BACK_LEAVE_OTHER;
    return holds ? PUT_BACK_AS_RECORDED : PUT_BACK_REWRITE;
}
