// A setup written for version 1.0 of include/kmrins32.nsh builds and runs
// unchanged with today's header: tests/nsis/engine_setup_1_0.nsi is the example
// engine setup as the 1.0 kit shipped it, built by makensis in both string
// modes (engine_setup_1_0_u.exe, engine_setup_1_0_a.exe). Its checks are the
// ones that setup passed then: an install and an upgrade, a failing merge, a
// folder with accented letters and one that the ANSI code page cannot hold.
#include "wine_test.h"

#include <stdio.h>

#include <algorithm>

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

static void remove_folder(const std::string& dir)
{
    wt_run("cmd /c rd /s /q \"" + dir + "\"", 0);
}

static int run_setup(const char* mode, const std::string& folder = "")
{
    std::string command = std::string("engine_setup_1_0_") + mode + ".exe /S";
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
#define check_installed(...) check_installed_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static void check_installed_(int caller_line, const char* mode, const char* run, const std::string& dir,
                             size_t installs)
{
    std::string target = wt_default_engine_dir() + "\\TELUX32.CFG";
    ok_(__FILE__, caller_line)(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target, "%s %s: CONFIGFILE01 %s",
                               mode, run, wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE).c_str());
    ok_(__FILE__, caller_line)(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH) == dir, "%s %s: DLLPATH %s", mode, run,
                               wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH).c_str());
    ok_(__FILE__, caller_line)(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_RESOURCE) == "0009" &&
                                   wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG) == "WIN31" &&
                                   wt_reg_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH) == dir,
                               "%s %s: RESOURCE, SaveConfig, RXAPIPATH", mode, run);
    std::vector<std::string> drivers = {dir + "\\ENGLISH.RXL", dir + "\\FRENCH.RXL", dir + "\\GERMAN.RXL"};
    ok_(__FILE__, caller_line)(driver_slots() == drivers, "%s %s: three language drivers registered", mode, run);
    for (const std::string& file : drivers)
        ok_(__FILE__, caller_line)(wt_file_exists(file), "%s %s: %s installed", mode, run, file.c_str());
    ok_(__FILE__, caller_line)(wt_file_exists(dir + "\\KMRINST.DLL"), "%s %s: the installation library installed", mode,
                               run);
    ok_(__FILE__, caller_line)(wt_read_file(target).find("; Velmora Database Engine configuration") == 0,
                               "%s %s: merged configuration", mode, run);
    std::string log = wt_read_file(dir + "\\engine_setup.log");
    ok_(__FILE__, caller_line)(
        count_of(log, LOG_LINE) == installs && count_of(log, "Installed: ") == installs && !contains(log, "Error"),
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
        ok(contains(log, "Error: Could not merge KMR configuration file ") &&
               contains(log, " into " + engine + "\\TELUX32.CFG, error code 3.\r\n") && !contains(log, LOG_LINE) &&
               !contains(log, "Installed: "),
           "%s failing merge: log %s", mode, log.c_str());
        ok(call_names() == "IntlConfig MergeCfg", "%s failing merge: calls %s", mode, call_names().c_str());
        ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == engine + "\\TELUXNEW.CFG",
           "%s failing merge: the side copy registered", mode);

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

// A folder with Cyrillic letters under code page 1252: the Unicode setup stops before any call.
static void test_example_folder_outside_the_code_page()
{
    std::string temp = wt_temp_dir("nsis_cyrillic");
    std::wstring folder = std::wstring(temp.begin(), temp.end()) + L"\\\x0414\x0432\x0438\x0436\x043E\x043A";
    wt_reg_clean();
    wt_stub_reset();
    int code = run_wide(L"engine_setup_1_0_u.exe /S /D=" + folder);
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
    ok(contains(log, std::string("Error: Could not install: the language-driver directory ") + CANNOT_REPRESENT),
       "folder outside the code page: log %s", log.c_str());
    ok(wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
       "folder outside the code page: nothing called, registry untouched (%s)", call_names().c_str());
}

int main()
{
    test_example_install_and_upgrade();
    test_example_failures();
    test_example_folder_outside_the_code_page();
    wt_reg_clean();
    remove_folder(wt_default_engine_dir());
    return wt_finish();
}
