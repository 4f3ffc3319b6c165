// NSIS setups that use KMRINS32.DLL through include/kmrins32.nsh, built by
// makensis in both string modes: the header's calls one case at a time
// (tests/nsis/header_cases.nsi), and the example engine setup
// (examples/nsis/engine_setup.nsi) run silently as an installer author ships it.
#include "wine_test.h"

#include <stdio.h>

#include <algorithm>
#include <map>

#include "engine/engine_registry.h"

static const char LOG_LINE[] = "SubSystem: Velmora Database Engine (KMR) for Win32\r\n";
static const char CANNOT_REPRESENT[] = "holds a character that the ANSI code page cannot represent.";
static const char* const MODES[] = {"u", "a"};  // the Unicode and the ANSI build

static bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

static bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The function names of the stand-in's calls, in order, joined by blanks.
static std::string call_names()
{
    std::string names;
    for (const std::string& call : wt_stub_calls()) names += (names.empty() ? "" : " ") + call.substr(0, call.find('|'));
    return names;
}

// ---------------------------------------------------------------------------
// The header, one case of tests/nsis/header_cases.nsi per run.

// What one call of a case gave: its "key=value" lines.
typedef std::map<std::string, std::string> CallOutput;

static std::vector<CallOutput> run_case(const char* mode, const char* name)
{
    std::string out = wt_temp_dir("nsis_out") + "\\out.txt";
    std::string command = std::string("nsis_cases_") + mode + ".exe /CASE=" + name + " /OUT=" + out;
    int code = wt_run(command, 0);
    ok(code == 0, "%s: exit code %d", command.c_str(), code);
    std::vector<CallOutput> calls;
    std::string text = wt_read_file(out);
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        std::string line = text.substr(start, end - start);
        start = end + 2;
        size_t equals = line.find('=');
        std::string key = line.substr(0, equals), value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "errors") calls.push_back(CallOutput());  // each call's output starts with its error flag
        if (!calls.empty()) calls.back()[key] = value;
    }
    for (CallOutput& call : calls) {
        ok(call["registers"] == "kept", "%s %s: registers %s", mode, name, call["registers"].c_str());
        ok(call["stack"] == "kept", "%s %s: stack %s", mode, name, call["stack"].c_str());
    }
    ok(!calls.empty(), "%s %s: the case wrote its calls (%s)", mode, name, text.c_str());
    return calls;
}

static CallOutput run_one_call(const char* mode, const char* name)
{
    std::vector<CallOutput> calls = run_case(mode, name);
    return calls.empty() ? CallOutput() : calls[0];
}

// Values that cannot be passed whole are refused before the export is called,
// with the reason "refused"; ${KMRINS32_Check} of the value, made first, says
// the same.
static void test_header_refuses_values()
{
    struct Case {
        const char* name;
        bool unicode_only;
        const char* result;
        const char* message;
    } cases[] = {
        {"install_pass_64", false, "0", "Could not install: the pass-through text is longer than 63 characters."},
        {"install_new_256", false, "0", "Could not install: the new configuration file is longer than 255 characters."},
        {"install_separator", false, "0", "Could not install: the pass-through text holds the byte 0x7F."},
        {"install_cyrillic", true, "0", "Could not install: the target directory "},
        {"install_best_fit", true, "0", "Could not install: the target directory "},
        {"alias_separator", false, "1", "Could not add the alias SAM\x7F PLES: the alias name holds the byte 0x7F."},
        {"alias_user_256", false, "1", "Could not add the alias ORDERS: the user name is longer than 255 characters."},
        {"alias_cyrillic", true, "1", "Could not add the alias SAMPLES: the alias path "},
    };
    for (const char* mode : MODES)
        for (const Case& c : cases) {
            if (c.unicode_only && mode[0] == 'a') continue;
            wt_reg_clean();
            wt_stub_reset();
            std::vector<CallOutput> calls = run_case(mode, c.name);
            if (calls.size() != 2) {
                ok(false, "%s %s: a check and a call, got %d outputs", mode, c.name, (int)calls.size());
                continue;
            }
            CallOutput check = calls[0], call = calls[1];
            std::string message = call["message"];
            bool whole = ends_with(c.message, ".");
            ok(whole ? message == c.message : message.find(c.message) == 0 && ends_with(message, CANNOT_REPRESENT),
               "%s %s: message \"%s\"", mode, c.name, message.c_str());
            ok(call["result"] == c.result && call["errors"] == "1" && call["reason"] == "refused",
               "%s %s: result %s, error flag %s, reason %s", mode, c.name, call["result"].c_str(),
               call["errors"].c_str(), call["reason"].c_str());
            ok(check["message"] == message && check["errors"] == "1", "%s %s: the check says \"%s\", error flag %s",
               mode, c.name, check["message"].c_str(), check["errors"].c_str());
            ok(wt_stub_calls().empty(), "%s %s: nothing called, got %s", mode, c.name, call_names().c_str());
            ok(!wt_reg_key_exists("Software\\Velmora"), "%s %s: the registry untouched", mode, c.name);
        }
}

static void test_header_calls()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string work = std::string(temp) + "kmr_nsis_case";
    const std::string engine = wt_default_engine_dir();
    for (const char* mode : MODES) {
        // Locate on a clean machine: the defaults, and "A" for the save mode.
        wt_reg_clean();
        CallOutput call = run_one_call(mode, "locate");
        ok(call["errors"] == "0" && call["v1"] == "" && call["v2"] == engine && call["v3"] == "TELUX32.CFG" &&
               call["v4"] == engine && call["v5"] == engine && call["v6"] == "A",
           "%s locate: errors %s, %s|%s|%s|%s|%s|%s", mode, call["errors"].c_str(), call["v1"].c_str(),
           call["v2"].c_str(), call["v3"].c_str(), call["v4"].c_str(), call["v5"].c_str(), call["v6"].c_str());

        // An install whose texts reach the library as given, the longest pass-through among them.
        struct Install {
            const char* name;
            std::string target_dir, pass;
        } installs[] = {
            {"install", work + "\\CFG", "pass"},
            {"install_pass_63", work + "\\CFG", std::string(63, 'p')},
            {"install_accents", work + "\\CFG\\Caf\xE9 M\xFCller", "pass"},
        };
        for (const Install& i : installs) {
            wt_reg_clean();
            wt_stub_reset();
            call = run_one_call(mode, i.name);
            std::string target = i.target_dir + "\\TELUX32.CFG", new_file = work + "\\NEW.CFG";
            ok(call["result"] == "1" && call["message"] == "" && call["reason"] == "" && call["errors"] == "0",
               "%s %s: result %s, \"%s\" (%s)", mode, i.name, call["result"].c_str(), call["message"].c_str(),
               call["reason"].c_str());
            std::vector<std::string> calls = wt_stub_calls();
            std::vector<std::string> expected = {
                wt_stub_line({"IntlConfig", new_file, "0", i.pass}),
                wt_stub_line({"MergeCfg", new_file, "***", target, "1", "0", i.pass}),
                "IncrementTELUXUseCount"};
            ok(calls == expected, "%s %s: calls %s", mode, i.name, call_names().c_str());
            ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target, "%s %s: CONFIGFILE01 %s", mode, i.name,
               wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE).c_str());
        }

        // The library's own failures come back whole (one longer than 255
        // characters among them), each with its reason word.
        std::string long_target = work + "\\CFG\\" + std::string(180, 'd') + "\\TELUX32.CFG";
        struct Failure {
            const char* name;
            std::string message;
            const char* reason;
            const char* calls;
        } failures[] = {
            {"install_no_library", "Could not load the library " + work + "\\MISSING.DLL.", "load", ""},
            {"install_missing_operation", "Could not locate function within KMR installation library.", "operations",
             ""},
            {"install_long_message",
             "Could not merge KMR configuration file " + work + "\\NEW.CFG into " + long_target + ", error code 3.",
             "merge", "IntlConfig MergeCfg"},
            {"install_fix", "Could not fix KMR configuration file " + work + "\\CFG\\TELUX32.CFG.", "fix",
             "IntlConfig MergeCfg FixMerge"},
            {"install_long_target",
             "Could not install KMR configuration file " + work + "\\NEW.CFG, the target path is too long.", "path",
             ""},
        };
        for (const Failure& f : failures) {
            wt_reg_clean();
            wt_stub_reset();
            call = run_one_call(mode, f.name);
            ok(call["result"] == "0" && call["errors"] == "1" && call["message"] == f.message &&
                   call["reason"] == f.reason,
               "%s %s: \"%s\" (%s)", mode, f.name, call["message"].c_str(), call["reason"].c_str());
            ok(call_names() == f.calls, "%s %s: calls %s", mode, f.name, call_names().c_str());
        }
        ok(failures[2].message.size() > 255, "the merge message is longer than 255 characters");

        // Values at their limits, and letters of the code page, pass the check.
        std::vector<CallOutput> checks = run_case(mode, "checks_pass");
        ok(checks.size() == 4, "%s checks_pass: four checks, got %d", mode, (int)checks.size());
        for (CallOutput& check : checks)
            ok(check["message"] == "" && check["errors"] == "0", "%s checks_pass: \"%s\"", mode,
               check["message"].c_str());

        // Aliases: plain and server form, and an existing alias kept.
        std::string config = work + "\\CFG\\TELUX32.CFG", library = wt_stub_path();
        wt_stub_reset();
        call = run_one_call(mode, "alias_plain");
        ok(call["result"] == "0" && call["message"] == "" && call["reason"] == "" && call["errors"] == "0",
           "%s alias_plain: %s %s", mode, call["result"].c_str(), call["message"].c_str());
        ok(wt_stub_calls() == std::vector<std::string>{wt_stub_line(
                                  {"AddAlias", config, "SAMPLES", "STANDARD", "PATH: C:\\DATA\\SAMPLES", "0", "pass"})},
           "%s alias_plain: calls %s", mode, call_names().c_str());
        wt_stub_reset();
        call = run_one_call(mode, "alias_server");
        ok(call["result"] == "0" && call["errors"] == "0", "%s alias_server: %s", mode, call["message"].c_str());
        ok(wt_stub_calls() == std::vector<std::string>{wt_stub_line(
                                  {"AddAlias", config, "ORDERS", "KARMUDLO",
                                   "PATH: ORDERS.GDB;SERVER NAME: ORDERSRV;USER NAME: SYSDBA", "1", "pass"})},
           "%s alias_server: calls %s", mode, call_names().c_str());
        wt_stub_reset();
        std::vector<CallOutput> twice = run_case(mode, "alias_keep_existing");
        ok(twice.size() == 2 && twice[0]["result"] == "0" && twice[1]["result"] == "1" && twice[1]["errors"] == "1" &&
               twice[1]["message"] == "Could not add the alias SAMPLES: the library refused it." &&
               twice[1]["reason"] == "alias",
           "%s alias_keep_existing: the second add is refused", mode);
        ok(call_names() == "AddAlias AddAlias", "%s alias_keep_existing: calls %s", mode, call_names().c_str());

        // The forms of 1.0 make the same calls and give the same result and
        // message, with no reason word, and keep the registers and the stack.
        wt_reg_clean();
        wt_stub_reset();
        std::vector<CallOutput> old_forms = run_case(mode, "forms_1_0");
        struct OldForm {
            const char* result;
            std::string message;
        } old_expected[] = {
            {"1", ""},
            {"0", "Could not install: the pass-through text is longer than 63 characters."},
            {"0", ""},
            {"1", "Could not add the alias SAM\x7F PLES: the alias name holds the byte 0x7F."},
            {"0", ""},
            {"1", "Could not add the alias ORDERS: the user name is longer than 255 characters."},
        };
        ok(old_forms.size() == 6, "%s forms_1_0: six calls, got %d", mode, (int)old_forms.size());
        for (size_t i = 0; i < old_forms.size() && i < 6; i++) {
            CallOutput& old = old_forms[i];
            const OldForm& want = old_expected[i];
            bool failed = want.message != "";
            ok(old["result"] == want.result && old["message"] == want.message &&
                   old["errors"] == (failed ? "1" : "0") && old.count("reason") == 0,
               "%s forms_1_0 call %d: result %s, \"%s\", error flag %s", mode, (int)i, old["result"].c_str(),
               old["message"].c_str(), old["errors"].c_str());
        }
        std::string new_file = work + "\\NEW.CFG";
        std::vector<std::string> old_calls = {
            wt_stub_line({"IntlConfig", new_file, "0", "pass"}),
            wt_stub_line({"MergeCfg", new_file, "***", config, "1", "0", "pass"}), "IncrementTELUXUseCount",
            wt_stub_line({"AddAlias", config, "SAMPLES", "STANDARD", "PATH: C:\\DATA\\SAMPLES", "0", "pass"}),
            wt_stub_line({"AddAlias", config, "ORDERS", "KARMUDLO",
                          "PATH: ORDERS.GDB;SERVER NAME: ORDERSRV;USER NAME: SYSDBA", "1", "pass"})};
        ok(wt_stub_calls() == old_calls, "%s forms_1_0: calls %s", mode, call_names().c_str());

        // Without the DLL: every call fails with the error flag set, and says why.
        wt_stub_reset();
        std::vector<CallOutput> all = run_case(mode, "no_dll");
        ok(all.size() == 3, "%s no_dll: three calls", mode);
        if (all.size() == 3) {
            ok(all[0]["errors"] == "1" && all[0]["v2"] == "" && all[0]["v6"] == "", "%s no_dll: locate empty", mode);
            ok(all[1]["result"] == "0" && all[1]["message"].find("Could not install: could not load ") == 0 &&
                   ends_with(all[1]["message"], "\\KMRINS32.DLL.") && all[1]["reason"] == "dll",
               "%s no_dll: install says %s", mode, all[1]["message"].c_str());
            ok(all[2]["result"] == "1" && all[2]["message"].find("Could not add the alias SAMPLES: could not load ") == 0 &&
                   all[2]["reason"] == "dll",
               "%s no_dll: alias says %s", mode, all[2]["message"].c_str());
        }
        ok(wt_stub_calls().empty(), "%s no_dll: nothing called", mode);

        // The un. forms in an uninstaller, with the DLL extracted in un.onInit.
        wt_reg_clean();
        wt_stub_reset();
        std::vector<CallOutput> un = run_case(mode, "uninstaller");
        ok(un.size() == 6, "%s uninstaller: six calls, got %d", mode, (int)un.size());
        if (un.size() == 6) {
            ok(un[0]["errors"] == "0" && un[0]["v2"] == engine && un[0]["v6"] == "A", "%s uninstaller: locate %s",
               mode, un[0]["v2"].c_str());
            ok(un[1]["message"] == "Could not install: the pass-through text holds the byte 0x7F." &&
                   un[1]["errors"] == "1",
               "%s uninstaller: check %s", mode, un[1]["message"].c_str());
            ok(un[2]["result"] == "1" && un[3]["result"] == "0", "%s uninstaller: install %s, alias %s", mode,
               un[2]["message"].c_str(), un[3]["message"].c_str());
            ok(un[4]["result"] == "1" && un[5]["result"] == "0" && un[4].count("reason") == 0 &&
                   un[5].count("reason") == 0,
               "%s uninstaller: the 1.0 forms: install %s, server alias %s", mode, un[4]["message"].c_str(),
               un[5]["message"].c_str());
        }
        ok(call_names() == "IntlConfig MergeCfg IncrementTELUXUseCount AddAlias IntlConfig MergeCfg "
                           "IncrementTELUXUseCount AddAlias",
           "%s uninstaller: calls %s", mode, call_names().c_str());
    }
}

// ---------------------------------------------------------------------------
// The example engine setup, run silently.

static void remove_folder(const std::string& dir)
{
    wt_run("cmd /c rd /s /q \"" + dir + "\"", 0);
}

static const char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmoraDatabaseEngine";
static const char MERGE_FAILED_EN[] =
    "The engine's configuration could not be merged; the engine now uses TELUXNEW.CFG beside it. The engine's "
    "installation library said: ";
static const char MERGE_FAILED_FR[] =
    "La configuration du moteur n'a pas pu \xEAtre fusionn\xE9" "e ; le moteur utilise d\xE9sormais TELUXNEW.CFG, \xE0 "
    "c\xF4t\xE9 d'elle. La biblioth\xE8que d'installation du moteur a r\xE9pondu : ";

static int run_setup(const char* mode, const std::string& folder = "", const std::string& options = "")
{
    std::string command = std::string("engine_setup_") + mode + ".exe /S" + options;
    if (!folder.empty()) command += " /D=" + folder;  // /D= comes last, never quoted
    return wt_run(command, 0);
}

static std::vector<std::string> driver_slots()
{
    std::vector<std::string> slots;
    for (int i = 1; i <= 4; i++) {
        char name[16];
        sprintf(name, KMR_SLOT_FORMAT, i);
        std::string value = wt_reg_text(KMR_LANGUAGE_KEY, name);
        if (value != "<absent>") slots.push_back(value);
    }
    std::sort(slots.begin(), slots.end());
    return slots;
}

static size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// What a good install into `dir` leaves, with the configuration in the default engine directory.
static void check_installed(const char* mode, const char* run, const std::string& dir, size_t installs)
{
    std::string target = wt_default_engine_dir() + "\\TELUX32.CFG";
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target, "%s %s: CONFIGFILE01 %s", mode, run,
       wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE).c_str());
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH) == dir, "%s %s: DLLPATH %s", mode, run,
       wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH).c_str());
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_RESOURCE) == "0009" &&
           wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG) == "WIN31" &&
           wt_reg_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH) == dir,
       "%s %s: RESOURCE, SaveConfig, RXAPIPATH", mode, run);
    std::vector<std::string> drivers = {dir + "\\ENGLISH.RXL", dir + "\\FRENCH.RXL", dir + "\\GERMAN.RXL"};
    ok(driver_slots() == drivers, "%s %s: three language drivers registered", mode, run);
    for (const std::string& file : drivers) ok(wt_file_exists(file), "%s %s: %s installed", mode, run, file.c_str());
    ok(wt_file_exists(dir + "\\KMRINST.DLL"), "%s %s: the installation library installed", mode, run);
    ok(wt_read_file(target).find("; Velmora Database Engine configuration") == 0, "%s %s: merged configuration", mode,
       run);
    std::string log = wt_read_file(dir + "\\engine_setup.log");
    ok(count_of(log, LOG_LINE) == installs && count_of(log, "Installed: ") == installs && !contains(log, "Error"),
       "%s %s: the setup's log: %s", mode, run, log.c_str());
}

static void test_example_install_and_upgrade()
{
    const std::string engine = wt_default_engine_dir(), target = engine + "\\TELUX32.CFG";
    const std::string library = engine + "\\KMRINST.DLL";
    for (const char* mode : MODES) {
        wt_reg_clean();
        remove_folder(engine);
        wt_stub_reset();
        int code = run_setup(mode);
        ok(code == 0, "%s first install: exit code %d", mode, code);
        check_installed(mode, "first install", engine, 1);
        ok(call_names() == "IntlConfig MergeCfg FixMerge IncrementTELUXUseCount AddAlias AddAlias",
           "%s first install: calls %s", mode, call_names().c_str());
        std::vector<std::string> calls = wt_stub_calls();
        if (calls.size() == 6) {
            ok(ends_with(calls[1], wt_stub_line({"", "***", target, "1", "1", "0009"})), "%s: merge %s", mode,
               calls[1].c_str());
            ok(calls[4] == wt_stub_line({"AddAlias", target, "SAMPLES", "STANDARD", "PATH: " + engine + "\\SAMPLES",
                                         "1", "0009"}),
               "%s: plain alias %s", mode, calls[4].c_str());
            ok(calls[5] == wt_stub_line({"AddAlias", target, "ORDERS", "KARMUDLO",
                                         "PATH: ORDERS.GDB;SERVER NAME: ORDERSRV;USER NAME: SYSDBA", "1", "0009"}),
               "%s: server alias %s", mode, calls[5].c_str());
        }

        // The same setup again: the configuration found is merged in, the aliases updated.
        wt_stub_reset();
        code = run_setup(mode);
        ok(code == 0, "%s upgrade: exit code %d", mode, code);
        check_installed(mode, "upgrade", engine, 2);
        ok(call_names() ==
               "IntlConfig MergeCfg FixMerge IncrementTELUXUseCount AddAlias ModifyCfgValue AddAlias ModifyCfgValue "
               "ModifyCfgValue ModifyCfgValue",
           "%s upgrade: calls %s", mode, call_names().c_str());
        calls = wt_stub_calls();
        ok(calls.size() > 1 && ends_with(calls[1], wt_stub_line({"", target, target, "1", "1", "0009"})),
           "%s upgrade: the earlier configuration merged in: %s", mode, calls.size() > 1 ? calls[1].c_str() : "");
        ok(GetFileAttributesA(library.c_str()) != INVALID_FILE_ATTRIBUTES, "%s upgrade: library in place", mode);

        // The uninstaller (run in place, so that it can be waited for) takes
        // away only what the setup added for itself: the shared engine stays.
        ok(wt_file_exists(engine + "\\uninstall.exe") && wt_reg_key_exists(UNINSTALL_KEY),
           "%s: the uninstaller and its entry are there", mode);
        wt_stub_reset();
        code = wt_run("\"" + engine + "\\uninstall.exe\" /S _?=" + engine, 0);
        ok(code == 0, "%s uninstall: exit code %d", mode, code);
        // (Run in place, an NSIS uninstaller cannot delete its own file.)
        ok(!wt_reg_key_exists(UNINSTALL_KEY), "%s uninstall: its entry is gone", mode);
        check_installed(mode, "after uninstall", engine, 2);
        std::string log = wt_read_file(engine + "\\engine_setup.log");
        ok(contains(log, "Left for the programs that use the engine: its configuration " + target + " with its aliases\r\n") &&
               ends_with(log, "Uninstalled\r\n"),
           "%s uninstall: the log %s", mode, log.c_str());
        ok(wt_stub_calls().empty(), "%s uninstall: no library call, got %s", mode, call_names().c_str());
    }
}

static void test_example_failures()
{
    const std::string engine = wt_default_engine_dir();
    for (const char* mode : MODES) {
        // A merge that fails: the engine's message in the setup's log, exit code 1, no aliases.
        wt_reg_clean();
        remove_folder(engine);
        wt_stub_reset("MergeCfg=3");
        int code = run_setup(mode);
        std::string log = wt_read_file(engine + "\\engine_setup.log");
        ok(code == 1, "%s failing merge: exit code %d", mode, code);
        ok(contains(log, std::string("Error (merge): ") + MERGE_FAILED_EN + "Could not merge KMR configuration file ") &&
               contains(log, " into " + engine + "\\TELUX32.CFG, error code 3.\r\n") && !contains(log, LOG_LINE) &&
               !contains(log, "Installed: "),
           "%s failing merge: log %s", mode, log.c_str());
        ok(call_names() == "IntlConfig MergeCfg", "%s failing merge: calls %s", mode, call_names().c_str());
        ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == engine + "\\TELUXNEW.CFG",
           "%s failing merge: the side copy registered", mode);

        // The same in French: the setup's own text, the engine's message beside it.
        wt_reg_clean();
        remove_folder(engine);
        wt_stub_reset("MergeCfg=3");
        code = run_setup(mode, "", " /LANG=1036");
        log = wt_read_file(engine + "\\engine_setup.log");
        ok(code == 1 && contains(log, std::string("Error (merge): ") + MERGE_FAILED_FR + "Could not merge KMR "),
           "%s failing merge in French: exit code %d, log %s", mode, code, log.c_str());

        // An alias name from the command line that is too long: refused before anything is copied.
        wt_reg_clean();
        remove_folder(engine);
        wt_stub_reset();
        std::string name(256, 'n');
        code = run_setup(mode, "", " /ALIAS=" + name);
        log = wt_read_file(engine + "\\engine_setup.log");
        ok(code == 1 && contains(log, "Error (refused): Could not add the alias " + name +
                                          ": the alias name is longer than 255 characters.\r\n"),
           "%s long alias: exit code %d, log %s", mode, code, log.c_str());
        ok(!wt_file_exists(engine + "\\KMRINST.DLL") && !wt_file_exists(engine + "\\ENGLISH.RXL") &&
               wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
           "%s long alias: nothing copied, called or registered (%s)", mode, call_names().c_str());

        // A folder that fits, though the installation library's path in it
        // would not: refused before anything is copied. (Its log would not
        // fit MAX_PATH in that folder either, so only the exit code tells.)
        wt_reg_clean();
        wt_stub_reset();
        std::string deep = "C:\\" + std::string(244, 'd');  // 247 characters; with \KMRINST.DLL 259
        remove_folder(deep);
        code = run_setup(mode, deep);
        ok(code == 1, "%s deep folder: exit code %d", mode, code);
        ok(!wt_file_exists(deep + "\\KMRINST.DLL") && !wt_file_exists(deep + "\\ENGLISH.RXL") &&
               wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
           "%s deep folder: nothing copied, called or registered (%s)", mode, call_names().c_str());
        remove_folder(deep);

        // An alias from the command line that fits is added after the other two.
        wt_reg_clean();
        remove_folder(engine);
        wt_stub_reset();
        code = run_setup(mode, "", " /ALIAS=EXTRA");
        std::vector<std::string> extra = wt_stub_calls();
        ok(code == 0 && extra.size() == 7 &&
               extra[6] == wt_stub_line({"AddAlias", engine + "\\TELUX32.CFG", "EXTRA", "STANDARD",
                                         "PATH: " + engine + "\\EXTRA", "1", "0009"}),
           "%s /ALIAS=EXTRA: exit code %d, calls %s", mode, code, call_names().c_str());

        // An installation folder with letters of the ANSI code page.
        wt_reg_clean();
        remove_folder(engine);
        std::string folder = wt_temp_dir("nsis_setup") + "\\Caf\xE9 M\xFCller";
        wt_stub_reset();
        code = run_setup(mode, folder);
        ok(code == 0, "%s accented folder: exit code %d", mode, code);
        check_installed(mode, "accented folder", folder, 1);
        char oem[MAX_PATH];
        CharToOemA((folder + "\\SAMPLES").c_str(), oem);  // the alias path reaches the library in OEM
        std::vector<std::string> calls = wt_stub_calls();
        ok(calls.size() == 6 && contains(calls[4], wt_stub_line({std::string("PATH: ") + oem})),
           "%s accented folder: alias path %s", mode, calls.size() == 6 ? calls[4].c_str() : call_names().c_str());
    }
}

// Runs a command line given in UTF-16 (for a folder that the ANSI code page cannot hold).
static int run_wide(const std::wstring& command_line)
{
    STARTUPINFOW start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(0);
    std::string dir = wt_build_dir();
    std::wstring wide_dir(dir.begin(), dir.end());
    if (!CreateProcessW(0, line.data(), 0, 0, FALSE, 0, 0, wide_dir.c_str(), &start, &process)) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return (int)code;
}

// A folder with Cyrillic letters under code page 1252: the Unicode setup stops
// before it copies a file or makes a call.
static void test_example_folder_outside_the_code_page()
{
    std::string temp = wt_temp_dir("nsis_cyrillic");
    std::wstring folder = std::wstring(temp.begin(), temp.end()) + L"\\\x0414\x0432\x0438\x0436\x043E\x043A";
    wt_reg_clean();
    wt_stub_reset();
    int code = run_wide(L"engine_setup_u.exe /S /D=" + folder);
    ok(code == 1, "folder outside the code page: exit code %d", code);
    std::string log;
    HANDLE file = CreateFileW((folder + L"\\engine_setup.log").c_str(), GENERIC_READ, FILE_SHARE_READ, 0,
                              OPEN_EXISTING, 0, 0);
    if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got;
        while (ReadFile(file, chunk, sizeof chunk, &got, 0) && got) log.append(chunk, got);
        CloseHandle(file);
    }
    ok(contains(log, std::string("Error (refused): Could not install: the language-driver directory ") + CANNOT_REPRESENT),
       "folder outside the code page: log %s", log.c_str());
    ok(GetFileAttributesW((folder + L"\\KMRINST.DLL").c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW((folder + L"\\ENGLISH.RXL").c_str()) == INVALID_FILE_ATTRIBUTES,
       "folder outside the code page: nothing copied");
    ok(wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
       "folder outside the code page: nothing called, registry untouched (%s)", call_names().c_str());
}

// The same folder given to the ANSI setup: Windows would hand it over
// converted, so the setup stops before it does anything.
static void test_example_ansi_command_line()
{
    std::string temp = wt_temp_dir("nsis_ansi_line");
    std::wstring folder = std::wstring(temp.begin(), temp.end()) + L"\\\x0141\x00F3d\x017A";  // Łódź
    wt_reg_clean();
    wt_stub_reset();
    int code = run_wide(L"engine_setup_a.exe /S /D=" + folder);
    ok(code == 1, "ANSI setup, folder outside the code page: exit code %d", code);
    ok(wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
       "ANSI setup, folder outside the code page: nothing called, registry untouched (%s)", call_names().c_str());
}

int main()
{
    test_header_refuses_values();
    test_header_calls();
    test_example_install_and_upgrade();
    test_example_failures();
    test_example_folder_outside_the_code_page();
    test_example_ansi_command_line();
    wt_reg_clean();
    remove_folder(wt_default_engine_dir());
    return wt_finish();
}
