// A simulated Windows for the unit tests: registry, WIN.INI, files and folders,
// the environment and loadable libraries, with failures a test can inject.
// It keeps the conventions of the real API, and checks that every key, search
// and library that the logic obtains is released.
#ifndef KMR_SIM_WINDOWS_H
#define KMR_SIM_WINDOWS_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../src/platform/platform.h"

// Case-insensitive (ASCII) ordering for names that Windows compares without case.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct SimValue {
    u32 type;
    std::string data;  // the stored bytes, terminator included when it was stored
};

struct SimKey {
    std::map<std::string, SimValue, NoCaseLess> values;
};

// One call received by a fake installation library.
struct SimCall {
    std::string function;
    std::vector<std::string> arguments;  // texts as passed; numbers in decimal
};

// Bytes that a fake library writes into a text it is handed, as a library
// that overruns its buffers would: at `offset` of argument `argument` (from 1).
struct SimWrite {
    int argument;
    size_t offset;
    std::string bytes;
};

// A fake installation library registered at a path.
struct SimLibrary {
    std::map<std::string, SimWrite> writes;   // per function, on every call
    std::set<std::string> missing;            // functions it does not export
    std::map<std::string, s32> answers;       // result per function (default 0)
    std::map<std::string, std::vector<s32>> answer_queue;  // per call, before `answers`
    std::vector<SimCall> calls;
    std::function<void(const SimCall&)> on_call;  // lets a test look at the machine mid-call
    std::string loaded_from;  // the module's full path once loaded; the path asked for when empty
};

// Counts of platform operations, for tests and benchmarks.
struct SimCounts {
    unsigned opens = 0, creates = 0, reads = 0, writes = 0, deletes = 0, probes = 0, profile_reads = 0,
             finds = 0, copies = 0, loads = 0;
};

class SimWindows : public Platform {
public:
    SimWindows();
    ~SimWindows();

    // --- set-up ---------------------------------------------------------
    void add_key(const std::string& key);
    void set_text(const std::string& key, const std::string& name, const std::string& text);  // REG_SZ
    void set_raw(const std::string& key, const std::string& name, u32 type, const std::string& bytes);
    void remove_key(const std::string& key);
    void deny_open(const std::string& key) { denied_open.insert(upper(key)); }
    void deny_create(const std::string& key) { denied_create.insert(upper(key)); }
    void deny_read(const std::string& key, const std::string& name) { denied_read.insert(upper(key + "\\" + name)); }
    // A write or deletion of that value fails with `error` (1018: the key was deleted meanwhile), and changes nothing.
    void fail_write(const std::string& key, const std::string& name, long error) { write_errors[upper(key + "\\" + name)] = error; }
    // Called for every open for reading: returning non-zero makes it fail with that code.
    std::function<long(const std::string& key)> open_hook;

    void set_profile(const std::string& section, const std::string& key, const std::string& value);

    void add_file(const std::string& path, const std::string& content = "");
    void add_directory(const std::string& path);
    void set_read_only(const std::string& path) { read_only.insert(normal_path(path)); }
    // A probe of `path` fails with `error` (5: denied, 123: a bad name), whatever is there.
    void fail_probe(const std::string& path, long error) { probe_errors[normal_path(path)] = error; }
    // A copy to `path` fails with `error`; a copy from a missing file fails with 2.
    void fail_copy(const std::string& to, long error) { copy_errors[normal_path(to)] = error; }
    // Loading a library that is not registered fails with 126, or with the code set here.
    std::map<std::string, long> load_errors;  // by upper-cased path
    std::string current_dir = "C:\\WORK", windows_dir = "C:\\WINDOWS", system_dir = "C:\\WINDOWS\\SYSTEM32";

    void set_environment(const std::string& name, const std::string& value);
    void clear_environment() { environment.clear(); }

    SimLibrary& add_library(const std::string& path);

    // The install lock. Its name holds `lock_object`: nothing until a call
    // creates it (the library's own), unless a test puts something there
    // (another's, which stays). Each wait gives the next of `lock_results`
    // (then TAKEN), and a wait with a timeout moves the clock on by
    // `lock_wait_ms`; an UNAVAILABLE first in line makes the open fail with
    // `lock_error` instead.
    struct LockObject {
        bool exists = false, library_made = false;
        bool mutex = true;
        bool opens = true;  // false: this caller may not open it
        std::wstring owner;
        bool has_dacl = true;
        std::vector<std::pair<std::wstring, AceFacts>> aces;  // SID, entry
        long security_error = 0;  // reading its security fails with this
    } lock_object;
    std::vector<LockResult> lock_results;
    u32 lock_wait_ms = 0;
    long lock_error = KMR_ACCESS_DENIED;
    bool administrator = true;  // the caller's token holds Administrators
    long last_error = 0;        // the thread's
    u32 clock_ms = 1000;
    std::function<void()> on_lock_release;  // lets a test look at the machine as the lock goes
    ProcessIdentity process = {4242, 0x01DD7000A0B0C0D0ull};  // this process
    std::map<u32, ProcessState> process_states;  // others; a process not named here is gone

    // --- inspection -----------------------------------------------------
    bool has_key(const std::string& key) const;
    bool has_value(const std::string& key, const std::string& name) const;
    std::string text(const std::string& key, const std::string& name) const;  // stored bytes less the terminator
    const SimValue* value(const std::string& key, const std::string& name) const;
    bool file_exists(const std::string& path) const;
    std::string file_content(const std::string& path) const;
    std::string log;  // what was written to the log file
    FileHandle log_file() const { return (FileHandle)0x4C4F47; }
    long log_write_error = 0;  // a write to the log file fails with this (112: the disk is full)
    SimCounts counts;
    unsigned open_keys() const { return (unsigned)keys_in_use.size(); }
    unsigned open_searches() const { return searches_in_use; }
    unsigned loaded_libraries() const { return libraries_in_use; }
    unsigned locks_held = 0, lock_takes = 0, lock_handles = 0;
    unsigned lock_closed_owned = 0;  // handles closed while their wait's ownership was kept
    std::vector<std::string> registry_writes;  // "KEY\NAME=text" in the order written
    // Every key, value, file and library call, one per line: two machines that
    // were treated alike give the same text.
    std::string state() const;

    // --- Platform -------------------------------------------------------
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
    long lock_open(bool create, LockHandle* lock, bool* created) override;
    long lock_security(LockHandle lock, DescriptorStore* store, DescriptorFacts* facts) override;
    LockResult lock_wait(LockHandle lock, u32 timeout_ms, long* error) override;
    void lock_release(LockHandle lock) override;
    void lock_close(LockHandle lock) override;
    bool caller_is_administrator() override { return administrator; }
    long thread_error() override { return last_error; }
    void set_thread_error(long error) override { last_error = error; }
    u32 tick_count() override { return clock_ms; }
    void current_process(ProcessIdentity* me) override { *me = process; }
    ProcessState process_state(const ProcessIdentity& other) override;
    long environment_text(const char* name, char* buffer, u32 size) override;

    // The library whose functions are being called (one is loaded at a time).
    SimLibrary* active_library = nullptr;
    static std::string upper(const std::string& text);

public:
    static std::string normal_path(const std::string& path);

private:
    std::map<std::string, SimKey> keys;  // by upper-cased path
    std::set<std::string> denied_open, denied_create, denied_read;
    std::map<std::string, long> write_errors;  // by "KEY\NAME", upper-cased
    std::map<std::string, std::string> profile;               // upper "SECTION\KEY" -> value
    std::map<std::string, std::string> files;                 // normal path -> content
    std::set<std::string> directories;
    std::set<std::string> read_only;
    std::map<std::string, long> probe_errors, copy_errors;  // by normal path
    std::vector<std::string> file_order;                      // original spelling, in creation order
    std::vector<std::pair<std::string, std::string>> environment;
    std::map<std::string, SimLibrary> libraries;              // by upper-cased path
    std::map<void*, std::string> keys_in_use;
    unsigned next_handle = 1;
    unsigned searches_in_use = 0;
    unsigned libraries_in_use = 0;
    struct Search {
        std::vector<std::string> names;
        size_t next;
    };
    std::map<void*, Search> searches;
};

#endif
