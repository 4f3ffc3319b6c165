// KMRMSI.DLL: the bytes of a rollback record's registry image and what putting
// it back does, with no call of the system. An image is a list of entries in the
// order the registry was walked (a key, its values, then each subkey's entries):
//   key:   u32 'K', u32 n, n UTF-16 units of the key's path below the engine key
//   value: u32 'V', u32 n, path, u32 m, m units of the name, u32 type, u32 length, bytes
// Numbers are little-endian, as on Windows; the empty path is the engine key.
#ifndef KMRMSI_RECORD_FORMAT_H
#define KMRMSI_RECORD_FORMAT_H

#include <stddef.h>
#include <stdint.h>

enum {
    RECORD_KEY_ENTRY = 'K',
    RECORD_VALUE_ENTRY = 'V',
    RECORD_KEY_PATH = 1024,     // units of a key's path, terminator included
    RECORD_VALUE_NAME = 16384,  // units of a value's name, terminator included (the registry's own limit)
    RECORD_DEPTH = 32,          // levels of keys below the engine key that a walk goes down
    RECORD_BYTES = 4 << 20      // room that an image may take
};

// A growing image. `failed` stays set once something did not fit.
struct RecordImage {
    uint8_t* data;
    uint32_t used, size;
    bool failed;
};
void record_put_bytes(RecordImage* image, const void* bytes, uint32_t count);
void record_put_key(RecordImage* image, const wchar_t* path);
void record_put_value(RecordImage* image, const wchar_t* path, const wchar_t* name, uint32_t name_length,
                      uint32_t type, const void* data, uint32_t length);
void record_free(RecordImage* image);
bool record_same_bytes(const RecordImage* a, const RecordImage* b);

// A text of an entry: `length` UTF-16 units at `units`, in the image's bytes.
struct RecordText {
    const uint8_t* units;
    uint32_t length;
};
struct RecordEntry {
    uint32_t kind;
    RecordText path, name;  // a key entry's name is empty
    uint32_t type;
    const uint8_t* data;
    uint32_t data_length;
};
// The entry at *at, advancing past it; false at the end or where the bytes are not an entry.
bool record_next(const uint8_t** at, const uint8_t* end, RecordEntry* entry);
// The text as a terminated wide text; false when it does not fit `size`.
bool record_text(const RecordText& text, wchar_t* out, size_t size);

// Whether two texts of `units` units name the same registry name (no regard to
// letter case): the Windows side compares as the registry does.
typedef bool (*RecordSameUnits)(const uint8_t* a, const uint8_t* b, uint32_t units);

// Registry names in images, looked up without regard to letter case.
struct RecordNames {
    RecordSameUnits same_units;
    bool same(const RecordText& a, const RecordText& b) const;
    bool has_key(const RecordImage& image, const RecordText& path) const;
    bool has_engine_key(const RecordImage& image) const;
    bool find_value(const RecordImage& image, const RecordText& path, const RecordText& name,
                    RecordEntry* found = 0) const;
};

// What putting a record back does to the registry, one step at a time; paths
// are below the engine key ("" is the engine key itself).
struct RestoreSteps {
    enum Why {
        UNRECORDED,  // there now, not in the record
        INSTALLED    // made by the install: there after it, not before
    };
    // The engine key with all below it: there was none before the install.
    virtual void remove_engine_key() = 0;
    // The key `child` of `parent` with all below it (`path` is both together).
    virtual void remove_key(const wchar_t* parent, const wchar_t* child, const wchar_t* path, Why why) = 0;
    virtual void remove_value(const wchar_t* path, const wchar_t* name, Why why) = 0;
    // A recorded entry: its key is made when it is missing; a value is written
    // when `write`, else it holds its recorded data already.
    virtual void restore(const RecordEntry& entry, const wchar_t* path, const wchar_t* name, bool write) = 0;

protected:
    ~RestoreSteps() {}
};

// Back to the record whole, over the registry as it is `now` (null when it
// could not be read: nothing is removed and every value is written): what is
// not recorded goes (the last of each key first, as a walk that removes as it
// goes sees it), then each recorded entry comes back. No engine key in the
// record: the engine key goes.
void record_restore_all(const RecordNames& names, const RecordImage& record, const RecordImage* now,
                        RestoreSteps& steps);

// Only what the install changed, from the image `before` it to the one `after`:
// the outermost keys that it created go, the values that it wrote go or get
// their recorded data back, the values that it removed come back.
void record_restore_changes(const RecordNames& names, const RecordImage& before, const RecordImage& after,
                            RestoreSteps& steps);

// --- what the rollback does with one recorded file, from what its path is now
// (in its recorded folder, opened without following a link)
enum FileNow { FILE_NOW_OPENED, FILE_NOW_ABSENT, FILE_NOW_LINK, FILE_NOW_FAILED };
enum FileStep {
    PUT_BACK_LEAVE_LINK,       // a link or junction now: left alone
    PUT_BACK_LEAVE_UNOPENED,   // cannot be opened as a file: left alone
    PUT_BACK_LEAVE_OTHER,      // another file (volume or file id) than the one recorded, a hard link say: left alone
    PUT_BACK_REMOVE,           // this install created it: removed through the handle that was checked
    PUT_BACK_GONE,             // this install created it and it is gone already
    PUT_BACK_CREATE,           // it existed and is gone: made anew with the recorded bytes
    PUT_BACK_REWRITE,          // the file recorded, with other bytes: the recorded bytes go back
    PUT_BACK_AS_RECORDED       // the file recorded, holding the recorded bytes
};
// `same_file`: the open file is the one recorded (only asked when it existed and
// opened); `holds`: it holds the recorded bytes (only asked when it is the same file).
FileStep record_file_step(bool existed, FileNow now, bool same_file, bool holds);

#endif
