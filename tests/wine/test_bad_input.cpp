// Hostile input on the real DLL under Wine: arguments longer than their
// buffers, long variable names, value slots exactly 256 bytes wide with texts
// that would not fit, registry values that are too long, of the wrong type or
// without a terminator, a PATH of 32 KB, a target path over 255 characters.
// For each: the defined result and message, the host's memory beyond every slot
// untouched, and nothing lost in the registry.
#include "wine_test.h"

#include <map>

#include "common/export_arguments.h"
#include "engine/engine_registry.h"

static RegistryImage registry_image()
{
    return wt_registry_image();
}

// Every value that was there is still there, byte for byte, except those the
// call may rewrite.
static bool nothing_lost(const RegistryImage& before, const RegistryImage& after,
                         const std::vector<std::string>& may_change)
{
    for (auto& v : before) {
        bool free_to_change = false;
        for (const std::string& m : may_change) free_to_change |= v.first.find(m) != std::string::npos;
        auto a = after.find(v.first);
        if (a == after.end()) return false;
        if (!free_to_change && a->second != v.second) return false;
    }
    return true;
}

static std::string stub_dir;
static const std::string LONG_300(300, 'L');

static void set_raw(const char* key, const char* name, DWORD type, const std::string& bytes)
{
    wt_reg_set(key, name, type, bytes.data(), (DWORD)bytes.size());
}

// --- f1 -------------------------------------------------------------------------

static void test_f1_rows()
{
    struct Row {
        const char* what;
        void (*setup)();
        std::string arguments;
        const char* variable;
        std::string expected;
    } rows[] = {
        {"a variable name of 300 characters binds its first 29", [] {}, LONG_300 + "|B|C|D|E|F",
         "LLLLLLLLLLLLLLLLLLLLLLLLLLLLL", ""},
        {"a DLLPATH of 600 characters is read whole",
         [] { wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, ("C:\\A;" + std::string(595, 'p')).c_str()); },
         "A|B|C|D|E|F", "E", "C:\\A"},
        {"a DLLPATH of 2,100 characters, past the limit, gives the default directory",
         [] { wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, ("C:\\A;" + std::string(2095, 'p')).c_str()); },
         "A|B|C|D|E|F", "E", wt_default_engine_dir()},
        {"a DLLPATH of type REG_BINARY counts as missing",
         [] { set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, REG_BINARY, std::string("C:\\A\0", 5)); }, "A|B|C|D|E|F",
         "E", wt_default_engine_dir()},
        {"a DLLPATH without a terminator is read within its size",
         [] { set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, REG_SZ, "C:\\NOTERM;D:\\X"); }, "A|B|C|D|E|F", "E",
         "C:\\NOTERM"},
        {"a first DLLPATH entry longer than the slot counts as absent",
         [] { wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, ("C:\\" + std::string(297, 'e') + ";D:\\X").c_str()); },
         "A|B|C|D|E|F", "E", wt_default_engine_dir()},
        {"a CONFIGFILE01 of type REG_DWORD counts as missing",
         [] { set_raw(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, REG_DWORD, std::string("\1\0\0\0", 4)); }, "A|B|C|D|E|F",
         "C", "TELUX32.CFG"},
        {"a LOCALE_LIB1 of 300 characters is passed over",
         [] {
             wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", ("C:\\" + LONG_300).c_str());
             wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\LIBS");
         },
         "A|B|C|D|E|F", "D", "C:\\LIBS"},
        {"a SaveConfig of type REG_BINARY holding WIN32 leaves the flag",
         [] { set_raw(KMR_ENGINE_KEY, KMR_VALUE_SAVECONFIG, REG_BINARY, std::string("WIN32\0", 6)); }, "A|B|C|D|E|F",
         "F", "A"},
    };
    for (const Row& r : rows) {
        wt_reg_clean();
        r.setup();
        RegistryImage before = registry_image();
        HostTable host(16, 32, 256);
        host.arguments(r.arguments);
        ok(wt_export("f1")(&host.block) == 1, "f1, %s: result 1", r.what);
        ok(host.get(r.variable) == r.expected, "f1, %s: %s = '%s'", r.what, r.variable, host.get(r.variable).c_str());
        ok(host.intact(), "f1, %s: host memory untouched", r.what);
        ok(registry_image() == before, "f1, %s: the registry is unchanged", r.what);
    }
}

// A PATH of 32 KB, in a child process that starts with it; the real folder at its end is found.
static void test_f1_long_path()
{
    std::string folder = wt_temp_dir("longpath");
    wt_write_file(folder + "\\TELUX.CFG", "cfg");
    std::string path = "PATH=";
    while (path.size() < 32000 - folder.size()) path += "C:\\NOWHERE\\X;";
    path += folder;
    std::string env = path + std::string(1, '\0') + "SystemRoot=C:\\windows" + std::string(2, '\0');
    std::string out;
    int code = wt_run("refhost.exe --values 256 --call f1 \"FULL|DIR|NAME|DRV|LIB|SAVE\"", &out, env.data());
    ok(code == 0, "f1 with a PATH of %u characters runs: %d", (unsigned)path.size(), code);
    ok(out.find("FULL=" + folder + "\\TELUX.CFG\n") != std::string::npos, "found at the end of a 32 KB PATH:\n%s",
       out.c_str());
}

// --- f2 -------------------------------------------------------------------------

struct Install {
    std::string root, new_file;
    HostTable host;
    Install() : host(16, 32, 256)
    {
        wt_reg_clean();
        root = wt_temp_dir("bad_f2");
        CreateDirectoryA((root + "\\DRV").c_str(), 0);
        CreateDirectoryA((root + "\\CFG").c_str(), 0);
        new_file = root + "\\NEW.CFG";
        wt_write_file(new_file, "new");
        wt_write_file(root + "\\DRV\\A.RXL", "driver");
        host.set("OLD", "");
        host.set("DIR", root + "\\CFG");
        host.set("FILE", "TELUX32.CFG");
        host.set("DRV", root + "\\DRV");
        host.set("LIBDIR", "C:\\KMR\\ENG");
        host.set("SAVE", "");
        host.set("MSG", "earlier text");
    }
    s32 run(const std::string& pass = "pass", const std::string& config = "", const std::string& library = "")
    {
        host.arguments(f2_arguments(config.empty() ? new_file : config, library.empty() ? wt_stub_path() : library)
                           .with(KMR_F2_PASS, pass));
        return wt_export("f2")(&host.block);
    }
};

static void test_f2_refusals()
{
    struct Row {
        const char* what;
        std::string pass, config, library;
        const char* message;
    } rows[] = {
        {"argument 7 of 64 characters", std::string(64, 'p'), "", "", "Could not install: argument 7 is too long."},
        {"argument 9 of 300 characters", "pass", "C:\\" + LONG_300, "", "Could not install: argument 9 is too long."},
        {"argument 10 of 300 characters", "pass", "", "C:\\" + LONG_300, "Could not install: argument 10 is too long."},
    };
    for (const Row& r : rows) {
        Install s;
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
        RegistryImage before = registry_image();
        wt_stub_reset();
        ok(s.run(r.pass, r.config, r.library) == 0, "f2, %s: result 0", r.what);
        ok(s.host.get("MSG") == r.message, "f2, %s: message '%s'", r.what, s.host.get("MSG").c_str());
        ok(registry_image() == before, "f2, %s: nothing changed in the registry", r.what);
        ok(wt_stub_calls().empty(), "f2, %s: no library call", r.what);
        ok(s.host.intact(), "f2, %s: host memory untouched", r.what);
    }

    Install s;
    s.host.set("DIR", "C:\\" + std::string(200, 'd'));
    s.host.set("FILE", std::string(60, 'f') + ".CFG");
    wt_stub_reset();
    ok(s.run() == 0, "f2, target path over 255 characters: result 0");
    std::string expected = "Could not install KMR configuration file " + s.new_file + ", the target path is too long.";
    ok(s.host.get("MSG") == expected, "f2, target path too long: message '%s'", s.host.get("MSG").c_str());
    ok(!wt_reg_key_exists("Software\\Velmora"), "f2, target path too long: nothing written");
    ok(wt_stub_calls().empty(), "f2, target path too long: no library call");
}

static void test_f2_long_names_and_message()
{
    // Variable names of 30 and 40 characters are bound as their first 29.
    Install s;
    std::string name40(40, 'N');
    s.host.set(name40.substr(0, 29), "");
    s.host.arguments(f2_arguments(s.new_file, wt_stub_path())
                         .with(KMR_F2_CONFIG, name40)
                         .with(KMR_F2_MESSAGE, std::string(30, 'M')));
    wt_stub_reset();
    ok(wt_export("f2")(&s.host.block) == 1, "f2 with long variable names installs");
    ok(s.host.get(std::string(29, 'M')) == "", "the message variable is bound by its first 29 characters");
    ok(s.host.count() == 9, "only the message variable was appended: %lu", (unsigned long)s.host.count());
    ok(s.host.intact(), "host memory untouched");

    // A merge message longer than the 256-byte slot is cut at 255 characters, inside the slot.
    Install m;
    std::string second = "C:\\" + std::string(200, 's') + "\\OLD.CFG";
    m.host.set("OLD", second);
    m.host.set("DIR", m.root + "\\CFG");
    wt_stub_reset("MergeCfg=-2147483648");
    ok(m.run() == 0, "f2 with a failed merge fails");
    std::string full = "Could not merge KMR configuration files " + m.new_file + " and " + second + " into " + m.root +
                       "\\CFG\\TELUX32.CFG, error code -2147483648.";
    ok(m.host.get("MSG") == full.substr(0, 255), "the message is cut at 255 characters: '%s'",
       m.host.get("MSG").c_str());
    ok(m.host.intact(), "a message too long for its slot writes nothing past it");
}

static void test_f2_registry_values_kept()
{
    struct Row {
        const char* what;
        void (*setup)();
        const char* kept;  // the value that must stay byte for byte
    } rows[] = {
        {"a DLLPATH of 2,100 characters, past the limit",
         [] { wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, ("D:\\APP;" + std::string(2093, 'p')).c_str()); },
         "Database Engine\\DLLPATH"},
        {"a DLLPATH of type REG_BINARY",
         [] { set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, REG_BINARY, std::string("D:\\APP\0", 7)); },
         "Database Engine\\DLLPATH"},
        {"a DLLPATH of 2,048 bytes without a terminator",
         [] { set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, REG_SZ, "D:\\APP;" + std::string(2041, 'p')); },
         "Database Engine\\DLLPATH"},
        {"a LOCALE_LIB1 of 300 characters",
         [] { wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", ("C:\\" + LONG_300 + "\\A.RXL").c_str()); },
         "RXW32\\LOCALE_LIB1"},
        {"a LOCALE_LIB1 of type REG_DWORD",
         [] { set_raw(KMR_LANGUAGE_KEY, "LOCALE_LIB1", REG_DWORD, std::string("\7\0\0\0", 4)); },
         "RXW32\\LOCALE_LIB1"},
    };
    for (const Row& r : rows) {
        Install s;
        r.setup();
        RegistryImage before = registry_image();
        wt_stub_reset();
        ok(s.run() == 1, "f2 with %s installs", r.what);
        RegistryImage after = registry_image();
        std::string key = std::string("Software\\Velmora\\") + r.kept;
        ok(after.count(key) && after[key] == before[key], "f2 with %s keeps it byte for byte", r.what);
        ok(nothing_lost(before, after, {"CONFIGFILE01", "SaveConfig", "RESOURCE", "RXAPIPATH"}),
           "f2 with %s loses nothing else", r.what);
        ok(s.host.intact(), "f2 with %s: host memory untouched", r.what);
    }
    // The driver went to the next free slot.
    ok(wt_reg_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2").find("\\DRV\\A.RXL") != std::string::npos,
       "the driver took LOCALE_LIB2: %s", wt_reg_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2").c_str());
}

// --- f3 -------------------------------------------------------------------------

static void test_f3_rows()
{
    std::string lib = wt_stub_path();
    std::string long_text(256, 'x');
    // A plain alias (driver DRV) and a server alias (server SRV), into CFG.
    auto plain = [&] { return f3_arguments(lib, "CFG").with(KMR_F3_PATH, "C:\\D").with(KMR_F3_DRIVER_OR_SERVER, "DRV"); };
    auto server = [&] { return plain().with(KMR_F3_FLAGS, "1").with(KMR_F3_DRIVER_OR_SERVER, "SRV"); };
    struct Row {
        const char* what;
        std::string arguments;
        s32 result;
        size_t calls;
    } rows[] = {
        {"flags of 256 characters", plain().with(KMR_F3_FLAGS, std::string(256, '1')), 1, 0},
        {"library path of 256 characters", plain().with(KMR_F3_LIBRARY, lib + long_text), 1, 0},
        {"configuration file of 256 characters", plain().with(KMR_F3_CONFIG, long_text), 1, 0},
        {"alias name of 256 characters", plain().with(KMR_F3_ALIAS, long_text), 1, 0},
        {"alias path of 256 characters", plain().with(KMR_F3_PATH, long_text), 1, 0},
        {"pass-through text of 256 characters", plain().with(KMR_F3_PASS, long_text), 1, 0},
        {"driver type of 256 characters", plain().with(KMR_F3_DRIVER_OR_SERVER, long_text), 1, 0},
        {"server user name of 256 characters", server().with(KMR_F3_USER, long_text), 1, 0},
        {"plain alias: an unused argument 9 of 256 characters", plain().with(KMR_F3_USER, long_text), 0, 2},
        {"a variable name of 300 characters", plain().with(KMR_F3_SAVE, LONG_300), 0, 2},
        {"every argument of 255 characters in a server update",
         server()
             .with(KMR_F3_CONFIG, std::string(255, 'c'))
             .with(KMR_F3_ALIAS, std::string(255, 'a'))
             .with(KMR_F3_PATH, std::string(255, 'p'))
             .with(KMR_F3_PASS, std::string(255, 't'))
             .with(KMR_F3_DRIVER_OR_SERVER, std::string(255, 's'))
             .with(KMR_F3_USER, std::string(255, 'u')),
         0, 4},
    };
    for (const Row& r : rows) {
        HostTable host(4, 32, 256);
        host.arguments(r.arguments);
        wt_stub_reset("AddAlias=5");
        s32 result = wt_export("f3")(&host.block);
        ok(result == r.result, "f3, %s: result %d", r.what, result);
        std::vector<std::string> calls = wt_stub_calls();
        ok(calls.size() == r.calls, "f3, %s: %u library calls", r.what, (unsigned)calls.size());
        ok(host.intact(), "f3, %s: host memory untouched", r.what);
        if (r.calls == 4)
            ok(calls[0].find("PATH: " + std::string(255, 'p') + ";SERVER NAME: " + std::string(255, 's') +
                             ";USER NAME: " + std::string(255, 'u')) != std::string::npos &&
                   calls[3].find("|USER NAME|" + std::string(255, 'u') + "|") != std::string::npos,
               "f3: texts of 255 characters pass whole");
    }
}

int main()
{
    stub_dir = wt_build_dir();
    test_f1_rows();
    test_f1_long_path();
    test_f2_refusals();
    test_f2_long_names_and_message();
    test_f2_registry_values_kept();
    test_f3_rows();
    wt_reg_clean();
    return wt_finish();
}
