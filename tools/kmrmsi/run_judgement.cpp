// KMRMSI.DLL: what the next install does with a rollback record that another
// run left, from what it learned of the record and of the run's process.
#include "decisions.h"
#include "record_registry.h"

#include <stdio.h>
#include <wchar.h>

const uint32_t REG_TEXT = 1, REG_BYTES = 3, REG_NUMBER = 4, REG_NUMBER64 = 11;
const RecordValue RECORD_PROCESS = {L"Process", REG_NUMBER};
const RecordValue RECORD_STARTED = {L"ProcessStarted", REG_NUMBER64};
const RecordValue RECORD_FOLDER = {L"Folder", REG_TEXT};
const RecordValue RECORD_REGISTRY = {L"Registry", REG_BYTES};
const RecordValue RECORD_SEALED[RECORD_SEALED_COUNT] = {RECORD_PROCESS, RECORD_STARTED, RECORD_FOLDER,
                                                        RECORD_REGISTRY};
const RecordValue RECORD_AFTER_SEALED = {L"RegistryAfter", REG_BYTES};
const RecordValue RECORD_ARMED = {L"Armed", REG_NUMBER};
const RecordValue RECORD_AFTER = {L"After", REG_NUMBER};
const RecordValue RECORD_CHECK = {L"Check", REG_BYTES};
const RecordValue RECORD_CHECK_AFTER = {L"CheckAfter", REG_BYTES};
const RecordValue RECORD_UNSEALED[RECORD_UNSEALED_COUNT] = {RECORD_ARMED, RECORD_AFTER, RECORD_CHECK,
                                                            RECORD_CHECK_AFTER};
const RecordValue RECORD_FILE_FIELDS[RECORD_FILE_FIELD_COUNT] = {
    {L"Path", REG_TEXT}, {L"Exists", REG_NUMBER}, {L"Data", REG_BYTES}, {L"FolderId", REG_BYTES}, {L"FileId", REG_BYTES}};

void record_file_field(wchar_t name[RECORD_FIELD_NAME], int index, int field)
{
    swprintf(name, RECORD_FIELD_NAME, L"File%d%ls", index, RECORD_FILE_FIELDS[field].name);
}

static bool known_value(const wchar_t* name, uint32_t type)
{
    for (const RecordValue& value : RECORD_SEALED)
        if (wcscmp(name, value.name) == 0) return type == value.type;
    for (const RecordValue& value : RECORD_UNSEALED)
        if (wcscmp(name, value.name) == 0) return type == value.type;
    if (wcscmp(name, RECORD_AFTER_SEALED.name) == 0) return type == RECORD_AFTER_SEALED.type;
    for (int i = 0; i < KMR_RECORD_FILES; i++)
        for (int field = 0; field < RECORD_FILE_FIELD_COUNT; field++) {
            wchar_t known[RECORD_FIELD_NAME];
            record_file_field(known, i, field);
            if (wcscmp(name, known) == 0) return type == RECORD_FILE_FIELDS[field].type;
        }
    return false;
}

const wchar_t* record_foreign_fields(RecordRegistry& registry, RecordRegistry::Key record,
                                     wchar_t name[RECORD_FIELD_NAME])
{
    uint32_t subkeys = 0, values = 0, longest_name = 0, longest_data = 0;
    name[0] = 0;
    if (registry.info(record, &subkeys, &values, &longest_name, &longest_data) != KMR_REGISTRY_OK)
        return L"it cannot be read";
    if (subkeys) return L"it holds a key, which KMRMSI.DLL never writes there";
    for (uint32_t i = 0; i < values; i++) {
        uint32_t length = RECORD_FIELD_NAME, type = 0, size = 0;
        long read = registry.enum_value(record, i, name, &length, &type, 0, &size);
        if (read == KMR_REGISTRY_MORE_DATA) {
            name[0] = 0;
            return L"it holds a value with a longer name than KMRMSI.DLL writes";
        }
        if (read != KMR_REGISTRY_OK) return L"it cannot be read";
        if (!known_value(name, type)) return L"it holds a value that KMRMSI.DLL does not write, or of another type:";
    }
    name[0] = 0;
    return 0;
}

DeadRunVerdict kmr_judge_dead_run(const DeadRunFacts& facts, const wchar_t** why)
{
    *why = 0;
    if (!facts.random_name)
        *why = L"its name is not a run id";
    else if (facts.foreign)
        *why = facts.foreign;
    else if (!facts.names_process)
        *why = L"it does not say which process made it";
    // An unarmed record is one whose run died while recording, before f2: it has no check value yet.
    else if (facts.armed && (!facts.seal_holds || (facts.has_after && !facts.after_seal_holds)))
        *why = L"its check value does not match what it holds";
    if (*why) return DEAD_RUN_FOREIGN;
    if (facts.state != RUN_OVER) return DEAD_RUN_LEFT_ALONE;
    // Put back only what no other install has changed since the run died, so
    // that nothing of that install goes with it. A run that died before f2 changed nothing.
    return !facts.armed || facts.untouched ? DEAD_RUN_PUT_BACK : DEAD_RUN_DROPPED;
}
