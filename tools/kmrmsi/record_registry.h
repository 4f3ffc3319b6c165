// KMRMSI.DLL: the engine key as the rollback record takes it and puts it back,
// over the registry behind RecordRegistry (record.cpp gives the Windows one:
// HKEY_LOCAL_MACHINE in the 32-bit view, which the 32-bit library writes; the
// unit tests a simulated one), with the steps said through MsiHost.
#ifndef KMRMSI_RECORD_REGISTRY_H
#define KMRMSI_RECORD_REGISTRY_H

#include <stdint.h>

#include "decisions.h"
#include "record_format.h"

#define KMR_ENGINE_ROOT L"Software\\Velmora"  // below HKEY_LOCAL_MACHINE

// Results as Windows numbers them.
const long KMR_REGISTRY_OK = 0, KMR_REGISTRY_NOT_FOUND = 2, KMR_REGISTRY_MORE_DATA = 234;

struct RecordRegistry {
    typedef void* Key;
    // A key below `parent` (0: HKEY_LOCAL_MACHINE), for reading or for every change.
    virtual long open(Key parent, const wchar_t* path, bool write, Key* key) = 0;
    // A key below HKEY_LOCAL_MACHINE, made with the keys above it where they are missing.
    virtual long create(const wchar_t* path, Key* key) = 0;
    virtual void close(Key key) = 0;
    // Counts and longest name (in characters) and data (in bytes) of a key's values.
    virtual long info(Key key, uint32_t* subkeys, uint32_t* values, uint32_t* longest_name, uint32_t* longest_data) = 0;
    // As RegEnumValueW: `*name_length` characters of room in, the name's length out.
    virtual long enum_value(Key key, uint32_t index, wchar_t* name, uint32_t* name_length, uint32_t* type,
                            uint8_t* data, uint32_t* data_length) = 0;
    // As RegEnumKeyExW: `*length` characters of room in, the name's length out.
    virtual long enum_key(Key key, uint32_t index, wchar_t* name, uint32_t* length) = 0;
    virtual long set_value(Key key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size) = 0;
    virtual long delete_value(Key key, const wchar_t* name) = 0;
    // The subkey `sub` with all below it.
    virtual long delete_tree(Key key, const wchar_t* sub) = 0;

protected:
    ~RecordRegistry() {}
};

// The keys and values below `key` (whose path below the engine key is `path`)
// into `out`, walked as the image's order says; false when a key cannot be
// read whole or lies more than RECORD_DEPTH levels down.
bool record_walk(RecordRegistry& registry, RecordRegistry::Key key, const wchar_t* path, int depth, RecordImage* out);

enum EngineImage {
    ENGINE_READ,        // the image holds the engine key whole
    ENGINE_ABSENT,      // there is no engine key: the image is empty
    ENGINE_UNREADABLE,  // it opened, but could not be read whole
    ENGINE_UNOPENED     // it could not be opened
};
// The engine key's image; `*error` is what opening it gave.
EngineImage record_engine_image(RecordRegistry& registry, RecordImage* image, long* error = 0);

// The whole record back over the registry as it is now (record_restore_all),
// or only what the install changed (record_restore_changes). Each step that
// fails is said in the log with Windows' error: the result is how many did.
int record_put_back_all(RecordRegistry& registry, const RecordNames& names, MsiHost& host, const RecordImage& record);
int record_put_back_changes(RecordRegistry& registry, const RecordNames& names, MsiHost& host,
                            const RecordImage& before, const RecordImage& after);

// --- the values of a record's own key
// The values that KmrInstall writes into a record, with their types. The
// sealed ones are sealed by "Check" before the record is armed; "RegistryAfter"
// is sealed by "CheckAfter" before "After" says that it is there. File<n>Path,
// File<n>Exists, File<n>Data for each recorded file, and what the file and its
// folder were (File<n>FileId, File<n>FolderId).
struct RecordValue {
    const wchar_t* name;
    uint32_t type;
};
enum { RECORD_FIELD_NAME = 32, RECORD_SEALED_COUNT = 4, RECORD_UNSEALED_COUNT = 4, RECORD_FILE_FIELD_COUNT = 5 };
extern const RecordValue RECORD_PROCESS, RECORD_STARTED, RECORD_FOLDER, RECORD_REGISTRY, RECORD_AFTER_SEALED,
    RECORD_ARMED, RECORD_AFTER, RECORD_CHECK, RECORD_CHECK_AFTER;
// The fields of a recorded file, in RECORD_FILE_FIELDS.
enum { FILE_PATH, FILE_EXISTS, FILE_DATA, FILE_FOLDER_ID, FILE_FILE_ID };
extern const RecordValue RECORD_SEALED[RECORD_SEALED_COUNT], RECORD_UNSEALED[RECORD_UNSEALED_COUNT],
    RECORD_FILE_FIELDS[RECORD_FILE_FIELD_COUNT];
// "File<index><field>".
void record_file_field(wchar_t name[RECORD_FIELD_NAME], int index, int field);
// Null when the record's key holds only values that KmrInstall writes, each of
// its type, and no key; else why not (`name` names the value that is not).
const wchar_t* record_foreign_fields(RecordRegistry& registry, RecordRegistry::Key record,
                                     wchar_t name[RECORD_FIELD_NAME]);

#endif
