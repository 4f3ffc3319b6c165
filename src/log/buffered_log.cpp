// A decision log's records gathered and appended a few at a time.
#include "buffered_log.h"

#include "../text/text.h"

void BufferedLog::write(const char* record, u32 length)
{
    if (used + length > sizeof pending) flush();
    if (length > sizeof pending) return;  // never: a record is at most KMR_LOG_LINE_LENGTH + 2 bytes
    for (u32 i = 0; i < length; i++) pending[used + i] = record[i];
    used += length;
}

enum { MARKER_SIZE = 256 };

void BufferedLog::flush()
{
    if (!used) return;
    begin_appends();
    // After a gap, the marker and the records that follow it go in one append,
    // so that no record after a gap reaches the file without it.
    char joined[MARKER_SIZE + sizeof pending];
    const char* data = pending;
    u32 length = used;
    if (lost) {
        char why[96];
        text_format(joined, MARKER_SIZE,
                    "%s[%d:%d] " KMR_LOG_MARKER "%d bytes of this call's log could not be written before this line "
                    "(%s): lines are missing here\r\n",
                    cut ? "\r\n" : "", (s32)process_id, (s32)thread_id, (s32)lost,
                    describe_error(lost_error, why, sizeof why));
        u32 n = text_length(joined);
        for (u32 i = 0; i < used; i++) joined[n + i] = pending[i];
        data = joined;
        length = n + used;
    }
    long error = KMR_OK;
    if (append(data, length, &error)) {
        lost = 0;
        cut = false;
    } else {
        lost += used;
        lost_error = error;
        if (error == KMR_SHORT_WRITE) cut = true;
        if (!failure_said) say_failure(error);
        failure_said = true;
    }
    end_appends();
    used = 0;
}
