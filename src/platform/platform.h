// The operations of Windows that the library's logic uses, behind one seam.
// The DLL uses the Win32 implementation; the unit tests use a simulated Windows.
// Every operation keeps the ANSI API's own conventions; the comments say where
// this layer adds to them.
#ifndef KMR_PLATFORM_H
#define KMR_PLATFORM_H

#include <stdint.h>

#include "../security/write_access.h"

typedef uint32_t u32;
typedef int32_t s32;

#if defined(_WIN32) && !defined(_WIN64)
#define KMR_STDCALL __attribute__((stdcall))
#else
#define KMR_STDCALL
#endif

// Win32 error codes that the logic tells apart.
const long KMR_OK = 0;
const long KMR_NOT_FOUND = 2;        // ERROR_FILE_NOT_FOUND: no such key, value or file
const long KMR_PATH_NOT_FOUND = 3;   // ERROR_PATH_NOT_FOUND: a folder on the path does not exist
const long KMR_ACCESS_DENIED = 5;    // ERROR_ACCESS_DENIED
const long KMR_MORE_DATA = 234;      // ERROR_MORE_DATA: the value does not fit the buffer
const long KMR_DACL_TOO_LONG = 122;  // ERROR_INSUFFICIENT_BUFFER: more entries than a DescriptorStore holds
const long KMR_WRONG_TYPE = 1804;    // ERROR_INVALID_DATATYPE: not REG_SZ or REG_EXPAND_SZ
const long KMR_INVALID_HANDLE = 6;   // ERROR_INVALID_HANDLE: no such file handle
const long KMR_SHORT_WRITE = 29;     // ERROR_WRITE_FAULT: a write that took fewer bytes than it was given

// File attributes, as Windows numbers them.
const u32 KMR_FILE_READONLY = 0x1, KMR_FILE_DIRECTORY = 0x10;

// Registry value types, as Windows numbers them.
const u32 KMR_REG_SZ = 1, KMR_REG_EXPAND_SZ = 2, KMR_REG_BINARY = 3, KMR_REG_DWORD = 4;

// A directory search reports names of at most MAX_PATH - 1 characters.
const u32 KMR_FIND_NAME_SIZE = 260;

// The first character of a text that the OEM code page cannot hold.
struct OemFailure {
    u32 position;       // from 1, in bytes of the ANSI text; 0 when the whole text is too long
    unsigned char ansi;  // that byte (the first, for a double-byte character)
    u32 unicode;        // what it is, as a UTF-16 code unit
};

typedef void* RegKey;
typedef void* FindHandle;
typedef void* Module;
typedef void* FileHandle;
typedef void* LockHandle;

// What waiting for the machine-wide install lock gave.
enum LockResult {
    KMR_LOCK_TAKEN,        // held now
    KMR_LOCK_TAKEN_OVER,   // held now; its last holder died holding it (an abandoned mutex)
    KMR_LOCK_TIMED_OUT,    // another holder kept it for the whole wait
    KMR_LOCK_UNAVAILABLE,  // the lock could be neither created nor opened (`error`)
    KMR_LOCK_UNTRUSTED     // the name is held by an object the library did not make: not waited for
};

// A SID's text ("S-1-5-21-..."): room for the longest, fifteen sub-authorities.
enum { KMR_SID_TEXT_SIZE = 192 };

// An object's owner and DACL, read into fixed storage (security/win32_descriptor.h).
struct DescriptorStore;

// Who runs an install: a process and the time it was started (a FILETIME
// in 100-nanosecond units), which together outlive the reuse of its id.
struct ProcessIdentity {
    u32 id;
    uint64_t started;
};

enum ProcessState {
    KMR_PROCESS_RUNNING,  // that process, with that start time, still runs
    KMR_PROCESS_GONE,     // no such process, or its id now belongs to another
    KMR_PROCESS_UNKNOWN   // Windows does not say (denied)
};

struct Platform {
    // Registry, always under HKEY_LOCAL_MACHINE; 0 = success, else a Win32 error.
    virtual long reg_open_read(const char* subkey, RegKey* key) = 0;     // KEY_READ
    virtual long reg_create_write(const char* subkey, RegKey* key) = 0;  // KEY_ALL_ACCESS
    // Reads a string value as terminated text that fits within `size` bytes.
    // KMR_NOT_FOUND means the value is absent; any other failure means it is
    // present but cannot be read as text here (too long, wrong type, denied).
    virtual long reg_read_text(RegKey key, const char* name, char* buffer, u32 size) = 0;
    // Stores REG_SZ with the terminator (length + 1 bytes): 0, or RegSetValueExA's error.
    virtual long reg_write_text(RegKey key, const char* name, const char* text) = 0;
    // 0 when the value is gone, also when it was not there; else RegDeleteValueA's error.
    virtual long reg_delete_value(RegKey key, const char* name) = 0;
    virtual void reg_close(RegKey key) = 0;

    // WIN.INI: GetProfileStringA with the default "". An absent entry reads as empty.
    virtual void profile_read(const char* section, const char* key, char* buffer, u32 size) = 0;

    // Files: GetFileAttributesA. KMR_OK when something exists there, a file or
    // a folder (its attributes then in `*attributes`, when given); else the
    // thread's last error: KMR_NOT_FOUND or KMR_PATH_NOT_FOUND when nothing is
    // there, another code when the path cannot be reached (denied, bad name).
    virtual long probe_path(const char* path, u32* attributes = 0) = 0;
    bool path_exists(const char* path) { return probe_path(path) == KMR_OK; }
    // As the API: the length on success, 0 on failure, the size needed when too small.
    virtual u32 current_directory(char* buffer, u32 size) = 0;
    virtual u32 windows_directory(char* buffer, u32 size) = 0;
    virtual u32 system_directory(char* buffer, u32 size) = 0;
    // Bare file names, copied into `name` (KMR_FIND_NAME_SIZE bytes). A null
    // handle means no match; find_next answers false when the search is done.
    virtual FindHandle find_first(const char* pattern, char* name) = 0;
    virtual bool find_next(FindHandle search, char* name) = 0;
    virtual void find_close(FindHandle search) = 0;
    // CopyFileA, replacing the target: KMR_OK, or the thread's last error.
    virtual long copy_file(const char* from, const char* to) = 0;
    // WriteFile: KMR_OK when every byte was written, else the thread's last
    // error (KMR_SHORT_WRITE when fewer bytes were written without one).
    virtual long write_file(FileHandle file, const void* data, u32 length) = 0;

    // The value of PATH (name matched without regard to case), or null.
    virtual const char* environment_path() = 0;

    // Modules.
    // LoadLibraryA, or for a full path LoadLibraryExA with its imports looked for
    // beside it (library_search.h): null on failure, with the thread's last error
    // in `*error` when given.
    virtual Module load_library(const char* path, long* error = 0) = 0;
    // GetModuleFileNameA: the full path of the module that was loaded; empty when unknown.
    virtual void module_path(Module module, char* buffer, u32 size) = 0;
    virtual void* find_function(Module module, const char* name) = 0;
    virtual void free_library(Module module) = 0;

    // The machine-wide install lock, one named mutex for every version of the
    // library. lock_open creates it when `create` (owned by Administrators,
    // usable by SYSTEM and Administrators only) or opens one that exists:
    // KMR_OK, with `*created` saying which; KMR_NOT_FOUND (not there, and not
    // to be created); KMR_INVALID_HANDLE (the name holds another kind of
    // object); KMR_ACCESS_DENIED; or another Win32 error. An open handle goes
    // back through lock_close, after lock_release when a wait took it.
    virtual long lock_open(bool create, LockHandle* lock, bool* created) = 0;
    // The owner and DACL of what lock_open opened, read into `store`: KMR_OK,
    // or the Win32 error (KMR_DACL_TOO_LONG when it holds more than the store).
    virtual long lock_security(LockHandle lock, DescriptorStore* store, DescriptorFacts* facts) = 0;
    // Waits at most `timeout_ms`: TAKEN, TAKEN_OVER, TIMED_OUT, or
    // UNAVAILABLE with the Win32 error in `*error`.
    virtual LockResult lock_wait(LockHandle lock, u32 timeout_ms, long* error) = 0;
    virtual void lock_release(LockHandle lock) = 0;
    virtual void lock_close(LockHandle lock) = 0;
    // True when the caller is an administrator or the system (its token holds
    // the Administrators group, enabled): only such a caller creates the lock.
    virtual bool caller_is_administrator() = 0;
    // Milliseconds from a fixed point (GetTickCount), for the waits the log reports.
    virtual u32 tick_count() = 0;
    virtual void current_process(ProcessIdentity* process) = 0;
    virtual ProcessState process_state(const ProcessIdentity& process) = 0;
    // An environment variable as it stands now (not as at load, as PATH is):
    // KMR_OK with the text in `buffer`, or KMR_NOT_FOUND when it is not set,
    // empty, or longer than the buffer.
    virtual long environment_text(const char* name, char* buffer, u32 size) = 0;

    // Texts.
    // In place from the ANSI to the OEM code page (`size` bytes), without best
    // fit: false, and the text unchanged, when a character has no OEM form or
    // the text would not fit; `*failure` then says which character.
    virtual bool ansi_to_oem(char* text, u32 size, OemFailure* failure) = 0;
    virtual int compare_text(const char* a, const char* b) = 0;         // lstrcmpA
    virtual int compare_text_nocase(const char* a, const char* b) = 0;  // lstrcmpiA

    // The thread's last error, kept across what only the decision log looks
    // up, so that the log leaves it as the call would without it.
    virtual long thread_error() { return 0; }
    virtual void set_thread_error(long error) {}

protected:
    ~Platform() {}
};

// A probe that only the decision log asks for: the thread's last error stays as it was.
inline long probe_for_log(Platform& platform, const char* path, u32* attributes = 0)
{
    long kept = platform.thread_error();
    long rc = platform.probe_path(path, attributes);
    platform.set_thread_error(kept);
    return rc;
}

// A value that only the decision log reads (what a write replaces): its text,
// or "absent" or "unreadable" in words; the thread's last error stays as it was.
const char* reg_value_for_log(Platform& platform, const char* subkey, const char* name, char* buffer, u32 size);

// Finishes a RegQueryValueExA read into text: `rc`, `type` and `returned` are
// what the call gave back for a buffer of `size` bytes. Keeps the API's result
// but refuses a value of another type, and terminates the text inside the
// buffer; a value that fills the buffer without a terminator counts as too long.
long finish_text_read(long rc, u32 type, char* buffer, u32 size, u32 returned);

// Opens `subkey` for reading, reads `name` as text and closes the key. The
// result is the open's when the key did not open, else the read's.
long reg_read_value(Platform& platform, const char* subkey, const char* name, char* buffer, u32 size);

// One value for reg_write_values: REG_SZ `text`, or deleted when `text` is null.
// `result` is the write's outcome, filled in by reg_write_values.
struct RegValueWrite {
    const char* name;
    const char* text;
    long result;
};

// Creates or opens `subkey` for writing, writes or deletes each value in turn
// and closes the key; the result is the creation's. Nothing is written when
// the key cannot be had (each `result` is then the creation's error); a value
// that fails does not stop the others.
long reg_write_values(Platform& platform, const char* subkey, RegValueWrite* writes, u32 count);


// True when a registry result means "absent", as opposed to present but unreadable.
inline bool reg_absent(long rc) { return rc == KMR_NOT_FOUND; }
// True when a probe's result means nothing is there, as opposed to a path that cannot be reached.
inline bool probe_absent(long rc) { return rc == KMR_NOT_FOUND || rc == KMR_PATH_NOT_FOUND; }

// Operations of the engine's installation library (stdcall, 32-bit results).
typedef s32(KMR_STDCALL* IntlConfigFn)(const char* new_config_file, s32 win31, const char* pass_through);
typedef s32(KMR_STDCALL* MergeCfgFn)(const char* new_config_file, const char* second_config_file,
                                     const char* target_path, s32 one, s32 win31, const char* pass_through);
typedef s32(KMR_STDCALL* FixMergeFn)(const char* target_path, s32 differs, s32 win31, const char* pass_through);
typedef s32(KMR_STDCALL* IncrementUseCountFn)(void);
typedef s32(KMR_STDCALL* AddAliasFn)(const char* config_file, const char* alias_name, const char* driver_type,
                                     const char* parameters, s32 win31, const char* pass_through);
typedef s32(KMR_STDCALL* ModifyCfgValueFn)(const char* config_file, const char* node_path, const char* value_name,
                                           const char* new_value, s32 win31, const char* pass_through);

#endif
