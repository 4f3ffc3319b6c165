// Setups that run at once or die half-way, on the real DLL under Wine: two
// processes installing at the same moment end as one install after the other;
// f1 never reports an install in progress; a setup killed inside MergeCfg is
// mended by the next; a lock held past the wait fails f2 and f3 cleanly.
// The program is its own child: "test_concurrency child ..." runs one setup.
#include "wine_test.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "common/export_arguments.h"
#include "engine/engine_registry.h"

static const char GO_EVENT[] = "kmrtest concurrency go";
static const char BUSY[] = "Could not install: another installation of the engine is running.";
static const int RACE_RUNS = 50;

// The machine the setups share: a driver folder and a shipped configuration
// file per product, and the engine's default folder, where both merge.
static std::string root()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "kmrtest_concurrency";
}
static std::string drivers(char product) { return root() + "\\drv" + product; }
static std::string new_file(char product) { return root() + "\\new" + product + ".CFG"; }
static std::string library_dir(char product) { return std::string("C:\\cross\\lib") + product; }
static std::string target() { return wt_default_engine_dir() + "\\TELUX32.CFG"; }
static std::string aliases() { return target() + ".aliases"; }

static void prepare_machine()
{
    wt_temp_dir("concurrency");
    for (char product : {'A', 'B'}) {
        CreateDirectoryA(drivers(product).c_str(), 0);
        for (int n = 1; n <= 2; n++)
            wt_write_file(drivers(product) + "\\" + product + std::to_string(n) + ".RXL", "driver");
        wt_write_file(new_file(product), std::string("[shipped by ") + product + "]\r\n");
    }
}

// A clean engine: no registry, no configuration file, no aliases.
static void clean_engine()
{
    wt_reg_clean();
    DeleteFileA(target().c_str());
    DeleteFileA(aliases().c_str());
    std::string dir = wt_default_engine_dir();
    for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1))
        CreateDirectoryA(dir.substr(0, at).c_str(), 0);
    CreateDirectoryA(dir.c_str(), 0);
}

// --- the child: one product's setup ---------------------------------------------

// f1 (for a whole setup), f2 with the product's own folders, f3 for its alias.
// The exit code: 0 when all went well, else which call failed, and f2's
// message on standard output.
static int child_setup(char product, bool whole)
{
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, GO_EVENT);
    if (go) {
        WaitForSingleObject(go, 30000);
        CloseHandle(go);
    }
    HostTable host(16, 32, 1024);
    if (whole) {
        host.arguments(f1_arguments("OLD|DIR|FILE|DRV|LIBDIR|SAVE"));
        wt_export("f1")(&host.block);
    } else {
        host.set("OLD", "");
        host.set("DIR", wt_default_engine_dir());
        host.set("FILE", "TELUX32.CFG");
        host.set("SAVE", "");
    }
    host.set("DRV", drivers(product));
    host.set("LIBDIR", library_dir(product));
    host.arguments(f2_arguments(new_file(product), wt_stub_path()));
    if (wt_export("f2")(&host.block) != 1) {
        printf("f2: %s\n", host.get("MSG").c_str());
        return 2;
    }
    if (!whole) return 0;
    std::string config = host.get("DIR") + "\\" + host.get("FILE");
    host.arguments(f3_arguments(wt_stub_path(), config)
                       .with(KMR_F3_ALIAS, std::string("ALIAS") + product)
                       .with(KMR_F3_PATH, std::string("C:\\DATA") + product));
    return wt_export("f3")(&host.block) == 0 ? 0 : 3;
}

// The stand-in's own AddAlias, called straight, for its store's sake.
static int child_stand_in_alias(const char* alias)
{
    typedef LONG(WINAPI * AddAliasFn)(const char*, const char*, const char*, const char*, LONG, const char*);
    HMODULE stub = LoadLibraryA(wt_stub_path().c_str());
    AddAliasFn add = stub ? (AddAliasFn)GetProcAddress(stub, "AddAlias") : 0;
    if (!add) return 4;
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, GO_EVENT);
    if (go) {
        WaitForSingleObject(go, 30000);
        CloseHandle(go);
    }
    return add(target().c_str(), alias, "STANDARD", "PATH: C:\\DATA", 0, "pass") == 0 ? 0 : 5;
}

// --- the parent -------------------------------------------------------------------

struct Child {
    HANDLE process;
    DWORD id;
};

// Starts this program as a child with `arguments`; its environment is this
// process's as it stands now.
static Child start_child(const std::string& arguments)
{
    char self[MAX_PATH];
    GetModuleFileNameA(0, self, sizeof self);
    std::string line = std::string("\"") + self + "\" child " + arguments;
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    STARTUPINFOA start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    PROCESS_INFORMATION info;
    Child child = {0, 0};
    if (CreateProcessA(0, text.data(), 0, 0, FALSE, 0, 0, wt_build_dir().c_str(), &start, &info)) {
        CloseHandle(info.hThread);
        child.process = info.hProcess;
        child.id = info.dwProcessId;
    }
    return child;
}

static DWORD finish_child(Child child)
{
    DWORD code = 999;
    if (!child.process) return code;
    WaitForSingleObject(child.process, wt_scaled_wait(120000));
    GetExitCodeProcess(child.process, &code);
    CloseHandle(child.process);
    return code;
}

// What the two setups leave: the registry and the aliases the stand-in keeps.
struct Outcome {
    RegistryImage registry;
    std::string aliases;
    bool operator==(const Outcome& other) const { return registry == other.registry && aliases == other.aliases; }
};

// The stand-in's store as its sections, in order of name: each setup's f3
// takes the lock on its own, so the two aliases may be added in either order
// whatever the order of the installs; what counts is that both are there.
static std::string alias_sections(const std::string& store)
{
    std::vector<std::string> sections;
    size_t at = 0;
    while ((at = store.find('[', at)) != std::string::npos) {
        size_t next = store.find("\n[", at);
        sections.push_back(store.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    std::sort(sections.begin(), sections.end());
    std::string out;
    for (const std::string& section : sections) out += section;
    return out;
}

static Outcome outcome()
{
    Outcome out = {wt_registry_image(), alias_sections(wt_read_file(aliases()))};
    return out;
}

static std::string mode_text(bool whole) { return whole ? "whole" : "f2"; }

// The two setups one after the other, in the order given.
#define one_after_the_other(...) one_after_the_other_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static Outcome one_after_the_other_(int caller_line, char first, char second, bool whole)
{
    clean_engine();
    DWORD a = finish_child(start_child(std::string(1, first) + " " + mode_text(whole)));
    DWORD b = finish_child(start_child(std::string(1, second) + " " + mode_text(whole)));
    ok_(__FILE__, caller_line)(a == 0 && b == 0, "%c then %c (%s): both setups succeed (%lu, %lu)", first, second,
                               mode_text(whole).c_str(), a, b);
    return outcome();
}

static void test_two_setups_at_once(bool whole)
{
    wt_stub_reset();
    Outcome ab = one_after_the_other('A', 'B', whole);
    Outcome ba = one_after_the_other('B', 'A', whole);
    ok(!(ab == ba), "%s: the two orders leave different machines, so the check can tell them apart",
       mode_text(whole).c_str());

    HANDLE go = CreateEventA(0, TRUE, FALSE, GO_EVENT);
    int as_ab = 0, as_ba = 0, failed = 0, lost = 0;
    for (int run = 0; run < RACE_RUNS; run++) {
        clean_engine();
        ResetEvent(go);
        Child a = start_child("A " + mode_text(whole));
        Child b = start_child("B " + mode_text(whole));
        Sleep(50);  // both wait at the gate
        SetEvent(go);
        DWORD ra = finish_child(a), rb = finish_child(b);
        if (ra != 0 || rb != 0) failed++;
        Outcome now = outcome();
        if (now == ab)
            as_ab++;
        else if (now == ba)
            as_ba++;
        else
            lost++;
    }
    CloseHandle(go);
    ok(failed == 0, "%s: no setup of %d pairs failed (%d did)", mode_text(whole).c_str(), RACE_RUNS, failed);
    ok(lost == 0, "%s: every run ends as the two setups one after the other (%d as A then B, %d as B then A, %d as "
                  "neither)",
       mode_text(whole).c_str(), as_ab, as_ba, lost);
}

// Two setups whose aliases reach the stand-in at the same moment, past the
// library's lock (another host, say): its store keeps both.
static void test_the_stand_in_keeps_both_aliases()
{
    HANDLE go = CreateEventA(0, TRUE, FALSE, GO_EVENT);
    int lost = 0, failed = 0;
    for (int run = 0; run < RACE_RUNS; run++) {
        clean_engine();
        ResetEvent(go);
        Child a = start_child("ALIASA stand-in"), b = start_child("ALIASB stand-in");
        Sleep(50);
        SetEvent(go);
        if (finish_child(a) != 0 || finish_child(b) != 0) failed++;
        std::string store = wt_read_file(aliases());
        if (store.find("[ALIASA]") == std::string::npos || store.find("[ALIASB]") == std::string::npos) lost++;
    }
    CloseHandle(go);
    ok(failed == 0 && lost == 0, "the stand-in's store keeps both aliases in each of %d runs (%d lost one, %d failed)",
       RACE_RUNS, lost, failed);
}

// Starts product A's f2 with the stand-in sleeping inside MergeCfg, and waits
// until it is there. Its stand-in log is a file of its own.
#define start_install_inside_merge(...) start_install_inside_merge_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static Child start_install_inside_merge_(int caller_line, int sleep_ms, const std::string& inside)
{
    DeleteFileA(inside.c_str());
    char sleep[64];
    sprintf(sleep, "MergeCfg=%d", sleep_ms);
    SetEnvironmentVariableA("KMRSTUB_SLEEP", sleep);
    SetEnvironmentVariableA("KMRSTUB_INSIDE", inside.c_str());
    SetEnvironmentVariableA("KMRSTUB_LOG", (root() + "\\child_stub.log").c_str());
    Child child = start_child("A f2");
    SetEnvironmentVariableA("KMRSTUB_SLEEP", 0);
    SetEnvironmentVariableA("KMRSTUB_INSIDE", 0);
    wt_stub_reset();
    for (int i = 0; i < 600 && !wt_file_exists(inside); i++) Sleep(50);
    ok_(__FILE__, caller_line)(wt_file_exists(inside), "the child is inside MergeCfg");
    return child;
}

// The parent's own f1, with its results.
struct Located {
    std::string config, dir, file;
};
static Located locate(HostTable& host)
{
    host.arguments(f1_arguments("OLD|DIR|FILE|DRV|LIBDIR|SAVE"));
    wt_export("f1")(&host.block);
    Located found = {host.get("OLD"), host.get("DIR"), host.get("FILE")};
    return found;
}

static void test_locate_never_reports_an_install_in_progress()
{
    clean_engine();
    wt_write_file(target(), "[the engine's configuration]\r\n");
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, target().c_str());

    // Polled with a short wait: each f1 goes on without the lock and reads
    // the file the install merges into, never the new file registered meanwhile.
    std::string inside = root() + "\\inside";
    Child child = start_install_inside_merge(3000, inside);
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == new_file('A'),
       "while the child merges, CONFIGFILE01 names its new file");
    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, "100");
    HostTable host(16, 32, 1024);
    int polls = 0, wrong = 0;
    for (; polls < 5 && WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT; polls++) {
        Located found = locate(host);
        if (found.config != target() || found.dir + "\\" + found.file != target()) wrong++;
    }
    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, 0);
    ok(polls >= 3, "f1 was polled %d times during the merge", polls);
    ok(wrong == 0, "f1 never reported the child's new file (%d of %d did)", wrong, polls);
    ok(finish_child(child) == 0, "the child's install succeeds");

    // With its own wait, f1 waits for the install and reports what it left.
    child = start_install_inside_merge(1500, inside);
    DWORD start = GetTickCount();
    Located found = locate(host);
    DWORD waited = GetTickCount() - start;
    ok(found.config == target(), "f1 waited for the install (%lu ms) and reports \"%s\"", waited, found.config.c_str());
    ok(waited >= 500, "f1 waited while the child held the lock (%lu ms)", waited);
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target(), "the child's install has registered its target");
    finish_child(child);
}

static void test_a_setup_killed_inside_merge_is_mended()
{
    clean_engine();
    wt_write_file(target(), "[the engine's configuration]\r\n");
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, target().c_str());
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, "WIN32");
    Child child = start_install_inside_merge(60000, root() + "\\inside");
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child.id);
    ok(process && TerminateProcess(process, 9), "the child is killed by its process id");
    if (process) {
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    finish_child(child);
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == new_file('A'),
       "the killed install left CONFIGFILE01 naming its new file");
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD) != "<absent>", "and its record");

    HostTable host(16, 32, 1024);
    Located found = locate(host);
    ok(found.config == target() && found.dir == wt_default_engine_dir() && found.file == "TELUX32.CFG",
       "f1 reads the file the killed install merged into: \"%s\", \"%s\", \"%s\"", found.config.c_str(),
       found.dir.c_str(), found.file.c_str());
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == new_file('A'), "f1 changes nothing");

    // An install that cannot even load its library still mends the registry first.
    HostTable failing(16, 32, 1024);
    failing.set("OLD", "");
    failing.set("DIR", "C:\\ELSEWHERE");
    failing.set("FILE", "TELUX32.CFG");
    failing.set("DRV", drivers('B'));
    failing.set("LIBDIR", library_dir('B'));
    failing.set("SAVE", "");
    failing.arguments(f2_arguments(new_file('B'), "C:\\NOWHERE\\KMRINST.DLL"));
    ok(wt_export("f2")(&failing.block) == 0, "an install whose library does not load fails");
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target() &&
           wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD) == "<absent>",
       "but CONFIGFILE01 is the engine's file again and the record is gone: \"%s\"",
       wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE).c_str());

    // The next install, with what f1 found, merges into the engine's file again.
    host.set("DRV", drivers('B'));
    host.set("LIBDIR", library_dir('B'));
    std::string args = f2_arguments(new_file('B'), wt_stub_path());
    host.arguments(args);
    ok(wt_export("f2")(&host.block) == 1, "the next install succeeds: \"%s\"", host.get("MSG").c_str());
    std::vector<std::string> calls = wt_stub_calls();
    std::string merge = calls.size() > 1 ? calls[1] : "";
    ok(merge == wt_stub_line({"MergeCfg", new_file('B'), target(), target(), "1", "0", "pass"}),
       "it merges with and into the engine's file: %s", merge.c_str());
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target(), "CONFIGFILE01 names the engine's file again");
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD) == "<absent>", "no record is left");

    RegistryImage first = wt_registry_image();
    locate(host);
    host.set("DRV", drivers('B'));
    host.set("LIBDIR", library_dir('B'));
    host.arguments(args);
    ok(wt_export("f2")(&host.block) == 1, "a second identical install succeeds");
    ok(wt_registry_image() == first, "and leaves the registry as the first did");
}

static void test_a_lock_held_past_the_wait()
{
    clean_engine();
    Child child = start_install_inside_merge(6000, root() + "\\inside");
    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, "300");
    RegistryImage during = wt_registry_image();

    HostTable host(16, 32, 1024);
    host.set("OLD", "");
    host.set("DIR", wt_default_engine_dir());
    host.set("FILE", "TELUX32.CFG");
    host.set("DRV", drivers('B'));
    host.set("LIBDIR", library_dir('B'));
    host.set("SAVE", "");
    host.arguments(f2_arguments(new_file('B'), wt_stub_path()));
    DWORD start = GetTickCount();
    s32 installed = wt_export("f2")(&host.block);
    DWORD waited = GetTickCount() - start;
    ok(installed == 0 && host.get("MSG") == BUSY, "f2 fails with \"%s\"", host.get("MSG").c_str());
    ok(waited >= 250 && waited < 5000, "after the test's wait (%lu ms)", waited);

    host.arguments(f3_arguments(wt_stub_path(), target()).with(KMR_F3_ALIAS, "ALIASB").with(KMR_F3_PATH, "C:\\DATAB"));
    ok(wt_export("f3")(&host.block) == 1, "f3 fails");
    ok(wt_stub_calls().empty(), "neither called the installation library");
    ok(wt_registry_image() == during, "nor changed the registry");

    Located found = locate(host);
    ok(found.config != new_file('A'), "f1 goes on without the lock, never reporting the new file: \"%s\"",
       found.config.c_str());
    SetEnvironmentVariableA(KMR_TEST_LOCK_WAIT_VARIABLE, 0);
    ok(finish_child(child) == 0, "the install that held the lock succeeds");
}

int main(int argc, char** argv)
{
    if (argc >= 4 && strcmp(argv[1], "child") == 0) {
        if (strcmp(argv[3], "stand-in") == 0) return child_stand_in_alias(argv[2]);
        return child_setup(argv[2][0], strcmp(argv[3], "whole") == 0);
    }
    prepare_machine();
    test_two_setups_at_once(false);
    test_two_setups_at_once(true);
    test_the_stand_in_keeps_both_aliases();
    test_locate_never_reports_an_install_in_progress();
    test_a_setup_killed_inside_merge_is_mended();
    test_a_lock_held_past_the_wait();
    clean_engine();
    return wt_finish();
}
