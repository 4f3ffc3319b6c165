// The decision log and what the real DLL does around it, where only the real
// DLL shows it: no file anywhere while the log is off, PATH at its length
// limit, records at their longest and every control byte, the thread's last
// error when the log's writes fail and in mode 1, the WIN31 flag of an alias
// update, a library that does not load, a side copy that cannot be made, and
// two processes appending to one file.
#include "wine_test.h"

#include "log/decision_log.h"

#include <stdio.h>
#include <string.h>

#include <set>

static const char CFG[] = "C:\\KMR\\TELUX32.CFG";
static const char SEP = '\x7F';

// The words of a record as the log writes them: a byte below 0x20, 0x7F and "%" as %HH.
static std::string escaped(const std::string& words)
{
    std::string out;
    for (unsigned char b : words) {
        if (b < 0x20 || b == 0x7F || b == '%') {
            char hex[4];
            sprintf(hex, "%%%02X", b);
            out += hex;
        } else {
            out += (char)b;
        }
    }
    return out;
}

static std::string head()
{
    char text[48];
    sprintf(text, "[%lu:%lu] ", GetCurrentProcessId(), GetCurrentThreadId());
    return text;
}

static bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

static bool has_line_with(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Every file name in `dir`.
static std::set<std::string> listing(const std::string& dir)
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do
        names.insert(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// With KMRINS32_LOG unset or empty, no call creates a file anywhere: not in the
// host's folder, the current folder or the temporary folder.
static void test_nothing_is_created_while_off()
{
    std::string here = wt_temp_dir("logoff");
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    SetCurrentDirectoryA(here.c_str());
    std::string build = wt_build_dir();
    build.resize(build.size() - 1);
    const std::string folders[] = {build, here, std::string(temp, strlen(temp) - 1)};
    std::set<std::string> before[3];
    for (int i = 0; i < 3; i++) before[i] = listing(folders[i]);

    for (const char* value : {(const char*)0, ""}) {
        SetEnvironmentVariableA("KMRINS32_LOG", value);
        HostTable host;
        host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
        wt_export("f1")(&host.block);
        host.arguments("OLD|DIR|NAME|DRIVERS|LIBRARY|SAVE|pass|MSG|C:\\NEW.CFG|C:\\NONE\\KMRINST.DLL|0");
        wt_export("f2")(&host.block);
        host.arguments("0|C:\\NONE\\KMRINST.DLL|C:\\KMR\\TELUX32.CFG|SALES|C:\\DATA|SAVE|pass|STANDARD|");
        wt_export("f3")(&host.block);
    }
    for (int i = 0; i < 3; i++) {
        std::set<std::string> after = listing(folders[i]);
        std::string added;
        for (const std::string& name : after)
            if (!before[i].count(name)) added += " \"" + name + "\"";
        ok(added.empty(), "with the log off nothing appears in %s:%s", folders[i].c_str(), added.c_str());
    }
    SetCurrentDirectoryA(wt_build_dir().c_str());
    RemoveDirectoryA(here.c_str());
}

// In a child whose PATH was set by its parent: the configuration file that f1 finds.
static int path_child()
{
    HostTable host(6, 32, 256);
    host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    if (!wt_export("f1")) return 3;
    wt_export("f1")(&host.block);
    // PATH's length as the environment block holds it, which is what the library reads at load.
    size_t length = 0;
    char* all = GetEnvironmentStringsA();
    for (const char* entry = all; *entry; entry += strlen(entry) + 1)
        if (_strnicmp(entry, "PATH=", 5) == 0) {
            length = strlen(entry + 5);
            break;
        }
    FreeEnvironmentStringsA(all);
    printf("PATH %u\nfound \"%s\"\n", (unsigned)length, host.get("FULL").c_str());
    return 0;
}

// This process's environment with PATH replaced, as one block.
static std::string environment_with_path(const std::string& path)
{
    std::string block;
    char* all = GetEnvironmentStringsA();
    for (const char* entry = all; *entry; entry += strlen(entry) + 1)
        if (_strnicmp(entry, "PATH=", 5) != 0) block += std::string(entry) + '\0';
    FreeEnvironmentStringsA(all);
    return block + "PATH=" + path + '\0' + '\0';
}

// PATH as taken at load holds at most 32,767 characters; a longer PATH keeps
// only its entries that fit whole, so its last entry is never searched cut short.
static void test_path_at_its_limit()
{
    wt_reg_clean();
    std::string folder = wt_temp_dir("pathcut");  // holds TELUX.CFG; the folder with one more letter does not
    wt_write_file(folder + "\\TELUX.CFG", "");
    std::string self = wt_build_dir() + "test_log_faults.exe";
    struct Case {
        const char* what;
        size_t length;
        std::string last_entry;  // after the separators that pad PATH to its length
        bool found;
    } cases[] = {
        {"exactly 32,767 characters: the last entry is searched whole", 32767, folder, true},
        {"32,768 characters: the last entry is dropped, not searched cut", 32768, folder + "Z", false},
        {"40,000 characters: the last entry is dropped, not searched cut", 40000, folder + std::string(7233, 'Z'),
         false},
    };
    for (const Case& c : cases) {
        std::string path = std::string(c.length - c.last_entry.size(), ';') + c.last_entry;
        std::string block = environment_with_path(path);
        std::string out;
        int code = wt_run("\"" + self + "\" path-child", &out, block.c_str());
        std::string text;
        for (char ch : out)
            if (ch != '\r') text += ch;
        out = text;
        char seen[32];
        sprintf(seen, "PATH %u\n", (unsigned)c.length);
        if (out.find(seen) == std::string::npos) {
            ok(code == 0, "%s: the child runs (exit %d)", c.what, code);
            printf("note: the child did not get a PATH of %u characters (%s); not tested\n", (unsigned)c.length,
                   out.substr(0, 40).c_str());
            continue;
        }
        std::string expected = "found \"" + (c.found ? folder + "\\TELUX.CFG" : std::string()) + "\"";
        ok(code == 0 && out.find(expected) != std::string::npos, "%s: exit %d, printed \"%s\"", c.what, code,
           out.c_str());
    }
    DeleteFileA((folder + "\\TELUX.CFG").c_str());
    RemoveDirectoryA(folder.c_str());
}

// f3 with a plain alias whose configuration file, name and pass-through text are given raw.
static s32 call_f3(const std::string& config, const std::string& alias, const std::string& pass)
{
    HostTable host;
    std::string arguments = std::string("0") + SEP + wt_stub_path() + SEP + config + SEP + alias + SEP + "C:\\DATA" +
                            SEP + "SAVE" + SEP + pass + SEP + "STANDARD" + SEP;
    host.raw_arguments(arguments);
    return wt_export("f3")(&host.block);
}

// The record that f3 writes for its AddAlias call, and the text it escapes.
static std::string add_alias_words(const std::string& config, const std::string& alias, const std::string& pass)
{
    return "AddAlias(\"" + config + "\", \"" + alias + "\", \"STANDARD\", \"PATH: C:\\DATA\", 0, \"" + pass +
           "\") answers 0";
}

// Records at their longest: 2,047 characters whole, one more shortened; every
// byte below 0x20, 0x7F and "%" escaped in an argument's record, others as they are.
static void test_records_at_their_edges(const std::string& dir)
{
    std::string path = dir + "\\edges.log";
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    std::string config;
    for (int b = 1; b < 0x20; b++) config += (char)b;
    config += '%';
    for (int b = 0x80; b < 0x100; b++) config += (char)b;
    config += std::string(255 - config.size(), '\x01');
    std::string alias(255, '\x02');

    for (size_t extra : {0, 1}) {
        // Pass-through texts of escaped and plain bytes until the record has 2,047 + extra characters.
        std::string pass;
        for (size_t escapes = 0; escapes <= 255 && pass.empty(); escapes++)
            for (size_t plain = 0; plain < 3 && escapes + plain <= 255; plain++) {
                std::string p = std::string(escapes, '\x1F') + std::string(plain, 'p');
                if (head().size() + escaped(add_alias_words(config, alias, p)).size() == 2047 + extra) {
                    pass = p;
                    break;
                }
            }
        ok(!pass.empty(), "a pass-through text that makes a record of %u characters", (unsigned)(2047 + extra));
        wt_stub_reset("AddAlias=0");
        DeleteFileA(path.c_str());
        ok(call_f3(config, alias, pass) == 0, "f3 adds the alias with its log on");
        std::vector<std::string> lines = wt_lines(wt_read_file(path));
        std::string whole = head() + escaped(add_alias_words(config, alias, pass));
        if (extra == 0) {
            ok(has_line(lines, whole), "the record of 2,047 characters is written whole");
            ok(has_line(lines, head() + "argument 3, the configuration file, is the text \"" + escaped(config) + "\""),
               "every control byte and %% is escaped, every other byte is as it is");
        } else {
            // What fits before the mark, escape by escape: an escape is never cut.
            std::string shortened = head();
            for (char b : add_alias_words(config, alias, pass)) {
                std::string piece = escaped(std::string(1, b));
                if (shortened.size() + piece.size() > 2047 - 15) break;
                shortened += piece;
            }
            ok(has_line(lines, shortened + "... (shortened)"), "one character more is shortened, and says so");
        }
        for (const std::string& line : lines)
            ok(line.size() <= 2047 && line.find("<no line break>") == std::string::npos, "no record is longer");
    }
    DeleteFileA(path.c_str());
}

// The log's writes fail (a device that is always full): the thread's last
// error after each call is what it is with the log off.
static void test_last_error_when_writes_fail()
{
    HANDLE full = CreateFileA("Z:\\dev\\full", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                              0, 0);
    DWORD written = 0;
    bool fails = full != INVALID_HANDLE_VALUE && !WriteFile(full, "x", 1, &written, 0);
    if (full != INVALID_HANDLE_VALUE) CloseHandle(full);
    if (!fails) {
        printf("note: no Z:\\dev\\full here; the failing log write is not tested\n");
        return;
    }
    struct Call {
        const char* export_name;
        const char* arguments;
    } calls[] = {
        {"f1", "FULL|DIRS|NAMES|DRIVERS|LIBRARY|SAVE"},
        {"f2", "OLD|DIR|NAME|DRIVERS|LIBRARY|SAVE|pass|MSG|C:\\NEW.CFG|C:\\NONE\\KMRINST.DLL|0"},
        {"f3", "0|C:\\NONE\\KMRINST.DLL|C:\\KMR\\TELUX32.CFG|SALES|C:\\DATA|SAVE|pass|STANDARD|"},
    };
    // A merge that fails beside a folder that exists: the log alone probes the
    // target, which is not there.
    std::string folder = wt_temp_dir("lasterror");
    std::string failing = "OLD|DIR|NAME|DRIVERS|LIBRARY|SAVE|pass|MSG|C:\\NEW.CFG|" + wt_stub_path() + "|0";
    calls[1].arguments = failing.c_str();
    std::string log_file = folder + "\\on.log";
    for (const Call& c : calls) {
        DWORD after[3];
        const char* logs[3] = {0, "Z:\\dev\\full", log_file.c_str()};
        for (int i = 0; i < 3; i++) {
            SetEnvironmentVariableA("KMRINS32_LOG", logs[i]);
            wt_stub_reset("MergeCfg=12");
            wt_reg_clean();  // each run on the same machine
            DeleteFileA((folder + "\\TELUXNEW.CFG").c_str());
            HostTable host;
            host.set("DIR", folder);
            host.set("NAME", "TELUX32.CFG");
            host.arguments(c.arguments);
            SetLastError(0x20161224);
            wt_export(c.export_name)(&host.block);
            after[i] = GetLastError();
        }
        ok(after[0] == after[1] && after[0] == after[2],
           "%s: the last error is %lu with the log off, %lu when its writes fail, %lu with it on", c.export_name,
           after[0], after[1], after[2]);
    }
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    wt_temp_dir("lasterror");
    RemoveDirectoryA(folder.c_str());
}

// In mode 1 f2 and f3 return at once, reading no argument, so the only calls
// that can touch the thread's last error are the log's own: opening a new
// file and an existing one.
static void test_last_error_in_mode_1(const std::string& dir)
{
    std::string path = dir + "\\mode1.log";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    for (const char* export_name : {"f2", "f2", "f3"}) {  // the second f2 finds the file there
        bool existed = wt_file_exists(path);
        HostTable host;
        host.arguments("OLD|DIR|NAME|DRIVERS|LIBRARY|SAVE|pass|MSG|C:\\NEW.CFG|C:\\NONE\\KMRINST.DLL|0");
        host.block.mode = 1;
        SetLastError(0x20161224);
        s32 result = wt_export(export_name)(&host.block);
        DWORD after = GetLastError();
        ok(after == 0x20161224, "%s in mode 1, log %s: the last error is %#lx", export_name,
           existed ? "already there" : "new", after);
        ok(result == (export_name[1] == '2' ? 1 : 0), "%s in mode 1 succeeds", export_name);
    }
    ok(wt_file_exists(path), "the calls were logged");
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    DeleteFileA(path.c_str());
}

// An update of an existing alias hands each ModifyCfgValue call the WIN31 flag
// of argument 6: 1 when its variable is not empty.
static void test_alias_update_with_win31_flag()
{
    for (const char* save : {"A", ""}) {
        HostTable host;
        host.set("SAVE", save);
        wt_stub_reset("AddAlias=5,ModifyCfgValue=0");
        host.arguments("1|" + wt_stub_path() + "|" + CFG + "|SALES|C:\\DATA|SAVE|pass|SRV01|ADMIN");
        ok(wt_export("f3")(&host.block) == 0, "the server alias is updated");
        std::vector<std::string> calls = wt_stub_calls();
        const char* flag = save[0] ? "1" : "0";
        std::vector<std::string> expected = {
            wt_stub_line({"AddAlias", CFG, "SALES", "KARMUDLO", "PATH: C:\\DATA;SERVER NAME: SRV01;USER NAME: ADMIN",
                          flag, "pass"}),
            wt_stub_line({"ModifyCfgValue", CFG, "\\DATABASES\\SALES\\DB INFO", "PATH", "C:\\DATA", flag, "pass"}),
            wt_stub_line({"ModifyCfgValue", CFG, "\\DATABASES\\SALES\\DB OPEN", "SERVER NAME", "SRV01", flag, "pass"}),
            wt_stub_line({"ModifyCfgValue", CFG, "\\DATABASES\\SALES\\DB OPEN", "USER NAME", "ADMIN", flag, "pass"}),
        };
        ok(calls == expected, "with the save-config variable \"%s\" every call gets the WIN31 flag %s (%u calls)",
           save, flag, (unsigned)calls.size());
    }
}

// What the log says of the installation library: the error and its meaning
// when it does not load, the full path of the module when it does.
static void test_library_in_the_log(const std::string& dir)
{
    std::string path = dir + "\\library.log";
    std::string not_a_dll = dir + "\\NOTADLL.DLL";
    wt_write_file(not_a_dll, "this is text, not a module");
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    struct Case {
        std::string library, says;
    } cases[] = {
        {"C:\\NONE\\KMRINST.DLL", "cannot be loaded (error 126: the module or a DLL it needs was not found)"},
        {not_a_dll, "cannot be loaded (error 193: not a valid 32-bit Windows module)"},
        {"kmrstub.dll", "is loaded from \"" + wt_build_dir() + "kmrstub.dll\""},
    };
    for (const Case& c : cases) {
        DeleteFileA(path.c_str());
        wt_stub_reset("AddAlias=0");
        HostTable host;
        host.arguments("0|" + c.library + "|" + CFG + "|SALES|C:\\DATA|SAVE|pass|STANDARD|");
        wt_export("f3")(&host.block);
        std::vector<std::string> lines = wt_lines(wt_read_file(path));
        bool said = false;
        for (const std::string& line : lines)
            if (line.find("the installation library \"" + c.library + "\" ") != std::string::npos &&
                _stricmp(line.substr(line.size() - std::min(line.size(), c.says.size())).c_str(), c.says.c_str()) == 0)
                said = true;
        ok(said, "%s: the log says it %s", c.library.c_str(), c.says.c_str());
        bool marked = has_line_with(lines, "] " KMR_LOG_MARKER "the installation library");
        ok(marked == (c.library != "kmrstub.dll"), "%s: a library that does not load carries the marker",
           c.library.c_str());
    }
    DeleteFileA(not_a_dll.c_str());
    DeleteFileA(path.c_str());
}

// A merge that fails into a folder that does not exist: the log says so, and
// that the side copy could not be made there, with CopyFileA's error.
static void test_side_copy_that_fails(const std::string& dir)
{
    std::string path = dir + "\\merge.log";
    std::string new_file = dir + "\\NEW.CFG";
    wt_write_file(new_file, "[new]");
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    wt_reg_clean();
    wt_stub_reset("MergeCfg=12");
    HostTable host;
    host.set("DIR", "C:\\NOWHERE\\CFG");
    host.set("NAME", "TELUX32.CFG");
    host.arguments("OLD|DIR|NAME|DRIVERS|LIBRARY|SAVE|pass|MSG|" + new_file + "|" + wt_stub_path() + "|0");
    ok(wt_export("f2")(&host.block) == 0, "the merge fails");
    std::vector<std::string> lines = wt_lines(wt_read_file(path));
    ok(has_line_with(lines, KMR_LOG_MARKER "the merge target \"C:\\NOWHERE\\CFG\\TELUX32.CFG\": its folder does not "
                            "exist; the file does not exist"),
       "the log says that the target's folder does not exist");
    ok(has_line_with(lines, KMR_LOG_MARKER "side copy: copying \"" + new_file +
                                "\" to \"C:\\NOWHERE\\CFG\\TELUXNEW.CFG\" failed (error 3: a folder on the path "
                                "does not exist); it is registered all the same"),
       "the log says that the side copy was not made, and why");
    ok(!has_line_with(lines, "] side copy: \"" + new_file + "\" copied"), "and never that it was copied");
    ok(wt_reg_text("Software\\Velmora\\Database Engine", "CONFIGFILE01") == "C:\\NOWHERE\\CFG\\TELUXNEW.CFG",
       "the side copy's path is registered, as with the log off");
    DeleteFileA(new_file.c_str());
    DeleteFileA(path.c_str());
    wt_reg_clean();
}

// In a child: `count` calls of f1, appending to the log that KMRINS32_LOG names.
static int log_child(int count)
{
    HostTable host;
    host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    for (int i = 0; i < count; i++) wt_export("f1")(&host.block);
    printf("%lu:%lu\n", GetCurrentProcessId(), GetCurrentThreadId());
    return 0;
}

// Two setups appending to one file at once: every record whole, and each
// process's records told apart by the process and thread at their head.
static void test_two_setups_in_one_file(const std::string& dir)
{
    std::string path = dir + "\\two.log";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    std::string self = wt_build_dir() + "test_log_faults.exe";
    const int calls = 40;
    PROCESS_INFORMATION children[2];
    HANDLE outputs[2];
    for (int i = 0; i < 2; i++) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
        HANDLE read_end, write_end;
        CreatePipe(&read_end, &write_end, &inherit, 0);
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = write_end;
        start.hStdError = write_end;
        char command[MAX_PATH + 32];
        sprintf(command, "\"%s\" log-child %d", self.c_str(), calls);
        CreateProcessA(0, command, 0, 0, TRUE, 0, 0, 0, &start, &children[i]);
        CloseHandle(write_end);
        outputs[i] = read_end;
    }
    std::string heads[2];
    for (int i = 0; i < 2; i++) {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(outputs[i], buffer, sizeof buffer, &got, 0) && got) heads[i].append(buffer, got);
        WaitForSingleObject(children[i].hProcess, INFINITE);
        CloseHandle(children[i].hProcess);
        CloseHandle(children[i].hThread);
        CloseHandle(outputs[i]);
        heads[i] = "[" + heads[i].substr(0, heads[i].find_first_of("\r\n")) + "] ";
    }
    std::vector<std::string> lines = wt_lines(wt_read_file(path));
    int headers[2] = {0, 0}, results[2] = {0, 0}, other = 0;
    for (const std::string& line : lines) {
        int who = line.compare(0, heads[0].size(), heads[0]) == 0 ? 0
                  : line.compare(0, heads[1].size(), heads[1]) == 0 ? 1
                                                                     : -1;
        if (who < 0) {
            if (other++ < 3) printf("a record of neither process: \"%s\"\n", line.substr(0, 80).c_str());
            continue;
        }
        std::string words = line.substr(heads[who].size());
        if (words.compare(0, 21, "KMRINS32 f1 called at") == 0) headers[who]++;
        if (words == "f1 returns 1") results[who]++;
    }
    ok(other == 0, "every record begins with one of the two processes (%d do not, of %u)", other,
       (unsigned)lines.size());
    for (int i = 0; i < 2; i++)
        ok(headers[i] == calls && results[i] == calls, "process %d: %d headers and %d results of %d calls", i,
           headers[i], results[i], calls);
    DeleteFileA(path.c_str());
}

// The header says whether the host runs under WoW64, as Windows tells it.
static void test_header_says_wow64(const std::string& dir)
{
    std::string path = dir + "\\header.log";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("KMRINS32_LOG", path.c_str());
    HostTable host;
    host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    wt_export("f1")(&host.block);
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    IsWow64ProcessFn is_wow64 = (IsWow64ProcessFn)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    const char* expected = is_wow64 && is_wow64(GetCurrentProcess(), &wow64) ? (wow64 ? "; WoW64 yes;" : "; WoW64 no;")
                                                                              : "; WoW64 unknown";
    std::vector<std::string> lines = wt_lines(wt_read_file(path));
    char pages[64];
    sprintf(pages, "; ANSI code page %u, OEM code page %u", GetACP(), GetOEMCP());
    ok(!lines.empty() && lines[0].find(expected) != std::string::npos && lines[0].find(pages) != std::string::npos,
       "the header says \"%s\" and \"%s\": \"%s\"", expected, pages, lines.empty() ? "" : lines[0].c_str());
    DeleteFileA(path.c_str());
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "path-child") == 0) return path_child();
    if (argc == 3 && strcmp(argv[1], "log-child") == 0) return log_child(atoi(argv[2]));
    if (!wt_export("f1")) {
        ok(0, "KMRINS32.DLL cannot be loaded");
        return wt_finish();
    }
    std::string dir = wt_temp_dir("logfaults");
    test_nothing_is_created_while_off();
    test_path_at_its_limit();
    test_records_at_their_edges(dir);
    test_last_error_when_writes_fail();
    test_last_error_in_mode_1(dir);
    test_alias_update_with_win31_flag();
    test_library_in_the_log(dir);
    test_side_copy_that_fails(dir);
    test_two_setups_in_one_file(dir);
    test_header_says_wow64(dir);
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    wt_temp_dir("logfaults");
    RemoveDirectoryA(dir.c_str());
    return wt_finish();
}
