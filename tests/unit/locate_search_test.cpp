// The search for an existing configuration file: which source wins, the split
// of a registered path, the profile, directory and PATH rules, the default location.
#include <gtest/gtest.h>

#include "locate/config_search.h"
#include "engine/engine_registry.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static const std::string DEFAULT_DIR = "C:\\Program Files\\Velmora\\Common Files\\KMR";

// A directory path of exactly `length` characters.
static std::string dir_of_length(size_t length, const std::string& head = "C:\\")
{
    return head + std::string(length - head.size(), 'D');
}

struct ConfigSearch : ::testing::Test {
    SimWindows windows;
    HostTable host{8, 32, 256};

    struct Found {
        std::string full, directory, name;
    };
    Found find()
    {
        host.set("FULL", "old full");
        host.set("DIR", "old dir");
        host.set("NAME", "old name");
        HostVariable full = bind_variable(windows, &host.block, "FULL");
        HostVariable dir = bind_variable(windows, &host.block, "DIR");
        HostVariable name = bind_variable(windows, &host.block, "NAME");
        find_config_file(windows, log_off(), full, dir, name);
        return Found{host.get("FULL"), host.get("DIR"), host.get("NAME")};
    }
    void TearDown() override
    {
        EXPECT_EQ(0u, windows.open_keys());
        EXPECT_TRUE(host.intact());
    }
};

// The sources in the order of the search; each adds what makes it a hit.
struct Source {
    const char* label;
    std::string found;  // the full path reported
    void (*install)(SimWindows&);
};

static const Source SOURCES[] = {
    {"registry", "C:\\REG\\TELUX32.CFG",
     [](SimWindows& w) {
         w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "C:\\REG\\TELUX32.CFG");
         w.add_file("C:\\REG\\TELUX32.CFG");
     }},
    {"TELUX profile", "D:\\PROF\\T.CFG",
     [](SimWindows& w) {
         w.set_profile("TELUX", "CONFIGFILE01", "D:\\PROF\\T.CFG");
         w.add_file("D:\\PROF\\T.CFG");
     }},
    {"TELUX current", "C:\\WORK\\TELUX.CFG", [](SimWindows& w) { w.add_file("C:\\WORK\\TELUX.CFG"); }},
    {"TELUX windows", "C:\\WINDOWS\\TELUX.CFG", [](SimWindows& w) { w.add_file("C:\\WINDOWS\\TELUX.CFG"); }},
    {"TELUX system", "C:\\WINDOWS\\SYSTEM32\\TELUX.CFG",
     [](SimWindows& w) { w.add_file("C:\\WINDOWS\\SYSTEM32\\TELUX.CFG"); }},
    {"TELUX path", "E:\\P2\\TELUX.CFG", [](SimWindows& w) { w.add_file("E:\\P2\\TELUX.CFG"); }},
    {"WYMER profile", "D:\\PROF\\W.CFG",
     [](SimWindows& w) {
         w.set_profile("WYMER", "CONFIGFILE01", "D:\\PROF\\W.CFG");
         w.add_file("D:\\PROF\\W.CFG");
     }},
    {"WYMER current", "C:\\WORK\\WYMER.CFG", [](SimWindows& w) { w.add_file("C:\\WORK\\WYMER.CFG"); }},
    {"WYMER windows", "C:\\WINDOWS\\WYMER.CFG", [](SimWindows& w) { w.add_file("C:\\WINDOWS\\WYMER.CFG"); }},
    {"WYMER system", "C:\\WINDOWS\\SYSTEM32\\WYMER.CFG",
     [](SimWindows& w) { w.add_file("C:\\WINDOWS\\SYSTEM32\\WYMER.CFG"); }},
    {"WYMER path", "E:\\P1\\WYMER.CFG", [](SimWindows& w) { w.add_file("E:\\P1\\WYMER.CFG"); }},
};
static const size_t SOURCE_COUNT = sizeof SOURCES / sizeof SOURCES[0];

TEST_F(ConfigSearch, EachSourceWinsOverEveryLaterOne)
{
    for (size_t first = 0; first < SOURCE_COUNT; first++) {
        for (bool alone : {false, true}) {
            SimWindows w;
            w.set_environment("PATH", "E:\\P1;E:\\P2");
            for (size_t i = first; i < (alone ? first + 1 : SOURCE_COUNT); i++) SOURCES[i].install(w);
            HostTable t(8, 32, 256);
            HostVariable full = bind_variable(w, &t.block, "FULL");
            HostVariable dir = bind_variable(w, &t.block, "DIR");
            HostVariable name = bind_variable(w, &t.block, "NAME");
            find_config_file(w, log_off(), full, dir, name);
            SCOPED_TRACE(std::string(SOURCES[first].label) + (alone ? " alone" : " with the later ones"));
            EXPECT_EQ(SOURCES[first].found, t.get("FULL"));
            EXPECT_EQ(first == 0 ? "C:\\REG" : DEFAULT_DIR, t.get("DIR"));
            EXPECT_EQ("TELUX32.CFG", t.get("NAME"));
            EXPECT_EQ(0u, w.open_keys());
        }
    }
}

TEST_F(ConfigSearch, NothingFoundGivesAnEmptyPathAndTheDefaultLocation)
{
    windows.set_environment("PATH", "C:\\BIN;D:\\TOOLS");
    Found f = find();
    EXPECT_EQ("", f.full);
    EXPECT_EQ(DEFAULT_DIR, f.directory) << "reported although it does not exist";
    EXPECT_EQ("TELUX32.CFG", f.name);
}

TEST_F(ConfigSearch, RegisteredPathIsSplitAtItsLastBackslash)
{
    struct Case {
        std::string value;
        bool is_directory;
        std::string directory, name;
    } cases[] = {
        {"C:\\REG\\SUB\\TELUX32.CFG", false, "C:\\REG\\SUB", "TELUX32.CFG"},
        {"C:\\TELUX32.CFG", false, "C:", "TELUX32.CFG"},
        {"\\TELUX32.CFG", false, "", "TELUX32.CFG"},
        {"C:\\CFG\\FOLDER", true, "C:\\CFG", "FOLDER"},
        {dir_of_length(241) + "\\TELUX.CFGX", false, dir_of_length(241), "TELUX.CFGX"},  // 252 characters
    };
    for (const Case& c : cases) {
        SimWindows w;
        w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", c.value);
        if (c.is_directory)
            w.add_directory(c.value);
        else
            w.add_file(c.value);
        w.add_file("C:\\WINDOWS\\TELUX.CFG");  // loses to the registered file
        HostTable t(8, 32, 256);
        HostVariable full = bind_variable(w, &t.block, "FULL");
        HostVariable dir = bind_variable(w, &t.block, "DIR");
        HostVariable name = bind_variable(w, &t.block, "NAME");
        find_config_file(w, log_off(), full, dir, name);
        EXPECT_EQ(c.value, t.get("FULL"));
        EXPECT_EQ(c.directory, t.get("DIR")) << c.value;
        EXPECT_EQ(c.name, t.get("NAME")) << c.value;
        EXPECT_TRUE(t.intact());
    }
}

TEST_F(ConfigSearch, UnusableRegisteredValuesCountAsMisses)
{
    std::string long_path = dir_of_length(250) + "\\TELUX.CFG";  // 260 characters
    struct Case {
        const char* label;
        void (*install)(SimWindows&, const std::string&);
    } cases[] = {
        {"names a missing file", [](SimWindows& w, const std::string&) {
             w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "C:\\GONE\\TELUX32.CFG");
         }},
        {"no backslash, although the file exists", [](SimWindows& w, const std::string&) {
             w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "TELUX32.CFG");
             w.add_file("TELUX32.CFG");
         }},
        {"drive-relative, although the file exists", [](SimWindows& w, const std::string&) {
             w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "C:TELUX32.CFG");
             w.add_file("C:TELUX32.CFG");
         }},
        {"not a string", [](SimWindows& w, const std::string&) {
             w.set_raw(KMR_ENGINE_KEY, "CONFIGFILE01", KMR_REG_BINARY, std::string("C:\\REG\\T.CFG\0", 13));
             w.add_file("C:\\REG\\T.CFG");
         }},
        {"longer than 255 characters", [](SimWindows& w, const std::string& path) {
             w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", path);
             w.add_file(path);
             w.add_file(path.substr(0, 255));
         }},
        {"256 bytes without a terminator", [](SimWindows& w, const std::string& path) {
             w.set_raw(KMR_ENGINE_KEY, "CONFIGFILE01", KMR_REG_SZ, path.substr(0, 256));
             w.add_file(path.substr(0, 256));
             w.add_file(path.substr(0, 255));
         }},
        {"unreadable", [](SimWindows& w, const std::string&) {
             w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "C:\\REG\\T.CFG");
             w.add_file("C:\\REG\\T.CFG");
             w.deny_read(KMR_ENGINE_KEY, "CONFIGFILE01");
         }},
        {"engine key cannot be opened", [](SimWindows& w, const std::string&) {
             w.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "C:\\REG\\T.CFG");
             w.add_file("C:\\REG\\T.CFG");
             w.deny_open(KMR_ENGINE_KEY);
         }},
    };
    for (const Case& c : cases) {
        SimWindows w;
        c.install(w, long_path);
        w.add_file("C:\\WINDOWS\\TELUX.CFG");
        HostTable t(8, 32, 256);
        HostVariable full = bind_variable(w, &t.block, "FULL");
        HostVariable dir = bind_variable(w, &t.block, "DIR");
        HostVariable name = bind_variable(w, &t.block, "NAME");
        find_config_file(w, log_off(), full, dir, name);
        EXPECT_EQ("C:\\WINDOWS\\TELUX.CFG", t.get("FULL")) << c.label;
        EXPECT_EQ(DEFAULT_DIR, t.get("DIR")) << c.label;
        EXPECT_EQ("TELUX32.CFG", t.get("NAME")) << c.label;
        EXPECT_EQ(0u, w.open_keys()) << c.label;
    }
}

TEST_F(ConfigSearch, ProfileValueNeedsABackslashAndAnExistingPath)
{
    std::string long_value = dir_of_length(290) + "\\T.CFG";
    struct Case {
        std::string value;
        bool taken;
    } cases[] = {
        {"\\T.CFG", true},
        {"D:\\PROF", true},  // an existing directory counts
        {"T.CFG", false},    // exists, but has no backslash
        {"D:\\PROF\\GONE.CFG", false},
        {"", false},
        {dir_of_length(255), true},
        {long_value, false},  // the read cuts it; even a cut text that exists is never taken
    };
    for (const Case& c : cases) {
        SimWindows w;
        w.set_profile("TELUX", "CONFIGFILE01", c.value);
        w.add_file("\\T.CFG");
        w.add_file("T.CFG");
        w.add_directory("D:\\PROF");
        w.add_file(dir_of_length(255));
        w.add_file(long_value.substr(0, 255));
        w.add_file(long_value.substr(0, 256));
        w.add_file("C:\\WINDOWS\\TELUX.CFG");
        HostTable t(8, 32, 512);  // wide enough that only the profile rules decide
        HostVariable full = bind_variable(w, &t.block, "FULL");
        EXPECT_TRUE(search_config_file(w, log_off(), "TELUX", "\\TELUX.CFG", full));
        EXPECT_EQ(c.taken ? c.value : "C:\\WINDOWS\\TELUX.CFG", t.get("FULL")) << c.value;
        EXPECT_TRUE(t.intact());
    }
}

TEST_F(ConfigSearch, ProfileIsReadFromTheSectionAsked)
{
    windows.set_profile("WYMER", "CONFIGFILE01", "D:\\W.CFG");
    windows.add_file("D:\\W.CFG");
    host.set("FULL", "as it was");
    HostVariable full = bind_variable(windows, &host.block, "FULL");
    EXPECT_FALSE(search_config_file(windows, log_off(), "TELUX", "\\TELUX.CFG", full));
    EXPECT_EQ("as it was", host.get("FULL")) << "left alone when nothing was found";
    EXPECT_TRUE(search_config_file(windows, log_off(), "WYMER", "\\WYMER.CFG", full));
    EXPECT_EQ("D:\\W.CFG", host.get("FULL"));
}

TEST_F(ConfigSearch, RootDirectoryGivesTwoBackslashes)
{
    windows.current_dir = "C:\\";
    windows.add_file("C:\\TELUX.CFG");
    EXPECT_EQ("C:\\\\TELUX.CFG", find().full);
}

TEST_F(ConfigSearch, DirectoriesThatFailOrDoNotFitAreSkipped)
{
    struct Case {
        const char* label;
        std::string current;
        bool found_in_current;
    } cases[] = {
        {"lookup fails", "", false},
        {"245 characters: fits with the suffix", dir_of_length(245), true},
        {"246 characters: would not fit with the suffix", dir_of_length(246), false},
        {"longer than the lookup buffer", dir_of_length(300), false},
    };
    for (const Case& c : cases) {
        SimWindows w;
        w.current_dir = c.current;
        if (!c.current.empty()) {
            w.add_file(c.current + "\\TELUX.CFG");
            // What a cut probe would have named.
            w.add_file((c.current + "\\TELUX.CFG").substr(0, 255));
            w.add_file(c.current.substr(0, 245) + "\\TELUX.CFG");
        }
        w.add_file("C:\\WINDOWS\\TELUX.CFG");
        HostTable t(8, 32, 256);
        HostVariable full = bind_variable(w, &t.block, "FULL");
        EXPECT_TRUE(search_config_file(w, log_off(), "TELUX", "\\TELUX.CFG", full));
        EXPECT_EQ(c.found_in_current ? c.current + "\\TELUX.CFG" : "C:\\WINDOWS\\TELUX.CFG", t.get("FULL"))
            << c.label;
        EXPECT_TRUE(t.intact());
    }
}

// search_path_list on its own, with a probe buffer guarded behind its 256 bytes.
struct PathCase {
    const char* label;
    const char* list;  // null: no PATH at all
    std::string found;  // the probe that exists; empty: nothing found
};

static void check_path_list(SimWindows& w, const PathCase& c)
{
    std::vector<char> probe(256 + 16, (char)0xCC);
    bool found = search_path_list(w, log_off(), c.list, "\\TELUX.CFG", probe.data(), 256);
    EXPECT_EQ(!c.found.empty(), found) << c.label;
    if (!c.found.empty()) {
        EXPECT_EQ(c.found, std::string(probe.data())) << c.label;
    }
    for (size_t i = 256; i < probe.size(); i++) ASSERT_EQ((char)0xCC, probe[i]) << c.label << ": written past the probe";
}

TEST(PathList, EntriesAreSplitAtSemicolonsAndTrimmed)
{
    SimWindows w;
    w.add_file("C:\\Program Files\\KMR\\TELUX.CFG");
    w.add_file("C:\\A\\TELUX.CFG");
    w.add_file("C:\\B\\TELUX.CFG");
    // The fragments that a split at blanks would have probed.
    w.add_file("C:\\Spaced\\TELUX.CFG");
    w.add_file("Name\\TELUX.CFG");
    const PathCase cases[] = {
        {"no PATH", nullptr, ""},
        {"empty", "", ""},
        {"separators and blanks only", " ;;\t; ;", ""},
        {"missing folders only", "C:\\NONE;D:\\NOTHING", ""},
        {"a blank inside a folder name", "C:\\Program Files\\KMR", "C:\\Program Files\\KMR\\TELUX.CFG"},
        {"never probed in fragments", "C:\\Spaced Name;C:\\B", "C:\\B\\TELUX.CFG"},
        {"blanks and tabs at both ends", " \t C:\\A \t ;C:\\B", "C:\\A\\TELUX.CFG"},
        {"leading and repeated separators", ";;;C:\\NONE;;C:\\B;", "C:\\B\\TELUX.CFG"},
        {"first existing entry wins", "C:\\NONE;C:\\B;C:\\A", "C:\\B\\TELUX.CFG"},
        {"one trailing backslash dropped", "C:\\A\\", "C:\\A\\TELUX.CFG"},
        {"trailing backslash behind blanks", "C:\\A\\  ", "C:\\A\\TELUX.CFG"},
        {"of two trailing backslashes only one dropped", "C:\\A\\\\", "C:\\A\\\\TELUX.CFG"},
        {"lone backslash skipped", "\\;  \\ ;C:\\B", "C:\\B\\TELUX.CFG"},
    };
    for (const PathCase& c : cases) check_path_list(w, c);
}

TEST(PathList, EntriesThatDoNotFitWithTheSuffixAreSkipped)
{
    SimWindows w;
    std::string fits = dir_of_length(245), too_long = dir_of_length(246, "C:\\X");
    w.add_file(fits + "\\TELUX.CFG");
    w.add_file(too_long + "\\TELUX.CFG");
    w.add_file((too_long + "\\TELUX.CFG").substr(0, 255));  // a cut probe
    w.add_file(too_long.substr(0, 245) + "\\TELUX.CFG");
    w.add_file("C:\\B\\TELUX.CFG");
    std::string fits_list = fits + ";C:\\B", fits_slash = fits + "\\;C:\\B", long_list = too_long + ";C:\\B",
                long_slash = too_long + "\\;C:\\B";
    const PathCase cases[] = {
        {"245 characters", fits_list.c_str(), fits + "\\TELUX.CFG"},
        {"245 characters and a backslash", fits_slash.c_str(), fits + "\\TELUX.CFG"},
        {"246 characters", long_list.c_str(), "C:\\B\\TELUX.CFG"},
        {"246 characters and a backslash", long_slash.c_str(), "C:\\B\\TELUX.CFG"},
    };
    for (const PathCase& c : cases) check_path_list(w, c);
}

TEST_F(ConfigSearch, PathIsSearchedForEachSectionWithItsSuffix)
{
    windows.set_environment("Path", "C:\\Program Files\\KMR;C:\\TOOLS");
    windows.add_file("C:\\TOOLS\\WYMER.CFG");
    EXPECT_EQ("C:\\TOOLS\\WYMER.CFG", find().full);
    EXPECT_EQ(DEFAULT_DIR, host.get("DIR"));
}

TEST_F(ConfigSearch, DefaultDirectoryComesFromProgramFilesDir)
{
    struct Case {
        const char* label;
        void (*install)(SimWindows&);
        std::string directory;
    } cases[] = {
        {"no Windows key", [](SimWindows&) {}, DEFAULT_DIR},
        {"set", [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", "D:\\Apps"); },
         "D:\\Apps\\Velmora\\Common Files\\KMR"},
        {"empty", [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", ""); }, DEFAULT_DIR},
        {"not a string",
         [](SimWindows& w) { w.set_raw(KMR_WINDOWS_KEY, "ProgramFilesDir", KMR_REG_DWORD, std::string(4, '\1')); },
         DEFAULT_DIR},
        {"230 characters: fills the slot with the tail",
         [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(230)); },
         dir_of_length(230) + "\\Velmora\\Common Files\\KMR"},
        {"231 characters: no room for the tail",
         [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(231)); }, DEFAULT_DIR},
        {"255 characters",
         [](SimWindows& w) { w.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(255)); }, DEFAULT_DIR},
    };
    for (const Case& c : cases) {
        SimWindows w;
        c.install(w);
        HostTable t(8, 32, 256);
        HostVariable full = bind_variable(w, &t.block, "FULL");
        HostVariable dir = bind_variable(w, &t.block, "DIR");
        HostVariable name = bind_variable(w, &t.block, "NAME");
        find_config_file(w, log_off(), full, dir, name);
        EXPECT_EQ(c.directory, t.get("DIR")) << c.label;
        EXPECT_EQ("TELUX32.CFG", t.get("NAME"));
        EXPECT_TRUE(t.intact()) << c.label;
        EXPECT_EQ(0u, w.open_keys());
    }
}

TEST_F(ConfigSearch, WiderSlotsStillReadProgramFilesDirWith256Bytes)
{
    HostTable wide(8, 32, 512);
    windows.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(255));
    HostVariable full = bind_variable(windows, &wide.block, "FULL");
    HostVariable dir = bind_variable(windows, &wide.block, "DIR");
    HostVariable name = bind_variable(windows, &wide.block, "NAME");
    find_config_file(windows, log_off(), full, dir, name);
    EXPECT_EQ(dir_of_length(255) + "\\Velmora\\Common Files\\KMR", wide.get("DIR"));
    windows.set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", dir_of_length(256));
    find_config_file(windows, log_off(), full, dir, name);
    EXPECT_EQ(DEFAULT_DIR, wide.get("DIR"));
    EXPECT_TRUE(wide.intact());
}

TEST_F(ConfigSearch, NarrowSlotsNeverReceiveAPathCutShort)
{
    // Below the width the host promises: results that do not fit are not reported.
    HostTable narrow(8, 32, 24);
    windows.set_text(KMR_ENGINE_KEY, "CONFIGFILE01", "C:\\A\\LONGER\\FOLDER\\TELUX32.CFG");
    windows.add_file("C:\\A\\LONGER\\FOLDER\\TELUX32.CFG");
    windows.add_file("C:\\WINDOWS\\SYSTEM32\\TELUX.CFG");  // 30 characters
    windows.add_file("C:\\WORK\\WYMER.CFG");                // 17 characters
    HostVariable full = bind_variable(windows, &narrow.block, "FULL");
    HostVariable dir = bind_variable(windows, &narrow.block, "DIR");
    HostVariable name = bind_variable(windows, &narrow.block, "NAME");
    find_config_file(windows, log_off(), full, dir, name);
    EXPECT_EQ("C:\\WORK\\WYMER.CFG", narrow.get("FULL"));
    EXPECT_EQ("", narrow.get("DIR"));
    EXPECT_EQ("TELUX32.CFG", narrow.get("NAME"));
    EXPECT_TRUE(narrow.intact());
}
