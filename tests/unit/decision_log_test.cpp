// The decision log's writer: nothing when off, one record per line with the
// process and thread at its head, the marker on problems only, every byte
// that could break a line or read as an escape shown as %HH, and the longest
// record whole while one byte more is marked as shortened.
#include <gtest/gtest.h>

#include <string>

#include "log/decision_log.h"
#include "sim/captured_log.h"

TEST(DecisionLog, OffWritesNothing)
{
    DecisionLog off = log_off();
    EXPECT_FALSE(log_on(off));
    note(off, "a decision %s", "nobody reads");
    note_problem(off, "a problem %d", 5);
    CallFacts facts = {};
    facts.export_name = "f1";
    note_call_begins(off, facts);
    note_call_ends(off, "f1", 1);  // nothing to crash on: there is no sink
}

TEST(DecisionLog, RecordsCarryProcessThreadAndMarker)
{
    CapturedLog captured;
    DecisionLog log = captured.on();
    note(log, "library \"%s\" loaded", "C:\\SETUP\\KMRINST.DLL");
    note_problem(log, "MergeCfg answers %d", -3);
    EXPECT_EQ("[4242:7] library \"C:\\SETUP\\KMRINST.DLL\" loaded\r\n"
              "[4242:7] " KMR_LOG_MARKER "MergeCfg answers -3\r\n",
              captured.text);
    EXPECT_EQ(2u, captured.writes);  // one write per record
}

TEST(DecisionLog, HeaderSaysWhereTheCallRuns)
{
    CapturedLog captured;
    DecisionLog log = captured.on();
    CallFacts facts = {"f2", "1.0.0.0", "C:\\SETUP\\KMRINS32.DLL", "C:\\SETUP\\SETUP.EXE", 1, 1252, 850,
                       "2026-12-23 06:00:00.000", -150};
    note_call_begins(log, facts);
    facts.wow64 = -1;
    facts.utc_offset_minutes = 60;
    note_call_begins(log, facts);
    note_call_ends(log, "f2", 0);
    EXPECT_EQ("KMRINS32 f2 called at 2026-12-23 06:00:00.000 UTC-2:30; library 1.0.0.0 \"C:\\SETUP\\KMRINS32.DLL\"; "
              "host \"C:\\SETUP\\SETUP.EXE\"; WoW64 yes; ANSI code page 1252, OEM code page 850\n"
              "KMRINS32 f2 called at 2026-12-23 06:00:00.000 UTC+1:00; library 1.0.0.0 \"C:\\SETUP\\KMRINS32.DLL\"; "
              "host \"C:\\SETUP\\SETUP.EXE\"; WoW64 unknown (IsWow64Process is missing); ANSI code page 1252, OEM "
              "code page 850\n"
              "f2 returns 0\n",
              captured.words());
}

// Every byte from 0x01 to 0xFF once: the control bytes, 0x7F and "%" escaped,
// every other byte as it is (the ANSI code page's own).
TEST(DecisionLog, EveryControlByteAndThePercentSignAreEscaped)
{
    std::string all, expected;
    for (int b = 1; b < 256; b++) {
        all += (char)b;
        if (b < 0x20 || b == 0x7F || b == '%') {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", b);
            expected += hex;
        } else {
            expected += (char)b;
        }
    }
    CapturedLog captured;
    note(captured.on(), "%s", all.c_str());
    EXPECT_EQ("[4242:7] " + expected + "\r\n", captured.text);
}

TEST(DecisionLog, TheLongestRecordIsWholeAndOneMoreIsMarked)
{
    const std::string head = "[4242:7] ";
    const std::string shortened = "... (shortened)\r\n";
    for (size_t extra : {0, 1}) {
        CapturedLog captured;
        std::string words(KMR_LOG_LINE_LENGTH - head.size() + extra, 'x');
        note(captured.on(), "%s", words.c_str());
        const std::string& record = captured.text;
        ASSERT_LE(record.size(), (size_t)KMR_LOG_LINE_LENGTH + 2) << extra;
        EXPECT_EQ(record.size() - 1, record.find('\n')) << extra;
        if (extra == 0)
            EXPECT_EQ(head + words + "\r\n", record);
        else
            EXPECT_EQ(shortened, record.substr(record.size() - shortened.size()));
    }

    // The marker counts towards the length, and an escape at the edge is never cut.
    for (size_t fill = KMR_LOG_LINE_LENGTH - head.size() - 6; fill < KMR_LOG_LINE_LENGTH - head.size(); fill++) {
        CapturedLog captured;
        std::string words = std::string(fill, 'y') + "\x1F\x1F\x1F";
        note_problem(captured.on(), "%s", words.c_str());
        const std::string& record = captured.text;
        ASSERT_LE(record.size(), (size_t)KMR_LOG_LINE_LENGTH + 2) << fill;
        EXPECT_EQ(0u, record.find(head + KMR_LOG_MARKER "yyy")) << fill;
        std::string body = record.substr(0, record.size() - 2);
        const std::string mark = "... (shortened)";
        bool cut = body.size() >= mark.size() && body.compare(body.size() - mark.size(), mark.size(), mark) == 0;
        if (cut)
            body.resize(body.size() - mark.size());
        else
            EXPECT_EQ(head + KMR_LOG_MARKER + std::string(fill, 'y') + "%1F%1F%1F", body) << fill;
        bool clean_end = body.back() == 'y' || body.compare(body.size() - 3, 3, "%1F") == 0;
        EXPECT_TRUE(clean_end) << "an escape cut at " << fill;
    }

    // A text far longer than the formatting buffer: marked too.
    CapturedLog captured;
    note(captured.on(), "%s", std::string(3 * KMR_LOG_TEXT_SIZE, '\n').c_str());
    EXPECT_EQ(shortened, captured.text.substr(captured.text.size() - shortened.size()));
}

TEST(DecisionLog, OutcomesInWords)
{
    char buffer[80];
    EXPECT_STREQ("absent", describe_read(KMR_NOT_FOUND, buffer, sizeof buffer));
    EXPECT_STREQ("present but too long for its buffer (error 234)", describe_read(KMR_MORE_DATA, buffer, sizeof buffer));
    EXPECT_STREQ("present but not a string (error 1804)", describe_read(KMR_WRONG_TYPE, buffer, sizeof buffer));
    EXPECT_STREQ("present but access is denied (error 5)", describe_read(KMR_ACCESS_DENIED, buffer, sizeof buffer));
    EXPECT_STREQ("present but unreadable (error 1117)", describe_read(1117, buffer, sizeof buffer));
    EXPECT_STREQ("error 126: the module or a DLL it needs was not found", describe_error(126, buffer, sizeof buffer));
    EXPECT_STREQ("error 193: not a valid 32-bit Windows module", describe_error(193, buffer, sizeof buffer));
    EXPECT_STREQ("error 4711", describe_error(4711, buffer, sizeof buffer));
}
