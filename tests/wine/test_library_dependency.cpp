// An installation library named by its full path loads with the DLL that it
// imports from beside it, and never with one of that name from the host's
// current folder or PATH, also when none is shipped beside it: then it does not
// load. A relative path loads through the usual search, as before. The fixture's
// library answers each operation with what its KMRDEP.DLL answers: 0 from the
// copy beside it, 77 from the decoy.
#include "wine_test.h"
#include "common/export_arguments.h"

static const std::string FIXTURE = wt_build_dir() + "dependency\\";
static const std::string DECOY_FOLDER = FIXTURE + "decoy";

enum Loads { NOT_LOADED, WITH_ITS_OWN, WITH_THE_DECOY };

struct Case {
    const char* label;
    const char* current_folder;  // under the fixture
    bool decoy_on_path;
    std::string library;
    Loads loads;
};

static void run(const Case& c, const std::string& root, const std::string& path)
{
    wt_reg_clean();
    SetCurrentDirectoryA((FIXTURE + c.current_folder).c_str());
    SetEnvironmentVariableA("PATH", (c.decoy_on_path ? DECOY_FOLDER + ";" + path : path).c_str());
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
    std::string message = host.get("MSG");
    const std::string decoy_answer = ", error code 77.";
    bool as_expected = c.loads == WITH_ITS_OWN ? installed == 1 && message.empty()
                       : c.loads == NOT_LOADED ? installed == 0 && message == "Could not load the library " + c.library + "."
                                               : installed == 0 && message.size() > decoy_answer.size() &&
                                                     message.compare(message.size() - decoy_answer.size(),
                                                                     decoy_answer.size(), decoy_answer) == 0;
    ok(as_expected, "%s: f2 gives %d, message \"%s\"", c.label, installed, message.c_str());
    host.arguments(f3_arguments(c.library, root + "\\TELUX32.CFG"));
    s32 added = wt_export("f3")(&host.block);
    ok(added == (c.loads == WITH_ITS_OWN ? 0 : 1), "%s: f3 gives %d", c.label, added);
    SetEnvironmentVariableA("PATH", path.c_str());
    DeleteFileA((root + "\\TELUXNEW.CFG").c_str());
}

int main()
{
    std::string root = wt_temp_dir("dependency");
    wt_write_file(root + "\\NEW.CFG", "[new]\r\n");
    // The library alone, its DLL shipped nowhere.
    std::string alone = root + "\\alone";
    CreateDirectoryA(alone.c_str(), 0);
    ok(CopyFileA((FIXTURE + "beside\\KMRINST.DLL").c_str(), (alone + "\\KMRINST.DLL").c_str(), FALSE),
       "the library copied alone (error %lu)", GetLastError());
    char path[32768];
    DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    if (length >= sizeof path) length = 0;
    path[length] = 0;
    const Case cases[] = {
        {"a full path, its DLL beside it, the decoy in the current folder and on PATH", "decoy", true,
         FIXTURE + "beside\\KMRINST.DLL", WITH_ITS_OWN},
        {"a full path, its DLL not shipped, the decoy in the current folder", "decoy", false, alone + "\\KMRINST.DLL",
         NOT_LOADED},
        {"a full path, its DLL not shipped, the decoy on PATH", "", true, alone + "\\KMRINST.DLL", NOT_LOADED},
        // A relative path is searched for as Windows always does: the library is
        // found from the current folder, but what it imports is not looked for
        // beside it; it is looked for along the usual search, PATH included.
        {"a relative path", "", false, "beside\\KMRINST.DLL", NOT_LOADED},
        {"a relative path, the decoy on PATH", "", true, "beside\\KMRINST.DLL", WITH_THE_DECOY},
    };
    for (const Case& c : cases) run(c, root, path);
    SetCurrentDirectoryA(wt_build_dir().c_str());
    wt_reg_clean();
    DeleteFileA((alone + "\\KMRINST.DLL").c_str());
    RemoveDirectoryA(alone.c_str());
    DeleteFileA((root + "\\NEW.CFG").c_str());
    DeleteFileA((root + "\\TELUX32.CFG").c_str());
    RemoveDirectoryA(root.c_str());
    return wt_finish();
}
