// An installation library that imports a DLL shipped beside it loads with that
// DLL, not with one of the same name in the host's current folder, when the host
// names it by a full path; a relative path loads as before. The fixture's
// library answers each operation with what its KMRDEP.DLL answers: 0 from the
// copy beside it, 77 from the decoy.
#include "wine_test.h"
#include "common/export_arguments.h"

static const std::string FIXTURE = wt_build_dir() + "dependency\\";

struct Case {
    const char* label;
    const char* current_folder;  // under the fixture
    std::string library;
    bool loads;
};

static void run(const Case& c, const std::string& root)
{
    wt_reg_clean();
    SetCurrentDirectoryA((FIXTURE + c.current_folder).c_str());
    HostTable host;
    host.set("OLD", "");
    host.set("DIR", root);
    host.set("FILE", "TELUX32.CFG");
    host.set("DRV", root);
    host.set("LIBDIR", root);
    host.set("SAVE", "");
    host.set("MSG", "");
    host.arguments(f2_arguments(root + "\\NEW.CFG", c.library));
    s32 installed = wt_export("f2")(&host.block);
    std::string expected = c.loads ? "" : "Could not load the library " + c.library + ".";
    ok(installed == (c.loads ? 1 : 0) && host.get("MSG") == expected, "%s: f2 gives %d, message \"%s\"", c.label,
       installed, host.get("MSG").c_str());
    host.arguments(f3_arguments(c.library, root + "\\TELUX32.CFG"));
    s32 added = wt_export("f3")(&host.block);
    ok(added == (c.loads ? 0 : 1), "%s: f3 gives %d", c.label, added);
}

int main()
{
    std::string root = wt_temp_dir("dependency");
    wt_write_file(root + "\\NEW.CFG", "[new]\r\n");
    const Case cases[] = {
        {"a full path, the decoy in the current folder", "decoy", FIXTURE + "beside\\KMRINST.DLL", true},
        // A relative path is searched for as Windows always does: the library is
        // found from the current folder, but what it imports is not looked for beside it.
        {"a relative path", "", "beside\\KMRINST.DLL", false},
    };
    for (const Case& c : cases) run(c, root);
    SetCurrentDirectoryA(wt_build_dir().c_str());
    wt_reg_clean();
    DeleteFileA((root + "\\NEW.CFG").c_str());
    DeleteFileA((root + "\\TELUX32.CFG").c_str());
    RemoveDirectoryA(root.c_str());
    return wt_finish();
}
