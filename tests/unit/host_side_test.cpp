// The host's side of a call (tools/hostside): building the tables and the
// argument string, reading them back, and the escape that every host writes.
#include <gtest/gtest.h>

#include <string.h>

#include "../../tools/hostside/call_block.h"
#include "../../tools/hostside/escape.h"
#include "host/host.h"
#include "sim/sim_windows.h"

// Tables with guard bytes behind them: `slots` slots of the given strides.
struct Tables {
    std::vector<char> names, values;
    HostCallBlock block;
    Tables(DWORD slots, DWORD name_stride, DWORD value_stride)
        : names(slots * name_stride + 16, (char)0xCC), values(slots * value_stride + 16, (char)0xCC)
    {
        host_block_init(&block, names.data(), name_stride, values.data(), value_stride);
    }
    std::string value(const char* name) const
    {
        DWORD slot;
        if (!host_find(&block, name, &slot)) return "<unbound>";
        size_t length;
        const char* text = host_value_at(&block, slot, &length);
        return std::string(text, length);
    }
};

TEST(HostSide, SetRefusesWhatDoesNotFitAndChangesNothing)
{
    const std::string name29(29, 'N'), name30(30, 'N');
    struct Case {
        DWORD name_stride, value_stride;
        std::string name, value;
        bool taken;
    } cases[] = {
        {32, 16, name29, "", true},                          // the longest name
        {64, 16, name30, "", false},                         // one more, though the slot has room
        {8, 16, "ABCDE", "", true},                          // "%ABCDE%" and its terminator fill the slot
        {8, 16, "ABCDEF", "", false},                        // one byte more
        {32, 16, "V", std::string(15, 'v'), true},           // the value and its terminator fill the slot
        {32, 16, "V", std::string(16, 'v'), false},          // one byte more
    };
    for (const Case& c : cases) {
        Tables t(2, c.name_stride, c.value_stride);
        std::vector<char> names = t.names, values = t.values;
        EXPECT_EQ(c.taken, host_set(&t.block, 2, c.name.c_str(), c.value.c_str())) << c.name << "=" << c.value;
        if (c.taken) {
            EXPECT_EQ(c.value, t.value(c.name.c_str()));
            EXPECT_EQ(1u, t.block.variable_count);
        } else {
            EXPECT_EQ(0u, t.block.variable_count);
            EXPECT_TRUE(names == t.names && values == t.values) << "refused, yet written: " << c.name;
        }
        EXPECT_EQ((char)0xCC, t.names[2 * c.name_stride]) << "written past the name table";
        EXPECT_EQ((char)0xCC, t.values[2 * c.value_stride]) << "written past the value table";
    }
}

TEST(HostSide, SetTakesASlotUntilTheyAreAllTakenAndUpdatesInPlace)
{
    Tables t(2, 32, 16);
    EXPECT_TRUE(host_set(&t.block, 2, "A", "1"));
    EXPECT_TRUE(host_set(&t.block, 2, "B", "2"));
    EXPECT_FALSE(host_set(&t.block, 2, "C", "3")) << "a third variable in two slots";
    EXPECT_TRUE(host_set(&t.block, 2, "A", "one")) << "a variable that is there changes in its slot";
    EXPECT_EQ(2u, t.block.variable_count);
    EXPECT_EQ("one", t.value("A"));
    EXPECT_EQ("2", t.value("B"));
    EXPECT_EQ("<unbound>", t.value("C"));
    EXPECT_EQ((char)0xCC, t.names[2 * 32]);
}

// The library binds what the host side set, in the same slot, and the host
// side reads what the library stored.
TEST(HostSide, TheLibraryAndTheHostSideAgreeOnTheTables)
{
    SimWindows windows;
    Tables t(4, 32, 64);
    host_set(&t.block, 4, "B", "");
    host_set(&t.block, 4, "CFG", "old");
    HostVariable bound = bind_variable(windows, &t.block, "CFG");
    EXPECT_EQ(2u, t.block.variable_count) << "appended, though the host side had set it";
    store_or_cut(bound, "C:\\KMR\\TELUX32.CFG");
    EXPECT_EQ("C:\\KMR\\TELUX32.CFG", t.value("CFG"));
    bind_variable(windows, &t.block, "NEW");
    size_t length;
    const char* name = host_name_at(&t.block, 2, &length);
    EXPECT_EQ("NEW", std::string(name, length));
    EXPECT_EQ("", t.value("NEW"));
}

// A slot that the host's memory fills to its end is read no further.
TEST(HostSide, ReadsStopAtTheStride)
{
    Tables t(2, 8, 8);
    host_set(&t.block, 2, "A", "x");
    memset(t.values.data(), 'v', 8);
    memcpy(t.names.data() + 8, "%LONGER", 7);
    t.names[15] = '%';  // no terminator in the slot
    t.block.variable_count = 2;
    size_t length;
    host_value_at(&t.block, 0, &length);
    EXPECT_EQ(8u, length);
    const char* name = host_name_at(&t.block, 1, &length);
    EXPECT_EQ("LONGER", std::string(name, length));
    DWORD slot = 0;
    EXPECT_TRUE(host_find(&t.block, "LONGER", &slot));
    EXPECT_EQ(1u, slot);
}

TEST(HostSide, StoredNamesKeepTheLimitAndTheBuffer)
{
    char stored[64];
    EXPECT_TRUE(host_stored_name(std::string(29, 'N').c_str(), stored, sizeof stored));
    EXPECT_EQ("%" + std::string(29, 'N') + "%", std::string(stored));
    EXPECT_FALSE(host_stored_name(std::string(30, 'N').c_str(), stored, sizeof stored)) << "30 characters";
    EXPECT_TRUE(host_stored_name("ABC", stored, 6));
    EXPECT_FALSE(host_stored_name("ABCD", stored, 6)) << "\"%ABCD%\" needs 7 bytes";
}

// What the host's own memory may hold in a slot: a name without percent signs, or nothing.
TEST(HostSide, ANameWithoutItsPercentSignsIsReadAsItIs)
{
    Tables t(3, 8, 8);
    memcpy(t.names.data(), "X", 2);
    memcpy(t.names.data() + 8, "%", 2);
    t.names[16] = 0;
    const char* expected[] = {"X", "%", ""};
    for (DWORD slot = 0; slot < 3; slot++) {
        size_t length;
        const char* name = host_name_at(&t.block, slot, &length);
        EXPECT_EQ(expected[slot], std::string(name, length));
    }
}

TEST(HostSide, ArgumentsAreSeparatedAndBounded)
{
    char buffer[8];
    HostArguments a;
    host_arguments_init(&a, buffer, sizeof buffer);
    EXPECT_TRUE(host_argument(&a, "")) << "an empty first argument";
    EXPECT_TRUE(host_argument(&a, "B"));
    EXPECT_TRUE(host_argument(&a, "CDEF")) << "seven bytes and the terminator fill the buffer";
    EXPECT_EQ(std::string("\x7F" "B\x7F" "CDEF"), std::string(buffer));
    EXPECT_FALSE(host_argument(&a, "")) << "one separator more does not fit";
    EXPECT_EQ(std::string("\x7F" "B\x7F" "CDEF"), std::string(buffer)) << "refused, yet written";
}

TEST(HostSide, EscapesEveryByteOutsidePrintableAsciiTheBarAndThePercentSign)
{
    std::string all, expected;
    for (int b = 0; b < 256; b++) {
        all += (char)b;
        bool escaped = b < 0x20 || b >= 0x7F || b == '|' || b == '%';
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", b);
        expected += escaped ? std::string(hex) : std::string(1, (char)b);
    }
    std::vector<char> out(3 * all.size() + 1);
    size_t used = 0;
    EXPECT_TRUE(host_escape(out.data(), out.size(), &used, all.data(), all.size()));
    EXPECT_EQ(expected, std::string(out.data(), used));
}

TEST(HostSide, AnEscapeIsNeverCut)
{
    struct Case {
        size_t size;
        const char* expected;
        bool whole;
    } cases[] = {
        {4, "a", false},        // "%7C" and the terminator need one byte more
        {5, "a%7C", false},     // "b" and the terminator need one byte more
        {8, "a%7Cb", false},    // "%25" and the terminator need one byte more
        {9, "a%7Cb%25", true},  // all of it and the terminator
    };
    for (const Case& c : cases) {
        char out[16];
        memset(out, 0x5A, sizeof out);
        size_t used = 0;
        EXPECT_EQ(c.whole, host_escape(out, c.size, &used, "a|b%", 4)) << c.size;
        EXPECT_EQ(std::string(c.expected), std::string(out)) << c.size;
        EXPECT_EQ(0x5A, out[c.size]) << "written past " << c.size;
    }
}

TEST(HostSide, ACallLineSeparatesItsTextsWithBars)
{
    const char* texts[] = {"AddAlias", "C:\\KMR\\TELUX32.CFG", "A|B", "", "SRV\xE9"};
    char line[64];
    EXPECT_TRUE(host_call_line(line, sizeof line, texts, 5));
    EXPECT_EQ("AddAlias|C:\\KMR\\TELUX32.CFG|A%7CB||SRV%E9", std::string(line));
    const char* alone[] = {"IncrementTELUXUseCount"};
    EXPECT_TRUE(host_call_line(line, sizeof line, alone, 1));
    EXPECT_EQ("IncrementTELUXUseCount", std::string(line));
}
