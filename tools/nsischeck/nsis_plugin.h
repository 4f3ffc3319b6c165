// What an NSIS setup hands a plugin function, as NSIS documents it: the
// function is exported under its own name, called with the C calling
// convention, and takes the setup's window, the size of its strings (in
// characters), its variables and a pointer to the top of its stack, a list
// of strings of that size each. Its texts are the setup's characters: wchar_t
// in a Unicode setup, char in an ANSI one (KMR_NSIS_UNICODE picks).
#ifndef KMR_NSIS_PLUGIN_H
#define KMR_NSIS_PLUGIN_H

#include <windows.h>

#ifdef KMR_NSIS_UNICODE
typedef wchar_t NsisChar;
#else
typedef char NsisChar;
#endif

struct NsisStackEntry {
    NsisStackEntry* next;
    NsisChar text[1];  // `string_size` characters, terminator included
};

#define KMR_NSIS_FUNCTION(name) \
    extern "C" __declspec(dllexport) void __cdecl name(HWND parent, int string_size, NsisChar* variables, \
                                                       NsisStackEntry** stack, void* extra)

// The top of the stack into `out` (`size` characters); false when the stack is
// empty or the text does not fit whole. The entry is taken off either way.
bool kmr_nsis_pop(NsisStackEntry** stack, NsisChar* out, int size);
// `text` onto the stack, cut to the setup's string size (the caller's texts fit).
void kmr_nsis_push(NsisStackEntry** stack, int string_size, const wchar_t* text);

#endif
