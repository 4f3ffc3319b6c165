// The decision log's writer: the record's head, the marker, escapes and bounds;
// the header and result records; Win32 error codes in words.
#include "decision_log.h"

#include "../text/text.h"

static const char SHORTENED[] = "... (shortened)";
static const char HEX[] = "0123456789ABCDEF";

// A byte that would break a line, or could be read as an escape, takes three.
static bool is_escaped(unsigned char b)
{
    return b < 0x20 || b == 0x7F || b == '%';
}

// "[pid:tid] ", the marker when `problem`, then `words` escaped, then CR LF,
// written with one call of the sink. Words that do not fit whole keep what
// fits before the shortening mark; an escape is never cut.
static void write_record(const DecisionLog& log, bool problem, const char* words, bool whole)
{
    char record[KMR_LOG_LINE_LENGTH + 2];
    text_format(record, sizeof record, "[%d:%d] %s", (s32)log.process_id, (s32)log.thread_id,
                problem ? KMR_LOG_MARKER : "");
    u32 n = text_length(record);

    u32 length = n;
    for (const char* c = words; *c; c++) length += is_escaped((unsigned char)*c) ? 3 : 1;
    if (length > KMR_LOG_LINE_LENGTH) whole = false;
    const u32 room = (u32)KMR_LOG_LINE_LENGTH - (whole ? 0 : (u32)(sizeof SHORTENED - 1));

    for (const char* c = words; *c; c++) {
        unsigned char b = (unsigned char)*c;
        if (is_escaped(b)) {
            if (n + 3 > room) break;
            record[n++] = '%';
            record[n++] = HEX[b >> 4];
            record[n++] = HEX[b & 15];
        } else {
            if (n + 1 > room) break;
            record[n++] = (char)b;
        }
    }
    if (!whole)
        for (const char* m = SHORTENED; *m; m++) record[n++] = *m;
    record[n++] = '\r';
    record[n++] = '\n';
    log.sink->write(record, n);
}

static void vnote(const DecisionLog& log, bool problem, const char* format, va_list args)
{
    char words[KMR_LOG_TEXT_SIZE];
    bool whole = text_vformat(words, sizeof words, format, args);
    write_record(log, problem, words, whole);
}

void note(const DecisionLog& log, const char* format, ...)
{
    if (!log_on(log)) return;
    va_list args;
    va_start(args, format);
    vnote(log, false, format, args);
    va_end(args);
}

void note_problem(const DecisionLog& log, const char* format, ...)
{
    if (!log_on(log)) return;
    va_list args;
    va_start(args, format);
    vnote(log, true, format, args);
    va_end(args);
}

void note_call_begins(const DecisionLog& log, const CallFacts& facts)
{
    if (!log_on(log)) return;
    s32 offset = facts.utc_offset_minutes;
    u32 magnitude = offset < 0 ? (u32)-offset : (u32)offset;
    char utc[16];
    text_format(utc, sizeof utc, "UTC%s%d:%s%d", offset < 0 ? "-" : "+", (s32)(magnitude / 60),
                magnitude % 60 < 10 ? "0" : "", (s32)(magnitude % 60));
    note(log,
         "KMRINS32 %s called at %s %s; library %s \"%s\"; host \"%s\"; WoW64 %s; ANSI code page %d, OEM code page %d",
         facts.export_name, facts.local_time, utc, facts.version, facts.library_path, facts.host_path,
         facts.wow64 > 0 ? "yes" : facts.wow64 == 0 ? "no" : "unknown (IsWow64Process is missing)",
         (s32)facts.ansi_code_page, (s32)facts.oem_code_page);
}

void note_call_ends(const DecisionLog& log, const char* export_name, s32 result)
{
    note(log, "%s returns %d", export_name, result);
}

const char* error_meaning(long code)
{
    switch (code) {
    case 2: return "not found";
    case 3: return "a folder on the path does not exist";
    case 5: return "access denied";
    case 6: return "the handle is not valid";
    case 29: return "fewer bytes were written than given";
    case 32: return "in use by another process";
    case 33: return "locked by another process";
    case 80: return "the file exists";
    case 87: return "an invalid parameter";
    case 112: return "the disk is full";
    case 123: return "the name is not a valid path";
    case 126: return "the module or a DLL it needs was not found";
    case 127: return "a procedure it needs is missing";
    case 161: return "the path is not valid";
    case 193: return "not a valid 32-bit Windows module";
    case 206: return "the name is too long";
    case 234: return "more data than the buffer holds";
    case 1114: return "its initialisation routine failed";
    case 1804: return "not a string";
    default: return 0;
    }
}

const char* describe_error(long code, char* buffer, u32 size)
{
    const char* meaning = error_meaning(code);
    if (meaning)
        text_format(buffer, size, "error %d: %s", (s32)code, meaning);
    else
        text_format(buffer, size, "error %d", (s32)code);
    return buffer;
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

const char* describe_write(long create, long result, const char* key, char* buffer, u32 size)
{
    char why[96];
    if (create != KMR_OK)
        text_format(buffer, size, "%s cannot be created or opened (%s)", key, describe_error(create, why, sizeof why));
    else
        text_format(buffer, size, "the write failed (%s)", describe_error(result, why, sizeof why));
    return buffer;
}
