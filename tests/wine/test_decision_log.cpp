// The decision log on the real DLL under Wine: KMRINS32_LOG switches it on for
// the calls that follow, each call appends a header, its decisions and its
// result, a viewer may hold the file open, and a log that cannot be opened
// changes nothing that a call does.
#include "wine_test.h"
#include "common/export_arguments.h"

#include <stdio.h>
#include <string.h>

static const char CFG[] = "C:\\KMR\\TELUX32.CFG";

static std::string alias_arguments()
{
    return f3_arguments(wt_stub_path(), CFG);
}

// Each record begins "[pid:tid] ", with this process's and thread's ids; the
// words follow.
static std::string words_of(const std::string& line)
{
    char head[48];
    sprintf(head, "[%lu:%lu] ", GetCurrentProcessId(), GetCurrentThreadId());
    size_t n = strlen(head);
    return line.compare(0, n, head) == 0 ? line.substr(n) : "<no head>" + line;
}

// "KMRINS32 f3 called at YYYY-MM-DD hh:mm:ss.mmm UTC+h:mm; library V \"DLL\"; host \"EXE\"; ...".
static bool is_header(const std::string& line, const char* export_name)
{
    std::string words = words_of(line);
    char expected_start[64];
    sprintf(expected_start, "KMRINS32 %s called at ", export_name);
    size_t n = strlen(expected_start);
    if (words.compare(0, n, expected_start) != 0) return false;
    std::string time = words.substr(n, 23);
    const char* shape = "dddd-dd-dd dd:dd:dd.ddd";
    for (int i = 0; i < 23; i++)
        if (shape[i] == 'd' ? !(time[i] >= '0' && time[i] <= '9') : time[i] != shape[i]) return false;
    char host[MAX_PATH];
    GetModuleFileNameA(0, host, sizeof host);
    std::string dll = wt_build_dir() + "KMRINS32.DLL";
    return words.compare(n + 23, 4, " UTC") == 0 &&
           words.find("; library " KMR_VERSION_TEXT " \"" + dll + "\"; host \"" + host + "\"; WoW64 ") != std::string::npos &&
           words.find("; ANSI code page ") != std::string::npos;
}

static void test_off_when_unset_or_empty(const std::string& dir)
{
    std::string path = dir + "\\off.log";
    for (const char* value : {(const char*)0, ""}) {
        SetEnvironmentVariableA("KMRINS32_LOG", value);
        HostTable host;
        wt_stub_reset("AddAlias=0");
        host.arguments(alias_arguments());
        ok(wt_export("f3")(&host.block) == 0, "f3 works with the log off");
    }
    ok(!wt_file_exists(path), "no log file appears");
}

static void test_calls_append_their_records(const std::string& dir)
{
    std::string path = dir + "\\kmr.log";
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());

    // A viewer holding the log open does not keep the library out.
    HANDLE viewer = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    ok(viewer != INVALID_HANDLE_VALUE, "a viewer opens the log first");

    HostTable host;
    wt_stub_reset("AddAlias=0");
    host.arguments(alias_arguments());
    ok(wt_export("f3")(&host.block) == 0, "f3 adds the alias with the log on");
    host.arguments(f1_arguments());
    ok(wt_export("f1")(&host.block) == 1, "f1 with the log on");
    CloseHandle(viewer);

    std::vector<std::string> lines = wt_lines(wt_read_file(path));
    ok(lines.size() > 4, "the log has lines: %u", (unsigned)lines.size());
    if (lines.size() <= 4) return;
    ok(is_header(lines[0], "f3"), "f3's header: \"%s\"", lines[0].c_str());
    size_t f1_header = 0;
    for (size_t i = 1; i < lines.size(); i++)
        if (words_of(lines[i]).compare(0, 12, "KMRINS32 f1 ") == 0) f1_header = i;
    ok(f1_header > 1 && words_of(lines[f1_header - 1]) == "f3 returns 0",
       "f3 ends with its result before f1 begins: \"%s\"", f1_header ? lines[f1_header - 1].c_str() : "");
    ok(f1_header && is_header(lines[f1_header], "f1"), "f1's header follows");
    ok(words_of(lines.back()) == "f1 returns 1", "f1 ends with its result: \"%s\"", lines.back().c_str());
    bool says_answer = false;
    for (size_t i = 1; i < f1_header; i++)
        if (lines[i].find("AddAlias") != std::string::npos && lines[i].find("answers 0") != std::string::npos)
            says_answer = true;
    ok(says_answer, "f3's log names AddAlias and its answer");
    for (const std::string& line : lines) ok(line.find("<no line break>") == std::string::npos, "whole lines only");
    DeleteFileA(path.c_str());
}

static void test_a_log_that_cannot_be_opened(const std::string& dir)
{
    // A folder in the way of the file: the open fails, the call goes on as with the log off.
    std::string path = dir + "\\busy";
    CreateDirectoryA(path.c_str(), 0);
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    HostTable host;
    wt_stub_reset("AddAlias=5,ModifyCfgValue=0");
    host.arguments(alias_arguments());
    ok(wt_export("f3")(&host.block) == 0, "f3 updates the alias though the log cannot be opened");
    ok(wt_stub_calls().size() == 2, "AddAlias and ModifyCfgValue were called");
    RemoveDirectoryA(path.c_str());
}

int main()
{
    if (!wt_export("f3")) {
        ok(0, "KMRINS32.DLL cannot be loaded");
        return wt_finish();
    }
    std::string dir = wt_temp_dir("decisionlog");
    test_off_when_unset_or_empty(dir);
    test_calls_append_their_records(dir);
    test_a_log_that_cannot_be_opened(dir);
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    wt_temp_dir("decisionlog");
    RemoveDirectoryA(dir.c_str());
    return wt_finish();
}
