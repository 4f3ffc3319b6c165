// The decision log's writer: off unless KMRINS32_LOG names a file, one line per
// record, long lines marked as shortened, control bytes shown, never cut silently.
#include <gtest/gtest.h>

#include <string>

#include "platform/decision_log.h"
#include "sim/sim_windows.h"

TEST(DecisionLog, OffUnlessTheVariableNamesAFile)
{
    for (const char* value : {(const char*)nullptr, ""}) {
        SimWindows windows;
        if (value) windows.set_environment("KMRINS32_LOG", value);
        log_begin(windows, "f1");
        EXPECT_FALSE(log_on(windows));
        note(windows, "a decision %s", "nobody reads");
        log_end(windows, "f1", 1);
        EXPECT_EQ("", windows.decision_log);
        EXPECT_EQ(0u, windows.log_opens);
    }
}

TEST(DecisionLog, HeaderDecisionsAndResult)
{
    SimWindows windows;
    windows.set_environment("kmrins32_log", "C:\\TEMP\\KMR.LOG");
    log_begin(windows, "f2");
    note(windows, "library \"%s\" loaded", "C:\\SETUP\\KMRINST.DLL");
    note(windows, "MergeCfg answers %d", -3);
    log_end(windows, "f2", 0);
    EXPECT_EQ("KMRINS32 f2 called at 2026-12-23 06:00:00.000 by process 4242\r\n"
              "library \"C:\\SETUP\\KMRINST.DLL\" loaded\r\n"
              "MergeCfg answers -3\r\n"
              "f2 returns 0\r\n",
              windows.decision_log);
    EXPECT_EQ("C:\\TEMP\\KMR.LOG", windows.decision_log_path);
    EXPECT_FALSE(log_on(windows));
}

TEST(DecisionLog, AFileThatCannotBeOpenedGetsNothing)
{
    SimWindows windows;
    windows.set_environment("KMRINS32_LOG", "Q:\\NOWHERE\\KMR.LOG");
    windows.log_cannot_open = true;
    log_begin(windows, "f3");
    note(windows, "a decision");
    log_end(windows, "f3", 0);
    EXPECT_EQ("", windows.decision_log);
}

TEST(DecisionLog, EveryRecordIsOneBoundedLine)
{
    SimWindows windows;
    windows.set_environment("KMRINS32_LOG", "KMR.LOG");
    log_begin(windows, "f1");
    windows.decision_log.clear();

    note(windows, "value \"%s\"", "A\r\nB\tC\x7F");
    EXPECT_EQ("value \"A%0D%0AB%09C%7F\"\r\n", windows.decision_log);

    // Exactly as long as a line may be: whole. One more character: marked.
    const std::string prefix = "value ";
    for (size_t extra : {0, 1}) {
        windows.decision_log.clear();
        std::string value(KMR_LOG_LINE_SIZE - 1 - prefix.size() + extra, 'x');
        note(windows, "value %s", value.c_str());
        std::string line = windows.decision_log;
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ("\r\n", line.substr(line.size() - 2));
        EXPECT_EQ(line.size() - 1, line.find('\n'));
        if (extra == 0) {
            EXPECT_EQ(prefix + value + "\r\n", line);
        } else {
            EXPECT_LE(line.size(), (size_t)KMR_LOG_LINE_SIZE + 1);
            EXPECT_EQ("... (shortened)\r\n", line.substr(line.size() - 17));
            EXPECT_EQ(0u, line.find(prefix + "xxxx"));
        }
    }

    // Escaping that would run past the line is marked too, never cut mid-escape.
    windows.decision_log.clear();
    note(windows, "%s", std::string(KMR_LOG_LINE_SIZE, '\n').c_str());
    const std::string& line = windows.decision_log;
    EXPECT_EQ("... (shortened)\r\n", line.substr(line.size() - 17));
    EXPECT_EQ(0u, (line.size() - 17) % 3);
    log_end(windows, "f1", 1);
}

TEST(DecisionLog, ReadOutcomesInWords)
{
    char buffer[80];
    EXPECT_STREQ("absent", describe_read(KMR_NOT_FOUND, buffer, sizeof buffer));
    EXPECT_STREQ("present but too long for its buffer (error 234)", describe_read(KMR_MORE_DATA, buffer, sizeof buffer));
    EXPECT_STREQ("present but not a string (error 1804)", describe_read(KMR_WRONG_TYPE, buffer, sizeof buffer));
    EXPECT_STREQ("present but access is denied (error 5)", describe_read(KMR_ACCESS_DENIED, buffer, sizeof buffer));
    EXPECT_STREQ("present but unreadable (error 1117)", describe_read(1117, buffer, sizeof buffer));
}
