// A whole installation on the real DLL under Wine: f1, f2, f3, f1 in this order,
// with one host table as the host installer keeps it. The second f1 must find
// what f2 left behind, so that a later installation finds this one.
#include "wine_test.h"

#include "engine/engine_registry.h"

static const char ARGS_F1[] = "OLD|DIR|FILE|DRV|LIBDIR|SAVE";

#define round_trip(...) round_trip_(__LINE__ __VA_OPT__(,) __VA_ARGS__)
static void round_trip_(int caller_line, bool saved_the_win32_way)
{
    const char* label = saved_the_win32_way ? "Win32 saving" : "Windows 3.1 saving";
    wt_reg_clean();
    WriteProfileStringA("TELUX", 0, 0);
    WriteProfileStringA("WYMER", 0, 0);
    std::string root = wt_temp_dir("roundtrip");
    std::string target_dir = root + "\\CFG", driver_dir = root + "\\DRV", library_dir = root + "\\ENG";
    std::string new_file = root + "\\NEW.CFG", target = target_dir + "\\TELUX32.CFG";
    CreateDirectoryA(target_dir.c_str(), 0);
    CreateDirectoryA(driver_dir.c_str(), 0);
    CreateDirectoryA(library_dir.c_str(), 0);
    wt_write_file(new_file, "[new configuration]\r\n");
    wt_write_file(driver_dir + "\\A.RXL", "driver");
    // What an earlier, other installation left: a search list, no configuration file.
    wt_reg_set_text(KMR_ENGINE_KEY, "DLLPATH", "D:\\OLD;E:\\X");

    HostTable host(16, 32, 512);
    ExportFn f1 = wt_export("f1"), f2 = wt_export("f2"), f3 = wt_export("f3");

    host.arguments(ARGS_F1);
    ok_(__FILE__, caller_line)(f1(&host.block) == 1, "%s: first f1 returns 1", label);
    ok_(__FILE__, caller_line)(host.get("OLD") == "", "%s: no configuration file yet: \"%s\"", label,
                               host.get("OLD").c_str());
    ok_(__FILE__, caller_line)(host.get("LIBDIR") == "D:\\OLD", "%s: library directory from the list: \"%s\"", label,
                               host.get("LIBDIR").c_str());
    ok_(__FILE__, caller_line)(host.get("SAVE") == "A", "%s: flag \"%s\"", label, host.get("SAVE").c_str());

    // The host picks its own locations between the calls; the flag goes on as f1 left it, or emptied.
    host.set("DIR", target_dir);
    host.set("DRV", driver_dir);
    host.set("LIBDIR", library_dir);
    if (saved_the_win32_way) host.set("SAVE", "");

    wt_stub_reset();
    host.arguments("OLD|DIR|FILE|DRV|LIBDIR|SAVE|pass|MSG|" + new_file + "|" + wt_stub_path("") + "|0");
    ok_(__FILE__, caller_line)(f2(&host.block) == 1, "%s: f2 installs: \"%s\"", label, host.get("MSG").c_str());
    ok_(__FILE__, caller_line)(wt_file_exists(target), "%s: the merge wrote the target", label);

    wt_stub_reset();
    host.arguments("0|" + wt_stub_path("") + "|" + target + "|SALES|C:\\DATA|SAVE|pass|STANDARD|");
    ok_(__FILE__, caller_line)(f3(&host.block) == 0, "%s: f3 adds the alias", label);
    std::vector<std::string> calls = wt_stub_calls();
    ok_(__FILE__, caller_line)(calls.size() == 1 && calls[0].find("AddAlias|" + target + "|SALES|") == 0,
                               "%s: alias added to %s", label, target.c_str());

    // A later installation: its own variables, bound afresh.
    host.arguments("OLD2|DIR2|FILE2|DRV2|LIBDIR2|SAVE2");
    ok_(__FILE__, caller_line)(f1(&host.block) == 1, "%s: second f1 returns 1", label);
    ok_(__FILE__, caller_line)(host.get("OLD2") == target, "%s: finds the configuration file: \"%s\"", label,
                               host.get("OLD2").c_str());
    ok_(__FILE__, caller_line)(host.get("DIR2") == target_dir, "%s: its directory: \"%s\"", label,
                               host.get("DIR2").c_str());
    ok_(__FILE__, caller_line)(host.get("FILE2") == "TELUX32.CFG", "%s: its file name: \"%s\"", label,
                               host.get("FILE2").c_str());
    ok_(__FILE__, caller_line)(host.get("LIBDIR2") == library_dir, "%s: head of the search list: \"%s\"", label,
                               host.get("LIBDIR2").c_str());
    ok_(__FILE__, caller_line)(host.get("DRV2") == driver_dir, "%s: language drivers: \"%s\"", label,
                               host.get("DRV2").c_str());
    ok_(__FILE__, caller_line)(host.get("SAVE2") == (saved_the_win32_way ? "" : "A"), "%s: flag \"%s\" (SaveConfig %s)",
                               label, host.get("SAVE2").c_str(), wt_reg_text(KMR_ENGINE_KEY, "SaveConfig").c_str());
    ok_(__FILE__, caller_line)(host.intact(), "%s: the host's tables are intact", label);

    wt_reg_clean();
    wt_temp_dir("roundtrip");
    RemoveDirectoryA(root.c_str());
}

int main()
{
    if (!wt_export("f1") || !wt_export("f2") || !wt_export("f3")) {
        ok(0, "the exports cannot be loaded");
        return wt_finish();
    }
    round_trip(true);
    round_trip(false);
    return wt_finish();
}
