// Formatting and writing of the decision log's lines.
#include "decision_log.h"

#include "text.h"

static const char SHORTENED[] = "... (shortened)";
static const char HEX[] = "0123456789ABCDEF";

static u32 escaped_length(unsigned char b)
{
    return (b < 0x20 || b == 0x7F) ? 3 : 1;
}

// Escapes `line` into `record`, adds the line break and writes it with one write.
// A line that does not fit whole keeps what fits before the marker.
static void write_line(Platform& platform, const char* line, bool whole)
{
    u32 length = 0;
    for (const char* c = line; *c; c++) length += escaped_length((unsigned char)*c);
    if (length > KMR_LOG_LINE_SIZE - 1) whole = false;
    const u32 room = whole ? KMR_LOG_LINE_SIZE - 1 : KMR_LOG_LINE_SIZE - 1 - (sizeof SHORTENED - 1);

    char record[KMR_LOG_LINE_SIZE + 2];
    u32 n = 0;
    for (const char* c = line; *c; c++) {
        unsigned char b = (unsigned char)*c;
        if (n + escaped_length(b) > room) break;
        if (escaped_length(b) == 3) {
            record[n++] = '%';
            record[n++] = HEX[b >> 4];
            record[n++] = HEX[b & 15];
        } else {
            record[n++] = (char)b;
        }
    }
    if (!whole)
        for (const char* m = SHORTENED; *m; m++) record[n++] = *m;
    record[n++] = '\r';
    record[n++] = '\n';
    platform.log_record(record, n);
}

void note(Platform& platform, const char* format, ...)
{
    if (!platform.log_is_open()) return;
    char line[KMR_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    bool whole = text_vformat(line, sizeof line, format, args);
    va_end(args);
    write_line(platform, line, whole);
}

void log_begin(Platform& platform, const char* export_name)
{
    if (!platform.log_open()) return;
    char time[32];
    platform.local_time(time, sizeof time);
    note(platform, "KMRINS32 %s called at %s by process %d", export_name, time, (s32)platform.process_id());
}

void log_end(Platform& platform, const char* export_name, s32 result)
{
    if (!platform.log_is_open()) return;
    note(platform, "%s returns %d", export_name, result);
    platform.log_close();
}

const char* describe_read(long rc, char* buffer, u32 size)
{
    switch (rc) {
    case KMR_OK: text_copy(buffer, size, "read"); break;
    case KMR_NOT_FOUND: text_copy(buffer, size, "absent"); break;
    case KMR_MORE_DATA: text_format(buffer, size, "present but too long for its buffer (error %d)", (s32)rc); break;
    case KMR_WRONG_TYPE: text_format(buffer, size, "present but not a string (error %d)", (s32)rc); break;
    case KMR_ACCESS_DENIED: text_format(buffer, size, "present but access is denied (error %d)", (s32)rc); break;
    default: text_format(buffer, size, "present but unreadable (error %d)", (s32)rc); break;
    }
    return buffer;
}
