// The decision log's file on Windows: the one that KMRINS32_LOG names, opened
// for one call, its records appended whole under a lock that every process
// writing to the same file shares, and the facts of the call's header.
#ifndef KMR_WIN32_LOG_FILE_H
#define KMR_WIN32_LOG_FILE_H

#include "decision_log.h"

// Records are gathered and appended a few at a time, since under Wine each
// take of the lock costs a trip to the wine server: when the next one would
// not fit, when the library calls out (log_flush) and when the call ends.
struct Win32LogFile : LogSink {
    void* file = 0;  // null while the log is off
    void* lock = 0;  // a named mutex for this file's path; null when none could be made
    char pending[8192];  // whole records not yet written
    u32 used = 0;
    void write(const char* record, u32 length) override;
    void flush() override;
};

// Opens the file that KMRINS32_LOG names and gives the call's log: off when the
// variable is unset or empty, names a path of 260 characters or more, or the
// file cannot be opened. The thread's last error is kept.
DecisionLog open_log_file(Win32LogFile* file);
void close_log_file(Win32LogFile* file);

// The header's facts, looked up at run time; `library` is any address inside KMRINS32.DLL.
void gather_call_facts(CallFacts* facts, const char* export_name, const void* library);

#endif
