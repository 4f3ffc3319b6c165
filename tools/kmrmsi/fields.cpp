// KMRMSI.DLL: bounded wide texts, the fields of CustomActionData, and each
// deferred action's data as KmrSchedule writes it and the action reads it.
#include "decisions.h"

#include "../../src/alias/alias.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

bool kmr_copy(wchar_t* out, size_t size, const wchar_t* text)
{
    size_t length = wcslen(text);
    if (length >= size) return false;
    memcpy(out, text, (length + 1) * sizeof(wchar_t));
    return true;
}

bool kmr_append(wchar_t* out, size_t size, const wchar_t* text)
{
    size_t used = wcslen(out);
    if (used >= size) return false;
    return kmr_copy(out + used, size - used, text);
}

FieldCursor kmr_fields(const wchar_t* data)
{
    FieldCursor fields = {data ? data : L"", data == 0};
    return fields;
}

bool kmr_next_field(FieldCursor* fields, wchar_t* out, size_t size)
{
    out[0] = 0;
    if (fields->ended) return false;
    const wchar_t* start = fields->at;
    const wchar_t* end = start;
    while (*end && *end != KMR_FIELD_SEPARATOR) end++;
    size_t length = (size_t)(end - start);
    fields->ended = !*end;
    fields->at = *end ? end + 1 : end;
    if (length >= size) {
        out[0] = 0;
        return false;
    }
    memcpy(out, start, length * sizeof(wchar_t));
    out[length] = 0;
    return true;
}

bool kmr_put_field(wchar_t* data, size_t size, const wchar_t* field)
{
    size_t used = wcslen(data);
    size_t length = wcslen(field);
    size_t separator = used ? 1 : 0;
    if (used + separator + length >= size) return false;
    if (separator) data[used++] = KMR_FIELD_SEPARATOR;
    memcpy(data + used, field, (length + 1) * sizeof(wchar_t));
    return true;
}

bool kmr_target_paths(const wchar_t* directory, const wchar_t* file_name, wchar_t target[KMR_PATH],
                      wchar_t side_copy[KMR_PATH])
{
    // 256 characters with the terminator, as the library's own target path.
    const size_t size = 256;
    target[0] = 0;
    side_copy[0] = 0;
    size_t length = wcslen(directory);
    if (!kmr_copy(target, size, directory)) return false;
    if (length == 0 || directory[length - 1] != L'\\') {
        if (!kmr_append(target, size, L"\\")) return false;
    }
    if (!kmr_append(target, size, file_name)) return false;
    // The side copy replaces what follows the last backslash with TELUXNEW.CFG.
    kmr_copy(side_copy, size, target);
    wchar_t* last = 0;
    for (wchar_t* p = side_copy; *p; p++)
        if (*p == L'\\') last = p;
    if (last)
        last[1] = 0;
    else
        side_copy[0] = 0;
    return kmr_append(side_copy, size, L"TELUXNEW.CFG");
}

// --- each action's data

static const wchar_t FORMAT_TAG[] = L"KMRMSI1";  // first field of every CustomActionData of this DLL

static bool tagged(FieldCursor* at)
{
    wchar_t tag[16];
    return kmr_next_field(at, tag, 16) && wcscmp(tag, FORMAT_TAG) == 0;
}

static bool next_switch(FieldCursor* at, bool* on)
{
    wchar_t text[4];
    if (!kmr_next_field(at, text, 4)) return false;
    *on = text[0] == L'1';
    return true;
}

bool install_data_write(const InstallData& data, wchar_t* out, size_t size)
{
    out[0] = 0;
    bool fits = kmr_put_field(out, size, FORMAT_TAG) && kmr_put_field(out, size, data.run_id) &&
                kmr_put_field(out, size, data.decisions ? L"1" : L"0");
    for (int i = 0; fits && i < INSTALL_COUNT; i++) fits = kmr_put_field(out, size, data.values[i]);
    return fits && kmr_put_field(out, size, data.allowed);
}

bool install_data_read(const wchar_t* text, InstallData* data)
{
    FieldCursor at = kmr_fields(text);
    bool whole = tagged(&at) && kmr_next_field(&at, data->run_id, KMR_RUN_ID) && next_switch(&at, &data->decisions);
    for (int i = 0; whole && i < INSTALL_COUNT; i++) whole = kmr_next_field(&at, data->values[i], KMR_TEXT);
    return whole && kmr_next_field(&at, data->allowed, KMR_TEXT) && at.ended;
}

bool undo_data_write(const wchar_t* run_id, wchar_t* out, size_t size)
{
    out[0] = 0;
    return kmr_put_field(out, size, FORMAT_TAG) && kmr_put_field(out, size, run_id);
}

bool undo_data_read(const wchar_t* text, wchar_t run_id[KMR_RUN_ID])
{
    FieldCursor at = kmr_fields(text);
    return tagged(&at) && kmr_next_field(&at, run_id, KMR_RUN_ID) && wcslen(run_id) == KMR_RANDOM_DIGITS && at.ended;
}

bool alias_data_begin(const AliasCommon& common, wchar_t* out, size_t size)
{
    out[0] = 0;
    return kmr_put_field(out, size, FORMAT_TAG) && kmr_put_field(out, size, common.decisions ? L"1" : L"0") &&
           kmr_put_field(out, size, common.library) && kmr_put_field(out, size, common.config_file) &&
           kmr_put_field(out, size, common.save_mode) && kmr_put_field(out, size, common.pass_through);
}

bool alias_data_add(const AliasEntry& alias, wchar_t* out, size_t size)
{
    wchar_t flags[4];
    swprintf(flags, 4, L"%u", alias.flags);
    // A refused alias leaves the data as it was.
    size_t used = wcslen(out);
    bool fits = kmr_put_field(out, size, alias.property) && kmr_put_field(out, size, flags) &&
                kmr_put_field(out, size, alias.name) && kmr_put_field(out, size, alias.path) &&
                kmr_put_field(out, size, alias.driver_or_server) && kmr_put_field(out, size, alias.user);
    if (!fits) out[used] = 0;
    return fits;
}

bool alias_data_read_common(FieldCursor* at, AliasCommon* common)
{
    return tagged(at) && next_switch(at, &common->decisions) && kmr_next_field(at, common->library, KMR_TEXT) &&
           kmr_next_field(at, common->config_file, KMR_TEXT) && kmr_next_field(at, common->save_mode, KMR_TEXT) &&
           kmr_next_field(at, common->pass_through, KMR_TEXT);
}

bool alias_data_next(FieldCursor* at, AliasEntry* alias, bool* whole)
{
    *whole = true;
    if (at->ended) return false;
    wchar_t flags[4];
    *whole = kmr_next_field(at, alias->property, KMR_TEXT) && kmr_next_field(at, flags, 4) &&
             flags[0] >= L'0' && flags[0] <= L'3' && !flags[1] && kmr_next_field(at, alias->name, KMR_TEXT) &&
             kmr_next_field(at, alias->path, KMR_TEXT) && kmr_next_field(at, alias->driver_or_server, KMR_TEXT) &&
             kmr_next_field(at, alias->user, KMR_TEXT);
    alias->flags = *whole ? (unsigned)(flags[0] - L'0') : 0;
    return *whole;
}

bool alias_kind(const wchar_t* word, unsigned* flags)
{
    static const struct {
        const wchar_t* word;
        unsigned flags;
    } KINDS[] = {{L"plain", 0},
                 {L"plain+keep", KMR_ALIAS_KEEP},
                 {L"server", KMR_ALIAS_SERVER},
                 {L"server+keep", KMR_ALIAS_SERVER | KMR_ALIAS_KEEP}};
    for (const auto& kind : KINDS)
        if (wcscmp(word, kind.word) == 0) {
            *flags = kind.flags;
            return true;
        }
    return false;
}

// --- the host's lines

static void format_into(wchar_t text[2048], const wchar_t* format, va_list arguments)
{
    int length = vswprintf(text, 2047, format, arguments);
    if (length < 0 || length >= 2047) text[2047] = 0;
}

void MsiHost::say(const wchar_t* format, ...)
{
    wchar_t text[2048];
    va_list arguments;
    va_start(arguments, format);
    format_into(text, format, arguments);
    va_end(arguments);
    info(text);
}

void MsiHost::fail(KmrFailure what, const wchar_t* format, ...)
{
    wchar_t text[2048];
    va_list arguments;
    va_start(arguments, format);
    format_into(text, format, arguments);
    va_end(arguments);
    error(what, text);
}
