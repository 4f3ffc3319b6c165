// The install export: arguments, the merge sequence, its failures and its bookkeeping.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "common/export_arguments.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static const char LIBRARY[] = "C:\\SETUP\\KMRINST.DLL";
static const char NEW_FILE[] = "D:\\NEW\\TELUX32.CFG";
static const char LOG_LINE[] = "SubSystem: Velmora Database Engine (KMR) for Win32\r\n";

// A machine with the installation library, the new configuration file, one
// language driver, and the host's seven variables.
struct Rig {
    SimWindows windows;
    HostTable host;
    SimLibrary* library;
    F2Arguments args = f2_arguments(NEW_FILE, LIBRARY);

    explicit Rig(u32 value_stride = 256) : host(16, 32, value_stride)
    {
        library = &windows.add_library(LIBRARY);
        windows.add_file(NEW_FILE, "new configuration");
        windows.add_file("C:\\ENG\\DRV\\USA.RXL");
        host.set("OLD", "");
        host.set("DIR", "C:\\CFG");
        host.set("FILE", "TELUX32.CFG");
        host.set("DRV", "C:\\ENG\\DRV");
        host.set("LIBDIR", "C:\\ENG");
        host.set("SAVE", "");
        host.set("MSG", "text from before");
    }

    s32 run()
    {
        host.arguments(args);
        s32 result = install(windows, log_off(), &host.block);
        EXPECT_EQ(0u, windows.open_keys());
        EXPECT_EQ(0u, windows.open_searches());
        EXPECT_EQ(0u, windows.loaded_libraries());
        EXPECT_TRUE(host.intact());
        return result;
    }

    std::vector<std::string> call_names() const
    {
        std::vector<std::string> out;
        for (const SimCall& c : library->calls) out.push_back(c.function);
        return out;
    }

    std::string engine(const char* name) const { return windows.text(KMR_ENGINE_KEY, name); }
    std::string language(const char* name) const { return windows.text(KMR_LANGUAGE_KEY, name); }
};

TEST(Install, ASuccessfulInstallRunsTheWholeSequence)
{
    Rig t;
    std::string config_during_calls;
    t.library->on_call = [&](const SimCall&) { config_during_calls += t.engine(KMR_VALUE_CONFIGFILE) + ";"; };

    EXPECT_EQ(1, t.run());

    ASSERT_EQ(3u, t.library->calls.size());
    EXPECT_EQ("IntlConfig", t.library->calls[0].function);
    EXPECT_EQ((std::vector<std::string>{NEW_FILE, "0", "pass"}), t.library->calls[0].arguments);
    EXPECT_EQ("MergeCfg", t.library->calls[1].function);
    EXPECT_EQ((std::vector<std::string>{NEW_FILE, "***", "C:\\CFG\\TELUX32.CFG", "1", "0", "pass"}),
              t.library->calls[1].arguments);
    EXPECT_EQ("IncrementTELUXUseCount", t.library->calls[2].function);
    EXPECT_EQ(std::string(NEW_FILE) + ";" + NEW_FILE + ";" + "C:\\CFG\\TELUX32.CFG;", config_during_calls)
        << "CONFIGFILE01 names the new file while the library merges";

    // Every registry change, in order: the record of the install in progress,
    // search list, engine values, drivers, then the bookkeeping and the
    // record's removal.
    const std::string e = SimWindows::upper(KMR_ENGINE_KEY) + "\\", l = SimWindows::upper(KMR_LANGUAGE_KEY) + "\\";
    EXPECT_EQ((std::vector<std::string>{e + KMR_VALUE_INSTALL_RECORD "=1|4242|01DD7000A0B0C0D0|C:\\CFG\\TELUX32.CFG",
                                        e + "DLLPATH=C:\\ENG", e + "CONFIGFILE01=" + NEW_FILE, e + "RESOURCE=pass",
                                        l + "RXAPIPATH=C:\\ENG", l + "LOCALE_LIB1=C:\\ENG\\DRV\\USA.RXL",
                                        e + "CONFIGFILE01=C:\\CFG\\TELUX32.CFG", e + "SaveConfig=WIN32",
                                        e + KMR_VALUE_INSTALL_RECORD " deleted"}),
              t.windows.registry_writes);
    EXPECT_EQ(std::string("WIN32", 6), t.windows.value(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG)->data);
    EXPECT_EQ(KMR_REG_SZ, t.windows.value(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG)->type);

    EXPECT_EQ(std::string(LOG_LINE, 52), t.windows.log);
    EXPECT_EQ("", t.host.get("MSG"));
    EXPECT_FALSE(t.windows.file_exists("C:\\CFG\\TELUXNEW.CFG"));
    EXPECT_EQ(1u, t.windows.counts.loads);
}

// One row per outcome: what the host sees, what the registry and the disk hold afterwards.
TEST(Install, EveryOutcomeOfTheSequence)
{
    typedef std::vector<std::string> Calls;
    const Calls none, merged = {"IntlConfig", "MergeCfg"}, fixed = {"IntlConfig", "MergeCfg", "FixMerge"};
    const char* const locate = "Could not locate function within KMR installation library.";
    const char* const before = "C:\\PREV\\TELUX.CFG";
    struct Case {
        const char* what;
        std::function<void(Rig&)> arrange;
        const char* message;
        const char* config_file;  // CONFIGFILE01 at the end
        const char* save_config;
        bool side_copy;
        Calls calls;
        s32 result;  // also: the log line is written exactly when it is 1
    } cases[] = {
        {"library cannot be loaded", [](Rig& t) { t.args.with(KMR_F2_LIBRARY, "C:\\SETUP\\NONE.DLL"); },
         "Could not load the library C:\\SETUP\\NONE.DLL.", before, "WIN31", false, none, 0},
        {"IntlConfig missing", [](Rig& t) { t.library->missing.insert("IntlConfig"); }, locate, before, "WIN31",
         false, none, 0},
        {"MergeCfg missing", [](Rig& t) { t.library->missing.insert("MergeCfg"); }, locate, before, "WIN31", false,
         none, 0},
        {"FixMerge missing", [](Rig& t) { t.library->missing.insert("FixMerge"); }, locate, before, "WIN31", false,
         none, 0},
        {"IncrementTELUXUseCount missing", [](Rig& t) { t.library->missing.insert("IncrementTELUXUseCount"); },
         locate, before, "WIN31", false, none, 0},
        {"merge fails with a second file",
         [](Rig& t) {
             t.host.set("OLD", "C:\\OLD\\TELUX32.CFG");
             t.library->answers["MergeCfg"] = 3;
         },
         "Could not merge KMR configuration files D:\\NEW\\TELUX32.CFG and C:\\OLD\\TELUX32.CFG into "
         "C:\\CFG\\TELUX32.CFG, error code 3.",
         "C:\\CFG\\TELUXNEW.CFG", "WIN32", true, merged, 0},
        {"merge fails without a second file", [](Rig& t) { t.library->answers["MergeCfg"] = -2147483647 - 1; },
         "Could not merge KMR configuration file D:\\NEW\\TELUX32.CFG into C:\\CFG\\TELUX32.CFG, error code "
         "-2147483648.",
         "C:\\CFG\\TELUXNEW.CFG", "WIN32", true, merged, 0},
        {"merge fails, saved the Windows 3.1 way: no fix",
         [](Rig& t) {
             t.host.set("SAVE", "A");
             t.library->answers["MergeCfg"] = 1;
         },
         "Could not merge KMR configuration file D:\\NEW\\TELUX32.CFG into C:\\CFG\\TELUX32.CFG, error code 1.",
         "C:\\CFG\\TELUXNEW.CFG", "WIN31", true, merged, 0},
        {"fix fails",
         [](Rig& t) {
             t.host.set("SAVE", "A");
             t.library->answers["FixMerge"] = 9;
         },
         "Could not fix KMR configuration file C:\\CFG\\TELUX32.CFG.", "C:\\CFG\\TELUXNEW.CFG", "WIN31", true, fixed,
         0},
        {"all succeed, Windows 3.1 way", [](Rig& t) { t.host.set("SAVE", "A"); }, "", "C:\\CFG\\TELUX32.CFG",
         "WIN31", false, {"IntlConfig", "MergeCfg", "FixMerge", "IncrementTELUXUseCount"}, 1},
        {"all succeed, Win32 way: no fix", [](Rig&) {}, "", "C:\\CFG\\TELUX32.CFG", "WIN32", false,
         {"IntlConfig", "MergeCfg", "IncrementTELUXUseCount"}, 1},
    };
    for (const Case& c : cases) {
        Rig t;
        t.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, before);
        t.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, "WIN31");
        t.windows.add_file("C:\\CFG\\TELUXNEW.CFG", "older copy");
        c.arrange(t);

        EXPECT_EQ(c.result, t.run()) << c.what;
        EXPECT_EQ(c.message, t.host.get("MSG")) << c.what;
        EXPECT_EQ(c.config_file, t.engine(KMR_VALUE_CONFIGFILE)) << c.what;
        EXPECT_EQ(c.save_config, t.engine(KMR_VALUE_SAVECONFIG)) << c.what;
        EXPECT_EQ(c.side_copy ? "new configuration" : "older copy", t.windows.file_content("C:\\CFG\\TELUXNEW.CFG"))
            << c.what;
        EXPECT_EQ(c.calls, t.call_names()) << c.what;
        EXPECT_EQ(c.result ? std::string(LOG_LINE, 52) : "", t.windows.log) << c.what;
        if (c.calls.empty()) {
            EXPECT_TRUE(t.windows.registry_writes.empty()) << c.what << ": nothing may change";
        }
    }
}

TEST(Install, TheFixIsToldWhetherWinIniNamesTheTarget)
{
    struct Case {
        const char* directory;
        const char* profile;  // nullptr: no entry
        const char* differs;
    } cases[] = {
        {"C:\\CFG", "c:\\cfg\\telux32.cfg", "0"},
        {"C:\\CFG", nullptr, "1"},
        {"C:\\CFG", "C:\\CFG\\OTHER.CFG", "1"},
        {"C:\\CFG\\", "C:\\CFG\\TELUX32.CFG", "0"},
        // Only ASCII letters fold: an accented capital differs from its small letter.
        {"C:\\\xC9T", "c:\\\xE9t\\telux32.cfg", "1"},
        {"C:\\\xC9T", "c:\\\xC9t\\telux32.cfg", "0"},
    };
    for (const Case& c : cases) {
        Rig t;
        t.host.set("DIR", c.directory);
        t.host.set("SAVE", "A");
        if (c.profile) t.windows.set_profile("WYMER", "CONFIGFILE01", c.profile);
        t.windows.set_profile("TELUX", "CONFIGFILE01", "C:\\CFG\\TELUX32.CFG");  // not the section asked for
        EXPECT_EQ(1, t.run());
        ASSERT_EQ((std::vector<std::string>{"IntlConfig", "MergeCfg", "FixMerge", "IncrementTELUXUseCount"}),
                  t.call_names());
        std::string target = std::string(c.directory) + (c.directory[strlen(c.directory) - 1] == '\\' ? "" : "\\") +
                             "TELUX32.CFG";
        EXPECT_EQ((std::vector<std::string>{target, c.differs, "1", "pass"}), t.library->calls[2].arguments)
            << c.directory << " / " << (c.profile ? c.profile : "(none)");
        EXPECT_EQ("1", t.library->calls[0].arguments[1]);
        EXPECT_EQ("1", t.library->calls[1].arguments[4]);
        EXPECT_EQ("WIN31", t.engine(KMR_VALUE_SAVECONFIG));
    }
}

TEST(Install, TargetAndSideCopyPaths)
{
    struct Case {
        const char* directory;
        const char* file;
        const char* target;
        const char* side_copy;
    } cases[] = {
        {"C:\\CFG", "TELUX32.CFG", "C:\\CFG\\TELUX32.CFG", "C:\\CFG\\TELUXNEW.CFG"},
        {"C:\\CFG\\", "TELUX32.CFG", "C:\\CFG\\TELUX32.CFG", "C:\\CFG\\TELUXNEW.CFG"},
        {"C:\\CFG", "SUB\\X.CFG", "C:\\CFG\\SUB\\X.CFG", "C:\\CFG\\SUB\\TELUXNEW.CFG"},
        {"", "TELUX32.CFG", "\\TELUX32.CFG", "\\TELUXNEW.CFG"},
        {"C:\\CFG", "", "C:\\CFG\\", "C:\\CFG\\TELUXNEW.CFG"},
    };
    for (const Case& c : cases) {
        Rig t;
        t.host.set("DIR", c.directory);
        t.host.set("FILE", c.file);
        t.library->answers["MergeCfg"] = 5;
        EXPECT_EQ(0, t.run());
        ASSERT_EQ(2u, t.library->calls.size()) << c.target;
        EXPECT_EQ(c.target, t.library->calls[1].arguments[2]);
        EXPECT_EQ(std::string("Could not merge KMR configuration file D:\\NEW\\TELUX32.CFG into ") + c.target +
                      ", error code 5.",
                  t.host.get("MSG"));
        EXPECT_EQ(c.side_copy, t.engine(KMR_VALUE_CONFIGFILE));
        EXPECT_EQ("new configuration", t.windows.file_content(c.side_copy));
    }
}

TEST(Install, APathLongerThan255CharactersChangesNothing)
{
    struct Case {
        size_t directory_length;
        const char* file;
        s32 result;
    } cases[] = {
        {242, "TELUX32.CFG", 1},        // target 254, side copy 255
        {243, "TELUX32.CFG", 0},        // side copy 256
        {237, "CONFIGURATION.CFG", 1},  // target 255, side copy 250
        {238, "CONFIGURATION.CFG", 0},  // target 256
    };
    for (const Case& c : cases) {
        Rig t;
        std::string directory = "C:\\" + std::string(c.directory_length - 3, 'D');
        t.host.set("DIR", directory);
        t.host.set("FILE", c.file);
        t.windows.registry_writes.clear();
        EXPECT_EQ(c.result, t.run()) << c.directory_length << " " << c.file;
        if (c.result) continue;
        EXPECT_EQ("Could not install KMR configuration file D:\\NEW\\TELUX32.CFG, the target path is too long.",
                  t.host.get("MSG"));
        EXPECT_TRUE(t.library->calls.empty());
        EXPECT_TRUE(t.windows.registry_writes.empty());
        EXPECT_EQ(1u, t.windows.counts.loads);
        EXPECT_EQ("", t.windows.log);
    }
}

TEST(Install, TheFirstCharacterOfArgument11SetsPreserveSettings)
{
    // A flag longer than its 31 characters is cut, not refused: only its first counts.
    struct Case {
        std::string argument;
        bool preserve;
    } cases[] = {{"1", true},  {"10", true}, {"1abc", true}, {"1" + std::string(40, 'x'), true},
                 {"0", false}, {"", false},  {" 1", false},  {"2", false}};
    for (const Case& c : cases) {
        Rig t;
        t.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
        t.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_RESOURCE, "old resource");
        t.windows.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\OLDENG");
        t.args.with(KMR_F2_PRESERVE, c.argument);
        EXPECT_EQ(1, t.run()) << c.argument;
        EXPECT_EQ(c.preserve ? "D:\\APP" : "C:\\ENG;D:\\APP", t.engine(KMR_VALUE_DLLPATH)) << c.argument;
        EXPECT_EQ(c.preserve ? "old resource" : "pass", t.engine(KMR_VALUE_RESOURCE)) << c.argument;
        EXPECT_EQ(c.preserve ? "C:\\OLDENG" : "C:\\ENG", t.language(KMR_VALUE_RXAPIPATH)) << c.argument;
        EXPECT_EQ("C:\\ENG\\DRV\\USA.RXL", t.language("LOCALE_LIB1")) << c.argument;
    }
}

TEST(Install, PreserveSettingsPutsTheSearchListBackAfterAFailedMerge)
{
    Rig r;
    r.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
    r.args.with(KMR_F2_PRESERVE, "1");
    std::string list_during_merge;
    r.library->on_call = [&](const SimCall& c) {
        if (c.function == "MergeCfg") list_during_merge = r.engine(KMR_VALUE_DLLPATH);
    };
    r.library->answers["MergeCfg"] = 4;
    EXPECT_EQ(0, r.run());
    EXPECT_EQ("C:\\ENG;D:\\APP", list_during_merge);
    EXPECT_EQ("D:\\APP", r.engine(KMR_VALUE_DLLPATH));
    EXPECT_FALSE(r.windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_RESOURCE));
    EXPECT_FALSE(r.windows.has_value(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH));

    // A list that was absent is deleted again.
    Rig t;
    t.args.with(KMR_F2_PRESERVE, "1");
    EXPECT_EQ(1, t.run());
    EXPECT_FALSE(t.windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH));
}

TEST(Install, ModeOneDoesNothing)
{
    Rig r;
    r.host.block.mode = 1;
    u32 count = r.host.count();
    EXPECT_EQ(1, r.run());
    EXPECT_EQ(count, r.host.count());
    EXPECT_EQ("text from before", r.host.get("MSG"));
    EXPECT_EQ(0u, r.windows.counts.loads);
    EXPECT_TRUE(r.windows.registry_writes.empty());
}

TEST(Install, ArgumentsLongerThanTheirBuffersAreRefused)
{
    struct Case {
        int argument;
        std::string text;
    } cases[] = {
        {7, std::string(64, 'p')},
        {9, "D:\\" + std::string(253, 'N')},
        {10, "C:\\" + std::string(253, 'L')},
    };
    for (const Case& c : cases) {
        Rig t;
        t.args.with(c.argument, c.text);
        EXPECT_EQ(0, t.run()) << c.argument;
        EXPECT_EQ("Could not install: argument " + std::to_string(c.argument) + " is too long.", t.host.get("MSG"));
        EXPECT_EQ(0u, t.windows.counts.loads);
        EXPECT_TRUE(t.windows.registry_writes.empty());
        EXPECT_EQ(7u, t.host.count()) << "every variable is still bound";
    }

    // One character less fits.
    Rig r;
    r.args.with(KMR_F2_PASS, std::string(63, 'p'));
    std::string new_file = "D:\\" + std::string(252, 'N');
    r.windows.add_file(new_file, "x");
    r.args.with(KMR_F2_NEWCONFIG, new_file);
    EXPECT_EQ(1, r.run());
    EXPECT_EQ(std::string(63, 'p'), r.engine(KMR_VALUE_RESOURCE));
    EXPECT_EQ(new_file, r.library->calls[0].arguments[0]);
}

// The second file is handed to the library in at most 1024 bytes, whatever
// its variable's width: a longer value would be merged cut, so it is refused.
TEST(Install, ASecondFileLongerThanTheLibraryTakesIsRefused)
{
    std::string second = "C:\\" + std::string(1020, 'o');  // 1023 characters
    Rig fits(2048);
    fits.host.set("OLD", second);
    EXPECT_EQ(1, fits.run());
    ASSERT_EQ("MergeCfg", fits.library->calls.at(1).function);
    EXPECT_EQ(second, fits.library->calls[1].arguments[1]);

    Rig refused(2048);
    refused.host.set("OLD", second + "o");
    EXPECT_EQ(0, refused.run());
    EXPECT_EQ("Could not install: argument 1 is too long.", refused.host.get("MSG"));
    EXPECT_EQ(0u, refused.windows.counts.loads);
    EXPECT_TRUE(refused.windows.registry_writes.empty());
}

TEST(Install, BindsItsSevenVariablesInOrder)
{
    Rig r;
    HostTable empty;
    empty.arguments(f2_arguments(NEW_FILE, LIBRARY).variables("A|B|C|D|E|F").with(KMR_F2_MESSAGE, "G"));
    install(r.windows, log_off(), &empty.block);
    ASSERT_EQ(7u, empty.count());
    const char* names[] = {"%A%", "%B%", "%C%", "%D%", "%E%", "%F%", "%G%"};
    for (u32 i = 0; i < 7; i++) EXPECT_EQ(names[i], empty.name_at(i));

    // A name longer than 29 characters binds its first 29.
    std::string long_name(31, 'M');
    r.args.with(KMR_F2_MESSAGE, long_name);
    r.host.set(long_name.substr(0, 29), "old");
    r.library->answers["MergeCfg"] = 1;
    EXPECT_EQ(0, r.run());
    EXPECT_EQ("Could not merge KMR configuration file D:\\NEW\\TELUX32.CFG into C:\\CFG\\TELUX32.CFG, error code 1.",
              r.host.get(long_name.substr(0, 29)));
}

TEST(Install, AMessageStopsAtTheValueSlot)
{
    Rig r;
    HostTable narrow(16, 32, 40);
    narrow.set("DIR", "C:\\CFG");
    narrow.set("FILE", "TELUX32.CFG");
    narrow.arguments(f2_arguments(NEW_FILE, LIBRARY));
    r.library->answers["MergeCfg"] = 2;
    EXPECT_EQ(0, install(r.windows, log_off(), &narrow.block));
    EXPECT_EQ(std::string("Could not merge KMR configuration file D:\\NEW\\TELUX32.CFG", 39), narrow.get("MSG"));
    EXPECT_TRUE(narrow.intact());

    HostTable tiny(16, 32, 16);
    tiny.arguments(f2_arguments("x", "C:\\NONE.DLL").variables("").with(KMR_F2_PASS, ""));
    EXPECT_EQ(0, install(r.windows, log_off(), &tiny.block));
    EXPECT_EQ("Could not load ", tiny.get("MSG"));
    EXPECT_TRUE(tiny.intact());
}

TEST(Install, KeysThatCannotBeCreatedAreSkipped)
{
    Rig r;
    r.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\PREV\\TELUX.CFG");
    r.windows.deny_create(KMR_ENGINE_KEY);
    r.windows.deny_create(KMR_LANGUAGE_KEY);
    EXPECT_EQ(1, r.run());
    EXPECT_TRUE(r.windows.registry_writes.empty());
    EXPECT_EQ("C:\\PREV\\TELUX.CFG", r.engine(KMR_VALUE_CONFIGFILE));
    EXPECT_EQ((std::vector<std::string>{"IntlConfig", "MergeCfg", "IncrementTELUXUseCount"}), r.call_names());
    EXPECT_EQ(std::string(LOG_LINE, 52), r.windows.log);

    // Only the final write failing: CONFIGFILE01 keeps the new file's path.
    Rig t;
    t.library->on_call = [&](const SimCall& c) {
        if (c.function == "MergeCfg") t.windows.deny_create(KMR_ENGINE_KEY);
    };
    t.library->answers["MergeCfg"] = 1;
    EXPECT_EQ(0, t.run());
    EXPECT_EQ(NEW_FILE, t.engine(KMR_VALUE_CONFIGFILE));
    EXPECT_FALSE(t.windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG));
}
