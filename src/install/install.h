// The install export, its request and its merge sequence.
#ifndef KMR_INSTALL_H
#define KMR_INSTALL_H

#include "../host/host.h"

// The one line that a successful install writes to the host log (with CR LF).
#define KMR_HOST_LOG_TEXT "SubSystem: Velmora Database Engine (KMR) for Win32"

enum {
    KMR_TARGET_PATH_SIZE = 256,  // the target path and the side copy's path
    KMR_PASS_THROUGH_SIZE = KMR_F2_PASS_SIZE  // argument 7, passed to the installation library
};

// The install's eleven arguments as read from the host's call block. The
// variables are the host's own values; the literals are copies.
struct InstallRequest {
    const char* second_config_file;    // 1
    u32 second_config_size;            // its variable's width: the buffer the library is handed
    const char* target_directory;      // 2
    const char* target_file_name;      // 3
    const char* driver_directory;      // 4
    const char* library_directory;     // 5
    const char* save_config_variable;  // 6: not empty when the configuration is saved the Win31 way
    char pass_through_text[KMR_PASS_THROUGH_SIZE];   // 7
    HostVariable message;                            // 8: the reason of a failure
    char new_config_file[KMR_F2_NEWCONFIG_SIZE];     // 9
    char library_path[KMR_F2_LIBRARY_SIZE];          // 10
    s32 preserve_settings;                           // 11: its first character is '1'
    FileHandle host_log;  // the host's log file, which gets one line on success
    int too_long;  // the first argument that a cut would change and that does not fit (1, 7, 9, 10); else 0
};

// Reads the arguments into `request`, binding each variable as it is read.
void read_install_request(Platform& platform, const DecisionLog& log, HostCallBlock* block, InstallRequest* request);

// Runs the install through the installation library at `request.library_path`
// and returns 1 on success, 0 on failure with the reason stored in `request.message`.
s32 install_configuration(Platform& platform, const DecisionLog& log, const InstallRequest& request);

// f2: 1 on success, 0 on failure.
s32 install(Platform& platform, const DecisionLog& log, HostCallBlock* block);

#endif
