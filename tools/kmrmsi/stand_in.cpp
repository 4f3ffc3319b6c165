// KMRMSI.DLL: the kit's stand-in installation library (for rehearsing a
// package, never shipped) takes its choices from KMRSTUB_* environment
// variables. The deferred actions run in the Installer service, whose
// environment no shell sets, so the choices travel as properties: KmrSchedule
// puts them in front of the deferred actions' data, and each deferred action
// sets the variables in its own process before it loads the library, only
// when the package's installation library is the stand-in.
#include "kmrmsi.h"

static const wchar_t TAG[] = L"KMRSTANDIN";  // first field of the block in front of the data

// Each property and the stand-in's variable that it sets.
struct StandInChoice {
    const wchar_t* property;
    const wchar_t* variable;
};
static const StandInChoice CHOICES[] = {
    {L"KMR_STANDIN_ANSWERS", L"KMRSTUB_ANSWERS"},
    {L"KMR_STANDIN_LOG", L"KMRSTUB_LOG"},
    {L"KMR_STANDIN_MISSING", L"KMRSTUB_MISSING"},
};
enum { CHOICE_COUNT = sizeof CHOICES / sizeof CHOICES[0] };

// Whether the file is the kit's stand-in: its version resource's InternalName
// is "kmrstub". The file is mapped as data, so none of its code runs.
static bool is_stand_in(const wchar_t* path)
{
    HMODULE module = LoadLibraryExW(path, 0, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return false;
    bool found = false;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : 0;
    const wchar_t* data = loaded ? (const wchar_t*)LockResource(loaded) : 0;
    DWORD count = resource ? SizeofResource(module, resource) / sizeof(wchar_t) : 0;
    static const wchar_t KEY[] = L"InternalName", VALUE[] = L"kmrstub";
    const DWORD key_length = sizeof KEY / sizeof KEY[0], value_length = sizeof VALUE / sizeof VALUE[0];
    for (DWORD i = 0; data && !found && i + key_length <= count; i++) {
        if (CompareStringOrdinal(data + i, key_length, KEY, key_length, FALSE) != CSTR_EQUAL) continue;
        DWORD at = i + key_length;
        while (at < count && data[at] == 0) at++;  // the key's padding
        found = at + value_length <= count &&
                CompareStringOrdinal(data + at, value_length, VALUE, value_length, FALSE) == CSTR_EQUAL;
    }
    FreeLibrary(module);
    return found;
}

// Puts `block` in front of the property's value (a deferred action's data), when it has one.
static void put_in_front(MSIHANDLE session, const wchar_t* property, const wchar_t* block)
{
    wchar_t none[1] = {0};
    DWORD length = 0;
    MsiGetPropertyW(session, property, none, &length);
    if (length == 0) return;
    size_t block_length = (size_t)lstrlenW(block);
    DWORD size = (DWORD)(block_length + length + 1);
    wchar_t* data = (wchar_t*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size * sizeof(wchar_t));
    if (!data) return;
    CopyMemory(data, block, block_length * sizeof(wchar_t));
    DWORD rest = size - (DWORD)block_length;
    if (MsiGetPropertyW(session, property, data + block_length, &rest) == ERROR_SUCCESS)
        MsiSetPropertyW(session, property, data);
    kmr_free(data);
}

// The installation library that KmrSchedule handed KmrInstall; empty when it has none.
static void scheduled_library(MSIHANDLE session, wchar_t out[KMR_TEXT])
{
    out[0] = 0;
    wchar_t none[1] = {0};
    DWORD length = 0;
    MsiGetPropertyW(session, L"KmrInstall", none, &length);
    DWORD size = length + 1;
    wchar_t* text = (wchar_t*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size * sizeof(wchar_t));
    InstallData* install = (InstallData*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(InstallData));
    if (text && install && MsiGetPropertyW(session, L"KmrInstall", text, &size) == ERROR_SUCCESS &&
        install_data_read(text, install))
        kmr_copy(out, KMR_TEXT, install->values[INSTLIB]);
    kmr_free(text);
    kmr_free(install);
}

void kmr_stand_in_schedule(MSIHANDLE session)
{
    wchar_t library[KMR_TEXT];
    scheduled_library(session, library);
    if (!library[0]) return;  // nothing was scheduled: an uninstall
    wchar_t values[CHOICE_COUNT][KMR_TEXT];
    bool any = false;
    for (int i = 0; i < CHOICE_COUNT; i++) {
        // Formatted, so that a call log can be put under [TempFolder] rather than a folder that users share.
        wchar_t given[KMR_TEXT];
        Win32Host host(session);
        bool whole = kmr_get_property(session, CHOICES[i].property, given, KMR_TEXT) == ERROR_SUCCESS &&
                     host.format(given, values[i], KMR_TEXT);
        for (const wchar_t* c = values[i]; whole && *c; c++) whole = *c != KMR_FIELD_SEPARATOR;
        if (!whole) {
            kmr_say(session, L"!! %ls is longer than %d characters or holds 0x7F, and is not passed to the stand-in",
                    CHOICES[i].property, KMR_TEXT - 1);
            values[i][0] = 0;
        }
        any = any || values[i][0];
    }
    if (!any) return;
    wchar_t block[(CHOICE_COUNT + 2) * KMR_TEXT + 16];
    block[0] = 0;
    bool fits = kmr_put_field(block, sizeof block / sizeof block[0], TAG) &&
                kmr_put_field(block, sizeof block / sizeof block[0], library);
    for (int i = 0; i < CHOICE_COUNT; i++)
        fits = fits && kmr_put_field(block, sizeof block / sizeof block[0], values[i]);
    // The separator before the action's own data.
    fits = fits && kmr_append(block, sizeof block / sizeof block[0], L"\x7F");
    if (!fits) return;
    put_in_front(session, L"KmrInstall", block);
    put_in_front(session, L"KmrAddAliases", block);
    kmr_say(session, L"the stand-in's choices go to the deferred actions, for the installation library %ls if it is "
                     L"the kit's stand-in (KMR_STANDIN_*: for rehearsals only)",
            library);
}

void kmr_stand_in_apply(MSIHANDLE session, wchar_t* data)
{
    const size_t tag_length = sizeof TAG / sizeof TAG[0] - 1;
    if (CompareStringOrdinal(data, (int)tag_length, TAG, (int)tag_length, FALSE) != CSTR_EQUAL ||
        data[tag_length] != KMR_FIELD_SEPARATOR)
        return;
    FieldCursor at = kmr_fields(data + tag_length + 1);
    wchar_t library[KMR_TEXT], values[CHOICE_COUNT][KMR_TEXT];
    bool whole = kmr_next_field(&at, library, KMR_TEXT);
    for (int i = 0; i < CHOICE_COUNT; i++) whole = kmr_next_field(&at, values[i], KMR_TEXT) && whole;
    // The action reads its own data from where the block ends.
    MoveMemory(data, at.at, ((size_t)lstrlenW(at.at) + 1) * sizeof(wchar_t));
    if (!whole) return;
    bool stand_in = is_stand_in(library);
    for (int i = 0; i < CHOICE_COUNT; i++) {
        if (!values[i][0]) continue;
        if (!stand_in) {
            kmr_say(session, L"!! %ls is set and not used: the installation library %ls is not the kit's stand-in",
                    CHOICES[i].property, library);
            continue;
        }
        SetEnvironmentVariableW(CHOICES[i].variable, values[i]);
        kmr_say(session, L"stand-in: %ls = %ls (from %ls)", CHOICES[i].variable, values[i], CHOICES[i].property);
    }
}
