// The decision log of one call: the small object that an export hands down to
// the steps that report, and the writer that turns a line of words into one
// record. When the log is off nothing is formatted and nothing is written.
#ifndef KMR_DECISION_LOG_H
#define KMR_DECISION_LOG_H

#include "../platform/platform.h"

enum {
    KMR_LOG_LINE_LENGTH = 2047,  // the longest record, before its CR LF
    KMR_LOG_TEXT_SIZE = 2048     // a line's words as formatted, before escaping
};

// Starts every record that reports something that went wrong: a failure, a
// refusal, a value ignored or unreadable. Routine lines never carry it.
#define KMR_LOG_MARKER "!! "

// Where the records go. `write` takes one whole record, its CR LF included,
// and may hold it back until `flush`; neither may change what the call does
// (the thread's last error included).
struct LogSink {
    virtual void write(const char* record, u32 length) = 0;
    virtual void flush() {}

protected:
    ~LogSink() {}
};

struct DecisionLog {
    LogSink* sink;  // null: the log is off
    u32 process_id, thread_id;  // at the head of every record
};

// A log that is off: what the exports hand down when KMRINS32_LOG names no file.
inline DecisionLog log_off()
{
    DecisionLog log = {0, 0, 0};
    return log;
}

inline bool log_on(const DecisionLog& log) { return log.sink != 0; }

// Puts every record said so far into the file: before the library hands
// control to code of another's (the installation library), so that a crash
// there still leaves the log of what led up to it.
inline void log_flush(const DecisionLog& log)
{
    if (log.sink) log.sink->flush();
}

// One record "[pid:tid] words", formatted as text_format does ("%s", "%d").
// `problem` puts the marker before the words. A byte below 0x20, 0x7F and "%"
// show as %HH, so a record is always one line; a record longer than
// KMR_LOG_LINE_LENGTH ends in "... (shortened)".
void note(const DecisionLog& log, const char* format, ...);
void note_problem(const DecisionLog& log, const char* format, ...);

// What this call is and where it runs, for its first record.
struct CallFacts {
    const char* export_name;  // "f1"
    char version[32];         // the library's version, "1.0.0.0"
    char library_path[260];   // the module that holds the library, as loaded
    char host_path[260];      // the host program
    s32 wow64;                // 1 under WoW64, 0 not, -1 when Windows cannot say
    u32 ansi_code_page, oem_code_page;
    char local_time[32];      // "YYYY-MM-DD hh:mm:ss.mmm"
    s32 utc_offset_minutes;   // local time less UTC
};

// The header record, then the result record, of one call.
void note_call_begins(const DecisionLog& log, const CallFacts& facts);
void note_call_ends(const DecisionLog& log, const char* export_name, s32 result);

// What a Win32 error code means, in a few words, for the codes that the
// library meets ("not found", "access denied", ...); null for others.
const char* error_meaning(long code);
// "error N (meaning)" or "error N", into `buffer`.
const char* describe_error(long code, char* buffer, u32 size);
// Why a registry value was not written: "the engine key cannot be created or
// opened (error 5: access denied)" when `create` (reg_write_values' result)
// failed, else "the write failed (error 1018)". `key` names the key.
const char* describe_write(long create, long result, const char* key, char* buffer, u32 size);
// What a registry read's result means: "absent", "present but not a string (error 1804)", ...
const char* describe_read(long rc, char* buffer, u32 size);

#endif
