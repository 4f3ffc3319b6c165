// The reference host's scripts: a faulty script stops with the file and line
// before any call is made; a failed check gives exit code 1; the example
// installation runs whole, and a second run is an upgrade.
#include "wine_test.h"

static std::string script_file(const char* name, const std::string& text)
{
    std::string path = wt_temp_dir("scripts") + "\\" + name;
    wt_write_file(path, text);
    return path;
}

static void test_faulty_scripts_make_no_call()
{
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"set A = 1\nfrobnicate now\n", 2, "unknown command \"frobnicate\""},
        {"call f1 A|B|C|D|E|F\nset X\n", 2, "set needs NAME = VALUE"},
        {"call f1 A|B|C|D|E|F\ncall f4 A\n", 2, "unknown export \"f4\""},
        {"# comment\n\ncall f1 A|B\nset NAME_OF_THIRTY_CHARACTERS_XXXX = 1\n", 4, "longer than 29 characters"},
        {"tables 16 256 8\nset FOURTEEN_CHARS = 1\n", 2, "does not fit the name table"},
        {"call f1 A|B|C|D|E|F\nexpect result\n", 2, "expect result needs a number"},
        {"call f3 0|${NOWHERE}\\x.dll\n", 1, "unknown name ${NOWHERE}"},
        {"call f1 A|B|C|D|E|F\nlog C:\\late.log\n", 2, "log must come before"},
        {"call\n", 1, "call needs an export"},
    };
    for (const Case& c : cases) {
        std::string path = script_file("faulty.txt", c.text);
        wt_stub_reset();
        wt_reg_clean();
        std::string out;
        int code = wt_run("refhost.exe " + path, &out);
        char where[32];
        sprintf(where, "faulty.txt:%d: ", c.line);
        ok(code == 2, "exit code %d for %s", code, c.says);
        ok(out.find(where) != std::string::npos && out.find(c.says) != std::string::npos, "message: %s",
           out.c_str());
        ok(out.find("f1 ") == std::string::npos && out.find("result:") == std::string::npos,
           "nothing ran before the fault was found: %s", out.c_str());
        ok(!wt_reg_key_exists("Software\\Velmora"), "no call reached the registry");
    }
}

static void test_checks()
{
    std::string path = script_file("checks.txt",
                                   "set KEEP = kept\n"
                                   "call f1 CFG|DIR|FILE|DRV|LIB|SAVE\n"
                                   "expect result 1\n"
                                   "expect FILE = TELUX32.CFG\n"
                                   "expect KEEP = kept\n");
    std::string out;
    ok(wt_run("refhost.exe " + path, &out) == 0, "all checks hold: %s", out.c_str());
    ok(out.find("FILE = \"TELUX32.CFG\" (new)") != std::string::npos, "the call's variables are shown: %s",
       out.c_str());

    path = script_file("failing.txt", "call f1 CFG|DIR|FILE|DRV|LIB|SAVE\nexpect FILE = OTHER.CFG\nexpect result 1\n");
    ok(wt_run("refhost.exe " + path, &out) == 1, "a failed check gives 1");
    ok(out.find("failing.txt:2: check failed") != std::string::npos, "the failed check is named: %s", out.c_str());
}

static void test_example_installation()
{
    wt_reg_clean();
    std::string out;
    SetEnvironmentVariableA("KMRSTUB_LOG", 0);
    SetEnvironmentVariableA("KMRSTUB_ANSWERS", 0);
    int code = wt_run("refhost.exe full_install.txt", &out);
    ok(code == 0, "the example installation runs with every check holding (%d):\n%s", code, out.c_str());
    ok(out.find("MergeCfg(") != std::string::npos, "the library's calls are shown");
    ok(out.find("+ Software\\Velmora\\Database Engine\\DLLPATH") != std::string::npos, "registry changes are shown");

    code = wt_run("refhost.exe full_install.txt", &out);
    ok(code == 0, "a second run, the upgrade, holds too (%d):\n%s", code, out.c_str());
    ok(out.find("ModifyCfgValue(") != std::string::npos, "the existing aliases are updated on the upgrade");
    ok(out.find("+ Software\\Velmora\\RXW32\\LOCALE_LIB4") == std::string::npos, "no slot registered twice");
}

int main()
{
    test_faulty_scripts_make_no_call();
    test_checks();
    test_example_installation();
    wt_reg_clean();
    return wt_finish();
}
