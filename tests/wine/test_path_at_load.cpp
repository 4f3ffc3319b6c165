// PATH as the library sees it under Wine: the process environment as it stood
// when the library was loaded. Each case runs in a child process of its own,
// which changes its PATH before and after it loads the DLL.
#include "wine_test.h"
#include "common/export_arguments.h"

#include <stdio.h>



// f1's first variable: the configuration file that it found.
static std::string located_file()
{
    HostTable host(6, 32, 256);
    host.arguments(f1_arguments());
    wt_export("f1")(&host.block);
    return host.get("FULL");
}

// In the child: `before` is PATH at the load ("-" for none), `after` what it
// becomes afterwards. Prints what f1 found before and after the change.
static int child(const char* before, const char* after)
{
    SetEnvironmentVariableA("PATH", strcmp(before, "-") ? before : 0);
    if (!wt_export("f1")) return 3;  // the load happens here
    printf("at load: %s\n", located_file().c_str());
    SetEnvironmentVariableA("PATH", after);
    printf("after a change: %s\n", located_file().c_str());
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "child") == 0) return child(argv[2], argv[3]);

    wt_reg_clean();
    std::string found = wt_temp_dir("pathload"), other = wt_temp_dir("pathload2");
    wt_write_file(found + "\\TELUX.CFG", "");
    wt_write_file(other + "\\TELUX.CFG", "");
    SetCurrentDirectoryA(wt_build_dir().c_str());
    std::string self = wt_build_dir() + "test_path_at_load.exe";

    struct Case {
        const char* label;
        std::string before, after, expected;
    } cases[] = {
        {"a PATH set before the load is searched; a change after it is not", "C:\\NONE;" + found, other,
         "at load: " + found + "\\TELUX.CFG\nafter a change: " + found + "\\TELUX.CFG\n"},
        {"no PATH at the load finds nothing, whatever comes later", "-", found,
         "at load: \nafter a change: \n"},
        {"an empty PATH at the load finds nothing", "", found, "at load: \nafter a change: \n"},
    };
    for (const Case& c : cases) {
        std::string out;
        int code = wt_run("\"" + self + "\" child \"" + c.before + "\" \"" + c.after + "\"", &out);
        std::string text;
        for (char ch : out)
            if (ch != '\r') text += ch;
        ok(code == 0 && text == c.expected, "%s: exit %d, printed \"%s\"", c.label, code, text.c_str());
    }

    DeleteFileA((found + "\\TELUX.CFG").c_str());
    DeleteFileA((other + "\\TELUX.CFG").c_str());
    RemoveDirectoryA(found.c_str());
    RemoveDirectoryA(other.c_str());
    return wt_finish();
}
