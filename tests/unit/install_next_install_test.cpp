// What one install writes, the next locate and install read: the search list up to its limit, language slots
// that every reader can read, and a side copy that never goes over a file the install reads.
#include <gtest/gtest.h>

#include <sstream>

#include "locate/locate.h"
#include "install/install.h"
#include "sim/captured_log.h"
#include "engine/engine_registry.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static const char LIBRARY[] = "C:\\SETUP\\KMRINST.DLL";
static const char NEW_FILE[] = "D:\\NEW\\TELUX32.CFG";

// A list of exactly `length` characters: entries C:\L0000, C:\L0001, ... and
// padding in the last entry.
static std::string list_of_length(size_t length)
{
    std::string list;
    for (int n = 0; list.size() + 9 <= length; n++) {
        char entry[16];
        snprintf(entry, sizeof entry, "%sC:\\L%04d", list.empty() ? "" : ";", n);
        list += entry;
    }
    list += std::string(length - list.size(), 'p');
    return list;
}

// One machine with the installation library and the new file, and a host that
// calls f1 and f2 as a setup does.
struct Machine {
    SimWindows windows;
    SimLibrary* library;
    DecisionLog log = log_off();  // what locate says, when a test listens

    Machine()
    {
        library = &windows.add_library(LIBRARY);
        windows.add_file(NEW_FILE, "new configuration");
    }

    // f2 with these roles; the result, and the message in `message`.
    s32 install_with(const std::string& second, const std::string& directory, const std::string& file_name,
                     const std::string& drivers, const std::string& library_directory, const char* preserve,
                     std::string* message = nullptr)
    {
        HostTable host(16, 32, 1024);
        host.set("OLD", second);
        host.set("DIR", directory);
        host.set("FILE", file_name);
        host.set("DRV", drivers);
        host.set("LIBDIR", library_directory);
        host.set("SAVE", "");
        host.arguments(std::string("OLD|DIR|FILE|DRV|LIBDIR|SAVE|pass|MSG|") + NEW_FILE + "|" + LIBRARY + "|" +
                       preserve);
        s32 result = install(windows, log_off(), &host.block);
        EXPECT_TRUE(host.intact());
        EXPECT_EQ(0u, windows.open_keys());
        if (message) *message = host.get("MSG");
        return result;
    }

    s32 install_library_directory(const std::string& library_directory, const char* preserve = "0")
    {
        return install_with("", "C:\\CFG", "TELUX32.CFG", "C:\\NODRV", library_directory, preserve);
    }

    // f1's six results by role.
    std::string located(const char* role)
    {
        HostTable host(16, 32, 256);
        host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        EXPECT_EQ(1, locate(windows, log, &host.block));
        EXPECT_TRUE(host.intact());
        return host.get(role);
    }

    std::string dllpath() const { return windows.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH); }

    // The registry alone, every key and value.
    std::string registry() const
    {
        std::istringstream all(windows.state());
        std::string line, out;
        while (std::getline(all, line))
            if (line.compare(0, 4, "key ") == 0 || line.compare(0, 2, "  ") == 0) out += line + "\n";
        return out;
    }
};

static const std::string DEFAULT_DIR = "C:\\Program Files\\Velmora\\Common Files\\KMR";

TEST(NextInstall, ALongSearchListWrittenByOneInstallIsReadByTheNext)
{
    Machine m;
    std::string list505 = list_of_length(505);
    m.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, list505);

    ASSERT_EQ(1, m.install_library_directory("C:\\KMR\\BIN"));
    std::string list516 = "C:\\KMR\\BIN;" + list505;
    EXPECT_EQ(list516, m.dllpath());
    EXPECT_EQ("C:\\KMR\\BIN", m.located("LIBRARY")) << "the next locate reads the list whole";

    ASSERT_EQ(1, m.install_library_directory("C:\\KMR\\BIN2"));
    EXPECT_EQ("C:\\KMR\\BIN2;" + list516, m.dllpath()) << "the next install puts its directory at the head";
    EXPECT_EQ("C:\\KMR\\BIN2", m.located("LIBRARY"));
}

TEST(NextInstall, TheSearchListLimitHoldsOnBothSides)
{
    const size_t limit = KMR_SEARCH_LIST_LIMIT;
    const std::string dir = "C:\\KMR\\BIN";  // 10 characters
    struct Case {
        const char* what;
        std::string stored;
        std::string written;  // DLLPATH after an install with the flag clear
        std::string located;  // what the next locate reports
    } cases[] = {
        {"grows to the limit", list_of_length(limit - 11), dir + ";" + list_of_length(limit - 11), dir},
        {"would grow past the limit: left alone", list_of_length(limit - 10), list_of_length(limit - 10),
         "C:\\L0000"},
        {"at the limit: left alone, it would grow", list_of_length(limit), list_of_length(limit), "C:\\L0000"},
        {"at the limit, the directory last: moved, no longer", list_of_length(limit - 11) + ";" + dir,
         dir + ";" + list_of_length(limit - 11), dir},
        {"one past the limit: cannot be read whole, left alone", list_of_length(limit + 1),
         list_of_length(limit + 1), DEFAULT_DIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine plain;
        plain.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, c.stored);
        plain.install_library_directory(dir);
        EXPECT_EQ(c.written, plain.dllpath());
        EXPECT_LE(plain.dllpath().size(), limit + (c.stored.size() > limit ? 1 : 0)) << "never written longer";
        EXPECT_EQ(c.located, plain.located("LIBRARY"));

        // With the preserve-settings flag the list read is put back exactly.
        Machine preserved;
        preserved.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, c.stored);
        SimValue before = *preserved.windows.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
        preserved.install_library_directory(dir, "1");
        EXPECT_EQ(before.data, preserved.windows.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH)->data);
        EXPECT_EQ(before.type, preserved.windows.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH)->type);
    }
}

TEST(NextInstall, ASecondIdenticalInstallLeavesTheRegistryAsTheFirstDid)
{
    // A driver folder of 246 characters: GERMAN.RXL has a full path of 257,
    // longer than a slot's readers take; ENGLISH.RXL's folder is short.
    const std::string deep = "D:\\" + std::string(243, 'F');
    struct Case {
        const char* what;
        std::string drivers;
        std::vector<std::string> files;
    } cases[] = {
        {"a driver path of 257 characters", deep, {deep + "\\GERMAN.RXL"}},
        {"drivers that fit", "D:\\DRV", {"D:\\DRV\\ENGLISH.RXL", "D:\\DRV\\GERMAN.RXL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        for (const std::string& f : c.files) m.windows.add_file(f);
        m.windows.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\OLD\\FRENCH.RXL");
        ASSERT_EQ(1, m.install_with("", "C:\\CFG", "TELUX32.CFG", c.drivers, "C:\\KMR\\BIN", "0"));
        std::string after_one = m.registry();
        ASSERT_EQ(1, m.install_with("", "C:\\CFG", "TELUX32.CFG", c.drivers, "C:\\KMR\\BIN", "0"));
        EXPECT_EQ(after_one, m.registry());
        for (int n = 1; n <= KMR_SLOT_COUNT; n++) {
            std::string slot = "LOCALE_LIB" + std::to_string(n);
            if (m.windows.has_value(KMR_LANGUAGE_KEY, slot)) {
                EXPECT_LE(m.windows.text(KMR_LANGUAGE_KEY, slot).size(), 255u) << slot;
            }
        }
    }
    // The long path took no slot at all.
    Machine m;
    m.windows.add_file(deep + "\\GERMAN.RXL");
    m.install_with("", "C:\\CFG", "TELUX32.CFG", deep, "C:\\KMR\\BIN", "0");
    EXPECT_FALSE(m.windows.has_value(KMR_LANGUAGE_KEY, "LOCALE_LIB1"));
}

// After a failed merge the side copy is the registered file; the next locate
// hands it to the next install as its target or second file. A failing merge
// then must not copy the shipped file over it.
TEST(NextInstall, TheSideCopyNeverReplacesAFileTheInstallReads)
{
    struct Case {
        const char* what;
        std::string second, directory, file_name;
        std::string kept;        // the file that keeps its content
        std::string registered;  // CONFIGFILE01 before the install, or empty
    } cases[] = {
        {"the merge target", "", "C:\\CFG", "TELUXNEW.CFG", "C:\\CFG\\TELUXNEW.CFG", ""},
        {"the merge target, other letter case", "", "c:\\cfg\\", "teluxnew.cfg", "C:\\CFG\\TELUXNEW.CFG", ""},
        {"the second file", "C:\\Cfg\\TeluxNew.cfg", "C:\\CFG", "TELUX32.CFG", "C:\\CFG\\TELUXNEW.CFG", ""},
        // The install that brings the old file back, from the side copy that the engine runs on.
        {"the registered file", "C:\\CFG\\TELUX32.CFG", "C:\\CFG", "TELUX32.CFG", "C:\\CFG\\TELUXNEW.CFG",
         "c:\\cfg\\teluxnew.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.windows.add_file("C:\\CFG\\TELUXNEW.CFG", "the user's aliases");
        if (!c.registered.empty()) m.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, c.registered);
        m.library->answers["MergeCfg"] = 3;
        std::string message;
        EXPECT_EQ(0, m.install_with(c.second, c.directory, c.file_name, "C:\\NODRV", "C:\\KMR\\BIN", "0", &message));
        EXPECT_EQ("the user's aliases", m.windows.file_content(c.kept));
        EXPECT_EQ(0u, m.windows.counts.copies) << "no copy is made";
        // Everything else as for any failed merge: the message, and the side copy's path registered.
        std::string target = c.directory + (c.directory.back() == '\\' ? "" : "\\") + c.file_name;
        std::string expected = c.second.empty()
                                   ? "Could not merge KMR configuration file " + std::string(NEW_FILE) + " into " +
                                         target + ", error code 3."
                                   : "Could not merge KMR configuration files " + std::string(NEW_FILE) + " and " +
                                         c.second + " into " + target + ", error code 3.";
        EXPECT_EQ(expected, message);
        std::string side_copy = target.substr(0, target.rfind('\\') + 1) + "TELUXNEW.CFG";
        EXPECT_EQ(side_copy, m.windows.text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE));
    }

    // Beside another target the side copy is made, over an older copy, as before;
    // a file of the side copy's name in another folder is another file.
    struct Other {
        const char* what;
        const char* second;
        const char* registered;
    } others[] = {
        {"a second file elsewhere", "C:\\OLD\\TELUX32.CFG", ""},
        {"a second file of that name elsewhere", "D:\\OLD\\TELUXNEW.CFG", ""},
        {"a registered file of that name elsewhere", "", "D:\\OLD\\TELUXNEW.CFG"},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.what);
        Machine m;
        m.windows.add_file("C:\\CFG\\TELUXNEW.CFG", "an older side copy");
        const char* elsewhere = o.second[0] ? o.second : o.registered;
        m.windows.add_file(elsewhere, "the user's aliases");
        if (o.registered[0]) m.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, o.registered);
        m.library->answers["MergeCfg"] = 3;
        EXPECT_EQ(0, m.install_with(o.second, "C:\\CFG", "TELUX32.CFG", "C:\\NODRV", "C:\\KMR\\BIN", "0"));
        EXPECT_EQ("new configuration", m.windows.file_content("C:\\CFG\\TELUXNEW.CFG"));
        EXPECT_EQ("C:\\CFG\\TELUXNEW.CFG", m.windows.text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE))
            << "registered where it stands";
        EXPECT_EQ("the user's aliases", m.windows.file_content(elsewhere));
    }
}

// Support reads f1's decision log: a registered side copy is said for what it is.
TEST(NextInstall, LocateSaysWhenTheRegisteredFileIsASideCopy)
{
    for (const char* registered : {"C:\\CFG\\TELUXNEW.CFG", "C:\\CFG\\TELUX32.CFG"}) {
        Machine m;
        m.windows.add_file(registered);
        m.windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, registered);
        CapturedLog captured;
        m.log = captured.on();
        m.located("FULL");
        bool said = captured.text.find("is the side copy that an install left") != std::string::npos;
        EXPECT_EQ(std::string(registered).find("TELUXNEW") != std::string::npos, said) << registered;
    }
}
