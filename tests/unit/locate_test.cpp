// The locate export: its six variables, the library and language-driver
// directories and the save-config flag.
#include <gtest/gtest.h>

#include <algorithm>

#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static const std::string DEFAULT_DIR = "C:\\Program Files\\Velmora\\Common Files\\KMR";
static const std::string TAIL = "\\Velmora\\Common Files\\KMR";

static std::string dir_of_length(size_t length, const std::string& head = "C:\\")
{
    return head + std::string(length - head.size(), 'D');
}

struct Locate : ::testing::Test {
    SimWindows windows;
    HostTable host{16, 32, 256};

    void run(HostTable& table)
    {
        table.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(windows, log_off(), &table.block));
        EXPECT_EQ(0u, windows.open_keys());
        EXPECT_TRUE(table.intact());
    }
    void run() { run(host); }
    void TearDown() override { EXPECT_TRUE(host.intact()); }
};

TEST_F(Locate, BindsSixVariablesInOrderAndReturnsOneInAnyMode)
{
    for (s32 mode : {0, 1, 7}) {
        HostTable t(16, 32, 256);
        t.set("PRESET", "kept");
        t.block.mode = mode;
        t.arguments(std::string("FULL|DIR|NAME|DRIVERS|LIBRARY|") + std::string(40, 'S') + "|IGNORED");
        EXPECT_EQ(1, locate(windows, log_off(), &t.block)) << mode;
        ASSERT_EQ(7u, t.count());
        EXPECT_EQ("%FULL%", t.name_at(1));
        EXPECT_EQ("%LIBRARY%", t.name_at(5));
        EXPECT_EQ("%" + std::string(29, 'S') + "%", t.name_at(6)) << "a long name is bound by its first 29 characters";
        EXPECT_EQ("kept", t.get("PRESET"));
        EXPECT_EQ("", t.get("FULL"));
        EXPECT_EQ(DEFAULT_DIR, t.get("DIR"));
        EXPECT_EQ("TELUX32.CFG", t.get("NAME"));
        EXPECT_EQ(DEFAULT_DIR, t.get("DRIVERS"));
        EXPECT_EQ(DEFAULT_DIR, t.get("LIBRARY"));
        EXPECT_EQ("A", t.get(std::string(29, 'S')));
        EXPECT_TRUE(t.intact());
    }
    EXPECT_EQ(0u, windows.open_keys());
}

TEST_F(Locate, ReportsTheRegisteredConfigurationFile)
{
    windows.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "D:\\ENGINE\\CFG\\MAIN.CFG");
    windows.add_file("D:\\ENGINE\\CFG\\MAIN.CFG");
    run();
    EXPECT_EQ("D:\\ENGINE\\CFG\\MAIN.CFG", host.get("FULL"));
    EXPECT_EQ("D:\\ENGINE\\CFG", host.get("DIR"));
    EXPECT_EQ("MAIN.CFG", host.get("NAME"));
}

TEST_F(Locate, LibraryDirectoryIsTheFirstEntryOfTheSearchList)
{
    std::string entry255 = dir_of_length(255), entry256 = dir_of_length(256);
    std::string list511 = "C:\\FIRST;" + std::string(502, 'x');
    struct Case {
        const char* label;
        std::string list;  // "<absent>": no value
        std::string library;
    } cases[] = {
        {"two entries", "C:\\A;C:\\B", "C:\\A"},
        {"one entry", "C:\\ONLY", "C:\\ONLY"},
        {"kept as stored", " c:\\Eng\\ ;C:\\B", " c:\\Eng\\ "},
        {"begins with a separator", ";C:\\A", DEFAULT_DIR},
        {"empty", "", DEFAULT_DIR},
        {"absent", "<absent>", DEFAULT_DIR},
        {"longer than the slot", "C:\\FIRST;" + std::string(400, 'x'), "C:\\FIRST"},
        {"511 characters", list511, "C:\\FIRST"},
        {"512 characters: read whole", list511 + "x", "C:\\FIRST"},
        {"2,047 characters: read whole", "C:\\FIRST;" + std::string(2038, 'x'), "C:\\FIRST"},
        {"2,048 characters: too long for the limit", "C:\\FIRST;" + std::string(2039, 'x'), DEFAULT_DIR},
        {"first entry fills the slot", entry255 + ";C:\\B", entry255},
        {"first entry too long for the slot", entry256 + ";C:\\B", DEFAULT_DIR},
    };
    for (const Case& c : cases) {
        SimWindows w;
        if (c.list != "<absent>") w.set_text(KMR_ENGINE_KEY, "DLLPATH", c.list);
        else w.add_key(KMR_ENGINE_KEY);
        HostTable t(16, 32, 256);
        t.set("LIBRARY", "stale");
        t.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(w, log_off(), &t.block));
        EXPECT_EQ(c.library, t.get("LIBRARY")) << c.label;
        EXPECT_EQ(c.library, t.get("DRIVERS")) << c.label << ": no language driver, so the same";
        EXPECT_TRUE(t.intact()) << c.label;
        EXPECT_EQ(0u, w.open_keys());
    }
}

TEST_F(Locate, UnreadableSearchListGivesTheDefault)
{
    struct Case {
        const char* label;
        void (*install)(SimWindows&);
        std::string library;
    } cases[] = {
        {"not a string",
         [](SimWindows& w) { w.set_raw(KMR_ENGINE_KEY, "DLLPATH", KMR_REG_BINARY, std::string("C:\\A\0", 5)); },
         DEFAULT_DIR},
        {"engine key cannot be opened",
         [](SimWindows& w) {
             w.set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\A");
             w.deny_open(KMR_ENGINE_KEY);
         },
         DEFAULT_DIR},
        {"ProgramFilesDir set",
         [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", "E:\\PF"); }, "E:\\PF" + TAIL},
        {"ProgramFilesDir with room for the tail",
         [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(230)); },
         dir_of_length(230) + TAIL},
        {"ProgramFilesDir without room for the tail",
         [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(231)); }, DEFAULT_DIR},
        {"ProgramFilesDir not a string",
         [](SimWindows& w) { w.set_raw(KMR_WINDOWS_KEY, "ProgramFilesDir", KMR_REG_DWORD, std::string(4, 'E')); },
         DEFAULT_DIR},
    };
    for (const Case& c : cases) {
        SimWindows w;
        c.install(w);
        HostTable t(16, 32, 256);
        t.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(w, log_off(), &t.block));
        EXPECT_EQ(c.library, t.get("LIBRARY")) << c.label;
        EXPECT_TRUE(t.intact()) << c.label;
        EXPECT_EQ(0u, w.open_keys());
    }
}

TEST_F(Locate, WideSlotsBoundTheLibraryDirectoryByTheirWidth)
{
    // The library directory reads ProgramFilesDir up to the slot's width, the
    // configuration directory with 256 bytes at most.
    HostTable wide(16, 32, 512);
    windows.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(300));
    run(wide);
    EXPECT_EQ(dir_of_length(300) + TAIL, wide.get("LIBRARY"));
    EXPECT_EQ(DEFAULT_DIR, wide.get("DIR"));

    windows.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(487));
    run(wide);
    EXPECT_EQ(DEFAULT_DIR, wide.get("LIBRARY")) << "no room for the tail";
    windows.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(486));
    run(wide);
    EXPECT_EQ(dir_of_length(486) + TAIL, wide.get("LIBRARY"));
}

TEST_F(Locate, SaveConfigFlag)
{
    struct Case {
        const char* label;
        void (*install)(SimWindows&);
        std::string flag;
    } cases[] = {
        {"WIN32", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", "WIN32"); }, ""},
        {"win32", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", "win32"); }, ""},
        {"Win32", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", "Win32"); }, ""},
        {"WIN31", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", "WIN31"); }, "A"},
        {"blank before", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", " WIN32"); }, "A"},
        {"blank after", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", "WIN32 "); }, "A"},
        {"empty", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", ""); }, "A"},
        {"absent", [](SimWindows& w) { w.add_key(KMR_ENGINE_KEY); }, "A"},
        {"no engine key", [](SimWindows&) {}, "A"},
        {"not a string",
         [](SimWindows& w) { w.set_raw(KMR_ENGINE_KEY, "SaveConfig", KMR_REG_BINARY, std::string("WIN32\0", 6)); },
         "A"},
        {"unreadable",
         [](SimWindows& w) {
             w.set_text(KMR_ENGINE_KEY, "SaveConfig", "WIN32");
             w.deny_read(KMR_ENGINE_KEY, "SaveConfig");
         },
         "A"},
        {"longer than 255 characters",
         [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, "SaveConfig", "WIN32" + std::string(300, '\0')); }, "A"},
    };
    for (const Case& c : cases) {
        SimWindows w;
        c.install(w);
        HostTable t(16, 32, 256);
        t.set("SAVE", "previous");
        t.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(w, log_off(), &t.block));
        EXPECT_EQ(c.flag, t.get("SAVE")) << c.label;
        EXPECT_EQ(0u, w.open_keys());
    }
}

TEST_F(Locate, LanguageDriverDirectoryIsTheFolderOfTheFirstExistingSlot)
{
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> slots;  // name, path
        std::string drivers;                                     // "=LIBRARY": the library directory
    } cases[] = {
        {"first slot absent", {{"LOCALE_LIB2", "C:\\X\\Y.RXL"}}, "C:\\X"},
        {"missing file passed over", {{"LOCALE_LIB1", "C:\\GONE\\A.RXL"}, {"LOCALE_LIB2", "C:\\X\\Y.RXL"}}, "C:\\X"},
        {"first existing wins", {{"LOCALE_LIB1", "C:\\Z\\B.RXL"}, {"LOCALE_LIB2", "C:\\X\\Y.RXL"}}, "C:\\Z"},
        {"in the root", {{"LOCALE_LIB1", "C:\\Y.RXL"}}, "C:"},
        {"only a leading backslash", {{"LOCALE_LIB1", "\\Y.RXL"}}, ""},
        {"no backslash", {{"LOCALE_LIB1", "Y.RXL"}}, "Y.RXL"},
        {"an existing folder", {{"LOCALE_LIB1", "C:\\X\\SUB"}}, "C:\\X"},
        {"only the 99th", {{"LOCALE_LIB99", "C:\\N\\99.RXL"}}, "C:\\N"},
        {"the 100th is never read", {{"LOCALE_LIB100", "C:\\X\\Y.RXL"}}, "=LIBRARY"},
        {"no leading zeros", {{"LOCALE_LIB07", "C:\\X\\Y.RXL"}, {"LOCALE_LIB7", "C:\\Z\\B.RXL"}}, "C:\\Z"},
        {"none exists", {{"LOCALE_LIB1", "C:\\GONE\\A.RXL"}, {"LOCALE_LIB50", "D:\\NONE.RXL"}}, "=LIBRARY"},
    };
    for (const Case& c : cases) {
        SimWindows w;
        w.add_file("C:\\X\\Y.RXL");
        w.add_file("C:\\Z\\B.RXL");
        w.add_file("C:\\Y.RXL");
        w.add_file("\\Y.RXL");
        w.add_file("Y.RXL");
        w.add_file("C:\\N\\99.RXL");
        w.add_directory("C:\\X\\SUB");
        w.set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\LIB;C:\\OTHER");
        w.add_key(KMR_LANGUAGE_KEY);
        for (auto& s : c.slots) w.set_text(KMR_LANGUAGE_KEY, s.first, s.second);
        HostTable t(16, 32, 256);
        t.set("DRIVERS", "stale");
        t.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(w, log_off(), &t.block));
        EXPECT_EQ(c.drivers == "=LIBRARY" ? "C:\\LIB" : c.drivers, t.get("DRIVERS")) << c.label;
        EXPECT_EQ(0u, w.open_keys()) << c.label;
    }
}

TEST_F(Locate, UnusableLanguageKeyGivesTheLibraryDirectory)
{
    struct Case {
        const char* label;
        void (*install)(SimWindows&);
    } cases[] = {
        {"no language key", [](SimWindows&) {}},
        {"language key cannot be opened",
         [](SimWindows& w) {
             w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\X\\Y.RXL");
             w.deny_open(KMR_LANGUAGE_KEY);
         }},
        {"slot not a string",
         [](SimWindows& w) { w.set_raw(KMR_LANGUAGE_KEY, "LOCALE_LIB1", KMR_REG_BINARY, "C:\\X\\Y.RXL"); }},
        {"slot longer than 255 characters",
         [](SimWindows& w) { w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\X\\Y.RXL" + std::string(300, '\0')); }},
    };
    for (const Case& c : cases) {
        SimWindows w;
        w.add_file("C:\\X\\Y.RXL");
        w.set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\LIB");
        c.install(w);
        HostTable t(16, 32, 256);
        t.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(w, log_off(), &t.block));
        EXPECT_EQ("C:\\LIB", t.get("DRIVERS")) << c.label;
        EXPECT_EQ(0u, w.open_keys()) << c.label;
    }
}

TEST_F(Locate, LanguageKeyIsReleasedBetweenSlots)
{
    windows.add_key(KMR_LANGUAGE_KEY);
    windows.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB3", "C:\\X\\Y.RXL");
    windows.add_file("C:\\X\\Y.RXL");
    unsigned most_open = 0;
    windows.open_hook = [&](const std::string&) {
        most_open = std::max(most_open, windows.open_keys());
        return 0L;
    };
    run();
    EXPECT_EQ("C:\\X", host.get("DRIVERS"));
    EXPECT_EQ(0u, most_open) << "no key is held while another is opened";
}

TEST_F(Locate, AVariableNamedTwiceKeepsTheLaterText)
{
    windows.set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\LIB");
    windows.set_text(KMR_ENGINE_KEY, "SaveConfig", "WIN31");
    windows.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\X\\Y.RXL");
    windows.add_file("C:\\X\\Y.RXL");
    host.arguments("SAME|SAME|NAME|DRIVERS|SAME|FLAG");
    EXPECT_EQ(1, locate(windows, log_off(), &host.block));
    EXPECT_EQ(4u, host.count());
    EXPECT_EQ("C:\\LIB", host.get("SAME")) << "the library directory is written after the configuration";

    HostTable other(16, 32, 256);
    other.arguments("FULL|DIR|NAME|SAME|LIB|SAME");
    EXPECT_EQ(1, locate(windows, log_off(), &other.block));
    EXPECT_EQ("C:\\X", other.get("SAME")) << "the language-driver folder is written last";
}

TEST_F(Locate, SlotsOf256BytesHoldEveryResultWhole)
{
    // Every source at its longest: nothing is cut and nothing lands past a slot.
    std::string cfg = dir_of_length(243) + "\\TELUX32.CFG";  // 255 characters
    std::string driver = dir_of_length(245) + "\\DRIVER.RXL";  // 256 characters: too long to be read
    std::string driver255 = dir_of_length(244) + "\\DRIVER.RXL";
    windows.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", cfg);
    windows.add_file(cfg);
    windows.set_text(KMR_ENGINE_KEY, "DLLPATH", dir_of_length(255) + ";" + dir_of_length(255));
    windows.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(255));
    windows.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", driver);
    windows.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2", driver255);
    windows.add_file(driver);
    windows.add_file(driver255);
    HostTable t(6, 32, 256);
    run(t);
    EXPECT_EQ(cfg, t.get("FULL"));
    EXPECT_EQ(dir_of_length(243), t.get("DIR"));
    EXPECT_EQ(dir_of_length(255), t.get("LIBRARY"));
    EXPECT_EQ(dir_of_length(244), t.get("DRIVERS"));
    EXPECT_EQ("A", t.get("SAVE"));

    windows.remove_key(KMR_ENGINE_KEY);
    run(t);
    EXPECT_EQ(DEFAULT_DIR, t.get("DIR")) << "ProgramFilesDir leaves no room for the tail";
    EXPECT_EQ(DEFAULT_DIR, t.get("LIBRARY"));
}
