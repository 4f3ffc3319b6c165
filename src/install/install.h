// The install export and its merge sequence.
#ifndef KMR_INSTALL_H
#define KMR_INSTALL_H

#include "../host/host.h"

enum { KMR_TARGET_PATH_SIZE = 256 };  // the target path and the side copy's path

// Runs the install through the installation library at `library_path` and
// returns 1 on success, 0 on failure with the reason stored in `message`.
s32 install_configuration(Platform& platform, const char* second_config_file, const char* target_file_name,
                          const char* target_directory, const char* library_directory, const char* driver_directory,
                          const char* new_config_file, const char* library_path, HostVariable message,
                          const char* save_config_variable, const char* pass_through_text, s32 preserve_settings,
                          FileHandle log_file);

// f2: 1 on success, 0 on failure.
s32 install(Platform& platform, HostCallBlock* block);

#endif
