// KMRMSI.DLL: the decisions' host on Windows: the session's properties and
// log, and the calls of this DLL's other sources.
#include "kmrmsi.h"

unsigned Win32Host::property(const wchar_t* name, wchar_t* out, size_t size)
{
    return kmr_get_property(session, name, out, (DWORD)size);
}

void Win32Host::set_property(const wchar_t* name, const wchar_t* value)
{
    MsiSetPropertyW(session, name, value);
}

bool Win32Host::format(const wchar_t* text, wchar_t* out, size_t size)
{
    // MsiFormatRecord makes "1: " of an empty text: an empty value stays empty.
    if (!text[0]) {
        if (size) out[0] = 0;
        return size > 0;
    }
    MSIHANDLE record = MsiCreateRecord(1);
    DWORD length = (DWORD)size;
    MsiRecordSetStringW(record, 0, text);
    UINT error = MsiFormatRecordW(session, record, out, &length);
    MsiCloseHandle(record);
    if (error != ERROR_SUCCESS) out[0] = 0;
    return error == ERROR_SUCCESS;
}

void Win32Host::package_allowed_writable(wchar_t* out, size_t size)
{
    kmr_package_allowed_writable(session, out, (DWORD)size);
}

void Win32Host::info(const wchar_t* text)
{
    kmr_say(session, L"%ls", text);
}

void Win32Host::error(KmrFailure what, const wchar_t* text)
{
    kmr_error(session, what, L"%ls", text);
}

void Win32Host::note_refusal(const wchar_t* action, const wchar_t* named, const wchar_t* value, const wchar_t* rule)
{
    kmr_note_refusal(session, action, named, value, rule);
}

bool Win32Host::to_ansi(const wchar_t* text, char* out, int size)
{
    return kmr_to_ansi(text, out, size);
}

int Win32Host::first_lacking(const wchar_t* text, unsigned code_page, wchar_t* lacking)
{
    // KMR_ANSI_CODE_PAGE and KMR_OEM_CODE_PAGE are CP_ACP and CP_OEMCP.
    return kmr_first_lacking(text, code_page, lacking);
}

bool Win32Host::same_path(const wchar_t* a, const wchar_t* b)
{
    return kmr_same_path(a, b);
}

bool Win32Host::random_hex(wchar_t* out, int bytes)
{
    return kmr_random_hex(out, bytes);
}

void Win32Host::from_ansi(const char* text, wchar_t* out, size_t size)
{
    kmr_from_ansi(text, out, (int)size);
}

// RXAPIPATH (32-bit view): empty when it cannot be read whole.
void Win32Host::engine_folder(wchar_t* out, size_t size)
{
    out[0] = 0;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Velmora\\RXW32", 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return;
    DWORD type = 0, bytes = (DWORD)((size - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, L"RXAPIPATH", 0, &type, (BYTE*)out, &bytes) != ERROR_SUCCESS || type != REG_SZ) bytes = 0;
    out[bytes / sizeof(wchar_t)] = 0;
    RegCloseKey(key);
}

bool Win32Host::write_check_applies()
{
    return kmr_write_check_applies(session);
}

ObjectJudgement Win32Host::judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                        unsigned long* error)
{
    return kmr_judge_object(object, rights, who, error);
}

bool Win32Host::same_file(const wchar_t* a, const wchar_t* b)
{
    return kmr_same_existing_file(a, b);
}

bool Win32Host::full_path(const wchar_t* path, wchar_t* out, size_t size)
{
    DWORD length = GetFullPathNameW(path, (DWORD)size, out, 0);
    if (length == 0 || length >= size) out[0] = 0;
    return length != 0 && length < size;
}

static_assert(KMR_ANSI_CODE_PAGE == CP_ACP && KMR_OEM_CODE_PAGE == CP_OEMCP, "the code pages as Windows numbers them");
static_assert(KMR_PROPERTY_OK == ERROR_SUCCESS && KMR_PROPERTY_MORE_DATA == ERROR_MORE_DATA, "Windows's results");
static_assert(KMR_PATH == MAX_PATH && sizeof(wchar_t) == 2, "the decisions' paths and texts are the Windows API's");
