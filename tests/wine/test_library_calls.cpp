// Where a call into the installation library stands, on the real DLL under
// Wine: each call is in the decision log before it is made, so a library that
// hangs or crashes shows which call it was, after the lines before it; a
// library that writes past the buffers it is handed fails that operation, and
// the machine is left as after a failed merge.
#include "wine_test.h"

#include <stdio.h>
#include <string.h>

#include "engine/engine_registry.h"

struct Machine {
    std::string dir, new_file, log;
    HostTable host;
    Machine() : host(16, 32, 1024)
    {
        wt_reg_clean();
        dir = wt_temp_dir("library_calls");
        new_file = dir + "\\NEW.CFG";
        log = dir + "\\kmrins32.log";
        wt_write_file(new_file, "[shipped]\r\n");
        host.set("OLD", "");
        host.set("DIR", dir);
        host.set("FILE", "TELUX32.CFG");
        host.set("DRV", dir);
        host.set("LIB", "C:\\KMR");
        host.set("SAVE", "");
        host.arguments("OLD|DIR|FILE|DRV|LIB|SAVE|pass|MSG|" + new_file + "|" + wt_stub_path() + "|0");
    }
    ~Machine() { wt_reg_clean(); }
};

static DWORD WINAPI install_in_thread(void* context)
{
    Machine* m = (Machine*)context;
    return (DWORD)wt_export("f2")(&m->host.block);
}

static void test_a_call_that_hangs_shows_where()
{
    Machine m;
    std::string inside = m.dir + "\\inside";
    SetEnvironmentVariableA("KMRINS32_LOG", m.log.c_str());
    SetEnvironmentVariableA("KMRSTUB_SLEEP", "MergeCfg=3000");
    SetEnvironmentVariableA("KMRSTUB_INSIDE", inside.c_str());
    wt_stub_reset();
    HANDLE thread = CreateThread(0, 0, install_in_thread, &m, 0, 0);
    for (int i = 0; i < 250 && !wt_file_exists(inside); i++) Sleep(20);
    ok(wt_file_exists(inside), "the stand-in hangs inside MergeCfg");
    std::vector<std::string> lines = wt_lines(wt_read_file(m.log));
    std::string last = lines.empty() ? "" : lines.back();
    std::string target = m.dir + "\\TELUX32.CFG";
    ok(last.find("] calling MergeCfg(\"" + m.new_file + "\", \"***\", \"" + target + "\", 1, 0, \"pass\")") !=
           std::string::npos,
       "while it hangs, the log's last line names the call: %s", last.c_str());
    WaitForSingleObject(thread, 20000);
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    ok(result == 1, "the install then ends as ever");
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    SetEnvironmentVariableA("KMRSTUB_SLEEP", 0);
    SetEnvironmentVariableA("KMRSTUB_INSIDE", 0);
}

static LONG WINAPI end_quietly(EXCEPTION_POINTERS*)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

// In a child: the install, whose library crashes inside MergeCfg. The crash
// ends the process without a dialog or a debugger, as Windows ends a setup
// that has none; nothing of the library runs after it.
static int crash_child()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(end_quietly);
    Machine m;
    wt_export("f2")(&m.host.block);
    return 0;  // not reached
}

static void test_a_call_that_crashes_leaves_the_lines_before()
{
    Machine m;
    SetEnvironmentVariableA("KMRINS32_LOG", m.log.c_str());
    SetEnvironmentVariableA("KMRSTUB_CRASH", "MergeCfg");
    wt_stub_reset();
    std::string output;
    int code = wt_run("\"" + wt_build_dir() + "test_library_calls.exe\" crash-child", &output);
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    SetEnvironmentVariableA("KMRSTUB_CRASH", 0);
    ok((DWORD)code == EXCEPTION_ACCESS_VIOLATION, "the child crashed: exit code %#x", (unsigned)code);
    std::vector<std::string> calls = wt_stub_calls();
    ok(calls.size() == 2 && calls.back().compare(0, 9, "MergeCfg|") == 0, "the crash was inside MergeCfg");
    std::vector<std::string> lines = wt_lines(wt_read_file(m.log));
    std::string target = m.dir + "\\TELUX32.CFG";
    ok(!lines.empty() && lines.back().find("] calling MergeCfg(\"" + m.new_file + "\", \"***\", \"" + target +
                                           "\", 1, 0, \"pass\")") != std::string::npos,
       "the log's last line names the call: %s", lines.empty() ? "(none)" : lines.back().c_str());
    // Every line that the call said before it, whole: the header, the arguments, the registry's writes.
    const char* before[] = {"KMRINS32 f2 called at", "argument 11, the preserve-settings flag, is the text \"0\"",
                            "CONFIGFILE01 written: ", "calling IntlConfig("};
    for (const char* words : before) {
        bool found = false;
        for (const std::string& line : lines) found = found || line.find(words) != std::string::npos;
        ok(found, "the log holds \"%s\"", words);
    }
    for (const std::string& line : lines) ok(line.find("<no line break>") != 0, "a whole line: %s", line.c_str());
}

static void test_a_library_that_writes_past_its_buffers()
{
    struct Case {
        const char* what;
        const char* overwrite;
        const char* operation;
    } cases[] = {
        {"768 bytes past the target path", "MergeCfg=3:256:768", "MergeCfg"},
        {"8 bytes past the pass-through text", "IntlConfig=3:64:8", "IntlConfig"},
    };
    for (const Case& c : cases) {
        Machine m;
        SetEnvironmentVariableA("KMRINS32_LOG", m.log.c_str());
        SetEnvironmentVariableA("KMRSTUB_OVERWRITE", c.overwrite);
        wt_stub_reset();
        s32 result = wt_export("f2")(&m.host.block);
        SetEnvironmentVariableA("KMRSTUB_OVERWRITE", 0);
        SetEnvironmentVariableA("KMRINS32_LOG", 0);
        ok(result == 0, "%s: the install fails", c.what);
        ok(m.host.get("MSG") == std::string("The KMR installation library wrote past what it was given in ") +
                                    c.operation + "; KMR configuration file " + m.new_file + " was not installed.",
           "%s: \"%s\"", c.what, m.host.get("MSG").c_str());
        std::string side_copy = m.dir + "\\TELUXNEW.CFG";
        ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == side_copy && wt_file_exists(side_copy),
           "%s: the side copy is registered, as after a failed merge", c.what);
        std::string text = wt_read_file(m.log);
        ok(text.find(std::string("!! ") + c.operation + " wrote past ") != std::string::npos,
           "%s: the log says which text", c.what);
        std::vector<std::string> calls = wt_stub_calls();
        ok(calls.empty() || calls.back().compare(0, 22, "IncrementTELUXUseCount") != 0, "%s: no use count",
           c.what);
    }
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "crash-child") == 0) return crash_child();
    test_a_call_that_hangs_shows_where();
    test_a_call_that_crashes_leaves_the_lines_before();
    test_a_library_that_writes_past_its_buffers();
    wt_temp_dir("library_calls");
    return wt_finish();
}
