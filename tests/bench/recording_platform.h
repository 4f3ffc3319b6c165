// A platform that passes every operation through to another one and records
// it, so that a benchmark can count the operations of an export and replay the
// very same calls in a bare loop: the difference is the library's own work.
#ifndef KMR_RECORDING_PLATFORM_H
#define KMR_RECORDING_PLATFORM_H

#include <string>
#include <vector>

#include "platform/platform.h"

enum OpKind {
    OP_OPEN, OP_CREATE, OP_READ, OP_WRITE, OP_DELETE, OP_CLOSE, OP_PROFILE, OP_PROBE, OP_CURDIR, OP_WINDIR,
    OP_SYSDIR, OP_FIND_FIRST, OP_FIND_NEXT, OP_FIND_CLOSE, OP_COPY, OP_WRITE_FILE, OP_ENV, OP_LOAD, OP_FUNCTION,
    OP_FREE, OP_MODULE_PATH, OP_OEM, OP_COMPARE, OP_COMPARE_NOCASE, OP_KIND_COUNT
};

struct RecordedOp {
    OpKind kind;
    std::string a, b;  // texts passed
    u32 size;          // buffer size passed
    int handle;        // index of the key or search that the operation uses or obtains
};

struct OpCounts {
    unsigned registry_opens = 0, registry_reads = 0, registry_writes = 0, file_probes = 0, other = 0;
    unsigned total() const { return registry_opens + registry_reads + registry_writes + file_probes + other; }
};

class RecordingPlatform : public Platform {
public:
    explicit RecordingPlatform(Platform& inner) : inner(inner) {}
    std::vector<RecordedOp> ops;
    OpCounts counts() const;

    long reg_open_read(const char* subkey, RegKey* key) override;
    long reg_create_write(const char* subkey, RegKey* key) override;
    long reg_read_text(RegKey key, const char* name, char* buffer, u32 size) override;
    long reg_write_text(RegKey key, const char* name, const char* text) override;
    long reg_delete_value(RegKey key, const char* name) override;
    void reg_close(RegKey key) override;
    void profile_read(const char* section, const char* key, char* buffer, u32 size) override;
    long probe_path(const char* path, u32* attributes) override;
    u32 current_directory(char* buffer, u32 size) override;
    u32 windows_directory(char* buffer, u32 size) override;
    u32 system_directory(char* buffer, u32 size) override;
    FindHandle find_first(const char* pattern, char* name) override;
    bool find_next(FindHandle search, char* name) override;
    void find_close(FindHandle search) override;
    long copy_file(const char* from, const char* to) override;
    long write_file(FileHandle file, const void* data, u32 length) override;
    const char* environment_path() override;
    Module load_library(const char* path, long* error) override;
    void module_path(Module module, char* buffer, u32 size) override;
    void* find_function(Module module, const char* name) override;
    void free_library(Module module) override;
    bool ansi_to_oem(char* text, u32 size, OemFailure* failure) override;
    int compare_text(const char* a, const char* b) override;
    int compare_text_nocase(const char* a, const char* b) override;
    // The lock and the process facts pass through unrecorded: the benchmark
    // shows their cost beside the calls' instead.
    long lock_open(bool create, LockHandle* lock, bool* created) override
    {
        return inner.lock_open(create, lock, created);
    }
    long lock_security(LockHandle lock, DescriptorStore* store, DescriptorFacts* facts) override
    {
        return inner.lock_security(lock, store, facts);
    }
    LockResult lock_wait(LockHandle lock, u32 timeout_ms, long* error) override
    {
        return inner.lock_wait(lock, timeout_ms, error);
    }
    void lock_release(LockHandle lock) override { inner.lock_release(lock); }
    void lock_close(LockHandle lock) override { inner.lock_close(lock); }
    bool caller_is_administrator() override { return inner.caller_is_administrator(); }
    u32 tick_count() override { return inner.tick_count(); }
    void current_process(ProcessIdentity* process) override { inner.current_process(process); }
    ProcessState process_state(const ProcessIdentity& process) override { return inner.process_state(process); }
    long environment_text(const char* name, char* buffer, u32 size) override
    {
        return inner.environment_text(name, buffer, size);
    }
    long thread_error() override { return inner.thread_error(); }
    void set_thread_error(long error) override { inner.set_thread_error(error); }

private:
    Platform& inner;
    std::vector<void*> handles;
    int handle_index(void* h);
    void add(OpKind kind, const char* a = "", const char* b = "", u32 size = 0, int handle = -1);
};

OpCounts count_ops(const std::vector<RecordedOp>& ops);

// Makes the recorded calls again, directly on `platform`; library functions
// are looked up but not called. `file` stands for the log file handle.
void replay(Platform& platform, const std::vector<RecordedOp>& ops, FileHandle file);

#endif
