// The add-alias export against the simulated Windows.
#include <gtest/gtest.h>

#include "alias/alias.h"
#include "common/export_arguments.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static const char LIB[] = "C:\\KMR\\KMRINST.DLL";

struct AliasTest : ::testing::Test {
    SimWindows windows;
    HostTable host;
    SimLibrary& library = windows.add_library(LIB);

    s32 call(const std::string& flags, const std::string& alias_path = "C:\\DATA", const std::string& arg8 = "DRV",
             const std::string& arg9 = "USER", const std::string& variable = "SAVE", const std::string& lib = LIB)
    {
        host.arguments(f3_arguments(lib, "C:\\KMR\\TELUX32.CFG")
                           .with(KMR_F3_FLAGS, flags)
                           .with(KMR_F3_PATH, alias_path)
                           .with(KMR_F3_SAVE, variable)
                           .with(KMR_F3_DRIVER_OR_SERVER, arg8)
                           .with(KMR_F3_USER, arg9));
        s32 result = add_alias(windows, log_off(), &host.block);
        EXPECT_EQ(0u, windows.loaded_libraries()) << "the library is freed on every path";
        EXPECT_TRUE(host.intact());
        return result;
    }
    std::vector<std::string> functions() const
    {
        std::vector<std::string> names;
        for (const SimCall& c : library.calls) names.push_back(c.function);
        return names;
    }
};

TEST(AliasFlags, ReadAsTheLowByteOfADecimalNumber)
{
    struct Case {
        const char* text;
        unsigned expected;
    } cases[] = {
        {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"256", 0}, {"257", 1}, {"-1", 255}, {"", 0}, {"abc", 0},
        {" \t+1", 1}, {"\n\v\f\r3x", 3}, {"+-1", 0}, {"- 1", 0}, {"12abc", 12},
        {"99999999999999999999", 0xFF & 0x6B3FFFFF},  // 10^20 - 1 taken modulo 2^32, then the low byte
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, parse_alias_flags(c.text)) << "'" << c.text << "'";
}

TEST_F(AliasTest, PlainAliasIsAdded)
{
    EXPECT_EQ(0, call("0"));
    ASSERT_EQ(1u, library.calls.size());
    EXPECT_EQ((std::vector<std::string>{"C:\\KMR\\TELUX32.CFG", "SALES", "DRV", "PATH: C:\\DATA", "0", "pass"}),
              library.calls[0].arguments);
}

TEST_F(AliasTest, ServerAliasPassesItsDriverAndNames)
{
    EXPECT_EQ(0, call(" +1", "C:\\DATA", "SRV01", "ADMIN"));
    ASSERT_EQ(1u, library.calls.size());
    EXPECT_EQ("KARMUDLO", library.calls[0].arguments[2]);
    EXPECT_EQ("PATH: C:\\DATA;SERVER NAME: SRV01;USER NAME: ADMIN", library.calls[0].arguments[3]);
}

TEST_F(AliasTest, TheWin31FlagFollowsTheVariable)
{
    host.set("SAVE", "A");
    call("0");
    EXPECT_EQ("1", library.calls.at(0).arguments[4]);
}

TEST_F(AliasTest, AnExistingPlainAliasGetsItsPathUpdated)
{
    library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
    EXPECT_EQ(0, call("256"));
    ASSERT_EQ(2u, library.calls.size());
    EXPECT_EQ((std::vector<std::string>{"C:\\KMR\\TELUX32.CFG", "\\DATABASES\\SALES\\DB INFO", "PATH", "C:\\DATA",
                                        "0", "pass"}),
              library.calls[1].arguments);
}

TEST_F(AliasTest, AnExistingServerAliasGetsThreeUpdatesInOrder)
{
    library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
    EXPECT_EQ(0, call("1", "C:\\DATA", "SRV01", "ADMIN"));
    ASSERT_EQ(4u, library.calls.size());
    EXPECT_EQ("\\DATABASES\\SALES\\DB INFO", library.calls[1].arguments[1]);
    EXPECT_EQ("PATH", library.calls[1].arguments[2]);
    EXPECT_EQ("\\DATABASES\\SALES\\DB OPEN", library.calls[2].arguments[1]);
    EXPECT_EQ("SERVER NAME", library.calls[2].arguments[2]);
    EXPECT_EQ("SRV01", library.calls[2].arguments[3]);
    EXPECT_EQ("\\DATABASES\\SALES\\DB OPEN", library.calls[3].arguments[1]);
    EXPECT_EQ("USER NAME", library.calls[3].arguments[2]);
    EXPECT_EQ("ADMIN", library.calls[3].arguments[3]);
}

// An update that the library refuses is a failure, yet every update is still made.
TEST_F(AliasTest, AFailedUpdateFailsTheCallAfterAllUpdates)
{
    library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
    library.answer_queue["ModifyCfgValue"] = {0, 7, 0};
    EXPECT_EQ(1, call("1"));
    EXPECT_EQ(4u, library.calls.size());
}

TEST_F(AliasTest, FailureTable)
{
    struct Case {
        const char* what;
        const char* flags;
        s32 add_answer;
        const char* missing;
        s32 result;
        std::vector<std::string> calls;
    } cases[] = {
        {"added", "0", 0, "", 0, {"AddAlias"}},
        {"exists, keep flag", "2", 5, "", 1, {"AddAlias"}},
        {"exists, keep flag on a server alias", "3", 5, "", 1, {"AddAlias"}},
        {"exists, -1 sets both bits", "-1", 5, "", 1, {"AddAlias"}},
        {"exists, no ModifyCfgValue", "0", 5, "ModifyCfgValue", 1, {"AddAlias"}},
        {"exists, updated", "0", 5, "", 0, {"AddAlias", "ModifyCfgValue"}},
        {"exists, server updated", "1", 5, "", 0, {"AddAlias", "ModifyCfgValue", "ModifyCfgValue", "ModifyCfgValue"}},
        {"other answer 1", "0", 1, "", 1, {"AddAlias"}},
        {"other answer 4", "0", 4, "", 1, {"AddAlias"}},
        {"other answer 6", "0", 6, "", 1, {"AddAlias"}},
        {"no AddAlias", "0", 0, "AddAlias", 1, {}},
    };
    for (const Case& c : cases) {
        library.calls.clear();
        library.missing.clear();
        if (*c.missing) library.missing.insert(c.missing);
        library.answers["AddAlias"] = c.add_answer;
        EXPECT_EQ(c.result, call(c.flags)) << c.what;
        EXPECT_EQ(c.calls, functions()) << c.what;
    }
}

TEST_F(AliasTest, ALibraryThatDoesNotLoadFailsButTheVariableIsBound)
{
    EXPECT_EQ(1, call("0", "C:\\DATA", "DRV", "USER", "NEWVAR", "C:\\NOWHERE\\LIB.DLL"));
    EXPECT_EQ("", host.get("NEWVAR"));
    EXPECT_EQ(1u, host.count());
    EXPECT_TRUE(library.calls.empty());
}

TEST_F(AliasTest, ModeOneDoesNothing)
{
    host.block.mode = 1;
    EXPECT_EQ(0, call("0", "C:\\DATA", "DRV", "USER", "NEWVAR"));
    EXPECT_EQ(0u, host.count());
    EXPECT_EQ(0u, windows.counts.loads);
    host.block.mode = 2;
    EXPECT_EQ(0, call("0"));
    EXPECT_EQ(1u, library.calls.size());
}

TEST_F(AliasTest, TheAliasPathAloneReachesTheLibraryInTheOemCodePage)
{
    library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
    EXPECT_EQ(0, call("1", "C:\\D\xE9j\xE0", "SRV\xE9", "\xC4nne"));
    EXPECT_EQ("PATH: C:\\D\x82j\x85;SERVER NAME: SRV\xE9;USER NAME: \xC4nne", library.calls[0].arguments[3]);
    EXPECT_EQ("C:\\D\x82j\x85", library.calls[1].arguments[3]);
    EXPECT_EQ("SRV\xE9", library.calls[2].arguments[3]);
    EXPECT_EQ("\xC4nne", library.calls[3].arguments[3]);
}

// A letter that the OEM code page lacks would be replaced by a look-alike and
// name another folder: the call fails before the library is asked anything.
// Server and user names are not converted, so they may hold such letters.
TEST_F(AliasTest, AnAliasPathTheOemCodePageCannotHoldIsRefused)
{
    EXPECT_EQ(1, call("0", "C:\\KMRDATA\\\x8Cuvres"));
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(1, call("1", "C:\\DATA\x80"));
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(0, call("1", "C:\\DATA", "\x8C SRV", "\x9C"));
    EXPECT_EQ("PATH: C:\\DATA;SERVER NAME: \x8C SRV;USER NAME: \x9C", library.calls.at(0).arguments[3]);
}

TEST_F(AliasTest, MissingArgumentsReadAsEmpty)
{
    host.arguments(std::string("0|") + LIB + "|CFG|ALIAS");
    EXPECT_EQ(0, add_alias(windows, log_off(), &host.block));
    EXPECT_EQ((std::vector<std::string>{"CFG", "ALIAS", "", "PATH: ", "0", ""}), library.calls.at(0).arguments);
    EXPECT_EQ("%%", host.name_at(0));
}

// Every argument of 255 characters passes whole, in both forms.
TEST_F(AliasTest, ArgumentsOf255CharactersPassWhole)
{
    std::string path(255, 'p'), server(255, 's'), user(255, 'u');
    library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
    EXPECT_EQ(0, call("1", path, server, user));
    EXPECT_EQ("PATH: " + path + ";SERVER NAME: " + server + ";USER NAME: " + user, library.calls[0].arguments[3]);
    EXPECT_EQ(path, library.calls[1].arguments[3]);

    library.calls.clear();
    std::string driver(255, 'd');
    EXPECT_EQ(0, call("0", path, driver));
    EXPECT_EQ(driver, library.calls[0].arguments[2]);

    library.calls.clear();
    std::string alias(255, 'a');
    host.arguments(f3_arguments(LIB, "CFG")
                       .with(KMR_F3_ALIAS, alias)
                       .with(KMR_F3_PATH, "P")
                       .with(KMR_F3_SAVE, "V")
                       .with(KMR_F3_DRIVER_OR_SERVER, "D"));
    EXPECT_EQ(0, add_alias(windows, log_off(), &host.block));
    EXPECT_EQ("\\DATABASES\\" + alias + "\\DB INFO", library.calls[1].arguments[1]);
}

// A cut text would name another alias, file or library: the call is refused
// before the library is loaded.
TEST_F(AliasTest, AnArgumentLongerThanItsBufferIsRefused)
{
    std::string long_text(256, 'x');
    EXPECT_EQ(1, call("0", long_text));
    EXPECT_EQ(1, call("1", "C:\\DATA", "SRV", long_text));
    EXPECT_EQ(1, call("0", "C:\\DATA", long_text));
    EXPECT_EQ(1, call("0", "C:\\DATA", "DRV", "USER", "SAVE", std::string(LIB) + long_text));
    EXPECT_EQ(0u, windows.counts.loads);
    // Argument 9 is not used by a plain alias; the variable name is bound cut.
    EXPECT_EQ(0, call("0", "C:\\DATA", "DRV", long_text, long_text));
    EXPECT_EQ("", host.get(std::string(29, 'x')));
}
