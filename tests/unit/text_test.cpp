// Bounded text helpers and the registry text read.
#include <gtest/gtest.h>

#include <string.h>

#include "text/text.h"

TEST(Text, CopyAndAppendReportWhatDidNotFit)
{
    char b[8];
    EXPECT_TRUE(text_copy(b, sizeof b, "1234567"));
    EXPECT_FALSE(text_copy(b, sizeof b, "12345678"));
    EXPECT_STREQ("1234567", b);
    text_copy(b, sizeof b, "abc");
    EXPECT_TRUE(text_append(b, sizeof b, "defg"));
    EXPECT_FALSE(text_append(b, sizeof b, "h"));
    EXPECT_STREQ("abcdefg", b);
}

TEST(Text, FormatInsertsTextsAndSignedNumbers)
{
    char b[128];
    EXPECT_TRUE(text_format(b, sizeof b, "%s and %s, code %d%%", "x", "y", -2147483647 - 1));
    EXPECT_STREQ("x and y, code -2147483648%", b);
    char small[6];
    EXPECT_FALSE(text_format(small, sizeof small, "PATH: %s", "C:\\DB"));
    EXPECT_STREQ("PATH:", small);
}

TEST(Text, AsciiComparisonFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(0, ascii_compare_nocase("c:\\cfg\\telux32.cfg", "C:\\CFG\\TELUX32.CFG"));
    EXPECT_NE(0, ascii_compare_nocase("\xC9", "\xE9"));  // accented capital and small letter differ
    char t[] = "abz\xE9";
    ascii_upper(t);
    EXPECT_STREQ("ABZ\xE9", t);
}

TEST(RegistryText, TerminatesWithinTheBuffer)
{
    struct Case {
        long rc;
        u32 type;
        const char* data;
        u32 returned;
        long expected;
        const char* text;
    } cases[] = {
        {KMR_OK, KMR_REG_SZ, "abc\0", 4, KMR_OK, "abc"},
        {KMR_OK, KMR_REG_EXPAND_SZ, "abc\0", 4, KMR_OK, "abc"},
        {KMR_OK, KMR_REG_SZ, "abc", 3, KMR_OK, "abc"},             // stored without terminator, room behind
        {KMR_OK, KMR_REG_SZ, "abcdefgh", 8, KMR_MORE_DATA, ""},    // fills the buffer, no terminator
        {KMR_OK, KMR_REG_DWORD, "\1\0\0\0", 4, KMR_WRONG_TYPE, ""},
        {KMR_OK, KMR_REG_BINARY, "abc\0", 4, KMR_WRONG_TYPE, ""},
        {KMR_MORE_DATA, KMR_REG_SZ, "", 300, KMR_MORE_DATA, ""},
        {KMR_NOT_FOUND, 0, "", 0, KMR_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        char buffer[8];
        memset(buffer, 'Z', sizeof buffer);
        if (c.rc == KMR_OK) memcpy(buffer, c.data, c.returned);
        EXPECT_EQ(c.expected, finish_text_read(c.rc, c.type, buffer, sizeof buffer, c.returned)) << c.data;
        EXPECT_STREQ(c.text, buffer) << c.data;
    }
}
