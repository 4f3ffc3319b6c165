// The argument string and host variables.
#include <gtest/gtest.h>

#include "host/host.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static std::vector<std::string> read_arguments(const std::string& list, int count, u32 size = 32)
{
    HostTable host;
    host.arguments(list);
    std::vector<std::string> out;
    const char* position = host.block.argument_string;
    for (int i = 0; i < count; i++) {
        std::vector<char> buffer(size + 8, (char)0xCC);
        position = next_argument(buffer.data(), size, position);
        out.push_back(buffer.data());
        for (u32 k = size; k < size + 8; k++) EXPECT_EQ((char)0xCC, buffer[k]) << "written past the buffer";
    }
    return out;
}

TEST(NextArgument, SplitsAtTheSeparatorOnly)
{
    struct Case {
        const char* list;
        std::vector<std::string> expected;
    } cases[] = {
        {"A||B", {"A", "", "B", "", ""}},
        {"|A", {"", "A", ""}},
        {"A|", {"A", "", ""}},
        {"", {"", "", ""}},
        {" A ;B\t|C", {" A ;B\t", "C", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, read_arguments(c.list, (int)c.expected.size())) << c.list;
}

TEST(NextArgument, CutsALongArgumentAndKeepsTheNumbering)
{
    std::string long_one(40, 'x');
    std::vector<std::string> got = read_arguments(long_one + "|B|C", 3);
    EXPECT_EQ(std::string(31, 'x'), got[0]);
    EXPECT_EQ("B", got[1]);
    EXPECT_EQ("C", got[2]);
}

TEST(NextArgument, ReportsACut)
{
    char buffer[8];
    bool cut = false;
    const char* rest = next_argument(buffer, sizeof buffer, "1234567\x7F" "next", &cut);
    EXPECT_FALSE(cut);
    EXPECT_STREQ("1234567", buffer);
    EXPECT_STREQ("next", rest);
    next_argument(buffer, sizeof buffer, "12345678", &cut);
    EXPECT_TRUE(cut);
    EXPECT_STREQ("1234567", buffer);
}

TEST(BindVariable, FindsAnExistingVariableAndKeepsItsValue)
{
    SimWindows windows;
    HostTable host;
    host.set("A", "1");
    host.set("TARGET", "old");
    HostVariable v = bind_variable(windows, &host.block, "TARGET");
    EXPECT_STREQ("old", v.value);
    EXPECT_EQ(256u, v.size);
    EXPECT_EQ(2u, host.count());
}

TEST(BindVariable, AppendsANewVariableEmpty)
{
    SimWindows windows;
    HostTable host;
    host.set("A", "1");
    host.set("B", "2");
    host.set("C", "3");
    HostVariable v = bind_variable(windows, &host.block, "NEW");
    EXPECT_EQ(4u, host.count());
    EXPECT_EQ("%NEW%", host.name_at(3));
    EXPECT_STREQ("", v.value);

    HostTable empty;
    bind_variable(windows, &empty.block, "FIRST");
    EXPECT_EQ("%FIRST%", empty.name_at(0));
    EXPECT_EQ(1u, empty.count());
}

TEST(BindVariable, LetterCaseMakesADifferentVariable)
{
    SimWindows windows;
    HostTable host;
    host.set("path", "lower");
    bind_variable(windows, &host.block, "PATH");
    EXPECT_EQ(2u, host.count());
    EXPECT_EQ("lower", host.get("path"));
}

TEST(BindVariable, CutsANameTo29Characters)
{
    SimWindows windows;
    HostTable host;
    std::string name29(29, 'N');
    bind_variable(windows, &host.block, name29.c_str());
    EXPECT_EQ("%" + name29 + "%", host.name_at(0));
    std::string name31(31, 'N');
    bind_variable(windows, &host.block, name31.c_str());
    EXPECT_EQ(1u, host.count()) << "a longer name binds its first 29 characters";
    EXPECT_TRUE(host.intact());
}

TEST(BindVariable, AnEmptyNameBindsTwoPercentSigns)
{
    SimWindows windows;
    HostTable host;
    bind_variable(windows, &host.block, "");
    EXPECT_EQ("%%", host.name_at(0));
}

TEST(BindVariable, NeverWritesPastANarrowNameSlot)
{
    SimWindows windows;
    HostTable host(4, 8, 256);
    bind_variable(windows, &host.block, "LONGNAME");
    EXPECT_TRUE(host.intact());
}

TEST(StoreText, StopsAtTheValueStride)
{
    SimWindows windows;
    HostTable host(4, 32, 16);
    HostVariable v = bind_variable(windows, &host.block, "X");
    EXPECT_TRUE(store_or_cut(v, "fifteen chars!!"));
    EXPECT_FALSE(store_or_cut(v, "sixteen chars!!!"));
    EXPECT_EQ("sixteen chars!!", host.get("X"));
    EXPECT_TRUE(host.intact());
}
