// The machine-wide install lock that keeps two setups from changing the
// engine's configuration at once, and the record that an install leaves in
// the engine key while it runs, so that the next call can tell when one died
// half-way and what it was doing.
#ifndef KMR_INSTALL_LOCK_H
#define KMR_INSTALL_LOCK_H

#include "../engine/engine_registry.h"
#include "../log/decision_log.h"
#include "../platform/platform.h"

enum { KMR_RECORD_TARGET_SIZE = 256 };  // the target path, as the install builds it

// The record of an install in progress, as read back.
struct InstallRecord {
    ProcessIdentity installer;
    char target[KMR_RECORD_TARGET_SIZE];  // the configuration file it merges into
};

// What a call holds, and how it came to hold it, or not.
struct InstallLock {
    LockHandle handle;  // null when not held
    LockResult result;
    long error;      // KMR_LOCK_UNAVAILABLE: Windows' reason
    u32 waited_ms;   // how long the call waited
    u32 bound_ms;    // how long it would have waited
};

// What the engine key says about an install in progress.
enum RecordState {
    RECORD_NONE,         // no install is in progress, or none died
    RECORD_INTERRUPTED,  // an install died half-way: `record` says what it was doing
    RECORD_IN_PROGRESS,  // the install of another process runs now (only seen without the lock)
    RECORD_UNREADABLE    // a value of that name that the library did not write
};

// Waits for the lock, at most `bound_ms` (or less, as the test variable asks),
// and says in the log how long it waited and for whom, when the record names
// the holder.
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
