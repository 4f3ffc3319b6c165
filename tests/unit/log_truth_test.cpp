// The decision log tells the truth: each step's outcome as a record, and for
// the field failures that support met, the line that says what really
// happened, with the marker exactly on the lines that report a problem.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alias/alias.h"
#include "common/export_arguments.h"
#include "locate/config_search.h"
#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "install/search_path.h"
#include "sim/captured_log.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

namespace {

const char LIBRARY[] = "C:\\SETUP\\KMRINST.DLL";
const char NEW_FILE[] = "D:\\NEW\\TELUX32.CFG";

// f2 with the usual variables; `set_up` shapes the machine first.
std::string install_log(const std::function<void(SimWindows&, HostTable&)>& set_up, const char* preserve = "0")
{
    SimWindows w;
    w.add_file(NEW_FILE, "new");
    HostTable host;
    host.set("OLD", "");
    host.set("TDIR", "C:\\CFG");
    host.set("TFILE", "TELUX32.CFG");
    host.set("DRV", "D:\\DRV");
    host.set("LIB", "C:\\ENG");
    host.set("SAVE", "");
    host.arguments(f2_arguments(NEW_FILE, LIBRARY).variables("OLD|TDIR|TFILE|DRV|LIB|SAVE").with(KMR_F2_PRESERVE, preserve));
    set_up(w, host);
    CapturedLog captured;
    install(w, captured.on(), &host.block);
    return captured.words();
}

std::string locate_log(const std::function<void(SimWindows&)>& set_up)
{
    SimWindows w;
    set_up(w);
    HostTable host;
    host.arguments("FULL|DIR|NAME|DRV|LIB|SAVE");
    CapturedLog captured;
    locate(w, captured.on(), &host.block);
    return captured.words();
}

bool says(const std::string& log, const std::string& line)
{
    return ("\n" + log).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(LogTruth, StepsReturnWhatTheyFound)
{
    SimWindows w;
    SavedSearchList saved;
    EXPECT_EQ(LIST_WAS_EMPTY, update_search_path(w, log_off(), "C:\\ENG", &saved).outcome);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(LIST_UNCHANGED, update_search_path(w, log_off(), "C:\\ENG", &saved).outcome);
    EXPECT_EQ(LIST_ADDED, update_search_path(w, log_off(), "D:\\APP", &saved).outcome);
    EXPECT_EQ(LIST_MOVED, update_search_path(w, log_off(), "C:\\ENG", &saved).outcome);
    EXPECT_EQ(LIST_NO_DIRECTORY, update_search_path(w, log_off(), "", &saved).outcome);
    EXPECT_FALSE(saved.written);
    w.deny_create(KMR_ENGINE_KEY);
    SearchPathUpdate denied = update_search_path(w, log_off(), "E:\\X", &saved);
    EXPECT_EQ(LIST_ADDED, denied.outcome);
    EXPECT_NE(KMR_OK, denied.write);
    EXPECT_FALSE(saved.written) << "a list that could not be written is not kept";

    char value[64];
    HostVariable directory = {value, sizeof value};
    EXPECT_EQ(DEFAULT_PROGRAM_FILES_READ, default_engine_directory(w, directory, 256).source);
    w.set_text(KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, "");
    EXPECT_EQ(DEFAULT_PROGRAM_FILES_EMPTY, default_engine_directory(w, directory, 256).source);
    w.set_text(KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, "D:\\PF");
    DefaultDirectory made = default_engine_directory(w, directory, 256);
    EXPECT_EQ(DEFAULT_FROM_PROGRAM_FILES, made.source);
    EXPECT_TRUE(made.fits);
    EXPECT_STREQ("D:\\PF\\Velmora\\Common Files\\KMR", value);
    HostVariable small = {value, 20};
    EXPECT_EQ(DEFAULT_VARIABLE_TOO_SMALL, default_engine_directory(w, small, 256).source);
    EXPECT_FALSE(default_engine_directory(w, small, 256).fits);
}

// The field failures, each with the line that now says what happened.
TEST(LogTruth, SaysWhatReallyHappened)
{
    const std::string M = KMR_LOG_MARKER;
    struct Case {
        const char* what;
        std::string log;
        std::vector<std::string> lines;     // said, whole
        std::vector<std::string> not_said;  // never said: parts of lines
    } cases[] = {
        {"a side copy into a folder that does not exist",
         install_log([](SimWindows& w, HostTable&) {
             w.add_library(LIBRARY).answers["MergeCfg"] = 12;
             w.fail_copy("C:\\CFG\\TELUXNEW.CFG", KMR_PATH_NOT_FOUND);
         }),
         {M + "the merge target \"C:\\CFG\\TELUX32.CFG\": its folder does not exist; the file does not exist",
          M + "side copy: copying \"D:\\NEW\\TELUX32.CFG\" to \"C:\\CFG\\TELUXNEW.CFG\" failed (error 3: a folder on "
              "the path does not exist); it is registered all the same",
          M + "the side copy \"C:\\CFG\\TELUXNEW.CFG\": its folder does not exist; the file does not exist"},
         {"copied to"}},
        {"a merge into a read-only file",
         install_log([](SimWindows& w, HostTable&) {
             w.add_library(LIBRARY).answers["MergeCfg"] = 5;
             w.add_directory("C:\\CFG");
             w.add_file("C:\\CFG\\TELUX32.CFG");
             w.set_read_only("C:\\CFG\\TELUX32.CFG");
         }),
         {M + "the merge target \"C:\\CFG\\TELUX32.CFG\": its folder exists, as a folder; the file exists, read-only"},
         {}},
        {"a library that is not there",
         install_log([](SimWindows&, HostTable&) {}),
         {M + "the installation library \"C:\\SETUP\\KMRINST.DLL\" cannot be loaded (error 126: the module or a DLL "
              "it needs was not found)"},
         {"is loaded"}},
        {"a driver directory that is not there",
         install_log([](SimWindows& w, HostTable&) { w.add_library(LIBRARY); }),
         {M + "language drivers: \"D:\\DRV\\*.RXL\" finds no driver: the driver directory cannot be reached (error 2: "
              "not found)"},
         {}},
        {"a driver directory without drivers",
         install_log([](SimWindows& w, HostTable&) {
             w.add_library(LIBRARY);
             w.add_directory("D:\\DRV");
         }),
         {"language drivers: \"D:\\DRV\\*.RXL\" finds no driver"},
         {}},
        {"answers that are not examined",
         install_log([](SimWindows& w, HostTable&) {
             SimLibrary& library = w.add_library(LIBRARY);
             library.answers["IntlConfig"] = 7;
             library.answers["IncrementTELUXUseCount"] = 9;
             w.add_file("D:\\DRV\\USA.RXL");
         }),
         {M + "IntlConfig(\"D:\\NEW\\TELUX32.CFG\", 0, \"pass\") answers 7, which is not examined: the install goes on",
          M + "IncrementTELUXUseCount() answers 9, which is not examined"},
         {}},
        {"a registered side copy that was never made",
         locate_log([](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\CFG\\TELUXNEW.CFG"); }),
         {M + "registered configuration file: CONFIGFILE01 \"C:\\CFG\\TELUXNEW.CFG\" does not exist: the registry "
              "names a configuration file that is not there",
          M + "registered configuration file: it names the side copy of an install whose merge or fix failed, and "
              "that copy was never made or is gone; the configuration from before that install is still in the file "
              "it was in; an install that names that file as its second configuration file merges it back"},
         {}},
        {"a library loaded from elsewhere than asked",
         install_log([](SimWindows& w, HostTable&) {
             w.add_library(LIBRARY).loaded_from = "C:\\WINDOWS\\SYSTEM32\\KMRINST.DLL";
         }),
         {"the installation library \"C:\\SETUP\\KMRINST.DLL\" is loaded from \"C:\\WINDOWS\\SYSTEM32\\KMRINST.DLL\""},
         {}},
        {"a DLLPATH that is left alone keeps no new list",
         install_log([](SimWindows& w, HostTable& host) {
             w.add_library(LIBRARY);
             host.set("LIB", "");
         }),
         {M + "DLLPATH is left alone: the library directory is empty"},
         {"DLLPATH keeps its new list", "DLLPATH written"}},
        {"a DLLPATH that cannot be written keeps no new list",
         install_log([](SimWindows& w, HostTable&) {
             w.add_library(LIBRARY);
             w.deny_create(KMR_ENGINE_KEY);
         }),
         {M + "DLLPATH is not written: the engine key cannot be created or opened (error 5: access denied)"},
         {"DLLPATH keeps its new list"}},
        {"every slot taken: what was replaced",
         install_log([](SimWindows& w, HostTable&) {
             w.add_library(LIBRARY);
             w.add_file("D:\\DRV\\NEW.RXL");
             for (int n = 1; n <= 99; n++)
                 w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB" + std::to_string(n), "C:\\OLD\\D" + std::to_string(n) + ".RXL");
         }),
         {M + "language drivers: driver \"NEW.RXL\" goes to LOCALE_LIB99: no slot is free or names it, so the last "
              "slot that could be read is replaced; it held \"C:\\OLD\\D99.RXL\""},
         {}},
        {"a probe that is denied, not absent",
         locate_log([](SimWindows& w) {
             w.set_profile("TELUX", "CONFIGFILE01", "C:\\LOCKED\\TELUX.CFG");
             w.fail_probe("C:\\LOCKED\\TELUX.CFG", KMR_ACCESS_DENIED);
         }),
         {M + "WIN.INI [TELUX] CONFIGFILE01: \"C:\\LOCKED\\TELUX.CFG\" cannot be probed (error 5: access denied), so "
              "it counts as missing",
          "current directory: \"C:\\WORK\\TELUX.CFG\" does not exist"},
         {}},
        {"runs of absent slots said once each",
         locate_log([](SimWindows& w) { w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2", "C:\\GONE\\A.RXL"); }),
         {"language drivers: LOCALE_LIB1 is absent",
          "language drivers: LOCALE_LIB2 names \"C:\\GONE\\A.RXL\", which does not exist",
          "language drivers: LOCALE_LIB3 to LOCALE_LIB99 are absent"},
         {"LOCALE_LIB4 is absent"}},
        {"an argument with a percent sign",
         locate_log([](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\100%25\\KMR"); }),
         {"library directory: \"C:\\100%2525\\KMR\", all of DLLPATH"},
         {}},
    };
    for (const Case& c : cases) {
        for (const std::string& line : c.lines) EXPECT_TRUE(says(c.log, line)) << c.what << ": " << line << "\n" << c.log;
        for (const std::string& part : c.not_said) EXPECT_EQ(std::string::npos, c.log.find(part)) << c.what << ": " << part;
    }
}

// The marker stands on the lines that report a problem and on no routine line:
// a clean install and a clean locate carry none.
TEST(LogTruth, TheMarkerIsOnProblemsOnly)
{
    std::string clean_install = install_log([](SimWindows& w, HostTable&) {
        w.add_library(LIBRARY);
        w.add_file("D:\\DRV\\USA.RXL");
    });
    std::string clean_locate = locate_log([](SimWindows& w) {
        w.set_text(KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, "C:\\Program Files");
        w.set_environment("PATH", "C:\\A;C:\\B");
    });
    for (const std::string* log : {&clean_install, &clean_locate})
        EXPECT_EQ(std::string::npos, log->find(KMR_LOG_MARKER)) << *log;

    std::string failed = install_log([](SimWindows& w, HostTable&) {
        w.add_library(LIBRARY).answers["MergeCfg"] = 3;
        w.add_file("D:\\DRV\\USA.RXL");
    });
    size_t marked = 0;
    for (size_t at = failed.find("\n" KMR_LOG_MARKER); at != std::string::npos;
         at = failed.find("\n" KMR_LOG_MARKER, at + 1))
        marked++;
    EXPECT_EQ(4u, marked) << "the merge's answer, the target's state, the message and the side copy registered:\n"
                          << failed;
}

// The host log's line is said as written only when the write took it.
TEST(LogTruth, TheHostLogLineSaysWhatTheWriteDid)
{
    struct Case {
        const char* what;
        std::function<void(SimWindows&, HostTable&)> set_up;
        const char* line;
    } cases[] = {
        {"written", [](SimWindows& w, HostTable& host) {
             w.add_library(LIBRARY);
             host.block.log_file = w.log_file();
         },
         "the line \"SubSystem: Velmora Database Engine (KMR) for Win32\" is written to the host log"},
        {"no handle", [](SimWindows& w, HostTable& host) {
             w.add_library(LIBRARY);
             host.block.log_file = 0;
         },
         "!! the line \"SubSystem: Velmora Database Engine (KMR) for Win32\" is not written: the host passed no log "
         "file (error 6: the handle is not valid)"},
        {"a full disk", [](SimWindows& w, HostTable& host) {
             w.add_library(LIBRARY);
             w.log_write_error = 112;
             host.block.log_file = w.log_file();
         },
         "!! the line \"SubSystem: Velmora Database Engine (KMR) for Win32\" is not written to the host log (error "
         "112: the disk is full)"},
        {"a failed install", [](SimWindows& w, HostTable& host) {
             w.add_library(LIBRARY).answers["MergeCfg"] = 3;
             host.block.log_file = w.log_file();
         },
         "no line is written to the host log: the install failed"},
    };
    for (const Case& c : cases) EXPECT_TRUE(says(install_log(c.set_up), c.line)) << c.what << "\n" << install_log(c.set_up);
}

// Where the library's own DLLs are looked for is said where support needs it:
// for a relative path always, for a full path when the library did not load.
TEST(LogTruth, WhereTheLibrarysDllsAreLookedForIsSaid)
{
    const std::string FULL = "it is named by its full path: the DLLs that it imports are looked for in its own folder "
                             "and the system folder, and nowhere else (on a Windows without AddDllDirectory: in its "
                             "own folder first, then along the usual search)";
    const std::string RELATIVE = "it is named by a relative path: it and the DLLs that it imports are looked for along "
                                 "the usual search (the host's folder, the system folders, the current folder, PATH), "
                                 "not in its own folder";
    struct Case {
        const char* library;
        bool there;
        std::string said;  // empty: neither line
    } cases[] = {
        {"C:\\SETUP\\KMRINST.DLL", true, ""},
        {"C:\\SETUP\\KMRINST.DLL", false, FULL},
        {"\\\\SERVER\\SETUP\\KMRINST.DLL", false, FULL},
        {"KMRINST.DLL", true, RELATIVE},
        {"SETUP\\KMRINST.DLL", false, RELATIVE},
        {"C:SETUP\\KMRINST.DLL", false, RELATIVE},
    };
    for (const Case& c : cases) {
        SimWindows w;
        if (c.there) w.add_library(c.library);
        HostTable host;
        host.arguments(f3_arguments(c.library, "C:\\CFG\\TELUX32.CFG"));
        CapturedLog captured;
        add_alias(w, captured.on(), &host.block);
        std::string log = captured.words();
        for (const std::string& line : {FULL, RELATIVE})
            EXPECT_EQ(line == c.said, says(log, line)) << c.library << (c.there ? " there" : " missing") << "\n" << log;
    }
}

TEST(LogTruth, AnAliasPathWithoutAnOemFormNamesTheCharacter)
{
    SimWindows w;
    w.add_library(LIBRARY);
    HostTable host;
    host.arguments(f3_arguments(LIBRARY, "C:\\CFG\\TELUX32.CFG")
                       .with(KMR_F3_PATH, "C:\\KMRDATA\\\x8Cuvres")
                       .with(KMR_F3_DRIVER_OR_SERVER, ""));
    CapturedLog captured;
    EXPECT_EQ(1, add_alias(w, captured.on(), &host.block));
    EXPECT_TRUE(says(captured.words(), "!! the alias path \"C:\\KMRDATA\\\x8Cuvres\" holds a character that the OEM code "
                                       "page cannot represent: U+0152 (byte 0x8C) at position 12; it would reach the "
                                       "library as another letter, so the call fails before AddAlias"))
        << captured.words();

    // An answer that the library does not act on is named as such, beside the answer's own line.
    SimWindows other;
    other.add_library(LIBRARY).answers["AddAlias"] = 9;
    HostTable plain;
    plain.arguments(f3_arguments(LIBRARY, "C:\\CFG\\TELUX32.CFG")
                        .with(KMR_F3_PATH, "C:\\KMRDATA\\SALES")
                        .with(KMR_F3_DRIVER_OR_SERVER, ""));
    CapturedLog refused;
    EXPECT_EQ(1, add_alias(other, refused.on(), &plain.block));
    EXPECT_TRUE(says(refused.words(), "!! AddAlias failed: its answer is neither 0 (added) nor 5 (an alias of that name "
                                      "exists)"))
        << refused.words();
}

// Where support must look: folders that are another product's, and what each
// write replaced.
TEST(LogTruth, AnotherProductsFoldersAndReplacedValuesAreSaid)
{
    std::string other = locate_log([](SimWindows& w) {
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\OTHER\\BIN;C:\\KMR");
        w.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\KMR");
        w.add_file("D:\\OTHER\\DRV\\A.RXL");
        w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "D:\\OTHER\\DRV\\A.RXL");
    });
    EXPECT_TRUE(says(other, "!! library directory: \"D:\\OTHER\\BIN\" heads DLLPATH but is not the engine's own "
                            "folder (RXAPIPATH \"C:\\KMR\"): it may be another product's folder"))
        << other;
    EXPECT_TRUE(says(other, "!! language-driver directory: \"D:\\OTHER\\DRV\" is neither the engine's own folder "
                            "(RXAPIPATH \"C:\\KMR\") nor the library directory: the slot may be another product's"))
        << other;

    // No slot names a driver: the driver directory is the library directory, said by its path.
    std::string no_slot = locate_log([](SimWindows& w) {
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\OTHER\\BIN;C:\\KMR");
        w.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\KMR");
    });
    EXPECT_TRUE(says(no_slot, "language-driver directory: no slot names an existing driver; the library directory "
                              "\"D:\\OTHER\\BIN\" is used"))
        << no_slot;

    std::string own = locate_log([](SimWindows& w) {
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "c:\\kmr;D:\\OTHER\\BIN");
        w.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\KMR");
        w.add_file("C:\\KMR\\A.RXL");
        w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\KMR\\A.RXL");
    });
    EXPECT_EQ(std::string::npos, own.find(KMR_LOG_MARKER)) << "the engine's own folders carry no marker:\n" << own;

    std::string upgrade = install_log([](SimWindows& w, HostTable&) {
        w.add_library(LIBRARY);
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\CFG\\TELUX32.CFG");
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_RESOURCE, "0007");
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, "WIN31");
        w.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\OLD");
    });
    for (const char* line :
         {"CONFIGFILE01 written: \"D:\\NEW\\TELUX32.CFG\", the new file, while the library works (it was "
          "\"C:\\CFG\\TELUX32.CFG\")",
          "RESOURCE written: \"pass\" (it was \"0007\")", "language drivers: RXAPIPATH written: \"C:\\ENG\" (it was \"C:\\OLD\")",
          "CONFIGFILE01 written: \"C:\\CFG\\TELUX32.CFG\"; SaveConfig written: \"WIN32\" (it was \"WIN31\")"})
        EXPECT_TRUE(says(upgrade, line)) << line << "\n" << upgrade;
}

// A registry value whose write fails after its key opened (on Windows: the key
// deleted meanwhile, a registry quota) is never said to be written; each line
// says which value and why, and the values beside it that were written.
TEST(LogTruth, AValueThatCannotBeWrittenIsNotSaidWritten)
{
    const std::string M = KMR_LOG_MARKER;
    const long GONE = 1018;  // the key was deleted meanwhile
    struct Case {
        const char* key;
        const char* value;
        const char* preserve;
        std::vector<std::string> lines;     // said, whole
        std::vector<std::string> not_said;  // parts of lines never said
    } cases[] = {
        {KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "0",
         {M + "CONFIGFILE01 is not set to \"D:\\NEW\\TELUX32.CFG\", the new file: the write failed (error 1018) (it "
              "is still absent)",
          "RESOURCE written: \"pass\" (it was absent)",
          M + "CONFIGFILE01 is not set to \"C:\\CFG\\TELUX32.CFG\": the write failed (error 1018) (before this "
              "install it was absent)",
          "SaveConfig written: \"WIN32\" (it was absent)"},
         {"CONFIGFILE01 written"}},
        {KMR_ENGINE_KEY, KMR_VALUE_RESOURCE, "0",
         {M + "RESOURCE is not set to \"pass\": the write failed (error 1018) (it is still absent)"},
         {"RESOURCE written"}},
        {KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, "0",
         {"CONFIGFILE01 written: \"C:\\CFG\\TELUX32.CFG\"",
          M + "SaveConfig is not set to \"WIN32\": the write failed (error 1018) (it is still absent)"},
         {"SaveConfig written"}},
        {KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "1",
         {M + "DLLPATH is not written: the write failed (error 1018)",
          M + "DLLPATH is not deleted, although it was absent before the install: the write failed (error 1018)"},
         {"DLLPATH written", "DLLPATH restore"}},
        {KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD, "0",
         {M + "this install cannot be recorded in \"KMRINS32 Install In Progress\" (error 1018): were it interrupted, "
              "the next install would not know it",
          M + "the record \"KMRINS32 Install In Progress\" cannot be removed (error 1018): the next call takes this "
              "install for one that was interrupted"},
         {"this install is recorded", "is removed"}},
        {KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "0",
         {M + "language drivers: RXAPIPATH is not written: the write failed (error 1018) (it is still absent)"},
         {"RXAPIPATH written"}},
        {KMR_LANGUAGE_KEY, "LOCALE_LIB1", "0",
         {M + "language drivers: LOCALE_LIB1 is not written: the write failed (error 1018)"},
         {"LOCALE_LIB1 written"}},
    };
    for (const Case& c : cases) {
        std::string log = install_log(
            [&](SimWindows& w, HostTable&) {
                w.add_library(LIBRARY);
                w.add_file("D:\\DRV\\USA.RXL");
                w.fail_write(c.key, c.value, GONE);
            },
            c.preserve);
        for (const std::string& line : c.lines) EXPECT_TRUE(says(log, line)) << c.value << ": " << line << "\n" << log;
        for (const std::string& part : c.not_said)
            EXPECT_EQ(std::string::npos, log.find(part)) << c.value << ": " << part << "\n" << log;
    }

    // The mend of an interrupted install: CONFIGFILE01 not put back, its record removed all the same.
    std::string mend = install_log([&](SimWindows& w, HostTable&) {
        w.add_library(LIBRARY);
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD, "1|777|01DB0000000000AA|C:\\KMR\\TELUX32.CFG");
        w.fail_write(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, GONE);
    });
    for (const std::string& line :
         {M + "CONFIGFILE01 cannot be put back to \"C:\\KMR\\TELUX32.CFG\": the write failed (error 1018): this "
              "install goes on",
          M + "the interrupted install's record \"KMRINS32 Install In Progress\" is removed"})
        EXPECT_TRUE(says(mend, line)) << line << "\n" << mend;
    EXPECT_EQ(std::string::npos, mend.find("CONFIGFILE01 is put back")) << mend;
}

// An install recorded as in progress is read in CONFIGFILE01's place and said
// so; a registered file that exists but is not merged is marked.
TEST(LogTruth, TheRecordedTargetAndAnUnmergedRegisteredFileAreSaid)
{
    std::string recorded = locate_log([](SimWindows& w) {
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\TEMP\\NEW\\TELUX32.CFG");
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD, "1|777|01DB0000000000AA|C:\\KMR\\TELUX32.CFG");
    });
    EXPECT_TRUE(says(recorded, "registered configuration file: the recorded install's target \"C:\\KMR\\TELUX32.CFG\" "
                               "does not exist yet: the search goes on as when nothing is registered"))
        << recorded;
    EXPECT_EQ(std::string::npos, recorded.find("the registry names a configuration file that is not there")) << recorded;

    std::string unmerged = install_log([](SimWindows& w, HostTable&) {
        w.add_library(LIBRARY);
        w.add_file("C:\\CFG\\TELUX32.CFG", "another setup's");
        w.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\CFG\\TELUX32.CFG");
    });
    EXPECT_TRUE(says(unmerged, "!! CONFIGFILE01 names \"C:\\CFG\\TELUX32.CFG\", which exists, but no second "
                               "configuration file is given: its configuration is not merged (another setup may have "
                               "installed it after this setup's f1; a setup calls f1 again right before f2 to merge it)"))
        << unmerged;
}

// A line that reports a limit gives the length that passed it.
TEST(LogTruth, LimitLinesGiveTheLength)
{
    std::string long_library = install_log([](SimWindows&, HostTable& host) {
        host.arguments(f2_arguments(NEW_FILE, std::string(300, 'L'))
                           .variables("OLD|TDIR|TFILE|DRV|LIB|SAVE")
                           .with(KMR_F2_CONFIG, std::string(40, 'V')));
    });
    EXPECT_TRUE(says(long_library, "!! argument 1, the second configuration file, names a variable of 40 characters, "
                                   "longer than 29; only \"" + std::string(29, 'V') + "\" counts"))
        << long_library;
    EXPECT_TRUE(says(long_library, "!! argument 10, the installation library path, has 300 characters, more than the "
                                   "255 that it may hold; it begins \"" + std::string(255, 'L') + "\""))
        << long_library;

    std::string long_target = install_log([](SimWindows& w, HostTable& host) {
        w.add_library(LIBRARY);
        host.set("TDIR", "C:\\" + std::string(250, 'D'));
    });
    EXPECT_TRUE(says(long_target, "!! nothing is changed: the target directory \"C:\\" + std::string(250, 'D') +
                                      "\" (253 characters) and file name \"TELUX32.CFG\" (11) make a path longer than "
                                      "255 characters, or its side copy's would be"))
        << long_target;

    // The standard directories: one too long for the file name (246 + 10 > 255), one longer than its
    // buffer (the system then gives the size it needs), one that the system cannot give.
    std::string directories = locate_log([](SimWindows& w) {
        w.current_dir = "C:\\" + std::string(243, 'C');
        w.windows_dir = "C:\\" + std::string(300, 'W');
        w.system_dir = "";
    });
    for (const char* line :
         {"!! the current directory (246 characters) is too long for \\TELUX.CFG within 255 characters: skipped",
          "!! the Windows directory needs 304 bytes, more than the 256 it is read into: skipped",
          "!! the System directory cannot be had from Windows: skipped"})
        EXPECT_TRUE(says(directories, line)) << line << "\n" << directories;
    // At the limit: 245 + 10 = 255 characters are probed.
    std::string at_limit = locate_log([](SimWindows& w) { w.current_dir = "C:\\" + std::string(242, 'C'); });
    EXPECT_TRUE(says(at_limit, "current directory: \"C:\\" + std::string(242, 'C') + "\\TELUX.CFG\" does not exist"))
        << at_limit;
}
