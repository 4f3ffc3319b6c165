// The real KMRINS32.DLL under Wine: loading, its exports, and the add-alias
// export through the stand-in installation library.
#include "wine_test.h"

static const char CFG[] = "C:\\KMR\\TELUX32.CFG";

// Calls an export through a bare pointer and gives the change of the stack
// pointer across the call: 0 when the export removed its own argument, as a
// stdcall function must.
extern "C" int __cdecl stack_change_across_call(ExportFn f, HostCallBlock* block);
__asm__(".text\n"
        ".globl _stack_change_across_call\n"
        "_stack_change_across_call:\n"
        "    pushl %ebx\n"
        "    movl %esp, %ebx\n"        // 4(%ebx) return address, 8(%ebx) f, 12(%ebx) block
        "    pushl 12(%ebx)\n"
        "    call *8(%ebx)\n"
        "    movl %esp, %eax\n"
        "    subl %ebx, %eax\n"
        "    movl %ebx, %esp\n"
        "    popl %ebx\n"
        "    ret\n");

static bool removes_its_argument(ExportFn f, HostCallBlock* block)
{
    return stack_change_across_call(f, block) == 0;
}

static void test_loading()
{
    HMODULE module = LoadLibraryA("KMRINS32.DLL");
    ok(module != 0, "KMRINS32.DLL loads by name, error %lu", GetLastError());
    const char* names[] = {"f1", "f2", "f3"};
    for (int i = 0; i < 3; i++) {
        FARPROC by_name = GetProcAddress(module, names[i]);
        ok(by_name != 0, "%s is exported by name", names[i]);
        ok(by_name == GetProcAddress(module, MAKEINTRESOURCEA(i + 1)), "%s is ordinal %d", names[i], i + 1);
    }
    ok(GetProcAddress(module, "f3@4") == 0 && GetProcAddress(module, "_f3@4") == 0, "names are undecorated");
    ok(GetProcAddress(module, MAKEINTRESOURCEA(4)) == 0, "there is no fourth export");

    HostTable host;
    host.block.mode = 1;
    ok(removes_its_argument(wt_export("f3"), &host.block), "f3 removes its argument (stdcall)");
    ok(removes_its_argument(wt_export("f2"), &host.block), "f2 removes its argument (stdcall)");
    HostTable locate;
    locate.arguments("A|B|C|D|E|F");
    ok(removes_its_argument(wt_export("f1"), &locate.block), "f1 removes its argument (stdcall)");

    // Loading and unloading again: the library keeps nothing.
    ok(FreeLibrary(module), "unloads");
    HMODULE again = LoadLibraryA("KMRINS32.DLL");
    ok(again != 0, "loads again");
    FreeLibrary(again);
}

static s32 call_f3(HostTable& host, const std::string& arguments, bool by_ordinal = false)
{
    host.arguments(arguments);
    ExportFn f3 = by_ordinal ? wt_export_ordinal(3) : wt_export("f3");
    return f3(&host.block);
}

static std::string list(const std::string& flags, const std::string& library, const std::string& alias_path,
                        const std::string& arg8, const std::string& arg9, const std::string& variable = "SAVE")
{
    return flags + "|" + library + "|" + CFG + "|SALES|" + alias_path + "|" + variable + "|pass|" + arg8 + "|" + arg9;
}

static void test_plain_and_server_alias()
{
    HostTable host;
    wt_stub_reset("AddAlias=0");
    ok(call_f3(host, list("0", wt_stub_path(), "C:\\DATA", "STANDARD", "unused")) == 0, "plain alias added");
    wt_stub_reset("AddAlias=0");
    host.set("SAVE", "A");
    ok(call_f3(host, list("1", wt_stub_path(), "C:\\DATA", "SRV01", "ADMIN"), true) == 0,
       "server alias added, by ordinal");
    std::vector<std::string> calls = wt_stub_calls();
    ok(calls.size() == 1, "one call, got %u", (unsigned)calls.size());
    if (calls.size() == 1)
        ok(calls[0] == "AddAlias|C:\\KMR\\TELUX32.CFG|SALES|KARMUDLO|PATH: C:\\DATA;SERVER NAME: SRV01;USER NAME: "
                       "ADMIN|1|pass",
           "server call: %s", calls[0].c_str());
    ok(host.intact(), "host tables untouched beyond the slots");
}

static void test_update_of_an_existing_alias()
{
    HostTable host;
    wt_stub_reset("AddAlias=5,ModifyCfgValue=0");
    ok(call_f3(host, list("0", wt_stub_path(), "C:\\DATA", "STANDARD", "")) == 0, "plain update succeeds");
    std::vector<std::string> calls = wt_stub_calls();
    ok(calls.size() == 2 && calls[1] == "ModifyCfgValue|C:\\KMR\\TELUX32.CFG|\\DATABASES\\SALES\\DB INFO|PATH|C:\\DATA|0|pass",
       "path updated: %s", calls.size() > 1 ? calls[1].c_str() : "(none)");

    wt_stub_reset("AddAlias=5,ModifyCfgValue=0/1/0");
    ok(call_f3(host, list("1", wt_stub_path(), "C:\\DATA", "SRV01", "ADMIN")) == 1,
       "a server update that the library refuses fails");
    calls = wt_stub_calls();
    ok(calls.size() == 4, "all three updates are made, got %u calls", (unsigned)calls.size());
    if (calls.size() == 4) {
        ok(calls[2] == "ModifyCfgValue|C:\\KMR\\TELUX32.CFG|\\DATABASES\\SALES\\DB OPEN|SERVER NAME|SRV01|0|pass",
           "server name: %s", calls[2].c_str());
        ok(calls[3] == "ModifyCfgValue|C:\\KMR\\TELUX32.CFG|\\DATABASES\\SALES\\DB OPEN|USER NAME|ADMIN|0|pass",
           "user name: %s", calls[3].c_str());
    }

    wt_stub_reset("AddAlias=5");
    ok(call_f3(host, list("2", wt_stub_path(), "C:\\DATA", "STANDARD", "")) == 1, "keep flag: fails");
    ok(wt_stub_calls().size() == 1, "keep flag: no update");
}

static void test_mode_one()
{
    HostTable host;
    host.block.mode = 1;
    wt_stub_reset();
    ok(call_f3(host, list("0", wt_stub_path(), "C:\\DATA", "STANDARD", "", "NEWVAR")) == 0, "mode 1 gives 0");
    ok(host.count() == 0, "mode 1 binds nothing");
    ok(wt_stub_calls().empty(), "mode 1 calls nothing");
}

static void test_missing_library_and_operations()
{
    HostTable host;
    wt_stub_reset();
    std::string nowhere = wt_build_dir() + "no_such_library.dll";
    ok(call_f3(host, list("0", nowhere, "C:\\DATA", "STANDARD", "", "NEWVAR")) == 1, "missing library fails");
    ok(host.get("NEWVAR") == "", "the variable was bound all the same");

    wt_stub_reset("AddAlias=5");
    ok(call_f3(host, list("0", wt_stub_path("AddAlias"), "C:\\DATA", "STANDARD", "")) == 1, "no AddAlias fails");
    ok(wt_stub_calls().empty(), "nothing called without AddAlias");

    wt_stub_reset("AddAlias=5");
    ok(call_f3(host, list("0", wt_stub_path("ModifyCfgValue"), "C:\\DATA", "STANDARD", "")) == 1,
       "an existing alias without ModifyCfgValue fails");
    ok(wt_stub_calls().size() == 1, "only AddAlias was called");

    // The library was freed on every path: it can be deleted now.
    std::string copy = wt_temp_dir("f3free") + "\\kmrstub.dll";
    CopyFileA(wt_stub_path().c_str(), copy.c_str(), FALSE);
    wt_stub_reset();
    call_f3(host, list("0", copy, "C:\\DATA", "STANDARD", ""));
    ok(GetModuleHandleA(copy.c_str()) == 0, "the installation library is unloaded after the call");
}

// Wine's default code pages are 1252 (ANSI) and 437 (OEM): the alias path alone is converted.
static void test_oem_conversion()
{
    ok(GetACP() == 1252 && GetOEMCP() == 437, "code pages %u and %u", GetACP(), GetOEMCP());
    HostTable host;
    wt_stub_reset("AddAlias=5,ModifyCfgValue=0");
    ok(call_f3(host, list("1", wt_stub_path(), "C:\\D\xE9p\xF4t", "SRV\xE9", "\xC4nne")) == 0, "server update");
    std::vector<std::string> calls = wt_stub_calls();
    ok(calls.size() == 4, "four calls");
    if (calls.size() == 4) {
        ok(calls[0] == "AddAlias|C:\\KMR\\TELUX32.CFG|SALES|KARMUDLO|PATH: C:\\D%82p%93t;SERVER NAME: SRV%E9;USER "
                       "NAME: %C4nne|0|pass",
           "parameters: %s", calls[0].c_str());
        ok(calls[1].find("|PATH|C:\\D%82p%93t|") != std::string::npos, "new path in OEM: %s", calls[1].c_str());
        ok(calls[2].find("|SRV%E9|") != std::string::npos, "server name as given: %s", calls[2].c_str());
    }

    // Letters of 1252 that 437 lacks would be replaced by look-alikes (Œ by O,
    // another folder): such a path fails before any call.
    for (const char* path : {"C:\\KMRDATA\\\x8Cuvres", "C:\\DATA\\\x80", "C:\\DATA\\\x9Cil"}) {
        wt_stub_reset();
        ok(call_f3(host, list("0", wt_stub_path(), path, "STANDARD", "")) == 1, "\"%s\" is refused", path);
        ok(wt_stub_calls().empty(), "\"%s\": the library is asked nothing", path);
    }
    // A name that 437 holds in another place is still converted, not refused.
    wt_stub_reset();
    ok(call_f3(host, list("0", wt_stub_path(), "C:\\\xC7" "A", "STANDARD", "")) == 0, "a C cedilla is added");
    calls = wt_stub_calls();
    ok(calls.size() == 1 && calls[0].find("PATH: C:\\%80A|") != std::string::npos, "as %s",
       calls.empty() ? "" : calls[0].c_str());
}

int main()
{
    test_loading();
    test_plain_and_server_alias();
    test_update_of_an_existing_alias();
    test_mode_one();
    test_missing_library_and_operations();
    test_oem_conversion();
    return wt_finish();
}
