// What one install writes, the next locate and install read, on the real DLL
// under Wine: a long search list, a driver path too long for a slot, and the
// side copy of a failed merge, which must never go over a file the install reads.
#include "wine_test.h"

#include "engine/engine_registry.h"

static const char ARGS_F1[] = "OLD|DIR|FILE|DRV|LIBDIR|SAVE";

// A list of exactly `length` characters: entries C:\L0000, C:\L0001, ... and
// padding in the last entry.
static std::string list_of_length(size_t length)
{
    std::string list;
    for (int n = 0; list.size() + 9 <= length; n++) {
        char entry[16];
        sprintf(entry, "%sC:\\L%04d", list.empty() ? "" : ";", n);
        list += entry;
    }
    return list + std::string(length - list.size(), 'p');
}

// One machine, cleaned, with a new configuration file, a driver folder, a
// target folder and one host table that carries f1's results into f2.
struct Setup {
    const char* name;
    std::string root, new_file, cfg_dir;
    HostTable host;
    Setup(const char* folder) : name(folder), host(16, 32, 1024)
    {
        wt_reg_clean();
        WriteProfileStringA("TELUX", 0, 0);
        WriteProfileStringA("WYMER", 0, 0);
        root = wt_temp_dir(name);
        cfg_dir = root + "\\CFG";
        CreateDirectoryA(cfg_dir.c_str(), 0);
        CreateDirectoryA((root + "\\DRV").c_str(), 0);
        new_file = root + "\\NEW.CFG";
        wt_write_file(new_file, "[the shipped configuration]\r\n");
        host.set("OLD", "");
        host.set("DIR", cfg_dir);
        host.set("FILE", "TELUX32.CFG");
        host.set("DRV", root + "\\DRV");
        host.set("LIBDIR", "C:\\KMR\\BIN");
        host.set("SAVE", "");
    }
    ~Setup()
    {
        wt_reg_clean();
        wt_temp_dir(name);  // emptied
        RemoveDirectoryA(root.c_str());
    }
    s32 locate()
    {
        host.arguments(ARGS_F1);
        return wt_export("f1")(&host.block);
    }
    s32 install(const char* preserve = "0", const char* answers = "")
    {
        wt_stub_reset(answers);
        host.arguments(std::string(ARGS_F1) + "|pass|MSG|" + new_file + "|" + wt_stub_path() + "|" + preserve);
        return wt_export("f2")(&host.block);
    }
    std::string dllpath() { return wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH); }
};

static void test_long_search_list_round_trip()
{
    Setup s("next_list");
    std::string list505 = list_of_length(505);
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, list505.c_str());

    ok(s.install() == 1, "first install: \"%s\"", s.host.get("MSG").c_str());
    std::string list516 = "C:\\KMR\\BIN;" + list505;
    ok(s.dllpath() == list516, "C:\\KMR\\BIN heads the list of 505 characters (%d now)", (int)s.dllpath().size());
    s.host.set("LIBDIR", "stale");
    s.locate();
    ok(s.host.get("LIBDIR") == "C:\\KMR\\BIN", "the next f1 reads the 516 characters whole: \"%s\"",
       s.host.get("LIBDIR").c_str());

    s.host.set("LIBDIR", "C:\\KMR\\BIN2");
    ok(s.install() == 1, "second install: \"%s\"", s.host.get("MSG").c_str());
    ok(s.dllpath() == "C:\\KMR\\BIN2;" + list516, "the next install puts C:\\KMR\\BIN2 in front of the 516 characters");
    s.locate();
    ok(s.host.get("LIBDIR") == "C:\\KMR\\BIN2", "and the locate after it finds it: \"%s\"", s.host.get("LIBDIR").c_str());
}

static void test_search_list_limit()
{
    const size_t limit = KMR_SEARCH_LIST_LIMIT;
    const std::string dir = "C:\\KMR\\BIN";
    struct Row {
        const char* what;
        std::string stored, written, located;
    } rows[] = {
        {"a list that grows to the limit", list_of_length(limit - 11), dir + ";" + list_of_length(limit - 11), dir},
        {"a list that growing would push past the limit", list_of_length(limit - 10), list_of_length(limit - 10),
         "C:\\L0000"},
        {"a list at the limit", list_of_length(limit), list_of_length(limit), "C:\\L0000"},
        {"a list one past the limit", list_of_length(limit + 1), list_of_length(limit + 1), wt_default_engine_dir()},
    };
    for (const Row& r : rows) {
        Setup s("next_limit");
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, r.stored.c_str());
        ok(s.install() == 1, "%s: installs", r.what);
        ok(s.dllpath() == r.written, "%s: DLLPATH of %d characters afterwards", r.what, (int)s.dllpath().size());
        s.host.set("LIBDIR", "stale");
        s.locate();
        ok(s.host.get("LIBDIR") == r.located, "%s: the next f1 reports \"%s\"", r.what, s.host.get("LIBDIR").c_str());

        // With the preserve-settings flag the list read is put back byte for byte.
        Setup p("next_limit");
        wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, r.stored.c_str());
        std::string before;
        wt_reg_get(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, &before);
        ok(p.install("1") == 1, "%s, preserve flag set: installs", r.what);
        std::string after;
        ok(wt_reg_get(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, &after) && after == before, "%s: restored exactly", r.what);
    }
}

// A driver folder of 246 characters, so that GERMAN.RXL has a full path of
// 257: a legal Windows path, longer than a slot's readers take.
static void test_identical_installs()
{
    Setup s("next_slots");
    std::string deep = s.root + "\\" + std::string(246 - s.root.size() - 1, 'D');
    ok(CreateDirectoryA(deep.c_str(), 0), "a folder of %d characters", (int)deep.size());
    wt_write_file(deep + "\\GERMAN.RXL", "driver");
    wt_write_file(s.root + "\\DRV\\ENGLISH.RXL", "driver");
    wt_reg_set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB1", "C:\\OLD\\FRENCH.RXL");

    for (const std::string& drivers : {deep, s.root + "\\DRV"}) {
        s.host.set("DRV", drivers);
        ok(s.install() == 1, "first install with drivers of %d-character paths", (int)(drivers.size() + 11));
        RegistryImage first = wt_registry_image();
        ok(s.install() == 1, "second, identical install");
        ok(wt_registry_image() == first, "the second install leaves the registry as the first left it");
    }
    ok(wt_reg_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2") == s.root + "\\DRV\\ENGLISH.RXL", "ENGLISH.RXL took slot 2: %s",
       wt_reg_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2").c_str());
    for (auto& value : wt_registry_image())
        ok(value.second.bytes.find(deep) == std::string::npos, "no value names the 257-character path (%s)",
           value.first.c_str());
}

// Both shapes of a side copy that would go over a file the install reads.
static void test_side_copy_kept_off_the_install_files()
{
    struct Row {
        const char* what;
        const char* second_name;  // beside the target, or none
        const char* target_name;
    } rows[] = {
        {"the side copy is the merge target", 0, "TELUXNEW.CFG"},
        {"the side copy is the second file", "teluxnew.cfg", "TELUX32.CFG"},
    };
    for (const Row& r : rows) {
        Setup s("next_side");
        std::string side = s.cfg_dir + "\\TELUXNEW.CFG";
        wt_write_file(side, "[the user's configuration]\r\n");
        s.host.set("FILE", r.target_name);
        std::string second = r.second_name ? s.cfg_dir + "\\" + r.second_name : "";
        s.host.set("OLD", second);
        ok(s.install("0", "MergeCfg=3") == 0, "%s: the merge fails", r.what);
        ok(wt_read_file(side) == "[the user's configuration]\r\n", "%s: the file keeps what it held", r.what);
        std::string target = s.cfg_dir + "\\" + r.target_name;
        std::string message = second.empty() ? "Could not merge KMR configuration file " + s.new_file + " into " +
                                                   target + ", error code 3."
                                             : "Could not merge KMR configuration files " + s.new_file + " and " +
                                                   second + " into " + target + ", error code 3.";
        ok(s.host.get("MSG") == message, "%s: message \"%s\"", r.what, s.host.get("MSG").c_str());
        ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == side, "%s: the side copy's path is registered: %s",
           r.what, wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE).c_str());
    }
}

// Setups in a row, each handing f1's results to f2: install, a failed merge,
// an install that merges into the side copy (which the engine then runs on and
// the user changes), a second failed merge, which must keep it, and the way
// back to the old file, failing once and then succeeding.
static void test_four_installs()
{
    Setup s("next_four");
    std::string target = s.cfg_dir + "\\TELUX32.CFG", side = s.cfg_dir + "\\TELUXNEW.CFG";

    s.locate();
    s.host.set("DIR", s.cfg_dir);
    ok(s.install() == 1, "run 1 installs into %s", target.c_str());

    s.locate();
    ok(s.host.get("OLD") == target, "run 2 finds %s", s.host.get("OLD").c_str());
    ok(s.install("0", "MergeCfg=3") == 0, "run 2: the merge fails");
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == side, "run 2 registers the side copy");

    s.locate();
    ok(s.host.get("OLD") == side && s.host.get("FILE") == "TELUXNEW.CFG", "run 3 finds the side copy: %s",
       s.host.get("OLD").c_str());
    ok(s.install() == 1, "run 3 merges into the side copy: \"%s\"", s.host.get("MSG").c_str());
    wt_stub_reset();
    s.host.arguments("0|" + wt_stub_path() + "|" + side + "|SALES|C:\\DATA|SAVE|pass|STANDARD|");
    ok(wt_export("f3")(&s.host.block) == 0, "run 3 adds an alias to the side copy");
    wt_write_file(side, "[the configuration the engine runs on, with the user's aliases]\r\n");
    std::string first_target = wt_read_file(target);

    s.locate();
    ok(s.install("0", "MergeCfg=3") == 0, "run 4: the merge fails");
    ok(wt_read_file(side) == "[the configuration the engine runs on, with the user's aliases]\r\n",
       "run 4 keeps the configuration the engine runs on");
    ok(wt_read_file(target) == first_target, "the configuration from before the failed installs is still there");
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == side, "the side copy stays registered");

    // Bringing the old file back: it is the second file and the target. When
    // that merge fails too, the side copy the engine runs on is kept.
    s.locate();
    s.host.set("OLD", target);
    s.host.set("FILE", "TELUX32.CFG");
    ok(s.install("0", "MergeCfg=3") == 0, "run 5, back to the old file: the merge fails");
    ok(wt_read_file(side) == "[the configuration the engine runs on, with the user's aliases]\r\n",
       "run 5 keeps the registered side copy");
    ok(s.install() == 1, "run 6 brings the old file back");
    ok(wt_reg_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE) == target, "the old file is registered again");
}

int main()
{
    if (!wt_export("f1") || !wt_export("f2") || !wt_export("f3")) {
        ok(0, "the exports cannot be loaded");
        return wt_finish();
    }
    test_long_search_list_round_trip();
    test_search_list_limit();
    test_identical_installs();
    test_side_copy_kept_off_the_install_files();
    test_four_installs();
    return wt_finish();
}
