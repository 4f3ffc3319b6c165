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

void BufferedLog::flush()
{
    if (!used) return;
    begin_appends();
    long error = KMR_OK;
    if (lost) {
        char why[96], marker[256];
        text_format(marker, sizeof marker,
                    "[%d:%d] " KMR_LOG_MARKER "%d bytes of this call's log could not be written before this line "
                    "(%s): lines are missing here\r\n",
                    (s32)process_id, (s32)thread_id, (s32)lost, describe_error(lost_error, why, sizeof why));
        if (append(marker, text_length(marker), &error)) lost = 0;
    }
    if (!append(pending, used, &error)) {
        lost += used;
        lost_error = error;
        if (!failure_said) say_failure(error);
        failure_said = true;
    }
    end_appends();
    used = 0;
}
