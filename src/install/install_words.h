// What the install found and did at each step, as records, and the words that
// turn them into the decision log's lines (install_words.cpp).
#ifndef KMR_INSTALL_WORDS_H
#define KMR_INSTALL_WORDS_H

#include "install.h"

// What a probe of a path and of its folder found: KMR_OK, or the probe's error.
struct PathState {
    long folder;  // KMR_OK as well when the path has no folder part
    long file;
    u32 attributes;  // when the file is there
};

// The side copy after a failed merge or fix.
struct SideCopy {
    const char* from;
    const char* to;
    const char* kept;  // not made: what the path already names ("the merge target"); else null
    long copied;       // CopyFileA's outcome: KMR_OK or its error
    PathState state;   // the copy's target, when the copy failed
};

void say_operations(const DecisionLog& log, bool intl_config, bool merge_cfg, bool fix_merge, bool use_count);
void say_paths_too_long(const DecisionLog& log, const InstallRequest& request);
void say_preserve_settings(const DecisionLog& log, s32 preserve_settings);
void say_paths(const DecisionLog& log, const char* target_path, const char* side_copy_path, s32 win31);
// What the install's writes to the engine key replace, in words, for the log.
struct ReplacedValues {
    char config_file[300], resource[300], save_config[300];
};
// `writes`: CONFIGFILE01, then RESOURCE unless the preserve-settings flag is set.
void say_new_file_registered(const DecisionLog& log, long create, const RegValueWrite* writes,
                             const InstallRequest& request, const ReplacedValues& was);
void say_intl_config(const DecisionLog& log, const char* new_file, s32 win31, const char* pass_through, s32 answer);
void say_merge(const DecisionLog& log, const char* new_file, const char* second_file, const char* target_path,
               s32 win31, const char* pass_through, s32 answer, bool whole);
void say_fix_not_called(const DecisionLog& log);
void say_differs(const DecisionLog& log, const char* profile, s32 differs);
// `whole`: the library wrote nothing past what it was given.
void say_fix(const DecisionLog& log, const char* target_path, s32 differs, s32 win31, const char* pass_through,
             s32 answer, bool whole);
void say_target_state(const DecisionLog& log, const char* target_path, const PathState& state);
void say_message(const DecisionLog& log, const char* message);
void say_side_copy(const DecisionLog& log, const SideCopy& copy);
// `writes`: CONFIGFILE01 and SaveConfig.
void say_file_registered(const DecisionLog& log, long create, const RegValueWrite* writes, bool side_copy,
                         const ReplacedValues& was);
void say_use_count(const DecisionLog& log, s32 answer);
void say_use_count_skipped(const DecisionLog& log);
void say_search_path_kept(const DecisionLog& log);
// `write` is the write's outcome when the line was due (a success).
void say_host_log(const DecisionLog& log, bool success, FileHandle host_log, long write);
void say_registered_not_merged(const DecisionLog& log, const char* registered);
// `writes`: CONFIGFILE01 put back to the record's target, then the record deleted.
void say_interrupted_install_mended(const DecisionLog& log, long create, const RegValueWrite* writes);

#endif
