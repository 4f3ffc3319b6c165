// The locate export on the real DLL under Wine: real files in the current,
// Windows and System directories, real WIN.INI entries and registry values, and
// PATH cases in child processes started with an environment of the test's choosing.
#include "wine_test.h"

#include <stdio.h>

#include <map>

#include "engine/engine_registry.h"

static const char TAIL[] = "\\Velmora\\Common Files\\KMR";

struct Located {
    s32 result;
    std::string full, dir, name, drivers, library, save;
};

// f1 in this process, with six variables in slots of `value_stride` bytes.
#define call_f1(...) call_f1_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static Located call_f1_(int caller_line, u32 value_stride = 256, s32 mode = 0)
{
    HostTable host(6, 32, value_stride);
    host.block.mode = mode;
    host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    Located l;
    l.result = wt_export("f1")(&host.block);
    ok_(__FILE__, caller_line)(host.intact(), "f1 wrote only inside its slots");
    l.full = host.get("FULL");
    l.dir = host.get("DIR");
    l.name = host.get("NAME");
    l.drivers = host.get("DRIVERS");
    l.library = host.get("LIBRARY");
    l.save = host.get("SAVE");
    return l;
}

static std::string windows_dir()
{
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    return dir;
}

static std::string system_dir()
{
    char dir[MAX_PATH];
    GetSystemDirectoryA(dir, sizeof dir);
    return dir;
}

static std::string program_files;  // ProgramFilesDir as this Windows has it, put back after the tests that change it
static std::string default_dir()
{
    return wt_default_engine_dir();
}

static void remove_profile_entries()
{
    WriteProfileStringA("TELUX", 0, 0);
    WriteProfileStringA("WYMER", 0, 0);
}

static void clean_machine()
{
    wt_reg_clean();
    remove_profile_entries();
    const std::string dirs[] = {windows_dir(), system_dir(), "C:"};
    for (const std::string& d : dirs) {
        DeleteFileA((d + "\\TELUX.CFG").c_str());
        DeleteFileA((d + "\\WYMER.CFG").c_str());
    }
}

static void test_nothing_installed()
{
    clean_machine();
    for (s32 mode : {0, 1}) {
        Located l = call_f1(256, mode);
        ok(l.result == 1, "f1 returns 1 in mode %d, got %d", (int)mode, (int)l.result);
        ok(l.full == "", "no configuration file: \"%s\"", l.full.c_str());
        ok(l.dir == default_dir(), "default directory: \"%s\"", l.dir.c_str());
        ok(l.name == "TELUX32.CFG", "default file name: \"%s\"", l.name.c_str());
        ok(l.library == default_dir(), "default library directory: \"%s\"", l.library.c_str());
        ok(l.drivers == default_dir(), "drivers beside the libraries: \"%s\"", l.drivers.c_str());
        ok(l.save == "A", "save-config flag \"%s\"", l.save.c_str());
    }
    // By ordinal it is the same export.
    HostTable host(6, 32, 256);
    host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    ok(wt_export_ordinal(1)(&host.block) == 1 && host.get("NAME") == "TELUX32.CFG", "ordinal 1 is f1");
}

static void test_registered_file(const std::string& work)
{
    clean_machine();
    std::string cfg = work + "\\REG\\MAIN.CFG";
    CreateDirectoryA((work + "\\REG").c_str(), 0);
    wt_write_file(cfg, "[cfg]");
    wt_write_file(windows_dir() + "\\TELUX.CFG", "");
    WriteProfileStringA("TELUX", "CONFIGFILE01", (work + "\\REG").c_str());

    wt_reg_set_text(KMR_ENGINE_KEY, "CONFIGFILE01", cfg.c_str());
    Located l = call_f1();
    ok(l.full == cfg, "registered file wins: \"%s\"", l.full.c_str());
    ok(l.dir == work + "\\REG", "its directory: \"%s\"", l.dir.c_str());
    ok(l.name == "MAIN.CFG", "its file name: \"%s\"", l.name.c_str());

    wt_reg_set_text(KMR_ENGINE_KEY, "CONFIGFILE01", (work + "\\REG").c_str());
    l = call_f1();
    ok(l.full == work + "\\REG" && l.dir == work && l.name == "REG", "a registered directory counts: \"%s\" \"%s\"",
       l.dir.c_str(), l.name.c_str());

    // Misses: the profile entry (an existing directory) is next.
    struct Miss {
        const char* label;
        DWORD type;
        std::string value;
    } misses[] = {
        {"missing file", REG_SZ, work + "\\REG\\GONE.CFG"},
        {"no backslash", REG_SZ, "MAIN.CFG"},
        {"not a string", REG_BINARY, cfg},
        {"longer than 255 characters", REG_SZ, cfg + std::string(300, '\0')},
    };
    SetCurrentDirectoryA((work + "\\REG").c_str());  // where MAIN.CFG exists as a bare name
    for (const Miss& m : misses) {
        std::string bytes = m.value + std::string(1, '\0');
        wt_reg_set(KMR_ENGINE_KEY, "CONFIGFILE01", m.type, bytes.data(), (DWORD)bytes.size());
        l = call_f1();
        ok(l.full == work + "\\REG", "%s: the profile entry is taken: \"%s\"", m.label, l.full.c_str());
        ok(l.dir == default_dir() && l.name == "TELUX32.CFG", "%s: default location", m.label);
    }
    SetCurrentDirectoryA(work.c_str());
    clean_machine();
}

static void test_profile_and_directories(const std::string& work)
{
    clean_machine();
    std::string profile_file = work + "\\PROFILE.CFG";
    wt_write_file(profile_file, "");
    wt_write_file(work + "\\PLAIN.CFG", "");

    // The TELUX row, top to bottom: each source is taken over the ones after it.
    WriteProfileStringA("TELUX", "CONFIGFILE01", profile_file.c_str());
    wt_write_file(work + "\\TELUX.CFG", "");
    wt_write_file(windows_dir() + "\\TELUX.CFG", "");
    wt_write_file(system_dir() + "\\TELUX.CFG", "");
    wt_write_file(work + "\\WYMER.CFG", "");
    WriteProfileStringA("WYMER", "CONFIGFILE01", profile_file.c_str());
    const std::string expected[] = {profile_file, work + "\\TELUX.CFG", windows_dir() + "\\TELUX.CFG",
                                    system_dir() + "\\TELUX.CFG"};
    for (const std::string& e : expected) {
        Located l = call_f1();
        ok(l.full == e, "found \"%s\", expected \"%s\"", l.full.c_str(), e.c_str());
        ok(l.dir == default_dir() && l.name == "TELUX32.CFG", "default location beside \"%s\"", e.c_str());
        if (e == profile_file) WriteProfileStringA("TELUX", 0, 0);
        else DeleteFileA(e.c_str());
    }

    // Then the WYMER row.
    Located l = call_f1();
    ok(l.full == profile_file, "WYMER profile entry: \"%s\"", l.full.c_str());
    WriteProfileStringA("WYMER", "CONFIGFILE01", "PLAIN.CFG");
    l = call_f1();
    ok(l.full == work + "\\WYMER.CFG", "a profile value without a backslash is not taken: \"%s\"", l.full.c_str());
    DeleteFileA((work + "\\WYMER.CFG").c_str());
    wt_write_file(system_dir() + "\\WYMER.CFG", "");
    l = call_f1();
    ok(l.full == system_dir() + "\\WYMER.CFG", "WYMER.CFG in the System directory: \"%s\"", l.full.c_str());

    // The root of a drive keeps its backslash before the suffix.
    SetCurrentDirectoryA("C:\\");
    wt_write_file("C:\\WYMER.CFG", "");
    l = call_f1();
    ok(l.full == "C:\\\\WYMER.CFG", "root current directory: \"%s\"", l.full.c_str());
    SetCurrentDirectoryA(work.c_str());
    clean_machine();
}

static void test_library_directory_and_flag()
{
    clean_machine();
    struct Case {
        std::string list, library;
    } cases[] = {
        {"C:\\A;C:\\B", "C:\\A"},
        {"C:\\ONLY", "C:\\ONLY"},
        {";C:\\A", default_dir()},
        {"C:\\FIRST;" + std::string(400, 'x'), "C:\\FIRST"},  // longer than the slot
        {std::string(256, 'L') + ";C:\\B", default_dir()},    // first entry too long for the slot
    };
    for (const Case& c : cases) {
        wt_reg_set_text(KMR_ENGINE_KEY, "DLLPATH", c.list.c_str());
        Located l = call_f1();
        ok(l.library == c.library, "DLLPATH \"%.40s\": library \"%.60s\"", c.list.c_str(), l.library.c_str());
        ok(l.drivers == c.library, "no language driver: the library directory");
    }

    struct Flag {
        const char* value;
        const char* flag;
    } flags[] = {{"WIN32", ""}, {"win32", ""}, {"WIN31", "A"}, {"WIN32 ", "A"}};
    for (const Flag& f : flags) {
        wt_reg_set_text(KMR_ENGINE_KEY, "SaveConfig", f.value);
        ok(call_f1().save == f.flag, "SaveConfig \"%s\" gives \"%s\"", f.value, f.flag);
    }
    DWORD word = 1;
    wt_reg_set(KMR_ENGINE_KEY, "SaveConfig", REG_DWORD, &word, sizeof word);
    ok(call_f1().save == "A", "SaveConfig not a string");
    clean_machine();
}

static void test_language_drivers(const std::string& work)
{
    clean_machine();
    wt_reg_set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\LIB;C:\\MORE");
    CreateDirectoryA((work + "\\RXL").c_str(), 0);
    std::string driver = work + "\\RXL\\DRV.RXL";
    wt_write_file(driver, "");
    wt_write_file(work + "\\ROOT.RXL", "");

    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", (work + "\\RXL\\GONE.RXL").c_str());
    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2", driver.c_str());
    ok(call_f1().drivers == work + "\\RXL", "first existing slot's folder");

    wt_reg_clean();
    wt_reg_set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\LIB;C:\\MORE");
    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB99", driver.c_str());
    ok(call_f1().drivers == work + "\\RXL", "LOCALE_LIB99 is read");
    wt_reg_clean();
    wt_reg_set_text(KMR_ENGINE_KEY, "DLLPATH", "C:\\LIB;C:\\MORE");
    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB100", driver.c_str());
    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB01", driver.c_str());
    Located l = call_f1();
    ok(l.drivers == "C:\\LIB", "LOCALE_LIB100 and LOCALE_LIB01 are never read: \"%s\"", l.drivers.c_str());
    clean_machine();
}

static void test_long_program_files_dir()
{
    clean_machine();
    std::string pf230 = "C:\\" + std::string(227, 'P'), pf231 = "C:\\" + std::string(228, 'P');
    wt_reg_set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", pf230.c_str());
    Located l = call_f1();
    ok(l.dir == pf230 + TAIL && l.library == pf230 + TAIL, "230 characters leave room for the tail");
    wt_reg_set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", pf231.c_str());
    l = call_f1();
    std::string fallback = std::string("C:\\Program Files") + TAIL;
    ok(l.dir == fallback, "231 characters: \"%.60s\"", l.dir.c_str());
    ok(l.library == fallback, "231 characters: library \"%.60s\"", l.library.c_str());
    l = call_f1(512);
    ok(l.library == pf231 + TAIL, "a wider slot takes it for the library directory");
    ok(l.dir == pf231 + TAIL, "and for the configuration directory, up to 255 characters");
    wt_reg_set_text(KMR_WINDOWS_KEY, "ProgramFilesDir", program_files.c_str());
}

static void test_environment_is_read_as_at_start(const std::string& work)
{
    clean_machine();
    wt_write_file(work + "\\TELUX.CFG", "");
    SetCurrentDirectoryA(wt_build_dir().c_str());
    char old[4096];
    DWORD had = GetEnvironmentVariableA("PATH", old, sizeof old);
    SetEnvironmentVariableA("PATH", work.c_str());
    ok(call_f1().full == "", "a PATH set after the start is not seen");
    SetEnvironmentVariableA("PATH", had && had < sizeof old ? old : 0);
    DeleteFileA((work + "\\TELUX.CFG").c_str());
    SetCurrentDirectoryA(work.c_str());
}

// --- PATH, in a child process with an environment of the test's choosing --------

#define refhost_f1(...) refhost_f1_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static std::map<std::string, std::string> refhost_f1_(int caller_line, const std::string& path_entry)
{
    std::string env = path_entry;
    env.push_back('\0');
    env += "SystemRoot=" + windows_dir();
    env.push_back('\0');
    env.push_back('\0');
    std::string out;
    int code = wt_run("refhost.exe --values 256 --call f1 \"FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE\"", &out, env.data());
    ok_(__FILE__, caller_line)(code == 0, "refhost ran: %d %s", code, out.c_str());
    std::map<std::string, std::string> values;
    size_t start = 0, end;
    while ((end = out.find('\n', start)) != std::string::npos) {
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line == "f1 -> 1") values["result"] = "1";
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ok_(__FILE__, caller_line)(values["result"] == "1", "f1 -> 1 in \"%s\"", out.c_str());
    return values;
}

static std::string dir_of_length(const std::string& base, size_t length)
{
    std::string dir = base + "\\" + std::string(length - base.size() - 1, 'L');
    CreateDirectoryA(dir.c_str(), 0);
    return dir;
}

static void test_path_list(const std::string& work)
{
    clean_machine();
    std::string spaced = work + "\\Program Files\\KMR";
    CreateDirectoryA((work + "\\Program Files").c_str(), 0);
    CreateDirectoryA(spaced.c_str(), 0);
    CreateDirectoryA((work + "\\B").c_str(), 0);
    CreateDirectoryA((work + "\\Program").c_str(), 0);
    wt_write_file(spaced + "\\TELUX.CFG", "");
    wt_write_file(work + "\\B\\WYMER.CFG", "");
    wt_write_file(work + "\\Program\\TELUX.CFG", "");  // what a split at the blank would find

    struct Case {
        const char* label;
        std::string environment;  // one entry
        std::string full;
    } cases[] = {
        {"a blank inside a folder", "PATH=" + spaced, spaced + "\\TELUX.CFG"},
        {"name in another case", "Path=C:\\NONE;" + spaced, spaced + "\\TELUX.CFG"},
        {"trimmed at both ends, one backslash dropped", "PATH= \t" + spaced + "\\ \t;C:\\NONE", spaced + "\\TELUX.CFG"},
        {"fragments never probed", "PATH=" + work + "\\Program Files;" + work + "\\B", work + "\\B\\WYMER.CFG"},
        {"separators and lone backslashes", "PATH=; ;\\;\t;", ""},
        {"no PATH", "OTHER=" + spaced, ""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> v = refhost_f1(c.environment);
        ok(v["FULL"] == c.full, "%s: \"%s\", expected \"%s\"", c.label, v["FULL"].c_str(), c.full.c_str());
        ok(v["DIR"] == default_dir() && v["NAME"] == "TELUX32.CFG", "%s: default location", c.label);
    }

    // The TELUX row goes to its end on PATH before the WYMER profile entry is read.
    WriteProfileStringA("WYMER", "CONFIGFILE01", (work + "\\B\\WYMER.CFG").c_str());
    std::map<std::string, std::string> v = refhost_f1("PATH=C:\\NONE;" + spaced);
    ok(v["FULL"] == spaced + "\\TELUX.CFG", "TELUX on PATH wins over the WYMER profile: \"%s\"", v["FULL"].c_str());
    remove_profile_entries();

    // An entry that would not fit the probe with its suffix is skipped, never cut.
    std::string base = wt_temp_dir("f1long");
    std::string fits = dir_of_length(base, 245), too_long = dir_of_length(base, 246);
    wt_write_file(fits + "\\TELUX.CFG", "");
    wt_write_file(too_long + "\\TELUX.CFG", "");
    ok(wt_file_exists(too_long + "\\TELUX.CFG"), "a 246-character folder holds TELUX.CFG");
    v = refhost_f1("PATH=" + fits);
    ok(v["FULL"] == fits + "\\TELUX.CFG", "245 characters are probed: \"%.40s...\"", v["FULL"].c_str());
    v = refhost_f1("PATH=" + too_long + ";" + work + "\\B");
    ok(v["FULL"] == work + "\\B\\WYMER.CFG", "246 characters are skipped: \"%.40s...\"", v["FULL"].c_str());
    clean_machine();
}

int main()
{
    program_files = wt_reg_text(KMR_WINDOWS_KEY, "ProgramFilesDir");
    ok(program_files != "<absent>", "this Windows has ProgramFilesDir");
    if (!wt_export("f1")) {
        ok(0, "f1 cannot be loaded");
        return wt_finish();
    }
    std::string work = wt_temp_dir("f1");
    SetCurrentDirectoryA(work.c_str());

    test_nothing_installed();
    test_registered_file(work);
    test_profile_and_directories(work);
    test_library_directory_and_flag();
    test_language_drivers(work);
    test_long_program_files_dir();
    test_environment_is_read_as_at_start(work);
    test_path_list(work);

    clean_machine();
    SetCurrentDirectoryA(wt_build_dir().c_str());
    wt_temp_dir("f1");  // emptied
    RemoveDirectoryA(work.c_str());
    std::string long_base = wt_temp_dir("f1long");
    RemoveDirectoryA(long_base.c_str());
    return wt_finish();
}
