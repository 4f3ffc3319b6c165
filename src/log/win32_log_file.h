// The decision log's file on Windows: the one that KMRINS32_LOG names, opened
// for one call, its records appended whole under a lock that every process
// writing to the same file shares, and the facts of the call's header.
#ifndef KMR_WIN32_LOG_FILE_H
#define KMR_WIN32_LOG_FILE_H

#include "buffered_log.h"

// Records are gathered and appended a few at a time, since under Wine each
// take of the lock costs a trip to the wine server: when the next one would
// not fit, when the library calls out (log_flush) and when the call ends.
struct Win32LogFile : BufferedLog {
    void* file = 0;  // null while the log is off
    void* lock = 0;  // a named mutex for this file's path; null when none could be made
    char path[260] = "";
    u32 last_error = 0;  // the thread's, kept across the appends
    bool locked = false;

protected:
    bool append(const char* data, u32 length, long* error) override;
    void begin_appends() override;
    void end_appends() override;
    void say_failure(long error) override;
};

// Opens the file that KMRINS32_LOG names and gives the call's log: off when the
// variable is unset or empty, names a path of 260 characters or more, the file
// cannot be opened, is a link or has a second name, or (in an elevated
// process) lies in a folder that others may change; all but the first are said
// through OutputDebugStringA ("KMRINS32: the decision log ..."), once per call.
// The thread's last error is kept.
DecisionLog open_log_file(Win32LogFile* file);
void close_log_file(Win32LogFile* file);

// The header's facts, looked up at run time; `library` is any address inside KMRINS32.DLL.
void gather_call_facts(CallFacts* facts, const char* export_name, const void* library);

#endif
