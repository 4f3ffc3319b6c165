// The install lock's and the install record's decisions in words.
#include "install_lock.h"

#include "../engine/engine_registry.h"
#include "../text/text.h"

// A FILETIME as "YYYY-MM-DD hh:mm:ss UTC", worked out here so that the log
// needs nothing of Windows to say it.
static const char* start_time_text(uint64_t filetime, char* out, u32 size)
{
    uint64_t seconds = filetime / 10000000u;
    u32 day_seconds = (u32)(seconds % 86400u);
    s32 days = (s32)(seconds / 86400u) - 134774;  // days from 1601-01-01 to 1970-01-01
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    s32 z = days + 719468;
    s32 era = (z >= 0 ? z : z - 146096) / 146097;
    u32 doe = (u32)(z - era * 146097);
    u32 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    s32 year = (s32)yoe + era * 400;
    u32 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    u32 mp = (5 * doy + 2) / 153;
    u32 day = doy - (153 * mp + 2) / 5 + 1;
    u32 month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) year++;
    u32 parts[6] = {(u32)year, month, day, day_seconds / 3600, day_seconds / 60 % 60, day_seconds % 60};
    static const char SEPARATORS[6] = {'-', '-', ' ', ':', ':', ' '};
    char text[32];
    char* p = text;
    for (int i = 0; i < 6; i++) {
        int digits = i == 0 ? 4 : 2;
        for (int d = digits - 1; d >= 0; d--, parts[i] /= 10) p[d] = (char)('0' + parts[i] % 10);
        p += digits;
        *p++ = SEPARATORS[i];
    }
    text_copy(p, (u32)(sizeof text - (p - text)), "UTC");
    text_copy(out, size, text);
    return out;
}

void say_lock_holder(const DecisionLog& log, const InstallRecord* holder, u32 bound_ms)
{
    if (!log_on(log)) return;
    if (!holder) {
        note(log, "the install lock is held by another call of the library (f1 or f3, an install that has not yet "
                  "recorded itself or has already removed its record, or a library older than 1.2): waiting up to %d "
                  "ms",
             (s32)bound_ms);
        return;
    }
    char started[32];
    note(log, "the install lock is held by the install of process %d, started %s, which merges into \"%s\": "
              "waiting up to %d ms",
         (s32)holder->installer.id, start_time_text(holder->installer.started, started, sizeof started),
         holder->target, (s32)bound_ms);
}

// A name that another made: never waited for, since whoever made it may hold
// it for ever; the call goes on as it does without the lock.
static void say_untrusted_lock(const DecisionLog& log, const InstallLock& lock)
{
    static const char NOT_WAITED[] = "it is not waited for, and the call goes on without the lock";
    char why[96];
    switch (lock.trust) {
    case LOCK_NOT_A_MUTEX:
        note_problem(log, "the name of the install lock \"%s\" is held by an object that is not a mutex (an event, "
                          "say), which the library never makes: %s",
                     KMR_INSTALL_LOCK_NAME, NOT_WAITED);
        return;
    case LOCK_DENIED:
        note_problem(log, "the name of the install lock \"%s\" is held by a mutex that an administrator may not "
                          "open, so the library did not make it: %s",
                     KMR_INSTALL_LOCK_NAME, NOT_WAITED);
        return;
    case LOCK_UNREADABLE:
        note_problem(log, "the security of the mutex that holds the name of the install lock \"%s\" cannot be read "
                          "(%s): %s",
                     KMR_INSTALL_LOCK_NAME, describe_error(lock.error, why, sizeof why), NOT_WAITED);
        return;
    case LOCK_FOREIGN_OWNER:
        note_problem(log, "the mutex that holds the name of the install lock \"%s\" is owned by %s, neither the "
                          "system nor the administrators, so the library did not make it: %s",
                     KMR_INSTALL_LOCK_NAME, lock.owner[0] ? lock.owner : "an owner Windows does not name",
                     NOT_WAITED);
        return;
    case LOCK_NULL_DACL:
        note_problem(log, "the mutex that holds the name of the install lock \"%s\", owned by %s, has no DACL, so "
                          "everyone may take it: %s",
                     KMR_INSTALL_LOCK_NAME, lock.owner, NOT_WAITED);
        return;
    case LOCK_LONG_DACL:
        note_problem(log, "the mutex that holds the name of the install lock \"%s\", owned by %s, has more than %d "
                          "entries in its DACL, more than the library ever writes: %s",
                     KMR_INSTALL_LOCK_NAME, lock.owner[0] ? lock.owner : "an owner Windows does not name", (s32)KMR_DESCRIPTOR_ACES, NOT_WAITED);
        return;
    default: {
        char rights[11] = "0x";
        for (int i = 0; i < 8; i++) rights[2 + i] = "0123456789ABCDEF"[lock.rights >> (28 - 4 * i) & 15];
        rights[10] = 0;
        note_problem(log, "the mutex that holds the name of the install lock \"%s\", owned by %s, lets %s take it "
                          "or change its security (rights %s; an older library, or another user): %s",
                     KMR_INSTALL_LOCK_NAME, lock.owner, lock.who, rights, NOT_WAITED);
        return;
    }
    }
}

void say_lock(const DecisionLog& log, const InstallLock& lock)
{
    if (!log_on(log)) return;
    char why[96];
    switch (lock.result) {
    case KMR_LOCK_TAKEN:
        if (lock.waited_ms == 0)
            note(log, "the install lock \"%s\" is taken at once", KMR_INSTALL_LOCK_NAME);
        else
            note(log, "the install lock \"%s\" is taken after a wait of %d ms", KMR_INSTALL_LOCK_NAME,
                 (s32)lock.waited_ms);
        return;
    case KMR_LOCK_TAKEN_OVER:
        note_problem(log, "the install lock \"%s\" is taken over after %d ms: the call that held it ended without "
                          "releasing it (its process died or was killed)",
                     KMR_INSTALL_LOCK_NAME, (s32)lock.waited_ms);
        return;
    case KMR_LOCK_TIMED_OUT:
        note_problem(log, "the install lock \"%s\" is still held after %d ms (the bound is %d ms): another "
                          "installation of the engine is running",
                     KMR_INSTALL_LOCK_NAME, (s32)lock.waited_ms, (s32)lock.bound_ms);
        return;
    case KMR_LOCK_UNTRUSTED:
        say_untrusted_lock(log, lock);
        return;
    default:
        if (!lock.administrator) {
            note(log, "this call does not run as an administrator or the system, so it only opens the install lock "
                      "\"%s\", which only they may create and use (%s): the call goes on without it at once",
                 KMR_INSTALL_LOCK_NAME, describe_error(lock.error, why, sizeof why));
            return;
        }
        note_problem(log, "the install lock \"%s\" can be neither created nor opened (%s): the call goes on "
                          "without it",
                     KMR_INSTALL_LOCK_NAME, describe_error(lock.error, why, sizeof why));
        return;
    }
}

void say_lock_released(const DecisionLog& log)
{
    note(log, "the install lock is released");
}

void say_record(const DecisionLog& log, RecordState state, const InstallRecord& record)
{
    if (!log_on(log)) return;
    char started[32];
    switch (state) {
    case RECORD_NONE: return;
    case RECORD_UNREADABLE:
        note_problem(log, "the engine key's value \"%s\" is not one that the library writes: it is passed over",
                     KMR_VALUE_INSTALL_RECORD);
        return;
    case RECORD_INTERRUPTED:
        note_problem(log, "an install was interrupted: process %d, started %s, ended before it finished its install "
                          "into \"%s\", so CONFIGFILE01 may still name the new file that install brought",
                     (s32)record.installer.id, start_time_text(record.installer.started, started, sizeof started),
                     record.target);
        return;
    case RECORD_IN_PROGRESS:
        note_problem(log, "the install of process %d, started %s, is in progress, merging into \"%s\"",
                     (s32)record.installer.id, start_time_text(record.installer.started, started, sizeof started),
                     record.target);
        return;
    }
}

void say_record_written(const DecisionLog& log, long written, const char* target_path)
{
    char why[96];
    if (written == KMR_OK)
        note(log, "this install is recorded in the engine key's value \"%s\" until its last registry write",
             KMR_VALUE_INSTALL_RECORD);
    else
        note_problem(log, "this install cannot be recorded in \"%s\" (%s): were it interrupted, the next install "
                          "would not know it",
                     KMR_VALUE_INSTALL_RECORD, describe_error(written, why, sizeof why));
}

void say_record_removed(const DecisionLog& log, long removed)
{
    char why[96];
    if (removed == KMR_OK)
        note(log, "the record \"%s\" is removed", KMR_VALUE_INSTALL_RECORD);
    else
        note_problem(log, "the record \"%s\" cannot be removed (%s): the next call takes this install for one "
                          "that was interrupted",
                     KMR_VALUE_INSTALL_RECORD, describe_error(removed, why, sizeof why));
}
