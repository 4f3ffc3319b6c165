// A decision log whose appends fail: the loss is said once per call outside
// the file, and the file goes on with a marked line where lines are missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/buffered_log.h"

namespace {

// A file whose appends fail while `failing` says so.
struct FlakyFile : BufferedLog {
    std::string content;
    std::vector<long> said;
    long failing = 0;  // the error an append fails with; 0: it succeeds
    bool short_write = false;  // an append that writes only half

    bool append(const char* data, u32 length, long* error) override
    {
        if (short_write) {
            content.append(data, length / 2);
            *error = KMR_SHORT_WRITE;
            return false;
        }
        *error = failing;
        if (failing) return false;
        content.append(data, length);
        return true;
    }
    void say_failure(long error) override { said.push_back(error); }
};

DecisionLog log_to(FlakyFile& file)
{
    file.process_id = 12;
    file.thread_id = 34;
    DecisionLog log = {&file, 12, 34};
    return log;
}

}  // namespace

TEST(BufferedLog, AGapIsMarkedWhereTheLogGoesOnAndSaidOnce)
{
    FlakyFile file;
    DecisionLog log = log_to(file);
    note(log, "before");
    log_flush(log);
    file.failing = 112;  // the disk is full
    note(log, "lost one");
    log_flush(log);
    note(log, "lost two");
    log_flush(log);
    file.failing = 0;
    note(log, "after");
    log_flush(log);
    note(log, "last");
    log_flush(log);

    const std::string lost = "[12:34] lost one\r\n[12:34] lost two\r\n";
    EXPECT_EQ("[12:34] before\r\n[12:34] !! " + std::to_string(lost.size()) +
                  " bytes of this call's log could not be written before this line (error 112: the disk is full): "
                  "lines are missing here\r\n[12:34] after\r\n[12:34] last\r\n",
              file.content);
    EXPECT_EQ((std::vector<long>{112}), file.said) << "said once, with the first failure's reason";
}

TEST(BufferedLog, AMarkerThatCannotBeWrittenKeepsCounting)
{
    FlakyFile file;
    DecisionLog log = log_to(file);
    file.short_write = true;
    note(log, "cut");
    log_flush(log);
    file.short_write = false;
    file.failing = 5;
    note(log, "lost");
    log_flush(log);
    file.failing = 0;
    log_flush(log);  // nothing pending: nothing is written, not even the marker
    EXPECT_EQ(std::string("[12:34"), file.content) << "half of the first record";
    note(log, "back");
    log_flush(log);
    // The marker begins a line of its own after the record that was cut.
    EXPECT_EQ("[12:34\r\n[12:34] !! 27 bytes of this call's log could not be written before this line (error 5: "
              "access denied): lines are missing here\r\n[12:34] back\r\n",
              file.content);
    EXPECT_EQ((std::vector<long>{KMR_SHORT_WRITE}), file.said);
}

TEST(BufferedLog, NoRecordAfterAGapIsWrittenWithoutTheMarker)
{
    // The append of the marker fails while appends of records alone would
    // succeed: the records wait with it, and the gap is said before them.
    struct MarkerFails : FlakyFile {
        bool append(const char* data, u32 length, long* error) override
        {
            if (std::string(data, length).find("could not be written") != std::string::npos && marker_failures) {
                marker_failures--;
                *error = 112;
                return false;
            }
            return FlakyFile::append(data, length, error);
        }
        int marker_failures = 1;
    } file;
    DecisionLog log = log_to(file);
    file.failing = 112;
    note(log, "lost");
    log_flush(log);
    file.failing = 0;
    note(log, "held");
    log_flush(log);
    EXPECT_EQ("", file.content) << "a record written after the gap without its marker";
    note(log, "after");
    log_flush(log);
    EXPECT_EQ("[12:34] !! 28 bytes of this call's log could not be written before this line (error 112: the disk is "
              "full): lines are missing here\r\n[12:34] after\r\n",
              file.content);
}
