// A decision log that cannot be opened or written says so where it can, on the
// real DLL under Wine: one line through OutputDebugStringA per call (read here
// as DebugView reads it), and a marked line in the file where a log that was
// cut short goes on; the host log's line says whether it was written. A log
// that is another file's second name, or (in an elevated process) in a folder
// that others may change, is not used, and that is said the same way.
#include "wine_test.h"
#include "common/export_arguments.h"

#include <aclapi.h>
#include <stdio.h>
#include <string.h>

static s32 call_f1()
{
    HostTable host(16, 32, 1024);
    host.arguments("CFG|DIR|FILE|DRV|LIB|SAVE");
    return wt_export("f1")(&host.block);
}

static std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += line + " / ";
    return out;
}

// Each way a log goes missing gives one line, naming the path and Windows' reason.
static void test_a_log_that_cannot_be_opened(WtDebugOutput* out, const std::string& dir)
{
    std::string quoted = "\"" + dir + "\\k.log\"";
    std::string too_long = dir + "\\" + std::string(280, 'L') + ".log";
    struct Case {
        const char* what;
        std::string value, line;
    } cases[] = {
        {"a folder", dir,
         "KMRINS32: the decision log \"" + dir + "\" named by KMRINS32_LOG cannot be opened (error 5: access denied); "
         "lines of this call are missing"},
        {"a missing folder", dir + "\\none\\k.log",
         "KMRINS32: the decision log \"" + dir + "\\none\\k.log\" named by KMRINS32_LOG cannot be opened (error 3: a "
         "folder on the path does not exist); lines of this call are missing"},
        {"a path in quotes", quoted,
         "KMRINS32: the decision log \"" + quoted + "\" named by KMRINS32_LOG cannot be opened (error 123: the name is "
         "not a valid path); lines of this call are missing"},
        {"a path too long", too_long,
         "KMRINS32: KMRINS32_LOG names a path of 260 characters or more, which is not opened; this call is not logged"},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableA("KMRINS32_LOG", c.value.c_str());
        wt_debug_output_take(out);
        ok(call_f1() == 1, "%s: f1 works as ever", c.what);
        std::vector<std::string> said = wt_debug_output_take(out);
        ok(said.size() == 1 && said[0] == c.line, "%s: one line says so: %s", c.what, joined(said).c_str());
    }
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    wt_debug_output_take(out);
    call_f1();
    ok(wt_debug_output_take(out).empty(), "with the log off nothing is said");
}

// The reading end of a log that is a pipe: reads what arrives first, then
// goes away, so that every later write of the call fails.
struct PipeReader {
    HANDLE pipe;
    std::string first;
};
static DWORD WINAPI read_first_then_leave(void* context)
{
    PipeReader* reader = (PipeReader*)context;
    if (!ConnectNamedPipe(reader->pipe, 0) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
    char chunk[16384];
    DWORD got = 0;
    if (ReadFile(reader->pipe, chunk, sizeof chunk, &got, 0)) reader->first.assign(chunk, got);
    DisconnectNamedPipe(reader->pipe);
    return 0;
}

// A log that opens but whose writes fail (a pipe whose reader left): the
// install goes on as ever, and the failure is said once for the call. Where
// the log goes on after a gap is shown by the unit tests of the log's buffer.
static void test_a_log_that_fails_mid_call(WtDebugOutput* out, const std::string& dir)
{
    const char pipe_name[] = "\\\\.\\pipe\\kmrtest_decision_log";
    PipeReader reader = {CreateNamedPipeA(pipe_name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, 0),
                         ""};
    ok(reader.pipe != INVALID_HANDLE_VALUE, "a pipe stands in for the log file");
    HANDLE thread = CreateThread(0, 0, read_first_then_leave, &reader, 0, 0);
    SetEnvironmentVariableA("KMRINS32_LOG", pipe_name);
    wt_stub_reset();
    HostTable host(16, 32, 1024);
    host.set("OLD", "");
    host.set("DIR", dir);
    host.set("FILE", "TELUX32.CFG");
    host.set("DRV", dir);
    host.set("LIB", "C:\\KMR");
    host.set("SAVE", "");
    wt_write_file(dir + "\\NEW.CFG", "new");
    host.arguments(f2_arguments(dir + "\\NEW.CFG", wt_stub_path()).variables("OLD|DIR|FILE|DRV|LIB|SAVE"));
    wt_debug_output_take(out);
    ok(wt_export("f2")(&host.block) == 1, "the install succeeds whatever its log does: \"%s\"", host.get("MSG").c_str());
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(reader.pipe);

    std::vector<std::string> said = wt_debug_output_take(out);
    std::string expected_head = std::string("KMRINS32: the decision log \"") + pipe_name + "\" could not be written (error ";
    ok(said.size() == 1 && said[0].compare(0, expected_head.size(), expected_head) == 0 &&
           said[0].find("); lines of this call are missing") != std::string::npos,
       "the first failed write is said once: %s", joined(said).c_str());
}

// Lets Everyone do everything in `folder`, as a folder that any user may change.
static bool open_to_everyone(const std::string& folder)
{
    EXPLICIT_ACCESSA grant = {};
    grant.grfAccessPermissions = GENERIC_ALL;
    grant.grfAccessMode = SET_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    grant.Trustee.ptstrName = (char*)"Everyone";
    PACL dacl = 0;
    bool done = SetEntriesInAclA(1, &grant, 0, &dacl) == ERROR_SUCCESS &&
                SetNamedSecurityInfoA((char*)folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, 0, 0, dacl, 0) ==
                    ERROR_SUCCESS;
    LocalFree(dacl);
    return done;
}

static std::string refusal(const std::string& path, const std::string& why)
{
    return "KMRINS32: the decision log \"" + path + "\" named by KMRINS32_LOG is not used (" + why +
           "); lines of this call are missing";
}

// A log that would write elsewhere than a file of its own is not used: a hard
// link to another file (under Wine a symbolic link to a file looks like the
// file itself, and CreateSymbolicLinkW makes nothing), and, in an elevated
// process (every process under Wine), a log in a folder that others may
// change, where they could put such a link.
static void test_a_log_that_is_not_its_own(WtDebugOutput* out, const std::string& dir)
{
    std::string victim = dir + "\\victim.txt", linked = dir + "\\linked.log";
    wt_write_file(victim, "another's file\r\n");
    ok(CreateHardLinkA(linked.c_str(), victim.c_str(), 0), "a hard link to another file (error %lu)", GetLastError());
    std::string open = dir + "\\open";
    CreateDirectoryA(open.c_str(), 0);
    ok(open_to_everyone(open), "a folder that everyone may change");
    struct Case {
        const char* what;
        std::string log;
        std::string line;  // empty: the log is written
    } cases[] = {
        {"a hard link", linked,
         refusal(linked, "the file has 2 names, so it may be another file linked there; the log writes to a file of "
                         "one name only")},
        {"a folder that others may change", open + "\\k.log",
         refusal(open + "\\k.log", "its folder \"" + open + "\\\" can be changed by S-1-1-0, others than the system, "
                                   "administrators and this account, and this process is elevated")},
        {"a folder of this account's", dir + "\\own.log", ""},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableA("KMRINS32_LOG", c.log.c_str());
        wt_debug_output_take(out);
        ok(call_f1() == 1, "%s: f1 works as ever", c.what);
        std::vector<std::string> said = wt_debug_output_take(out);
        std::string written = wt_read_file(c.log);
        if (c.line.empty()) {
            ok(said.empty() && written.find("f1") != std::string::npos, "%s: the log is written (%s), nothing said: %s",
               c.what, written.substr(0, 60).c_str(), joined(said).c_str());
        } else {
            ok(said.size() == 1 && said[0] == c.line, "%s: one line says so: %s", c.what, joined(said).c_str());
        }
    }
    ok(wt_read_file(victim) == "another's file\r\n", "the linked file is as it was: %s", wt_read_file(victim).c_str());
    ok(!wt_file_exists(open + "\\k.log"), "no log is made in the folder that others may change");
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
}

int main()
{
    WtDebugOutput out;
    if (!wt_debug_output_start(&out)) {
        ok(false, "the debugger output can be read (error %lu)", GetLastError());
        return wt_finish();
    }
    std::string dir = wt_temp_dir("unwritable");
    test_a_log_that_cannot_be_opened(&out, dir);
    test_a_log_that_fails_mid_call(&out, dir);
    test_a_log_that_is_not_its_own(&out, dir);
    wt_debug_output_stop(&out);
    wt_temp_dir("unwritable");
    return wt_finish();
}
