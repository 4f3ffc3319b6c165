// Where Windows looks for a library that we load, and for the DLLs that it
// imports: one rule for KMRINS32.DLL loading the installation library and for
// KMRMSI.DLL loading the KMRINS32.DLL that it carries.
#ifndef KMR_LIBRARY_SEARCH_H
#define KMR_LIBRARY_SEARCH_H

// A full path: a drive's root (C:\DIR\LIB.DLL) or a share (\\SERVER\SHARE\LIB.DLL).
// Anything else is relative, and loads through the usual search.
inline bool library_path_is_full(const char* path)
{
    return (path[0] && path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\');
}

#ifdef _WIN32
#include <windows.h>

// The flags of LoadLibraryEx for a full path. Where Windows can search the
// library's own folder and the system folder only (its sign is AddDllDirectory
// in KERNEL32: Windows 8, or Vista and 7 with their update), what the library
// imports is looked for there and nowhere else, so that one of that name in the
// current folder or on PATH is never taken. Else its own folder comes first,
// then the usual search. Neither may be given for a relative path.
inline DWORD full_path_load_flags()
{
    HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
    if (kernel32 && GetProcAddress(kernel32, "AddDllDirectory"))
        return LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    return LOAD_WITH_ALTERED_SEARCH_PATH;
}
#endif

#endif
