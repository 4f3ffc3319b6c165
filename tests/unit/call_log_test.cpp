// What each export says in its decision log, compared whole for a few
// representative calls, and that every call does the same with the log on
// and off.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alias/alias.h"
#include "locate/locate.h"
#include "install/install.h"
#include "engine/engine_registry.h"
#include "log/decision_log.h"
#include "sim/captured_log.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

namespace {

static const char LIBRARY[] = "C:\\SETUP\\KMRINST.DLL";

struct Scenario {
    const char* what;
    const char* export_name;
    ExportWork work;
    std::function<void(SimWindows&, HostTable&)> set_up;
    const char* log;  // the whole log, lines without "\r"; null when not compared
};

enum LogMode { LOG_OFF, LOG_ON };

struct Outcome {
    s32 result;
    std::string log, state, variables;
};

// Runs one export as the DLL does, with its log as `mode` asks.
static Outcome run(const Scenario& s, LogMode mode)
{
    SimWindows windows;
    windows.set_text(KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, "C:\\Program Files");
    HostTable host;
    s.set_up(windows, host);
    CapturedLog captured;
    CallFacts facts = {s.export_name, "1.0.0.0", "C:\\SETUP\\KMRINS32.DLL", "C:\\SETUP\\SETUP.EXE", 0, 1252, 850,
                       "2026-12-23 06:00:00.000", 60};

    Outcome out;
    out.result = run_export(windows, mode == LOG_ON ? captured.on() : log_off(), facts, s.work, &host.block);
    EXPECT_EQ(0u, windows.open_keys()) << s.what;
    EXPECT_EQ(0u, windows.loaded_libraries()) << s.what;
    EXPECT_TRUE(host.intact()) << s.what;

    out.log = captured.words();
    out.state = windows.state();
    for (u32 i = 0; i < host.count(); i++) {
        std::string stored = host.name_at(i);  // "%NAME%"
        out.variables += stored + "=" + host.get(stored.substr(1, stored.size() - 2)) + "\n";
    }
    return out;
}

static void locate_args(SimWindows&, HostTable& host)
{
    host.arguments("CFG|DIR|FILE|DRV|LIB|SAVE");
}

// f2's arguments with the usual variables: second file, target, drivers, library, save mode.
static void install_args(HostTable& host, const std::string& second, const std::string& save, const char* preserve)
{
    host.set("OLD", second);
    host.set("TDIR", "C:\\CFG");
    host.set("TFILE", "TELUX32.CFG");
    host.set("DRV", "D:\\DRV");
    host.set("LIB", "C:\\ENG");
    host.set("SAVE", save);
    host.arguments(std::string("OLD|TDIR|TFILE|DRV|LIB|SAVE|pass|MSG|D:\\NEW\\TELUX32.CFG|") + LIBRARY + "|" + preserve);
}

static const Scenario SCENARIOS[] = {
    {"f1 on a clean machine", "f1", locate, locate_args, nullptr},
    {"f1 after an earlier installation", "f1", locate,
     [](SimWindows& w, HostTable& host) {
         w.add_file("C:\\KMR\\TELUX32.CFG");
         w.add_file("C:\\KMR\\DRV\\B.RXL");
         w.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\KMR\\TELUX32.CFG");
         w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\KMR;C:\\OTHER");
         w.set_text(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, "win32");
         w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2", "C:\\GONE\\A.RXL");
         w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB4", "C:\\KMR\\DRV\\B.RXL");
         locate_args(w, host);
     },
     R"(KMRINS32 f1 called at 2026-12-23 06:00:00.000 UTC+1:00; library 1.0.0.0 "C:\SETUP\KMRINS32.DLL"; host "C:\SETUP\SETUP.EXE"; WoW64 no; ANSI code page 1252, OEM code page 850
argument 1, the existing configuration file, names the variable CFG: not in the host's table, appended at 0, empty
argument 2, the configuration directory, names the variable DIR: not in the host's table, appended at 1, empty
argument 3, the configuration file name, names the variable FILE: not in the host's table, appended at 2, empty
argument 4, the language-driver directory, names the variable DRV: not in the host's table, appended at 3, empty
argument 5, the library directory, names the variable LIB: not in the host's table, appended at 4, empty
argument 6, the save-config flag, names the variable SAVE: not in the host's table, appended at 5, empty
the install lock "Global\Velmora Database Engine Install" is taken at once
registered configuration file: CONFIGFILE01 "C:\KMR\TELUX32.CFG" exists: found; its directory "C:\KMR" and file name "TELUX32.CFG" are reported
library directory: "C:\KMR", the first entry of DLLPATH ("C:\OTHER" follows)
save-config flag: SaveConfig is "win32", saved the Win32 way: the flag is empty
language drivers: LOCALE_LIB1 is absent
language drivers: LOCALE_LIB2 names "C:\GONE\A.RXL", which does not exist
language drivers: LOCALE_LIB3 is absent
language drivers: LOCALE_LIB4 names "C:\KMR\DRV\B.RXL", which exists
language-driver directory: its folder, "C:\KMR\DRV"
the install lock is released
leaves argument 1, the existing configuration file: "C:\KMR\TELUX32.CFG"
leaves argument 2, the configuration directory: "C:\KMR"
leaves argument 3, the configuration file name: "TELUX32.CFG"
leaves argument 4, the language-driver directory: "C:\KMR\DRV"
leaves argument 5, the library directory: "C:\KMR"
leaves argument 6, the save-config flag: ""
f1 returns 1
)"},
    {"f1 finding a file on PATH", "f1", locate,
     [](SimWindows& w, HostTable& host) {
         w.add_file("C:\\TOOLS\\WYMER.CFG");
         w.set_profile("TELUX", "CONFIGFILE01", "TELUX.CFG");
         w.set_environment("Path", "C:\\NONE\\; ;" + std::string(300, 'P') + ";C:\\TOOLS");
         locate_args(w, host);
     },
     nullptr},
    {"f2 with a failed merge", "f2", install,
     [](SimWindows& w, HostTable& host) {
         w.add_library(LIBRARY).answers["MergeCfg"] = 3;
         w.add_file("D:\\NEW\\TELUX32.CFG", "new");
         w.add_file("D:\\DRV\\USA.RXL");
         w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP;C:\\ENG");
         w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\OLD\\DEU.RXL");
         install_args(host, "C:\\OLD\\TELUX32.CFG", "", "0");
     },
     R"(KMRINS32 f2 called at 2026-12-23 06:00:00.000 UTC+1:00; library 1.0.0.0 "C:\SETUP\KMRINS32.DLL"; host "C:\SETUP\SETUP.EXE"; WoW64 no; ANSI code page 1252, OEM code page 850
argument 1, the second configuration file, names the variable OLD: found at 0, value "C:\OLD\TELUX32.CFG"
argument 2, the target directory, names the variable TDIR: found at 1, value "C:\CFG"
argument 3, the target file name, names the variable TFILE: found at 2, value "TELUX32.CFG"
argument 4, the language-driver directory, names the variable DRV: found at 3, value "D:\DRV"
argument 5, the library directory, names the variable LIB: found at 4, value "C:\ENG"
argument 6, the save-config variable, names the variable SAVE: found at 5, value ""
argument 7, the pass-through text, is the text "pass"
argument 8, the message variable, names the variable MSG: not in the host's table, appended at 6, empty
argument 9, the new configuration file, is the text "D:\NEW\TELUX32.CFG"
argument 10, the installation library path, is the text "C:\SETUP\KMRINST.DLL"
argument 11, the preserve-settings flag, is the text "0"
the preserve-settings flag is clear
the install lock "Global\Velmora Database Engine Install" is taken at once
the installation library "C:\SETUP\KMRINST.DLL" is loaded from "C:\SETUP\KMRINST.DLL"
its operations: IntlConfig, MergeCfg, FixMerge and IncrementTELUXUseCount are found
target path "C:\CFG\TELUX32.CFG"; a side copy would be "C:\CFG\TELUXNEW.CFG"
the WIN31 flag is 0: the save-config variable is empty
this install is recorded in the engine key's value "KMRINS32 Install In Progress" until its last registry write
DLLPATH before the install: "D:\APP;C:\ENG"
DLLPATH: the library directory is in the list: moved to its head
DLLPATH written: "C:\ENG;D:\APP"
CONFIGFILE01 written: "D:\NEW\TELUX32.CFG", the new file, while the library works (it was absent)
RESOURCE written: "pass" (it was absent)
language drivers: RXAPIPATH written: "C:\ENG" (it was absent)
language drivers: searching "D:\DRV\*.RXL"
language drivers: LOCALE_LIB1 holds "C:\OLD\DEU.RXL"
language drivers: LOCALE_LIB2 is absent
language drivers: driver "USA.RXL" goes to LOCALE_LIB2: the slot is free
language drivers: LOCALE_LIB2 written: "D:\DRV\USA.RXL"
calling IntlConfig("D:\NEW\TELUX32.CFG", 0, "pass")
IntlConfig("D:\NEW\TELUX32.CFG", 0, "pass") answers 0, which is not examined
calling MergeCfg("D:\NEW\TELUX32.CFG", "C:\OLD\TELUX32.CFG", "C:\CFG\TELUX32.CFG", 1, 0, "pass")
!! MergeCfg("D:\NEW\TELUX32.CFG", "C:\OLD\TELUX32.CFG", "C:\CFG\TELUX32.CFG", 1, 0, "pass") answers 3: the merge failed
!! the merge target "C:\CFG\TELUX32.CFG": its folder does not exist; the file does not exist
!! message: "Could not merge KMR configuration files D:\NEW\TELUX32.CFG and C:\OLD\TELUX32.CFG into C:\CFG\TELUX32.CFG, error code 3."
side copy: "D:\NEW\TELUX32.CFG" copied to "C:\CFG\TELUXNEW.CFG", which is registered instead
!! CONFIGFILE01 written: "C:\CFG\TELUXNEW.CFG", the side copy, which the engine now runs on; SaveConfig written: "WIN32" (it was absent)
the use count is not incremented: the install failed
DLLPATH keeps its new list: the preserve-settings flag is clear
the record "KMRINS32 Install In Progress" is removed
the installation library is freed
no line is written to the host log: the install failed
the install lock is released
f2 returns 0
)"},
    {"f2 upgrading, saved the Win31 way, settings preserved", "f2", install,
     [](SimWindows& w, HostTable& host) {
         w.add_library(LIBRARY);
         w.add_file("D:\\NEW\\TELUX32.CFG", "new");
         w.add_file("D:\\DRV\\USA.RXL");
         w.set_profile("WYMER", "CONFIGFILE01", "c:\\cfg\\telux32.cfg");
         w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\ENG\\usa.rxl");
         install_args(host, "C:\\CFG\\TELUX32.CFG", "A", "1");
     },
     nullptr},
    {"f2 without its library", "f2", install, [](SimWindows&, HostTable& host) { install_args(host, "", "", "0"); },
     nullptr},
    {"f2 with mode 1", "f2", install,
     [](SimWindows&, HostTable& host) {
         install_args(host, "", "", "0");
         host.block.mode = 1;
     },
     R"(KMRINS32 f2 called at 2026-12-23 06:00:00.000 UTC+1:00; library 1.0.0.0 "C:\SETUP\KMRINS32.DLL"; host "C:\SETUP\SETUP.EXE"; WoW64 no; ANSI code page 1252, OEM code page 850
mode is 1: no argument is read and nothing is done
f2 returns 1
)"},
    {"f2 with a library path too long", "f2", install,
     [](SimWindows&, HostTable& host) {
         host.arguments("OLD|TDIR|TFILE|DRV|LIB|SAVE|pass|MSG|D:\\NEW\\TELUX32.CFG|" + std::string(300, 'L') + "|0");
     },
     nullptr},
    {"f3 updating a server alias", "f3", add_alias,
     [](SimWindows& w, HostTable& host) {
         SimLibrary& library = w.add_library(LIBRARY);
         library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
         library.answer_queue["ModifyCfgValue"] = {0, 7, 0};
         host.set("SAVE", "A");
         host.arguments(std::string(" +1|") + LIBRARY + "|C:\\CFG\\TELUX32.CFG|SALES|C:\\DATA\\SALES|SAVE|pass|SRV01|ADMIN");
     },
     R"(KMRINS32 f3 called at 2026-12-23 06:00:00.000 UTC+1:00; library 1.0.0.0 "C:\SETUP\KMRINS32.DLL"; host "C:\SETUP\SETUP.EXE"; WoW64 no; ANSI code page 1252, OEM code page 850
argument 1, the flags, is the text " +1"
flags 1: a server alias; an alias of that name that exists is updated
argument 2, the installation library path, is the text "C:\SETUP\KMRINST.DLL"
argument 3, the configuration file, is the text "C:\CFG\TELUX32.CFG"
argument 4, the alias name, is the text "SALES"
argument 5, the alias path, is the text "C:\DATA\SALES"
argument 6, the save-config variable, names the variable SAVE: found at 0, value "A"
argument 7, the pass-through text, is the text "pass"
argument 8, the server name or driver type, is the text "SRV01"
argument 9, the user name, is the text "ADMIN"
the install lock "Global\Velmora Database Engine Install" is taken at once
the WIN31 flag is 1: the variable of argument 6 is not empty
the installation library "C:\SETUP\KMRINST.DLL" is loaded from "C:\SETUP\KMRINST.DLL"
the alias path in the OEM code page: "C:\DATA\SALES"
calling AddAlias("C:\CFG\TELUX32.CFG", "SALES", "KARMUDLO", "PATH: C:\DATA\SALES;SERVER NAME: SRV01;USER NAME: ADMIN", 1, "pass")
AddAlias("C:\CFG\TELUX32.CFG", "SALES", "KARMUDLO", "PATH: C:\DATA\SALES;SERVER NAME: SRV01;USER NAME: ADMIN", 1, "pass") answers 5
an alias of that name exists: it is updated
calling ModifyCfgValue("C:\CFG\TELUX32.CFG", "\DATABASES\SALES\DB INFO", "PATH", "C:\DATA\SALES", 1, "pass")
ModifyCfgValue("C:\CFG\TELUX32.CFG", "\DATABASES\SALES\DB INFO", "PATH", "C:\DATA\SALES", 1, "pass") answers 0
calling ModifyCfgValue("C:\CFG\TELUX32.CFG", "\DATABASES\SALES\DB OPEN", "SERVER NAME", "SRV01", 1, "pass")
!! ModifyCfgValue("C:\CFG\TELUX32.CFG", "\DATABASES\SALES\DB OPEN", "SERVER NAME", "SRV01", 1, "pass") answers 7: this value is not updated
calling ModifyCfgValue("C:\CFG\TELUX32.CFG", "\DATABASES\SALES\DB OPEN", "USER NAME", "ADMIN", 1, "pass")
ModifyCfgValue("C:\CFG\TELUX32.CFG", "\DATABASES\SALES\DB OPEN", "USER NAME", "ADMIN", 1, "pass") answers 0
!! the update failed: a ModifyCfgValue call answered other than 0
the installation library is freed
the install lock is released
f3 returns 1
)"},
    {"f3 without its library", "f3", add_alias,
     [](SimWindows&, HostTable& host) {
         host.arguments(std::string("2|") + LIBRARY + "|C:\\CFG\\TELUX32.CFG|SALES|C:\\DATA|NEWVAR|pass|STANDARD|");
     },
     nullptr},
};

}  // namespace

TEST(CallLog, SaysEveryDecisionInWords)
{
    for (const Scenario& s : SCENARIOS) {
        if (!s.log) continue;
        EXPECT_EQ(s.log, run(s, LOG_ON).log) << s.what;
    }
}

// The log only watches: the result, the host's variables and everything the call
// did to the machine are the same whether it is on, off or cannot be opened.
TEST(CallLog, ChangesNothingThatACallDoes)
{
    for (const Scenario& s : SCENARIOS) {
        Outcome off = run(s, LOG_OFF), on = run(s, LOG_ON);
        EXPECT_EQ("", off.log) << s.what;
        EXPECT_NE("", on.log) << s.what;
        EXPECT_EQ(off.result, on.result) << s.what;
        EXPECT_EQ(off.variables, on.variables) << s.what;
        EXPECT_EQ(off.state, on.state) << s.what;
    }
}
