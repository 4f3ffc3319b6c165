// KMRMSI.DLL: texts: exact conversion to the ANSI code page, properties,
// CustomActionData, paths compared in full form.
#include "kmrmsi.h"

bool kmr_to_ansi(const wchar_t* text, char* out, int size)
{
    if (!*text) {
        out[0] = 0;
        return true;
    }
    BOOL defaulted = FALSE;
    // No best fit: "ł" must not quietly become "l".
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, size, 0, &defaulted);
    if (length == 0 || defaulted) return false;
    // The way back must give the same text (code pages with characters of their own).
    wchar_t back[KMR_TEXT];
    if (!MultiByteToWideChar(CP_ACP, 0, out, -1, back, KMR_TEXT)) return false;
    return lstrcmpW(back, text) == 0;
}

void kmr_from_ansi(const char* text, wchar_t* out, int size)
{
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, out, size)) out[0] = 0;
    out[size - 1] = 0;
}

UINT kmr_get_property(MSIHANDLE session, const wchar_t* name, wchar_t* out, DWORD size)
{
    DWORD length = size;
    UINT error = MsiGetPropertyW(session, name, out, &length);
    if (error != ERROR_SUCCESS) out[0] = 0;
    return error;
}

wchar_t* kmr_action_data(MSIHANDLE session)
{
    wchar_t none[1] = {0};
    DWORD length = 0;
    MsiGetPropertyW(session, L"CustomActionData", none, &length);  // the length, without the terminator
    DWORD size = length + 1;
    wchar_t* data = (wchar_t*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size * sizeof(wchar_t));
    if (!data) return 0;
    if (MsiGetPropertyW(session, L"CustomActionData", data, &size) != ERROR_SUCCESS) data[0] = 0;
    kmr_stand_in_apply(session, data);
    return data;
}

void kmr_free(void* memory)
{
    if (memory) HeapFree(GetProcessHeap(), 0, memory);
}

// A path in full form ("." and ".." resolved, "/" read as a backslash); false when it has no
// full form within MAX_PATH.
static bool full_path(const wchar_t* path, wchar_t out[MAX_PATH])
{
    DWORD length = GetFullPathNameW(path, MAX_PATH, out, 0);
    return length > 0 && length < MAX_PATH;
}

static wchar_t ascii_upper(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? (wchar_t)(c - L'a' + L'A') : c;
}

bool kmr_same_path(const wchar_t* a, const wchar_t* b)
{
    wchar_t full_a[MAX_PATH], full_b[MAX_PATH];
    if (!full_path(a, full_a) || !full_path(b, full_b)) return false;
    int i = 0;
    for (; full_a[i] && ascii_upper(full_a[i]) == ascii_upper(full_b[i]); i++) {
    }
    return full_a[i] == 0 && full_b[i] == 0;
}

int kmr_first_lacking(const wchar_t* text, UINT code_page, wchar_t* lacking)
{
    *lacking = 0;
    if (code_page == CP_ACP) code_page = GetACP();
    if (code_page == CP_OEMCP) code_page = GetOEMCP();
    // UTF-8 and GB 18030 hold every character (and take no best-fit flag).
    if (code_page == CP_UTF8 || code_page == 54936) return 0;
    for (int i = 0; text[i]; i++) {
        char one[8];
        wchar_t back[4];
        BOOL defaulted = FALSE;
        int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text + i, 1, one, sizeof one, 0, &defaulted);
        bool exact = length > 0 && !defaulted && MultiByteToWideChar(code_page, 0, one, length, back, 4) == 1 &&
                     back[0] == text[i];
        if (!exact) {
            *lacking = text[i];
            return i + 1;
        }
    }
    return 0;
}
