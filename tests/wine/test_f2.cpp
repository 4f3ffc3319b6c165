// The install export of the real KMRINS32.DLL under Wine, through the stand-in
// installation library: a real registry, real folders and files, a real log file.
#include "wine_test.h"


#include <algorithm>

#include "engine/engine_registry.h"

static const char LOG_LINE[] = "SubSystem: Velmora Database Engine (KMR) for Win32\r\n";
static const char LIBDIR[] = "C:\\KMR\\ENG";
static const char LOCATE_MESSAGE[] = "Could not locate function within KMR installation library.";

static std::string join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// One install: its folders, the host's variables, and a real log file.
struct Setup {
    std::string root, new_file, target_dir, target, side_copy, driver_dir, log_path;
    HostTable host;
    std::string library, preserve = "0";
    HANDLE log;

    explicit Setup(const char* name)
    {
        wt_reg_clean();
        root = wt_temp_dir(name);
        CreateDirectoryA((root + "\\NEW").c_str(), 0);
        target_dir = root + "\\CFG";
        CreateDirectoryA(target_dir.c_str(), 0);
        driver_dir = root + "\\DRV";
        CreateDirectoryA(driver_dir.c_str(), 0);
        new_file = root + "\\NEW\\TELUX32.CFG";
        wt_write_file(new_file, "[new configuration]\r\n");
        target = target_dir + "\\TELUX32.CFG";
        side_copy = target_dir + "\\TELUXNEW.CFG";
        wt_write_file(driver_dir + "\\A.RXL", "driver A");
        wt_write_file(driver_dir + "\\B.RXL", "driver B");
        wt_write_file(driver_dir + "\\README.TXT", "not a driver");
        library = wt_stub_path();
        log_path = root + "\\install.log";
        log = CreateFileA(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
        ok(log != INVALID_HANDLE_VALUE, "log file created");

        host.set("OLD", "");
        host.set("DIR", target_dir);
        host.set("FILE", "TELUX32.CFG");
        host.set("DRV", driver_dir);
        host.set("LIBDIR", LIBDIR);
        host.set("SAVE", "");
        host.set("MSG", "text from an earlier call");
    }

    ~Setup()
    {
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    }

    // run(), through the macro below the class: the checks report the line that ran it.
    s32 run_(int caller_line)
    {
        host.block.log_file = log;
        host.arguments("OLD|DIR|FILE|DRV|LIBDIR|SAVE|pass|MSG|" + new_file + "|" + library + "|" + preserve);
        s32 result = wt_export("f2")(&host.block);
        ok_(__FILE__, caller_line)(host.intact(), "host tables untouched beyond the slots");
        ok_(__FILE__, caller_line)(GetModuleHandleA(library.c_str()) == 0,
                                   "the installation library is freed after the call");
        return result;
    }

    // What the log file holds; closes it.
    std::string log_content()
    {
        CloseHandle(log);
        log = INVALID_HANDLE_VALUE;
        return wt_read_file(log_path);
    }
};
#define run() run_(__LINE__)

static std::string engine(const char* name)
{
    return wt_reg_text(KMR_ENGINE_KEY, name);
}

static std::string language(const char* name)
{
    return wt_reg_text(KMR_LANGUAGE_KEY, name);
}

static void test_successful_install()
{
    Setup s("f2_ok");
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP;c:\\kmr\\eng;E:\\X");
    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\OLD\\b.rxl");
    wt_stub_reset();

    ok(s.run() == 1, "the install succeeds");
    ok(s.host.get("MSG") == "", "message emptied: '%s'", s.host.get("MSG").c_str());

    std::vector<std::string> calls = wt_stub_calls();
    std::string expected = join({wt_stub_line({"IntlConfig", s.new_file, "0", "pass"}),
                                 wt_stub_line({"MergeCfg", s.new_file, "***", s.target, "1", "0", "pass"}),
                                 wt_stub_line({"IncrementTELUXUseCount"})});
    ok(join(calls) == expected, "library calls:\n%sexpected:\n%s", join(calls).c_str(), expected.c_str());

    ok(engine(KMR_VALUE_DLLPATH) == "C:\\KMR\\ENG;D:\\APP;E:\\X", "DLLPATH %s", engine(KMR_VALUE_DLLPATH).c_str());
    ok(engine(KMR_VALUE_CONFIGFILE) == s.target, "CONFIGFILE01 %s", engine(KMR_VALUE_CONFIGFILE).c_str());
    ok(engine(KMR_VALUE_RESOURCE) == "pass", "RESOURCE %s", engine(KMR_VALUE_RESOURCE).c_str());
    std::string bytes;
    DWORD type = 0;
    ok(wt_reg_get(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, &bytes, &type) && type == REG_SZ &&
           bytes == std::string("WIN32", 6),
       "SaveConfig is WIN32 in 6 bytes (%u bytes, type %lu)", (unsigned)bytes.size(), type);
    ok(wt_reg_get(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, &bytes) && bytes.size() == 23 && bytes.back() == 0,
       "DLLPATH is stored with its terminator");
    ok(language(KMR_VALUE_RXAPIPATH) == LIBDIR, "RXAPIPATH %s", language(KMR_VALUE_RXAPIPATH).c_str());

    // The slot naming b.rxl is reused whatever order the folder lists the drivers in.
    ok(language("LOCALE_LIB1") == s.driver_dir + "\\B.RXL", "LOCALE_LIB1 %s", language("LOCALE_LIB1").c_str());
    ok(language("LOCALE_LIB2") == s.driver_dir + "\\A.RXL", "LOCALE_LIB2 %s", language("LOCALE_LIB2").c_str());
    ok(language("LOCALE_LIB3") == "<absent>", "only *.RXL files are registered");

    ok(wt_read_file(s.target) == "[new configuration]\r\n", "the stand-in merged into the target");
    ok(!wt_file_exists(s.side_copy), "no side copy");
    std::string log = s.log_content();
    ok(log == std::string(LOG_LINE, 52), "the log holds the 52-byte line once: '%s' (%u bytes)", log.c_str(),
       (unsigned)log.size());
}

static void test_failed_merge()
{
    Setup s("f2_merge");
    std::string second = s.root + "\\OLD.CFG";
    wt_write_file(second, "[old configuration]\r\n");
    s.host.set("OLD", second);
    wt_write_file(s.side_copy, "an older side copy");
    wt_stub_reset("MergeCfg=3");

    ok(s.run() == 0, "a failed merge fails the install");
    std::string message = "Could not merge KMR configuration files " + s.new_file + " and " + second + " into " +
                          s.target + ", error code 3.";
    ok(s.host.get("MSG") == message, "message '%s'", s.host.get("MSG").c_str());
    ok(wt_read_file(s.side_copy) == "[new configuration]\r\n", "the side copy holds the new file: '%s'",
       wt_read_file(s.side_copy).c_str());
    ok(!wt_file_exists(s.target), "the target was not written");
    ok(engine(KMR_VALUE_CONFIGFILE) == s.side_copy, "CONFIGFILE01 names the side copy: %s",
       engine(KMR_VALUE_CONFIGFILE).c_str());
    ok(engine(KMR_VALUE_SAVECONFIG) == "WIN32", "SaveConfig written");
    std::string expected = join({wt_stub_line({"IntlConfig", s.new_file, "0", "pass"}),
                                 wt_stub_line({"MergeCfg", s.new_file, second, s.target, "1", "0", "pass"})});
    ok(join(wt_stub_calls()) == expected, "no fix and no use count:\n%s", join(wt_stub_calls()).c_str());
    ok(s.log_content() == "", "nothing logged");
}

static void test_failed_fix()
{
    Setup s("f2_fix");
    s.host.set("SAVE", "A");
    // WIN.INI already names the target, in other letter case: the fix is told they do not differ.
    std::string lower = s.target;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return (char)tolower((unsigned char)c); });
    WriteProfileStringA("WYMER", "CONFIGFILE01", lower.c_str());
    wt_stub_reset("FixMerge=2");

    ok(s.run() == 0, "a failed fix fails the install");
    ok(s.host.get("MSG") == "Could not fix KMR configuration file " + s.target + ".", "message '%s'",
       s.host.get("MSG").c_str());
    ok(wt_read_file(s.side_copy) == "[new configuration]\r\n", "side copy made");
    ok(engine(KMR_VALUE_CONFIGFILE) == s.side_copy, "CONFIGFILE01 names the side copy");
    ok(engine(KMR_VALUE_SAVECONFIG) == "WIN31", "SaveConfig %s", engine(KMR_VALUE_SAVECONFIG).c_str());
    std::string expected = join({wt_stub_line({"IntlConfig", s.new_file, "1", "pass"}),
                                 wt_stub_line({"MergeCfg", s.new_file, "***", s.target, "1", "1", "pass"}),
                                 wt_stub_line({"FixMerge", s.target, "0", "1", "pass"})});
    ok(join(wt_stub_calls()) == expected, "library calls:\n%s", join(wt_stub_calls()).c_str());
    ok(s.log_content() == "", "nothing logged");

    // Without the entry the fix is told that WIN.INI names another file; this time it succeeds.
    WriteProfileStringA("WYMER", 0, 0);
    Setup again("f2_fix2");
    again.host.set("SAVE", "A");
    wt_stub_reset();
    ok(again.run() == 1, "a successful fix");
    std::vector<std::string> calls = wt_stub_calls();
    ok(calls.size() == 4 && calls[2] == wt_stub_line({"FixMerge", again.target, "1", "1", "pass"}), "differs: %s",
       calls.size() > 2 ? calls[2].c_str() : "(none)");
    ok(again.log_content() == std::string(LOG_LINE, 52), "logged");
}

static void test_preserve_settings()
{
    for (int merge_fails = 0; merge_fails < 2; merge_fails++) {
        Setup s("f2_preserve");
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_RESOURCE, "old resource");
        wt_reg_set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\OLDENG");
        s.preserve = "1abc";
        wt_stub_reset(merge_fails ? "MergeCfg=1" : "");

        ok(s.run() == (merge_fails ? 0 : 1), "preserve settings, merge fails: %d", merge_fails);
        ok(engine(KMR_VALUE_DLLPATH) == "D:\\APP", "DLLPATH put back: %s", engine(KMR_VALUE_DLLPATH).c_str());
        ok(engine(KMR_VALUE_RESOURCE) == "old resource", "RESOURCE kept");
        ok(language(KMR_VALUE_RXAPIPATH) == "C:\\OLDENG", "RXAPIPATH kept");
        ok(language("LOCALE_LIB1") != "<absent>" && language("LOCALE_LIB2") != "<absent>", "drivers registered");
        ok(engine(KMR_VALUE_CONFIGFILE) == (merge_fails ? s.side_copy : s.target), "CONFIGFILE01 %s",
           engine(KMR_VALUE_CONFIGFILE).c_str());
    }

    // A list that was absent is absent again.
    Setup s("f2_preserve_absent");
    s.preserve = "1";
    wt_stub_reset();
    ok(s.run() == 1, "preserve settings without a list");
    ok(engine(KMR_VALUE_DLLPATH) == "<absent>", "DLLPATH deleted again: %s", engine(KMR_VALUE_DLLPATH).c_str());
    ok(wt_reg_key_exists(KMR_LANGUAGE_KEY), "the language key was created");
}

// Every value the install can write, as it stands.
static std::string registry_snapshot()
{
    const char* engine_values[] = {KMR_VALUE_DLLPATH, KMR_VALUE_CONFIGFILE, KMR_VALUE_RESOURCE, KMR_VALUE_SAVECONFIG};
    std::string out;
    for (const char* v : engine_values) out += std::string(v) + "=" + engine(v) + ";";
    out += std::string("RXAPIPATH=") + language(KMR_VALUE_RXAPIPATH) + ";";
    for (int n = 1; n <= 3; n++) out += "LOCALE_LIB" + std::to_string(n) + "=" + language(("LOCALE_LIB" + std::to_string(n)).c_str()) + ";";
    return out;
}

static void test_missing_operation_changes_nothing()
{
    const char* operations[] = {"IntlConfig", "MergeCfg", "FixMerge", "IncrementTELUXUseCount"};
    for (const char* operation : operations) {
        Setup s("f2_missing");
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\PREV\\TELUX.CFG");
        std::string before = registry_snapshot();
        s.library = wt_stub_path(operation);
        wt_stub_reset();

        ok(s.run() == 0, "without %s the install fails", operation);
        ok(s.host.get("MSG") == LOCATE_MESSAGE, "without %s: '%s'", operation, s.host.get("MSG").c_str());
        ok(registry_snapshot() == before, "without %s the registry is unchanged: %s", operation,
           registry_snapshot().c_str());
        ok(!wt_reg_key_exists(KMR_LANGUAGE_KEY), "without %s no language key", operation);
        ok(wt_stub_calls().empty(), "without %s nothing is called", operation);
        ok(!wt_file_exists(s.target) && !wt_file_exists(s.side_copy), "without %s no file written", operation);
        ok(s.log_content() == "", "without %s nothing logged", operation);
    }

    Setup s("f2_noload");
    s.library = wt_build_dir() + "no_such_library.dll";
    ok(s.run() == 0, "a library that cannot be loaded fails the install");
    ok(s.host.get("MSG") == "Could not load the library " + s.library + ".", "'%s'", s.host.get("MSG").c_str());
    ok(!wt_reg_key_exists(KMR_ENGINE_KEY) && !wt_reg_key_exists(KMR_LANGUAGE_KEY), "registry untouched");
}

int main()
{
    test_successful_install();
    test_failed_merge();
    test_failed_fix();
    test_preserve_settings();
    test_missing_operation_changes_nothing();
    wt_reg_clean();
    return wt_finish();
}
