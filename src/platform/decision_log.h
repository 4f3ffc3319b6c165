// The decision log: when KMRINS32_LOG names a file, each call appends a header
// line and then one line per decision, in words, so that an installer author can
// see why a call did what it did. When the log is off nothing is formatted.
#ifndef KMR_DECISION_LOG_H
#define KMR_DECISION_LOG_H

#include "platform.h"

enum { KMR_LOG_LINE_SIZE = 2048 };  // one line and a terminator, before its line break

// Opens the log for one call of `export_name` and writes the header line.
void log_begin(Platform& platform, const char* export_name);
// Writes the result line and closes the log.
void log_end(Platform& platform, const char* export_name, s32 result);

// True while the call's log is open; a caller that has work to do to say
// something asks first.
inline bool log_on(Platform& platform) { return platform.log_is_open(); }

// One line, formatted as text_format does ("%s", "%d"). A line too long for
// KMR_LOG_LINE_SIZE ends in "... (shortened)"; a byte below 0x20 or 0x7F shows
// as %HH, so that a record is always one line.
void note(Platform& platform, const char* format, ...);

// What a registry read's result means, in words: "absent", "present but not a
// string (error 1804)", ...
const char* describe_read(long rc, char* buffer, u32 size);

#endif
