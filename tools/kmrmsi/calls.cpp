// KMRMSI.DLL: the call blocks of f1, f2 and f3, built with the host side that
// every host shares (tools/hostside), each export's arguments in the order and
// at the positions of the argument table (include/kmrins32_args.h).
#include "decisions.h"

#include "../../include/kmrins32_args.h"

#include <string.h>

void kmr_tables_init(HostTables* tables)
{
    memset(tables, 0, sizeof *tables);
    host_block_init(&tables->block, &tables->names[0][0], KMR_NAME_SLOT, &tables->values[0][0], KMR_SLOT);
    host_arguments_init(&tables->argument_text, tables->arguments, sizeof tables->arguments);
    tables->block.argument_string = tables->arguments;
}

bool kmr_tables_set(HostTables* tables, const char* name, const char* value)
{
    return host_set(&tables->block, KMR_VARIABLES, name, value);
}

void kmr_tables_get(const HostTables* tables, const char* name, char* out, size_t size)
{
    out[0] = 0;
    DWORD slot = 0;
    if (!host_find(&tables->block, name, &slot) || slot >= KMR_VARIABLES) return;
    size_t length = 0;
    const char* value = host_value_at(&tables->block, slot, &length);
    if (length >= size) length = size - 1;
    memcpy(out, value, length);
    out[length] = 0;
}

bool kmr_argument(HostTables* tables, const char* argument)
{
    return host_argument(&tables->argument_text, argument);
}

namespace {

struct ArgumentRow {
    int kind;
    const char* property;  // a variable is named as its property
    const wchar_t* wide;
};
#define KMR_ARGUMENT_ROW_(position, name, kind, size, longest, cut, role, property) {kind, property, L"" property},
const ArgumentRow F1_ROWS[KMR_F1_COUNT] = {KMR_F1_ARGUMENTS(KMR_ARGUMENT_ROW_)};
const ArgumentRow F2_ROWS[KMR_F2_COUNT] = {KMR_F2_ARGUMENTS(KMR_ARGUMENT_ROW_)};
const ArgumentRow F3_ROWS[KMR_F3_COUNT] = {KMR_F3_ARGUMENTS(KMR_ARGUMENT_ROW_)};
#undef KMR_ARGUMENT_ROW_
// f1's results are install values 1 to 6, in that order.
static_assert((int)KMR_F1_COUNT == (int)LOCATED_COUNT && (int)LOCATED_COUNT == SAVEMODE + 1 && KMR_F1_CONFIG == OLDCFG + 1 &&
                  KMR_F1_LIBDIR == LIBDIR + 1,
              "f1's results are f2's arguments 1 to 6");

}  // namespace

const char* kmr_located_variable(int index)
{
    return F1_ROWS[index].property;
}

const wchar_t* kmr_located_property(int index)
{
    return F1_ROWS[index].wide;
}

const char* kmr_message_variable()
{
    return F2_ROWS[KMR_F2_MESSAGE - 1].property;
}

bool kmr_locate_call(HostTables* tables)
{
    kmr_tables_init(tables);
    bool fits = true;
    for (const ArgumentRow& row : F1_ROWS) fits = fits && kmr_argument(tables, row.property);
    return fits;
}

bool kmr_install_call(const char ansi[INSTALL_COUNT][KMR_SLOT], HostTables* tables)
{
    // A variable (named as its property) with its value, the message variable
    // empty; a literal as its text. The install values leave the message out.
    kmr_tables_init(tables);
    bool fits = true;
    for (int position = 1; position <= KMR_F2_COUNT; position++) {
        const ArgumentRow& row = F2_ROWS[position - 1];
        const char* value = position == KMR_F2_MESSAGE ? "" : ansi[position < KMR_F2_MESSAGE ? position - 1 : position - 2];
        if (row.kind == KMR_ARG_VARIABLE) fits = fits && kmr_tables_set(tables, row.property, value);
    }
    for (int position = 1; position <= KMR_F2_COUNT; position++) {
        const ArgumentRow& row = F2_ROWS[position - 1];
        fits = fits && kmr_argument(tables, row.kind == KMR_ARG_VARIABLE
                                                ? row.property
                                                : ansi[position < KMR_F2_MESSAGE ? position - 1 : position - 2]);
    }
    return fits;
}

bool kmr_alias_call(const char* flags, const char* const alias[4], const char* const common[4], HostTables* tables)
{
    // The save-config variable is named as its property.
    const char* save_variable = F3_ROWS[KMR_F3_SAVE - 1].property;
    const char* arguments[KMR_F3_COUNT];
    arguments[KMR_F3_FLAGS - 1] = flags;
    arguments[KMR_F3_LIBRARY - 1] = common[0];
    arguments[KMR_F3_CONFIG - 1] = common[1];
    arguments[KMR_F3_ALIAS - 1] = alias[0];
    arguments[KMR_F3_PATH - 1] = alias[1];
    arguments[KMR_F3_SAVE - 1] = save_variable;
    arguments[KMR_F3_PASS - 1] = common[3];
    arguments[KMR_F3_DRIVER_OR_SERVER - 1] = alias[2];
    arguments[KMR_F3_USER - 1] = alias[3];
    kmr_tables_init(tables);
    bool fits = kmr_tables_set(tables, save_variable, common[2]);
    for (const char* argument : arguments) fits = fits && kmr_argument(tables, argument);
    return fits;
}

// A reason word of f2's, and what the person installing is told for it; every
// other reason (merge, fix, overrun) is a failed configuration.
struct ReasonFailure {
    const char* reason;
    KmrFailure failure;
};
static const ReasonFailure REASON_FAILURES[] = {
    {"load", KMR_FAILED_PACKAGE},   {"operations", KMR_FAILED_PACKAGE}, {"busy", KMR_FAILED_BUSY},
    {"refused", KMR_FAILED_VALUE},  {"path", KMR_FAILED_VALUE},
};

#define KMR_CALLS_FAILURE_ROW_(name, reason, message) {reason, message},
KmrFailure kmr_f2_failure(const char* message)
{
    static const struct {
        const char* reason;
        const char* message;
    } ROWS[] = {KMR_F2_FAILURES(KMR_CALLS_FAILURE_ROW_)};
    for (const auto& row : ROWS) {
        // The text before the row's first "%" tells its message from every other.
        const char* mark = strchr(row.message, '%');
        size_t length = mark ? (size_t)(mark - row.message) : strlen(row.message) + 1;
        if (strncmp(message, row.message, length) != 0) continue;
        for (const auto& known : REASON_FAILURES)
            if (strcmp(known.reason, row.reason) == 0) return known.failure;
        return KMR_FAILED_CONFIGURATION;
    }
    return KMR_FAILED_CONFIGURATION;
}
