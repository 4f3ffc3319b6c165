// The platform operations on real Windows. Each export makes one on its
// stack; it holds nothing.
#ifndef KMR_WIN32_PLATFORM_H
#define KMR_WIN32_PLATFORM_H

#include "platform.h"

struct Win32Platform : Platform {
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
    long lock_open(bool create, LockHandle* lock, bool* created) override;
    long lock_security(LockHandle lock, DescriptorStore* store, DescriptorFacts* facts) override;
    LockResult lock_wait(LockHandle lock, u32 timeout_ms, long* error) override;
    void lock_release(LockHandle lock) override;
    void lock_close(LockHandle lock) override;
    bool caller_is_administrator() override;
    u32 tick_count() override;
    void current_process(ProcessIdentity* process) override;
    ProcessState process_state(const ProcessIdentity& process) override;
    long environment_text(const char* name, char* buffer, u32 size) override;
    bool ansi_to_oem(char* text, u32 size, OemFailure* failure) override;
    int compare_text(const char* a, const char* b) override;
    int compare_text_nocase(const char* a, const char* b) override;
    long thread_error() override;
    void set_thread_error(long error) override;
};

// Takes the read-only copy of PATH that the configuration search uses: the
// process environment as it stands when the library is loaded. Called once,
// from DllMain; never per call.
void take_path_at_load();

#endif
