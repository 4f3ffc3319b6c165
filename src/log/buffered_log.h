// A decision log's records gathered and appended a few at a time, and what is
// done when an append fails: the bytes lost are counted and said once per
// call where the host can see it, and the next append that succeeds is
// preceded by a marked line that says lines are missing there.
#ifndef KMR_BUFFERED_LOG_H
#define KMR_BUFFERED_LOG_H

#include "decision_log.h"

struct BufferedLog : LogSink {
    char pending[8192];  // whole records not yet appended
    u32 used = 0;
    u32 lost = 0;        // bytes of records that could not be appended
    long lost_error = 0;  // Windows' reason for the last of them
    bool cut = false;     // the file ends inside a record that was written only in part
    bool failure_said = false;
    u32 process_id = 0, thread_id = 0;  // the head of the marked line

    void write(const char* record, u32 length) override;
    void flush() override;

protected:
    ~BufferedLog() {}
    // Appends all of `data` to the file: false, with Windows' reason, when not all of it was written.
    virtual bool append(const char* data, u32 length, long* error) = 0;
    // Around the appends of one flush (the file's lock).
    virtual void begin_appends() {}
    virtual void end_appends() {}
    // Says, outside the file, that the log could not be written.
    virtual void say_failure(long error) = 0;
};

#endif
