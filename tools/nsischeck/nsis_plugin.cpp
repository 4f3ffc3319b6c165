// The NSIS stack: entries that the setup allocates with GlobalAlloc and frees
// with GlobalFree, so a plugin does the same with those it takes and gives.
#include "nsis_plugin.h"

bool kmr_nsis_pop(NsisStackEntry** stack, NsisChar* out, int size)
{
    out[0] = 0;
    if (!stack || !*stack) return false;
    NsisStackEntry* top = *stack;
    *stack = top->next;
    int n = 0;
    while (top->text[n] && n < size - 1) {
        out[n] = top->text[n];
        n++;
    }
    bool whole = top->text[n] == 0;
    out[n] = 0;
    GlobalFree(top);
    return whole;
}

void kmr_nsis_push(NsisStackEntry** stack, int string_size, const wchar_t* text)
{
    if (!stack || string_size < 1) return;
    NsisStackEntry* entry =
        (NsisStackEntry*)GlobalAlloc(GPTR, sizeof(NsisStackEntry) + (SIZE_T)string_size * sizeof(NsisChar));
    if (!entry) return;
#ifdef KMR_NSIS_UNICODE
    lstrcpynW(entry->text, text, string_size);
#else
    if (!WideCharToMultiByte(CP_ACP, 0, text, -1, entry->text, string_size, 0, 0)) entry->text[string_size - 1] = 0;
#endif
    entry->next = *stack;
    *stack = entry;
}
