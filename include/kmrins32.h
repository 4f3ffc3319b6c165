/*
 * KMRINS32.DLL: the host installer's side of the three exports.
 * For C and C++, 32-bit Windows. See docs/ for each export's arguments.
 *
 * The host keeps a table of variables: slot i has its name at
 * name_table + i * name_stride, stored as "%NAME%" (a name of at most 29
 * characters), and its value at value_table + i * value_stride, zero-terminated
 * ANSI text, at least 256 bytes wide. Leave room in both tables for the
 * variables that a call appends: up to six for f1, seven for f2, one for f3.
 */
#ifndef KMRINS32_H
#define KMRINS32_H

#ifdef _WIN32
#include <windows.h>
#else
/* Elsewhere (the library's own tests, on a simulated Windows) the block keeps
   its fields under the same names; its layout is 32-bit Windows' alone. */
#include <stdint.h>
typedef uint8_t BYTE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef void *HANDLE;
#define WINAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)
typedef struct HostCallBlock {
    BYTE host_own[12];           /*  0: the host's own; never read or written */
    DWORD name_stride;           /* 12: bytes from one name slot to the next */
    DWORD value_stride;          /* 16: bytes from one value slot to the next */
    DWORD variable_count;        /* 20: variables in use; raised by a call that appends one */
    char *name_table;            /* 24 */
    char *value_table;           /* 28 */
    LONG mode;                   /* 32: 1 makes f2 and f3 report success at once */
    HANDLE log_file;             /* 36: the installation log, open for writing (f2) */
    const char *argument_string; /* 40: arguments separated by KMR_ARGUMENT_SEPARATOR */
} HostCallBlock;
#pragma pack(pop)

#ifdef _WIN32
/* Compile-time check of the layout: 44 bytes on 32-bit Windows. */
typedef char kmr_host_call_block_is_44_bytes[sizeof(HostCallBlock) == 44 ? 1 : -1];
#endif

#define KMR_ARGUMENT_SEPARATOR '\x7F'
#define KMR_ARGUMENT_SEPARATOR_TEXT "\x7F"
/* A variable's name: at most this many characters (a longer one binds its
   first 29), stored as "%NAME%" in a name slot of this many bytes. */
#define KMR_MAX_VARIABLE_NAME 29
#define KMR_STORED_NAME_SIZE 32

/* f1: locate an earlier installation. Always 1. */
/* f2: install the configuration. 1 on success, 0 on failure (message in argument 8). */
/* f3: add or update a database alias. 0 on success, 1 on failure. */
typedef LONG(WINAPI *KMRINS32_EXPORT)(HostCallBlock *block);

#if defined(_WIN32) && !defined(KMRINS32_NO_PROTOTYPES)
__declspec(dllimport) LONG WINAPI f1(HostCallBlock *block);
__declspec(dllimport) LONG WINAPI f2(HostCallBlock *block);
__declspec(dllimport) LONG WINAPI f3(HostCallBlock *block);
#endif

#ifdef __cplusplus
}
#endif

#endif
