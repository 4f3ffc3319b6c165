// The machine-wide install lock and the record of an install in progress.
#include "install_lock.h"

#include "../engine/engine_registry.h"
#include "../text/text.h"

enum {
    RECORD_TEXT_SIZE = 320,  // "1|", ten digits, "|", sixteen, "|" and a target path of 255
    NUMBER_SIZE = 16
};

static const char RECORD_VERSION[] = "1|";

// The call's bound, or the test variable's when it is a number below it.
static u32 wait_bound(Platform& platform, u32 bound_ms)
{
    char text[NUMBER_SIZE];
    if (platform.environment_text(KMR_TEST_LOCK_WAIT_VARIABLE, text, sizeof text) != KMR_OK) return bound_ms;
    uint64_t value = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9') return bound_ms;
        value = value * 10 + (u32)(*c - '0');
        if (value >= bound_ms) return bound_ms;
    }
    return (u32)value;
}

// The record's text, read raw: false when there is none or it cannot be read.
static long read_record_text(Platform& platform, char* text, u32 size)
{
    return reg_read_value(platform, KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD, text, size);
}

// The rights of a mutex that let another principal hold it up or switch it
// off: SYNCHRONIZE (a wait takes it), WRITE_DAC and WRITE_OWNER; the generic
// rights as Windows maps them for a mutex.
enum : u32 {
    MUTEX_HOLD_RIGHTS = 0x00100000u | 0x00040000u | 0x00080000u,
    GENERIC_ALL_RIGHT = 0x10000000u,
    GENERIC_EXECUTE_RIGHT = 0x20000000u,  // SYNCHRONIZE for a mutex
    DENY_ENTRY = 1, DENY_OBJECT_ENTRY = 6, DENY_CALLBACK_ENTRY = 10, DENY_CALLBACK_OBJECT_ENTRY = 12,
    INHERIT_ONLY_ENTRY = 0x08
};

static u32 hold_rights(u32 mask)
{
    if (mask & GENERIC_ALL_RIGHT) mask |= MUTEX_HOLD_RIGHTS;
    if (mask & GENERIC_EXECUTE_RIGHT) mask |= 0x00100000u;
    return mask & MUTEX_HOLD_RIGHTS;
}

static bool denies(unsigned type)
{
    return type == DENY_ENTRY || type == DENY_OBJECT_ENTRY || type == DENY_CALLBACK_ENTRY ||
           type == DENY_CALLBACK_OBJECT_ENTRY;
}

LockTrust judge_lock_security(const DescriptorFacts& security, const wchar_t** who, u32* rights)
{
    *who = security.owner;
    *rights = 0;
    if (!security.owner[0] || !kmr_trusted_sid(security.owner)) return LOCK_FOREIGN_OWNER;
    if (!security.has_dacl) return LOCK_NULL_DACL;
    // Any entry that is not a deny counts as one that grants: an entry of a
    // kind the library does not know may let someone in.
    for (int i = 0; i < security.ace_count; i++) {
        const AceFacts& ace = security.aces[i];
        if (denies(ace.type) || (ace.flags & INHERIT_ONLY_ENTRY) || kmr_trusted_sid(ace.sid)) continue;
        if (hold_rights(ace.mask)) {
            *who = ace.sid;
            *rights = ace.mask;
            return LOCK_GRANTS_OTHERS;
        }
    }
    return LOCK_TRUSTED;
}

static void sid_text(char* out, const wchar_t* sid)
{
    // A SID's text is ASCII.
    u32 i = 0;
    for (; sid[i] && i + 1 < KMR_SID_TEXT_SIZE; i++) out[i] = (char)sid[i];
    out[i] = 0;
}

// Opens or creates the lock and judges one that was there: true, with the
// handle open, when it is the library's own; else false, with why in `lock`.
static bool open_trusted_lock(Platform& platform, InstallLock* lock, LockHandle* handle)
{
    bool created = false;
    long rc = platform.lock_open(lock->administrator, handle, &created);
    if (rc != KMR_OK) {
        *handle = 0;
        lock->error = rc;
        if (rc == KMR_INVALID_HANDLE) {
            lock->result = KMR_LOCK_UNTRUSTED;
            lock->trust = LOCK_NOT_A_MUTEX;
        } else if (rc == KMR_ACCESS_DENIED && lock->administrator) {
            lock->result = KMR_LOCK_UNTRUSTED;
            lock->trust = LOCK_DENIED;
        }
        return false;
    }
    if (created) return true;
    DescriptorStore store;
    DescriptorFacts security;
    rc = platform.lock_security(*handle, &store, &security);
    if (rc == KMR_DACL_TOO_LONG) {
        lock->trust = LOCK_LONG_DACL;
        sid_text(lock->owner, store.owner);
    } else if (rc != KMR_OK) {
        lock->trust = LOCK_UNREADABLE;
        lock->error = rc;
    } else {
        const wchar_t* who = 0;
        lock->trust = judge_lock_security(security, &who, &lock->rights);
        sid_text(lock->owner, security.owner);
        sid_text(lock->who, who);
    }
    if (lock->trust == LOCK_TRUSTED) return true;
    lock->result = KMR_LOCK_UNTRUSTED;
    platform.lock_close(*handle);
    *handle = 0;
    return false;
}

InstallLock take_install_lock(Platform& platform, const DecisionLog& log, u32 bound_ms)
{
    long kept = platform.thread_error();
    InstallLock lock = {0, KMR_LOCK_UNAVAILABLE, KMR_OK, 0, wait_bound(platform, bound_ms), false, LOCK_TRUSTED, 0,
                        "", ""};
    lock.administrator = platform.caller_is_administrator();
    LockHandle handle = 0;
    if (open_trusted_lock(platform, &lock, &handle)) {
        u32 start = platform.tick_count();
        lock.result = platform.lock_wait(handle, 0, &lock.error);
        if (lock.result == KMR_LOCK_TIMED_OUT) {
            // Held: say for whom, when an install's record names it, before the wait.
            char text[RECORD_TEXT_SIZE];
            InstallRecord holder;
            bool known = read_record_text(platform, text, sizeof text) == KMR_OK && parse_install_record(text, &holder);
            say_lock_holder(log, known ? &holder : 0, lock.bound_ms);
            log_flush(log);
            lock.result = platform.lock_wait(handle, lock.bound_ms, &lock.error);
            lock.waited_ms = platform.tick_count() - start;
        }
        if (lock.result == KMR_LOCK_TAKEN || lock.result == KMR_LOCK_TAKEN_OVER)
            lock.handle = handle;
        else
            platform.lock_close(handle);
    }
    say_lock(log, lock);
    platform.set_thread_error(kept);
    return lock;
}

void release_install_lock(Platform& platform, const DecisionLog& log, InstallLock* lock)
{
    if (!lock_held(*lock)) return;
    long kept = platform.thread_error();
    platform.lock_release(lock->handle);
    platform.lock_close(lock->handle);
    lock->handle = 0;
    platform.set_thread_error(kept);
    say_lock_released(log);
}

RecordState read_install_record(Platform& platform, const InstallLock& lock, InstallRecord* record)
{
    char text[RECORD_TEXT_SIZE];
    long rc = read_record_text(platform, text, sizeof text);
    if (reg_absent(rc)) return RECORD_NONE;
    if (rc != KMR_OK || !parse_install_record(text, record)) return RECORD_UNREADABLE;
    if (lock_held(lock)) return RECORD_INTERRUPTED;
    // Without the lock only the process can tell; one that Windows will not
    // name counts as running, so that nothing is mended under a live install.
    return platform.process_state(record->installer) == KMR_PROCESS_GONE ? RECORD_INTERRUPTED : RECORD_IN_PROGRESS;
}

void write_install_record(Platform& platform, const DecisionLog& log, const char* target_path)
{
    InstallRecord record;
    platform.current_process(&record.installer);
    char text[RECORD_TEXT_SIZE];
    long rc = KMR_MORE_DATA;
    if (text_copy(record.target, sizeof record.target, target_path) && format_install_record(record, text, sizeof text)) {
        RegValueWrite write = {KMR_VALUE_INSTALL_RECORD, text, KMR_OK};
        reg_write_values(platform, KMR_ENGINE_KEY, &write, 1);
        rc = write.result;
    }
    say_record_written(log, rc, target_path);
}

void remove_install_record(Platform& platform, const DecisionLog& log)
{
    RegValueWrite removal = {KMR_VALUE_INSTALL_RECORD, 0, KMR_OK};
    reg_write_values(platform, KMR_ENGINE_KEY, &removal, 1);
    say_record_removed(log, removal.result);
}

static void put_decimal(char* out, u32 value)
{
    char digits[NUMBER_SIZE];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    *out = 0;
}

static void put_hex16(char* out, uint64_t value)
{
    for (int i = 15; i >= 0; i--, value >>= 4) out[i] = "0123456789ABCDEF"[value & 15];
    out[16] = 0;
}

bool format_install_record(const InstallRecord& record, char* text, u32 size)
{
    char id[NUMBER_SIZE], started[NUMBER_SIZE + 1];
    put_decimal(id, record.installer.id);
    put_hex16(started, record.installer.started);
    return record.target[0] && text_copy(text, size, RECORD_VERSION) && text_append(text, size, id) &&
           text_append(text, size, "|") && text_append(text, size, started) && text_append(text, size, "|") &&
           text_append(text, size, record.target);
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_install_record(const char* text, InstallRecord* record)
{
    for (const char* v = RECORD_VERSION; *v; v++, text++)
        if (*text != *v) return false;
    uint64_t id = 0;
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; text++) {
        id = id * 10 + (u32)(*text - '0');
        if (id > 0xFFFFFFFFu) return false;
    }
    if (text == digits || *text++ != '|') return false;
    uint64_t started = 0;
    for (int i = 0; i < 16; i++, text++) {
        int digit = hex_digit(*text);
        if (digit < 0) return false;
        started = started << 4 | (uint64_t)digit;
    }
    if (*text++ != '|' || !*text) return false;
    record->installer.id = (u32)id;
    record->installer.started = started;
    return text_copy(record->target, sizeof record->target, text);
}
