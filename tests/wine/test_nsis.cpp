// NSIS setups that use KMRINS32.DLL through include/kmrins32.nsh, built by
// makensis in both string modes: the header's calls one case at a time
// (tests/nsis/header_cases.nsi), and the example engine setup
// (examples/nsis/engine_setup.nsi) run silently as an installer author ships it.
#include "wine_test.h"

#include <stdio.h>
#include <string.h>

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
// The decision log that the setups started from here append to.

// A fresh file, named by KMRINS32_LOG for the programs started until log_off.
static std::string decisions_on(const char* name)
{
    std::string path = wt_temp_dir(name) + "\\decisions.log";
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    return path;
}

static void decisions_off()
{
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
}

static std::string number(unsigned long n)
{
    char text[16];
    sprintf(text, "%lu", n);
    return text;
}

// The words of a line that the header wrote for a refusal, after the fields
// of a call's first line:
// "[pid:tid] !! kmrins32.nsh refused a value at YYYY-MM-DD hh:mm:ss.mmm UTC+h:mm;
//  library 1.4.0.0 "...\KMRINS32.DLL"; host "EXE" (a Unicode NSIS setup); WoW64 no;
//  ANSI code page N, OEM code page M; WORDS", or why the line is not one.
static std::string refusal_words(const std::string& line, const std::string& exe, char mode)
{
    size_t at = 0;
    if (line.empty() || line[0] != '[') return "<no head> " + line;
    at = line.find("] !! kmrins32.nsh refused a value at ");
    if (at == std::string::npos) return "<not a refusal> " + line;
    at += 37;
    const char* shape = "dddd-dd-dd dd:dd:dd.ddd UTC";
    for (size_t i = 0; shape[i]; i++, at++)
        if (at >= line.size() || (shape[i] == 'd' ? !(line[at] >= '0' && line[at] <= '9') : line[at] != shape[i]))
            return "<no time> " + line;
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    std::string library = "; library " KMR_VERSION_TEXT " \"";
    std::string fields = "\\KMRINS32.DLL\"; host \"" + wt_build_dir() + exe + "\" (" +
                         (mode == 'u' ? "a Unicode" : "an ANSI") + " NSIS setup); WoW64 " + (wow64 ? "yes" : "no") +
                         "; ANSI code page " + number(GetACP()) + ", OEM code page " + number(GetOEMCP()) + "; ";
    size_t library_at = line.find(library, at), fields_at = line.find(fields, at);
    if (library_at == std::string::npos || fields_at == std::string::npos || fields_at < library_at)
        return "<no fields> " + line;
    return line.substr(fields_at + fields.size());
}

// ---------------------------------------------------------------------------
// The header, one case of tests/nsis/header_cases.nsi per run.

// What one call of a case gave: its "key=value" lines.
typedef std::map<std::string, std::string> CallOutput;

// Runs a UTF-16 command line from the folder `dir` (the build folder when
// empty: a user starts a setup from wherever it was saved) and waits.
static int run_wide(const std::wstring& command_line, const std::string& dir = "")
{
    STARTUPINFOW start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(0);
    std::string from = dir.empty() ? wt_build_dir() : dir;
    std::wstring wide_dir(from.begin(), from.end());
    if (!CreateProcessW(0, line.data(), 0, 0, FALSE, 0, 0, wide_dir.c_str(), &start, &process)) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return (int)code;
}

// A case run from the build folder, or from `start_dir` when it is given.
#define run_case(...) run_case_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static std::vector<CallOutput> run_case_(int caller_line, const char* mode, const char* name,
                                         const std::string& start_dir = "")
{
    std::string out = wt_temp_dir("nsis_out") + "\\out.txt";
    std::string command = std::string("nsis_cases_") + mode + ".exe /CASE=" + name + " /OUT=" + out;
    if (!start_dir.empty())
        command = "\"" + wt_build_dir() + command.substr(0, command.find(' ')) + "\"" + command.substr(command.find(' '));
    int code =
        start_dir.empty() ? wt_run(command, 0) : run_wide(std::wstring(command.begin(), command.end()), start_dir);
    ok_(__FILE__, caller_line)(code == 0, "%s: exit code %d", command.c_str(), code);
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
        ok_(__FILE__, caller_line)(call["registers"] == "kept", "%s %s: registers %s", mode, name,
                                   call["registers"].c_str());
        ok_(__FILE__, caller_line)(call["stack"] == "kept", "%s %s: stack %s", mode, name, call["stack"].c_str());
    }
    ok_(__FILE__, caller_line)(!calls.empty(), "%s %s: the case wrote its calls (%s)", mode, name, text.c_str());
    return calls;
}

#define run_one_call(...) run_one_call_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static CallOutput run_one_call_(int caller_line, const char* mode, const char* name, const std::string& start = "")
{
    std::vector<CallOutput> calls = run_case_(caller_line, mode, name, start);
    return calls.empty() ? CallOutput() : calls[0];
}

// Values that cannot be passed whole are refused before the export is called,
// with the reason "refused"; ${KMRINS32_Check} of the value, made first, says
// the same. Each refusal appends one marked line to the decision log: the
// check's, then the call's, naming the value as the library would be given
// it, the rule and the setup.
static void test_header_refuses_values()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string work = std::string(temp) + "kmr_nsis_case";
    const std::string cyrillic = "<U+0414><U+0432><U+0438><U+0436><U+043E><U+043A>";  // Движок
    struct Case {
        const char* name;
        bool unicode_only;
        const char* result;
        const char* message;
        // The lines: "KMRINS32_Check CHECK: WHAT "VALUE" RULE, so CALLED would refuse it" and
        // "CALLED[ of the alias ALIAS] is not made: WHAT (ARGUMENT) "VALUE" RULE".
        const char* check;
        const char* alias;
        const char* called;
        const char* what;
        const char* argument;
        std::string value;
        std::string rule;
    } cases[] = {
        {"install_pass_64", false, "0", "Could not install: the pass-through text is longer than 63 characters.",
         "Install PASS", "", "the install call (f2)", "the pass-through text", "PASS", std::string(64, 'p'),
         "is longer than 63 characters (it has 64)"},
        {"install_new_256", false, "0", "Could not install: the new configuration file is longer than 255 characters.",
         "Install NEWCONFIG", "", "the install call (f2)", "the new configuration file", "NEWCONFIG",
         "C:\\" + std::string(247, 'n') + "\\NEW.CFG", "is longer than 255 characters (it has 258)"},
        {"install_separator", false, "0", "Could not install: the pass-through text holds the byte 0x7F.",
         "Install PASS", "", "the install call (f2)", "the pass-through text", "PASS", "pa%7F ss",
         "holds the byte 0x7F"},
        {"install_cyrillic", true, "0", "Could not install: the target directory ", "Install DIR", "",
         "the install call (f2)", "the target directory", "DIR", work + "\\CFG\\" + cyrillic,
         "holds a character that the ANSI code page cannot represent (U+0414 at character " +
             number(work.size() + 6) + ")"},
        {"install_best_fit", true, "0", "Could not install: the target directory ", "Install DIR", "",
         "the install call (f2)", "the target directory", "DIR", work + "\\CFG\\<U+0141>\xF3" "d<U+017A>",
         "holds a character that the ANSI code page cannot represent (U+0141 at character " +
             number(work.size() + 6) + ")"},
        {"alias_separator", false, "1", "Could not add the alias SAM\x7F PLES: the alias name holds the byte 0x7F.",
         "AddAlias ALIAS", "SAM%7F PLES", "the add-alias call (f3)", "the alias name", "ALIAS", "SAM%7F PLES",
         "holds the byte 0x7F"},
        {"alias_user_256", false, "1", "Could not add the alias ORDERS: the user name is longer than 255 characters.",
         "AddServerAlias USER", "ORDERS", "the add-server-alias call (f3)", "the user name", "USER",
         std::string(256, 'u'), "is longer than 255 characters (it has 256)"},
        {"alias_cyrillic", true, "1", "Could not add the alias SAMPLES: the alias path ", "AddAlias PATH", "SAMPLES",
         "the add-alias call (f3)", "the alias path", "PATH", "C:\\<U+0414><U+0430><U+043D><U+043D><U+044B><U+0435>",
         "holds a character that the ANSI code page cannot represent (U+0414 at character 4)"},
        // In both kinds of setup: "Œ" (0x8C in code page 1252) has no form in OEM 437.
        {"alias_oem", false, "1",
         "Could not add the alias SAMPLES: the alias path holds a character that the OEM code page cannot represent.",
         "AddAlias PATH", "SAMPLES", "the add-alias call (f3)", "the alias path", "PATH", "C:\\KMRDATA\\\x8Cuvres",
         "holds a character that the OEM code page cannot represent (U+0152 at character 12)"},
        {"alias_server_oem", false, "1",
         "Could not add the alias ORDERS: the alias path holds a character that the OEM code page cannot represent.",
         "AddServerAlias PATH", "ORDERS", "the add-server-alias call (f3)", "the alias path", "PATH",
         "C:\\KMRDATA\\\x8Cuvres",
         "holds a character that the OEM code page cannot represent (U+0152 at character 12)"},
    };
    for (const char* mode : MODES)
        for (const Case& c : cases) {
            if (c.unicode_only && mode[0] == 'a') continue;
            wt_reg_clean();
            wt_stub_reset();
            std::string log_path = decisions_on("nsis_refusal_log");
            std::vector<CallOutput> calls = run_case(mode, c.name);
            decisions_off();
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

            std::vector<std::string> lines = wt_lines(wt_read_file(log_path));
            std::string exe = std::string("nsis_cases_") + mode + ".exe";
            std::string of_alias = c.alias[0] ? std::string(" of the alias ") + c.alias : "";
            std::string quoted = "\"" + c.value + "\" " + c.rule;
            std::string expected[] = {
                std::string("KMRINS32_Check ") + c.check + of_alias + ": " + c.what + " " + quoted + ", so " +
                    c.called + " would refuse it",
                std::string(c.called) + of_alias + " is not made: " + c.what + " (" + c.argument + ") " + quoted};
            ok(lines.size() == 2, "%s %s: two lines in the decision log, got %d", mode, c.name, (int)lines.size());
            for (size_t i = 0; i < 2 && i < lines.size(); i++)
                ok(refusal_words(lines[i], exe, mode[0]) == expected[i], "%s %s: log line %d\n  is   %s\n  want %s",
                   mode, c.name, (int)i, lines[i].c_str(), expected[i].c_str());
        }
}

// What the setups say on the debugger output while `run` runs.
template <typename Run> static std::vector<std::string> debug_output_of(Run run)
{
    WtDebugOutput out;
    bool reading = wt_debug_output_start(&out);
    ok(reading, "the debugger output can be read");
    run();
    std::vector<std::string> lines = reading ? wt_debug_output_take(&out) : std::vector<std::string>();
    if (reading) wt_debug_output_stop(&out);
    return lines;
}

// A decision log that cannot be opened: each refusal says so on the debugger
// output, as the library does, and the call goes on as with the log off.
static void test_header_log_cannot_be_opened()
{
    std::string folder = wt_temp_dir("nsis_log_folder");
    std::string long_name = folder + "\\" + std::string(259 - folder.size(), 'k');  // 260 characters
    struct Case {
        std::string value, said;
    } cases[] = {
        {folder, "kmrins32.nsh: the decision log \"" + folder +
                     "\" named by KMRINS32_LOG cannot be opened (error 5); a refused value is not logged"},
        {long_name, "kmrins32.nsh: KMRINS32_LOG names a path of 260 characters or more, which is not opened; a "
                    "refused value is not logged"},
    };
    for (const char* mode : MODES)
        for (const Case& c : cases) {
            SetEnvironmentVariableA("KMRINS32_LOG", c.value.c_str());
            std::vector<CallOutput> calls;
            std::vector<std::string> said = debug_output_of([&] { calls = run_case(mode, "install_separator"); });
            decisions_off();
            ok(said == std::vector<std::string>(2, c.said), "%s: %d lines said (%s)", mode, (int)said.size(),
               said.empty() ? "" : said[0].c_str());
            ok(calls.size() == 2 && calls[1]["reason"] == "refused", "%s: the call refused as with the log off", mode);
        }
    // One character less is a name that is opened.
    std::string longest = long_name.substr(0, 259);
    SetEnvironmentVariableA("KMRINS32_LOG", longest.c_str());
    run_case("u", "install_separator");
    decisions_off();
    ok(wt_lines(wt_read_file(longest)).size() == 2, "a KMRINS32_LOG of 259 characters is written");
}

// The header's line for the setup's own refusal, with the library's escapes;
// one that is too long is shortened as the library shortens its lines, never
// inside an escape; and the lock is the library's own for that file.
static void test_header_log_line()
{
    for (const char* mode : MODES) {
        std::string exe = std::string("nsis_cases_") + mode + ".exe";
        std::string path = decisions_on("nsis_log_line");
        run_case(mode, "log_refusal");
        std::vector<std::string> lines = wt_lines(wt_read_file(path));
        ok(lines.size() == 1 &&
               refusal_words(lines[0], exe, mode[0]) == "the setup's folder \"C:\\100%25%7F\" is not one it takes",
           "%s log_refusal: %s", mode, lines.empty() ? "no line" : lines[0].c_str());

        // The lock: a mutex named after the file's full path in capitals
        // (FNV-1a). While this process holds it, the header waits its two
        // seconds per line and then writes all the same.
        char full[MAX_PATH];
        GetFullPathNameA(path.c_str(), sizeof full, full, 0);
        unsigned hash = 2166136261u;
        for (const char* c = full; *c; c++) {
            hash ^= (unsigned char)(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
            hash *= 16777619u;
        }
        char name[48];
        sprintf(name, "KMRINS32 decision log %08X", hash);
        HANDLE lock = CreateMutexA(0, TRUE, name);
        DWORD started = GetTickCount();
        std::vector<CallOutput> calls = run_case(mode, "install_pass_64");
        DWORD took = GetTickCount() - started;
        ReleaseMutex(lock);
        CloseHandle(lock);
        lines = wt_lines(wt_read_file(path));
        ok(took >= 4000 && lines.size() == 3, "%s: with the log's lock held, two lines after %lu ms, %d lines", mode,
           took, (int)lines.size());
        decisions_off();
    }
    // At the library's limit: lines of 2046 and 2047 bytes are whole, one of
    // 2048 is shortened to fit, after a whole escape.
    for (const char* mode : MODES) {
        std::string path = decisions_on("nsis_log_limit");
        run_case(mode, "log_limit");
        decisions_off();
        std::vector<std::string> lines = wt_lines(wt_read_file(path));
        ok(lines.size() == 4, "%s log_limit: four lines, got %d", mode, (int)lines.size());
        if (lines.size() == 4) {
            ok(lines[1].size() == 2046 && ends_with(lines[1], "\" probe") && lines[2].size() == 2047 &&
                   ends_with(lines[2], "\" probe"),
               "%s log_limit: 2046 and 2047 bytes are whole: %d, %d", mode, (int)lines[1].size(),
               (int)lines[2].size());
            ok(lines[3].size() <= 2047 && lines[3].size() > 2030 && ends_with(lines[3], "%25... (shortened)"),
               "%s log_limit: 2048 bytes are shortened: %d, ...%s", mode, (int)lines[3].size(),
               lines[3].substr(lines[3].size() > 30 ? lines[3].size() - 30 : 0).c_str());
        }
    }
    // 300 Cyrillic letters, each written <U+XXXX>: the line is shortened.
    std::string path = decisions_on("nsis_log_long");
    run_case("u", "check_long_cyrillic");
    decisions_off();
    std::vector<std::string> lines = wt_lines(wt_read_file(path));
    std::string line = lines.empty() ? "" : lines[0];
    ok(lines.size() == 1 && line.size() <= 2047 && ends_with(line, ">... (shortened)") &&
           refusal_words(line, "nsis_cases_u.exe", 'u').find("KMRINS32_Check Install DIR: the target directory \"C:\\<U+0414><U+0414>") == 0,
       "a long line is shortened (%d bytes): %s", (int)line.size(), line.c_str());
}

// Locate searches the current folder, which for a setup is the folder it was
// started from: anyone may have put a configuration file there. The header
// runs f1 with the system folder current, and puts the setup's back.
static void test_header_locate_ignores_start_folder()
{
    for (const char* mode : MODES) {
        wt_reg_clean();
        std::string start = wt_temp_dir("nsis_start");
        wt_write_file(start + "\\TELUX.CFG", "; planted\r\n");
        wt_write_file(start + "\\WYMER.CFG", "; planted\r\n");
        CallOutput call = run_one_call(mode, "locate", start);
        ok(call["errors"] == "0" && call["v1"] == "" && call["v2"] == wt_default_engine_dir(),
           "%s locate from a folder with a planted configuration: errors %s, found \"%s\", %s", mode,
           call["errors"].c_str(), call["v1"].c_str(), call["v2"].c_str());
        ok(call["current"] == start, "%s locate: the setup's current folder after the call %s", mode,
           call["current"].c_str());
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
// The example's exit codes (examples/nsis/engine_setup.nsi, docs/nsis.md).
enum { EXIT_COMMAND_LINE = 10, EXIT_REFUSED = 11, EXIT_OPERATIONS = 14, EXIT_MERGE = 15, EXIT_BUSY = 18,
       EXIT_WRITABLE = 22 };
// Under Wine, where every file reads back one DACL that its user may change,
// who may change a path is judged only with this test switch set to 1.
static const char WRITABLE_SWITCH[] = "KMRMSI_CHECK_UNDER_WINE";
// A configuration file planted where users may write, as a registered one.
static const char PLANTED[] = "C:\\users\\Public\\Downloads\\TELUX.CFG";

// Where the example logs when it stops before it copies anything.
static std::string temp_log()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "engine_setup.log";
}

static bool folder_exists(const std::string& dir)
{
    return GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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

static const char SHARED_DLLS_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
static const char* const SHARED_FILES[] = {"KMRINST.DLL", "ENGLISH.RXL", "FRENCH.RXL", "GERMAN.RXL"};

// Each engine file's SharedDLLs count in `dir`, "NAME=COUNT ..." ("-" for none).
static std::string shared_counts(const std::string& dir)
{
    std::string line;
    for (const char* name : SHARED_FILES) {
        std::string bytes;
        DWORD type = 0;
        std::string count = "-";
        if (wt_reg_get(SHARED_DLLS_KEY, (dir + "\\" + name).c_str(), &bytes, &type) && type == REG_DWORD &&
            bytes.size() == 4) {
            DWORD value;
            memcpy(&value, bytes.data(), 4);
            count = std::to_string(value);
        }
        line += std::string(line.empty() ? "" : " ") + name + "=" + count;
    }
    return line;
}
static std::string each_count(const char* count)
{
    std::string line;
    for (const char* name : SHARED_FILES) line += std::string(line.empty() ? "" : " ") + name + "=" + count;
    return line;
}

static void test_example_install_and_upgrade()
{
    const std::string engine = wt_default_engine_dir(), target = engine + "\\TELUX32.CFG";
    const std::string library = engine + "\\KMRINST.DLL";
    for (const char* mode : MODES) {
        wt_reg_clean();
        wt_reg_delete_tree(SHARED_DLLS_KEY);
        remove_folder(engine);
        wt_stub_reset();
        int code = run_setup(mode);
        ok(code == 0, "%s first install: exit code %d", mode, code);
        check_installed(mode, "first install", engine, 1);
        // Under Wine without the test switch, who may change the folder is not judged, and the log says so.
        const char* unjudged = " is not checked under Wine, which has no privilege separation and gives every file "
                               "one default DACL\r\n";
        ok(contains(wt_read_file(engine + "\\engine_setup.log"), "who may change " + engine + unjudged),
           "%s first install: the log says that the folder was not judged", mode);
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
        ok(contains(wt_read_file(engine + "\\engine_setup.log"), "who may change " + target + unjudged),
           "%s upgrade: the log says that the configuration file found was not judged", mode);
        ok(call_names() ==
               "IntlConfig MergeCfg FixMerge IncrementTELUXUseCount AddAlias ModifyCfgValue AddAlias ModifyCfgValue "
               "ModifyCfgValue ModifyCfgValue",
           "%s upgrade: calls %s", mode, call_names().c_str());
        calls = wt_stub_calls();
        ok(calls.size() > 1 && ends_with(calls[1], wt_stub_line({"", target, target, "1", "1", "0009"})),
           "%s upgrade: the earlier configuration merged in: %s", mode, calls.size() > 1 ? calls[1].c_str() : "");
        ok(GetFileAttributesA(library.c_str()) != INVALID_FILE_ATTRIBUTES, "%s upgrade: library in place", mode);
        // Run again into the same folder, the setup does not count itself in twice.
        ok(shared_counts(engine) == each_count("1"), "%s upgrade: each engine file counted once: %s", mode,
           shared_counts(engine).c_str());

        // The uninstaller (run in place, so that it can be waited for) leaves
        // the engine's configuration, and counts itself out of the engine's
        // files: as no other program counts them, they go.
        ok(wt_file_exists(engine + "\\uninstall.exe") && wt_reg_key_exists(UNINSTALL_KEY),
           "%s: the uninstaller and its entry are there", mode);
        wt_stub_reset();
        code = wt_run("\"" + engine + "\\uninstall.exe\" /S _?=" + engine, 0);
        ok(code == 0, "%s uninstall: exit code %d", mode, code);
        // (Run in place, an NSIS uninstaller cannot delete its own file.)
        ok(!wt_reg_key_exists(UNINSTALL_KEY), "%s uninstall: its entry is gone", mode);
        ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target &&
               wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH) == engine &&
               wt_reg_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH) == engine && driver_slots().size() == 3 &&
               wt_read_file(target).find("; Velmora Database Engine configuration") == 0,
           "%s uninstall: the engine's registry values and configuration stay", mode);
        bool files_gone = true;
        for (const char* name : SHARED_FILES) files_gone = files_gone && !wt_file_exists(engine + "\\" + name);
        ok(files_gone && shared_counts(engine) == each_count("-"), "%s uninstall: the engine's files and counts gone: %s",
           mode, shared_counts(engine).c_str());
        std::string log = wt_read_file(engine + "\\engine_setup.log");
        ok(contains(log, "Left for the programs that use the engine: its configuration " + target + " with its aliases\r\n") &&
               contains(log, "Removed " + library + ": no other program counts it\r\n") &&
               ends_with(log, "Uninstalled\r\n"),
           "%s uninstall: the log %s", mode, log.c_str());
        ok(wt_stub_calls().empty(), "%s uninstall: no library call, got %s", mode, call_names().c_str());

        // Another program still counting a file: it stays, counted once less.
        // A file without a count: who uses it is not known, so it stays too.
        wt_stub_reset();
        int installed = run_setup(mode);
        DWORD other = 2;
        wt_reg_set(SHARED_DLLS_KEY, library.c_str(), REG_DWORD, &other, sizeof other);
        const std::string english = engine + "\\ENGLISH.RXL";
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, english.c_str());
        code = wt_run("\"" + engine + "\\uninstall.exe\" /S _?=" + engine, 0);
        ok(installed == 0 && code == 0 && wt_file_exists(library) && wt_file_exists(english) &&
               !wt_file_exists(engine + "\\GERMAN.RXL") &&
               shared_counts(engine) == "KMRINST.DLL=1 ENGLISH.RXL=- FRENCH.RXL=- GERMAN.RXL=-",
           "%s uninstall with another program counted in: exit code %d, %s", mode, code, shared_counts(engine).c_str());
        log = wt_read_file(engine + "\\engine_setup.log");
        ok(contains(log, "Left for the programs that use the engine: " + library + " (counted by 1 more)\r\n") &&
               contains(log, "Left for the programs that use the engine: " + english + " (it has no count)\r\n"),
           "%s uninstall with another program counted in: the log says so", mode);

        // Files that another setup removed already: each is counted out all the
        // same, and the log says it is missing, never that it was left.
        wt_reg_delete_tree(SHARED_DLLS_KEY);
        wt_stub_reset();
        installed = run_setup(mode);
        const std::string french = engine + "\\FRENCH.RXL", german = engine + "\\GERMAN.RXL";
        wt_reg_set(SHARED_DLLS_KEY, french.c_str(), REG_DWORD, &other, sizeof other);
        DeleteFileA(french.c_str());
        DeleteFileA(german.c_str());
        code = wt_run("\"" + engine + "\\uninstall.exe\" /S _?=" + engine, 0);
        ok(installed == 0 && code == 0 && shared_counts(engine) == "KMRINST.DLL=- ENGLISH.RXL=- FRENCH.RXL=1 GERMAN.RXL=-",
           "%s uninstall with files missing: exit code %d, %s", mode, code, shared_counts(engine).c_str());
        log = wt_read_file(engine + "\\engine_setup.log");
        log = log.substr(std::min(log.rfind("Uninstalling from "), log.size()));  // this uninstall's lines
        ok(contains(log, "Missing already: " + french + " (counted out: counted by 1 more)\r\n") &&
               contains(log, "Missing already: " + german + " (counted out: no other program counts it)\r\n") &&
               contains(log, "Removed " + library + ": no other program counts it\r\n") &&
               !contains(log, "Left for the programs that use the engine: " + french) &&
               !contains(log, "Removed " + german),
           "%s uninstall with files missing: the log %s", mode, log.c_str());
        wt_reg_delete_tree(SHARED_DLLS_KEY);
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
        ok(code == EXIT_MERGE, "%s failing merge: exit code %d", mode, code);
        ok(contains(log, "\r\nDetails: Could not merge KMR configuration file ") &&
               contains(log, " into " + engine + "\\TELUX32.CFG, error code 3.\r\n") && !contains(log, LOG_LINE) &&
               !contains(log, "Installed: "),
           "%s failing merge: log %s", mode, log.c_str());
        ok(call_names() == "IntlConfig MergeCfg", "%s failing merge: calls %s", mode, call_names().c_str());
        ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == engine + "\\TELUXNEW.CFG",
           "%s failing merge: the side copy registered", mode);

        // The uninstaller and its entry came before the install call: what
        // the failed install copied can be removed.
        ok(wt_file_exists(engine + "\\uninstall.exe") && wt_reg_key_exists(UNINSTALL_KEY) &&
               contains(log, "Uninstaller written: " + engine + "\\uninstall.exe\r\n"),
           "%s failing merge: the uninstaller and its entry are there", mode);
        code = wt_run("\"" + engine + "\\uninstall.exe\" /S _?=" + engine, 0);
        ok(code == 0 && !wt_reg_key_exists(UNINSTALL_KEY) &&
               ends_with(wt_read_file(engine + "\\engine_setup.log"), "Uninstalled\r\n"),
           "%s failing merge: uninstall exit code %d, its entry gone", mode, code);

        // An alias name from the command line that is too long: refused
        // before anything is copied or created, in the log in $TEMP.
        wt_reg_clean();
        remove_folder(engine);
        wt_stub_reset();
        DeleteFileA(temp_log().c_str());
        std::string name(256, 'n');
        code = run_setup(mode, "", " /ALIAS=" + name);
        log = wt_read_file(temp_log());
        ok(code == EXIT_REFUSED && contains(log, "\r\nDetails: Could not add the alias " + name +
                                                     ": the alias name is longer than 255 characters.\r\n"),
           "%s long alias: exit code %d, log %s", mode, code, log.c_str());
        ok(!folder_exists(engine) && wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
           "%s long alias: nothing created, called or registered (%s)", mode, call_names().c_str());

        // A folder that fits, though the installation library's path in it
        // would not: refused before anything is copied. The log in $TEMP says
        // so, and the decision log has the refusal right after f1.
        wt_reg_clean();
        wt_stub_reset();
        DeleteFileA(temp_log().c_str());
        std::string deep = "C:\\" + std::string(244, 'd');  // 247 characters; with \KMRINST.DLL 259
        remove_folder(deep);
        std::string decisions = decisions_on("nsis_deep");
        code = run_setup(mode, deep);
        decisions_off();
        log = wt_read_file(temp_log());
        ok(code == EXIT_REFUSED && contains(log, "\r\nDetails: Could not install: the installation library path "
                                                 "is longer than 255 characters.\r\n"),
           "%s deep folder: exit code %d, log %s", mode, code, log.c_str());
        ok(!folder_exists(deep) && wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
           "%s deep folder: nothing created, called or registered (%s)", mode, call_names().c_str());
        std::vector<std::string> lines = wt_lines(wt_read_file(decisions));
        std::string exe = std::string("engine_setup_") + mode + ".exe";
        ok(lines.size() > 2 && ends_with(lines[lines.size() - 2], "] f1 returns 1") &&
               refusal_words(lines.back(), exe, mode[0]) ==
                   "KMRINS32_Check Install LIBRARY: the installation library path \"" + deep +
                       "\\KMRINST.DLL\" is longer than 255 characters (it has 259), so the install call (f2) would "
                       "refuse it",
           "%s deep folder: the decision log ends %s", mode, lines.empty() ? "" : lines.back().c_str());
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

// ---------------------------------------------------------------------------
// What the example shows the user when it stops, read from its log: the
// setup's own text for the reason word, in the setup's language, and the
// library's message on the line after it.

// The texts as examples/nsis/engine_setup.nsi has them, in UTF-8; {DIR} is the
// installation folder, {CONFIG} the engine's configuration folder.
struct ShownTexts {
    const char* word;
    const char* english;
    const char* french;
};
static const ShownTexts SHOWN[] = {
    {"refused",
     "The folder {DIR} cannot be used: its path is too long, or its name has letters that the engine cannot store. "
     "Choose a shorter folder whose name uses only letters of this computer's language for non-Unicode programs.",
     "Le dossier {DIR} ne peut pas être utilisé : son chemin est trop long, ou son nom contient des lettres que le "
     "moteur ne peut pas enregistrer. Choisissez un dossier plus court dont le nom n'utilise que des lettres de la "
     "langue de cet ordinateur pour les programmes non Unicode."},
    {"refused alias",
     "The alias name given with /ALIAS= cannot be used: it is too long, or it has letters that the engine cannot "
     "store. Run the setup again with a shorter name made of the letters A to Z and digits.",
     "Le nom d'alias donné par /ALIAS= ne peut pas être utilisé : il est trop long, ou il contient des lettres que le "
     "moteur ne peut pas enregistrer. Relancez l'installation avec un nom plus court fait des lettres A à Z et de "
     "chiffres."},
    {"operations",
     "The engine's installation library in this setup lacks a part that the installation needs. The engine's "
     "configuration is kept in {CONFIG} as it was; ask the engine's supplier for a complete setup.",
     "Il manque à la bibliothèque d'installation du moteur de ce programme une partie dont l'installation a besoin. "
     "La configuration du moteur est conservée telle quelle dans {CONFIG} ; demandez au fournisseur du moteur un "
     "programme d'installation complet."},
    {"merge",
     "The new settings could not be merged into the engine's configuration. The engine's configuration is kept in "
     "{CONFIG}\\TELUX32.CFG as it was, and the engine now uses TELUXNEW.CFG beside it; run the setup again, or ask "
     "your administrator to merge the two files.",
     "Les nouveaux réglages n'ont pas pu être fusionnés dans la configuration du moteur. La configuration du moteur "
     "est conservée telle quelle dans {CONFIG}\\TELUX32.CFG, et le moteur utilise désormais TELUXNEW.CFG, à côté "
     "d'elle ; relancez l'installation, ou demandez à votre administrateur de fusionner les deux fichiers."},
    {"busy",
     "Another installation of the engine is running on this computer. Wait until it has finished, then run the setup "
     "again.",
     "Une autre installation du moteur est en cours sur cet ordinateur. Attendez qu'elle soit terminée, puis relancez "
     "l'installation."},
    {"writable",
     "The folder {DIR} cannot be used: users other than administrators can change it or a folder above it, and the "
     "engine's files there would run with administrator rights. Choose a folder that only administrators can change, "
     "such as one in {PROGRAMS}.",
     "Le dossier {DIR} ne peut pas être utilisé : des utilisateurs autres que les administrateurs peuvent le modifier, "
     "lui ou un dossier au-dessus, et les fichiers du moteur qui s'y trouveraient s'exécuteraient avec les droits "
     "d'administrateur. Choisissez un dossier que seuls les administrateurs peuvent modifier, par exemple dans "
     "{PROGRAMS}."},
    {"writable config",
     "The engine's earlier configuration {OLD} is in a place that users other than administrators can change, so "
     "this setup does not merge it. Ask your administrator to move it to a folder that only administrators can "
     "change, or to remove it, then run the setup again.",
     "La configuration antérieure du moteur {OLD} se trouve à un endroit que des utilisateurs autres que les "
     "administrateurs peuvent modifier ; ce programme d'installation ne la fusionne donc pas. Demandez à votre "
     "administrateur de la déplacer dans un dossier que seuls les administrateurs peuvent modifier, ou de la "
     "supprimer, puis relancez l'installation."},
    // Added once the uninstaller is written.
    {"can remove",
     "To remove what this setup copied, uninstall the Velmora Database Engine (Control Panel, Programs) or run "
     "{DIR}\\uninstall.exe.",
     "Pour retirer ce que l'installation a copié, désinstallez Velmora Database Engine (Panneau de configuration, "
     "Programmes) ou lancez {DIR}\\uninstall.exe."},
};

static std::string replaced(std::string text, const std::string& mark, const std::string& value)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

// The text as the setup's log holds it: in the ANSI code page, with its folders.
static std::string shown(const char* word, bool french, const std::string& dir)
{
    for (const ShownTexts& texts : SHOWN) {
        if (strcmp(texts.word, word) != 0) continue;
        const char* utf8 = french ? texts.french : texts.english;
        wchar_t wide[1024];
        char ansi[1024];
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 1024);
        if (n == 0 || WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, 0, 0) == 0) return "<no text>";
        std::string engine = wt_default_engine_dir();
        std::string programs = engine.substr(0, engine.size() - strlen("\\Velmora\\Common Files\\KMR"));
        return replaced(replaced(replaced(replaced(ansi, "{DIR}", dir), "{CONFIG}", engine), "{OLD}", PLANTED),
                        "{PROGRAMS}", programs);
    }
    return "<no text>";
}

// The last "Error (...)" line of a log and the "Details: " line after it.
static void last_error(const std::string& log, std::string& error, std::string& details)
{
    error = details = "";
    std::vector<std::string> lines = wt_lines(log);
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].compare(0, 7, "Error (") != 0) continue;
        error = lines[i];
        details = i + 1 < lines.size() ? lines[i + 1] : "";
    }
}

// The install lock as the library makes it (only SYSTEM and Administrators
// may take it, the Administrators its owner), held by this thread: a mutex of
// any other shape is not waited for.
static HANDLE hold_install_lock()
{
    BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE], acl_bytes[256];
    DWORD size = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, 0, system, &size);
    size = sizeof administrators;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, 0, administrators, &size);
    ACL* acl = (ACL*)acl_bytes;
    InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, system);
    AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, administrators);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SetSecurityDescriptorOwner(&descriptor, administrators, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    return CreateMutexA(&attributes, TRUE, KMR_INSTALL_LOCK_NAME);
}

static void test_example_shown_texts()
{
    const std::string engine = wt_default_engine_dir();
    const std::string deep = "C:\\" + std::string(244, 'd');  // with \KMRINST.DLL past 255 characters
    const std::string long_alias(256, 'n');
    struct Case {
        const char* name;
        const char* word;       // the reason word in the log
        const char* text;       // the entry of SHOWN
        int exit_code;
        const char* answers;    // KMRSTUB_ANSWERS
        const char* missing;    // KMRSTUB_MISSING
        bool hold_lock;         // the machine-wide lock held by this test
        std::string folder;     // /D= ("" the engine's default)
        std::string options;
        const char* details;    // how the library's message starts
        bool copied;            // whether the setup copied files (its log in the folder, not $TEMP)
        bool judged;            // who may change the paths judged under Wine (WRITABLE_SWITCH)
        const char* registered; // CONFIGFILE01, the file that locate finds
    };
    const Case cases[] = {
        {"deep folder", "refused", "refused", EXIT_REFUSED, "", 0, false, deep, "",
         "Could not install: the installation library path is longer than 255 characters.", false, false, 0},
        {"long alias", "refused", "refused alias", EXIT_REFUSED, "", 0, false, "", " /ALIAS=" + long_alias,
         "Could not add the alias nnnn", false, false, 0},
        {"missing operation", "operations", "operations", EXIT_OPERATIONS, "", "FixMerge", false, "", "",
         "Could not locate function within KMR installation library.", true, false, 0},
        {"failing merge", "merge", "merge", EXIT_MERGE, "MergeCfg=3", 0, false, "", "",
         "Could not merge KMR configuration file ", true, false, 0},
        {"lock held", "busy", "busy", EXIT_BUSY, "", 0, true, "", "",
         "Could not install: another installation of the engine is running.", true, false, 0},
        // Every path reads as one that users may change: the first judged is refused.
        {"writable folder", "writable", "writable", EXIT_WRITABLE, "", 0, false, "C:\\users\\Public\\KMR", "",
         "C:\\users\\Public\\KMR can be changed by others than the system and administrators: ", false, true, 0},
        {"writable configuration", "writable", "writable config", EXIT_WRITABLE, "", 0, false, "", "",
         "C:\\users\\Public\\Downloads\\TELUX.CFG can be changed by others than the system and administrators: ",
         false, true, PLANTED},
    };
    CreateDirectoryA("C:\\users\\Public\\Downloads", 0);
    wt_write_file(PLANTED, "; planted\r\n");
    for (const char* mode : MODES) {
        for (const Case& c : cases) {
            for (bool french : {false, true}) {
                wt_reg_clean();
                remove_folder(engine);
                DeleteFileA(temp_log().c_str());
                wt_stub_reset(c.answers);
                SetEnvironmentVariableA("KMRSTUB_MISSING", c.missing);
                if (c.registered) wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, c.registered);
                SetEnvironmentVariableA(WRITABLE_SWITCH, c.judged ? "1" : 0);
                HANDLE lock = 0;
                if (c.hold_lock) {
                    lock = hold_install_lock();
                    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, "200");
                }
                int code = run_setup(mode, c.folder, c.options + (french ? " /LANG=1036" : " /LANG=1033"));
                if (lock) {
                    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, 0);
                    ReleaseMutex(lock);
                    CloseHandle(lock);
                }
                SetEnvironmentVariableA("KMRSTUB_MISSING", 0);
                SetEnvironmentVariableA(WRITABLE_SWITCH, 0);
                const std::string dir = c.folder.empty() ? engine : c.folder;
                std::string error, details;
                last_error(wt_read_file(c.copied ? engine + "\\engine_setup.log" : temp_log()), error, details);
                std::string text = shown(c.text, french, dir);
                if (c.copied) text += " " + shown("can remove", french, dir);
                const char* language = french ? "French" : "English";
                ok(code == c.exit_code, "%s %s in %s: exit code %d", mode, c.name, language, code);
                ok(error == std::string("Error (") + c.word + "): " + text, "%s %s in %s: shown %s", mode, c.name,
                   language, error.c_str());
                ok(details.compare(0, 9 + strlen(c.details), std::string("Details: ") + c.details) == 0,
                   "%s %s in %s: the library's message %s", mode, c.name, language, details.c_str());
                if (c.judged)
                    ok(!folder_exists(dir) && wt_stub_calls().empty(), "%s %s in %s: nothing copied or called (%s)",
                       mode, c.name, language, call_names().c_str());
                if (!c.folder.empty()) remove_folder(c.folder);
            }
        }
    }
}

// Runs a command line given in UTF-16 (for a folder that the ANSI code page cannot hold).

// A folder with Cyrillic letters under code page 1252: the Unicode setup stops
// before it creates the folder, copies a file or makes a call.
static void test_example_folder_outside_the_code_page()
{
    std::string temp = wt_temp_dir("nsis_cyrillic");
    std::wstring folder = std::wstring(temp.begin(), temp.end()) + L"\\\x0414\x0432\x0438\x0436\x043E\x043A";
    wt_reg_clean();
    wt_stub_reset();
    DeleteFileA(temp_log().c_str());
    int code = run_wide(L"engine_setup_u.exe /S /D=" + folder);
    ok(code == EXIT_REFUSED, "folder outside the code page: exit code %d", code);
    std::string log = wt_read_file(temp_log());
    ok(contains(log, "\r\nError (refused): The folder ") &&
           contains(log, std::string("\r\nDetails: Could not install: the language-driver directory ") + CANNOT_REPRESENT),
       "folder outside the code page: log %s", log.c_str());
    ok(GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES, "folder outside the code page: not created");
    ok(wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
       "folder outside the code page: nothing called, registry untouched (%s)", call_names().c_str());
}

// /D=C:\Łódź given to the ANSI setup: Windows would hand it over converted
// (C:\Lódz), so the setup stops in .onInit, before it does anything, with an
// exit code of its own, its log in $TEMP and the refusal in the decision log.
static void test_example_ansi_command_line()
{
    wt_reg_clean();
    wt_stub_reset();
    DeleteFileA(temp_log().c_str());
    std::string decisions = decisions_on("nsis_ansi_line");
    int code = run_wide(L"engine_setup_a.exe /S /D=C:\\\x0141\x00F3" L"d\x017A");
    decisions_off();
    ok(code == EXIT_COMMAND_LINE, "ANSI setup, folder outside the code page: exit code %d", code);
    ok(wt_stub_calls().empty() && !wt_reg_key_exists("Software\\Velmora"),
       "ANSI setup, folder outside the code page: nothing called, registry untouched (%s)", call_names().c_str());
    std::string log = wt_read_file(temp_log());
    ok(contains(log, "Not installed: ") && contains(log, "engine_setup_a.exe stopped before it copied anything\r\n") &&
           contains(log, "Error (command line): The command line holds characters that this setup cannot receive. "
                         "Use the Unicode setup.\r\nDetails: the command line has characters outside the ANSI code "
                         "page\r\n"),
       "ANSI setup, folder outside the code page: $TEMP log %s", log.c_str());
    std::vector<std::string> lines = wt_lines(wt_read_file(decisions));
    std::string words = lines.size() == 1 ? refusal_words(lines[0], "engine_setup_a.exe", 'a') : "";
    ok(lines.size() == 1 &&
           words.find("the ANSI setup stops in .onInit: its command line as Windows handed it over \"") == 0 &&
           contains(words, " /S /D=C:\\") &&
           ends_with(words, "\" had a character that the ANSI code page cannot represent, replaced before the setup "
                            "could read it"),
       "ANSI setup, folder outside the code page: decision log %s", lines.empty() ? "" : lines[0].c_str());
}

// The folder of 216 characters under the cases' work folder that the case
// makes (CASE_LIMIT_FOLDER): pieces of 50 "l"s, the last one shorter.
static std::string limit_folder(const std::string& work)
{
    std::string folder = work + "\\L";
    while (216 - folder.size() > 61) folder += "\\" + std::string(50, 'l');
    return folder + "\\" + std::string(216 - folder.size() - 1, 'l');
}

// Every limit of the header, at the limit and one past it. At the limit each
// value reaches the library whole (the stand-in's calls; the decision log for
// the variables that the library only reads); one past it, each is refused
// before any call. NSIS itself holds no text longer than 1,023 characters, so
// the limit of a variable's slot has no value past it.
static void test_header_limits()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string work = std::string(temp) + "kmr_nsis_case", folder = limit_folder(work);
    const std::string library = folder + "\\kmrstub" + std::string(27, 'x') + ".dll",
                      new_file = folder + "\\NEW" + std::string(31, 'x') + ".CFG",
                      config = folder + "\\TELUX32" + std::string(27, 'x') + ".CFG", target = work + "\\CFG\\TELUX32.CFG";
    ok(library.size() == 255 && new_file.size() == 255 && config.size() == 255, "paths of 255: %d %d %d",
       (int)library.size(), (int)new_file.size(), (int)config.size());
    const std::string pass63(63, 'p'), path = "C:\\" + std::string(252, 'p'), pass(255, 'q');
    for (const char* mode : MODES) {
        wt_reg_clean();
        wt_stub_reset();
        std::string log_path = decisions_on("nsis_limits");
        std::vector<CallOutput> calls = run_case(mode, "limits_at");
        decisions_off();
        const char* results[] = {"1", "0", "0", "0"};
        const char* reasons[] = {"", "path", "", ""};
        ok(calls.size() == 4, "%s limits_at: four calls, got %d", mode, (int)calls.size());
        for (size_t i = 0; i < calls.size() && i < 4; i++)
            ok(calls[i]["result"] == results[i] && calls[i]["reason"] == reasons[i],
               "%s limits_at call %d: result %s, \"%s\" (%s)", mode, (int)i, calls[i]["result"].c_str(),
               calls[i]["message"].c_str(), calls[i]["reason"].c_str());
        std::vector<std::string> stub = wt_stub_calls();
        std::vector<std::string> whole = {
            wt_stub_line({"MergeCfg", new_file, std::string(1023, 'c'), target, "1", "1", pass63}),
            wt_stub_line({"AddAlias", config, std::string(255, 'a'), std::string(255, 'D'), "PATH: " + path, "1", pass}),
            wt_stub_line({"AddAlias", config, std::string(255, 'b'), "KARMUDLO",
                          "PATH: " + path + ";SERVER NAME: " + std::string(255, 's') + ";USER NAME: " +
                              std::string(255, 'u'),
                          "0", pass})};
        for (const std::string& line : whole)
            ok(std::find(stub.begin(), stub.end(), line) != stub.end(), "%s limits_at: the library got %.80s...", mode,
               line.c_str());
        ok(call_names() == "IntlConfig MergeCfg FixMerge IncrementTELUXUseCount AddAlias AddAlias",
           "%s limits_at: calls %s", mode, call_names().c_str());
        std::string log = wt_read_file(log_path);
        ok(count_of(log, "value \"" + std::string(1023, 'A') + "\"") == 2, "%s limits_at: the save mode, whole to f2 and f3",
           mode);
        for (char c : {'d', 'f', 'r', 'l'})
            ok(contains(log, "value \"" + std::string(1023, c) + "\""), "%s limits_at: %c x 1023, whole", mode, c);

        wt_stub_reset();
        calls = run_case(mode, "limits_past");
        struct Past {
            const char* what;
            std::string alias;
        } past[] = {
            {"the new configuration file", ""},
            {"the installation library path", ""},
            {"the installation library path", "SAMPLES"},
            {"the configuration file", "SAMPLES"},
            {"the alias name", std::string(256, 'a')},
            {"the alias path", "SAMPLES"},
            {"the pass-through text", "SAMPLES"},
            {"the driver type", "SAMPLES"},
            {"the server name", "ORDERS"},
        };
        ok(calls.size() == 9, "%s limits_past: nine calls, got %d", mode, (int)calls.size());
        for (size_t i = 0; i < calls.size() && i < 9; i++) {
            const Past& p = past[i];
            std::string message = (p.alias.empty() ? std::string("Could not install: ")
                                                   : "Could not add the alias " + p.alias + ": ") +
                                  p.what + " is longer than 255 characters.";
            ok(calls[i]["message"] == message && calls[i]["reason"] == "refused" && calls[i]["errors"] == "1",
               "%s limits_past call %d: \"%s\" (%s)", mode, (int)i, calls[i]["message"].c_str(),
               calls[i]["reason"].c_str());
        }
        ok(wt_stub_calls().empty(), "%s limits_past: no call reached the library: %s", mode, call_names().c_str());
    }
}

int main()
{
    decisions_off();
    test_header_refuses_values();
    test_header_log_line();
    test_header_log_cannot_be_opened();
    test_header_locate_ignores_start_folder();
    test_header_calls();
    test_header_limits();
    test_example_install_and_upgrade();
    test_example_failures();
    test_example_shown_texts();
    test_example_folder_outside_the_code_page();
    test_example_ansi_command_line();
    wt_reg_clean();
    remove_folder(wt_default_engine_dir());
    return wt_finish();
}
