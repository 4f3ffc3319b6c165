// The machine-wide install lock that keeps two setups from changing the
// engine's configuration at once, and the record that an install leaves in
// the engine key while it runs, so that the next call can tell when one died
// half-way and what it was doing.
#ifndef KMR_INSTALL_LOCK_H
#define KMR_INSTALL_LOCK_H

#include "../engine/engine_registry.h"
#include "../log/decision_log.h"
#include "../platform/platform.h"
#include "../security/win32_descriptor.h"

enum { KMR_RECORD_TARGET_SIZE = 256 };  // the target path, as the install builds it

// The record of an install in progress, as read back.
struct InstallRecord {
    ProcessIdentity installer;
    char target[KMR_RECORD_TARGET_SIZE];  // the configuration file it merges into
};

// Why the object that holds the lock's name is not taken for the library's own.
enum LockTrust {
    LOCK_TRUSTED,        // made by the library, for SYSTEM and Administrators only
    LOCK_NOT_A_MUTEX,    // another kind of object has the name
    LOCK_DENIED,         // a mutex this caller may not open
    LOCK_UNREADABLE,     // its security cannot be read (`error`)
    LOCK_FOREIGN_OWNER,  // owned by `who`, neither the system nor the administrators
    LOCK_NULL_DACL,      // no DACL: everyone may take it
    LOCK_LONG_DACL,      // more entries than the library reads (KMR_DESCRIPTOR_ACES)
    LOCK_GRANTS_OTHERS   // its DACL lets `who` take it or change its security (`rights`)
};

// What a call holds, and how it came to hold it, or not.
struct InstallLock {
    LockHandle handle;  // null when not held
    LockResult result;
    long error;      // KMR_LOCK_UNAVAILABLE, LOCK_UNREADABLE: Windows' reason
    u32 waited_ms;   // how long the call waited
    u32 bound_ms;    // how long it would have waited
    bool administrator;  // the caller may create the lock; else it only opens it
    LockTrust trust;     // KMR_LOCK_UNTRUSTED: why
    u32 rights;          // LOCK_GRANTS_OTHERS: what the entry grants
    char owner[KMR_SID_TEXT_SIZE];  // the object's owner, when read
    char who[KMR_SID_TEXT_SIZE];    // LOCK_FOREIGN_OWNER, LOCK_GRANTS_OTHERS: whom the object lets in
};

// Judges the security of a lock that this call did not create: LOCK_TRUSTED
// only when the system or the administrators own it and its DACL lets no one
// else take it (SYNCHRONIZE) or change its DACL or owner. `*who` and `*rights`
// say whom else it lets in, and with what.
LockTrust judge_lock_security(const DescriptorFacts& security, const wchar_t** who, u32* rights);

// What the engine key says about an install in progress.
enum RecordState {
    RECORD_NONE,         // no install is in progress, or none died
    RECORD_INTERRUPTED,  // an install died half-way: `record` says what it was doing
    RECORD_IN_PROGRESS,  // the install of another process runs now (only seen without the lock)
    RECORD_UNREADABLE    // a value of that name that the library did not write
};

// Waits for the lock, at most `bound_ms` (or less, as the test variable asks),
// and says in the log how long it waited and for whom, when the record names
// the holder. A caller that is not an administrator only opens the lock, and
// goes on without it at once when it may not; a name held by an object that
// the library did not make is not waited for: the call goes on without the
// lock, and the log says who made it. The thread's last error is left as the
// host had it.
InstallLock take_install_lock(Platform& platform, const DecisionLog& log, u32 bound_ms);
void release_install_lock(Platform& platform, const DecisionLog& log, InstallLock* lock);
inline bool lock_held(const InstallLock& lock) { return lock.handle != 0; }

// Reads and judges the record. While the lock is held no other install can be
// running, so any record is that of one that died; without it, the record's
// process tells.
RecordState read_install_record(Platform& platform, const InstallLock& lock, InstallRecord* record);
// The record of this install, before its first registry write; removed with its last.
void write_install_record(Platform& platform, const DecisionLog& log, const char* target_path);
void remove_install_record(Platform& platform, const DecisionLog& log);

// The record's text from its parts, and back; false when it does not fit or
// is not one that the library writes.
bool format_install_record(const InstallRecord& record, char* text, u32 size);
bool parse_install_record(const char* text, InstallRecord* record);

// The words (lock_words.cpp).
void say_lock(const DecisionLog& log, const InstallLock& lock);
void say_lock_holder(const DecisionLog& log, const InstallRecord* holder, u32 bound_ms);
void say_lock_released(const DecisionLog& log);
void say_record(const DecisionLog& log, RecordState state, const InstallRecord& record);
void say_record_written(const DecisionLog& log, long written, const char* target_path);
void say_record_removed(const DecisionLog& log, long removed);

#endif
