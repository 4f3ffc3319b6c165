// What the installation library is handed: each text in a buffer of the size
// it always had, a guard behind it. A library that writes into a text is used
// as it left it and logged; one that writes past a text fails that operation.
#include <gtest/gtest.h>

#include "alias/alias.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "sim/captured_log.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

namespace {

const char LIBRARY[] = "C:\\SETUP\\KMRINST.DLL";
const char NEW_FILE[] = "D:\\NEW\\TELUX32.CFG";
const char TARGET[] = "C:\\CFG\\TELUX32.CFG";

struct Installed {
    s32 result;
    std::string message, registered, log;
    std::vector<std::string> calls;
    bool side_copy;
};

Installed install_with(const char* function, const SimWrite& write, const char* save = "")
{
    SimWindows w;
    SimLibrary& library = w.add_library(LIBRARY);
    library.writes[function] = write;
    w.add_file(NEW_FILE, "new");
    w.add_directory("C:\\CFG");
    HostTable host;
    host.set("OLD", "");
    host.set("TDIR", "C:\\CFG");
    host.set("TFILE", "TELUX32.CFG");
    host.set("DRV", "D:\\DRV");
    host.set("LIB", "C:\\ENG");
    host.set("SAVE", save);
    host.arguments(std::string("OLD|TDIR|TFILE|DRV|LIB|SAVE|pass|MSG|") + NEW_FILE + "|" + LIBRARY + "|0");
    CapturedLog captured;
    Installed out;
    out.result = install(w, captured.on(), &host.block);
    out.message = host.get("MSG");
    out.registered = w.text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE);
    out.log = captured.words();
    for (const SimCall& c : library.calls) out.calls.push_back(c.function);
    out.side_copy = w.file_exists("C:\\CFG\\TELUXNEW.CFG");
    EXPECT_TRUE(host.intact());
    return out;
}

bool says(const std::string& log, const std::string& part)
{
    return log.find(part) != std::string::npos;
}

}  // namespace

TEST(HandedText, WritingPastATextFailsTheInstallAsAFailedMergeDoes)
{
    struct Case {
        const char* what;
        const char* function;
        SimWrite write;
        std::vector<std::string> calls;
        const char* line;
        const char* verdict;  // the answer's line: it answered 0, and that is not taken for a success
    } cases[] = {
        {"768 bytes past the target path", "MergeCfg", {3, 256, std::string(768, 'Z')}, {"IntlConfig", "MergeCfg"},
         "!! MergeCfg wrote past the target path: 768 of the 1024 guard bytes behind its 256-byte buffer were "
         "overwritten",
         "answers 0, but it wrote past what it was given: the merge counts as failed"},
        {"one byte past the target path", "MergeCfg", {3, 256, "Z"}, {"IntlConfig", "MergeCfg"},
         "!! MergeCfg wrote past the target path: 1 of the 1024 guard bytes",
         "answers 0, but it wrote past what it was given: the merge counts as failed"},
        {"one byte past the pass-through text", "IntlConfig", {3, 64, "Z"}, {"IntlConfig"},
         "!! IntlConfig wrote past the pass-through text: 1 of the 1024 guard bytes behind its 64-byte buffer",
         "answers 0, which is not examined"},
        {"past the new file in FixMerge's target", "FixMerge", {1, 256, "ZZ"}, {"IntlConfig", "MergeCfg", "FixMerge"},
         "!! FixMerge wrote past the target path: 2 of the 1024 guard bytes",
         "answers 0, but it wrote past what it was given: the fix counts as failed"},
    };
    for (const Case& c : cases) {
        Installed r = install_with(c.function, c.write, "A");
        EXPECT_EQ(0, r.result) << c.what;
        EXPECT_EQ(std::string("The KMR installation library wrote past what it was given in ") + c.function +
                      "; KMR configuration file " + NEW_FILE + " was not installed.",
                  r.message)
            << c.what;
        EXPECT_EQ(c.calls, r.calls) << c.what << ": no use count, nothing after";
        EXPECT_EQ("C:\\CFG\\TELUXNEW.CFG", r.registered) << c.what << ": as after any failed merge";
        EXPECT_TRUE(r.side_copy) << c.what;
        EXPECT_TRUE(says(r.log, c.line)) << c.what << "\n" << r.log;
        EXPECT_TRUE(says(r.log, c.verdict)) << c.what << "\n" << r.log;
        EXPECT_FALSE(says(r.log, "answers 0: merged") && std::string(c.function) == "MergeCfg") << c.what;
        EXPECT_FALSE(says(r.log, "answers 0: fixed")) << c.what;
    }
}

TEST(HandedText, ATextFilledToItsLastByteIsNoOverrun)
{
    // 256 bytes without an end: the buffer, not past it. The text is ended at
    // its last byte and used as the library left it.
    Installed r = install_with("MergeCfg", {3, 0, std::string(256, 'T')});
    EXPECT_EQ(1, r.result) << r.message;
    EXPECT_EQ(std::string(255, 'T'), r.registered);
    EXPECT_TRUE(says(r.log, "!! MergeCfg changed the target path: it was \"C:\\CFG\\TELUX32.CFG\", it is now \"" +
                                std::string(255, 'T') + "\" (ended at its buffer's last byte), and is used as the "
                                                        "library left it"))
        << r.log;
}

TEST(HandedText, ATextTheLibraryChangesIsUsedAsItLeftItAndSaid)
{
    const std::string other = std::string("D:\\ELSE\\X.CFG") + '\0';
    Installed r = install_with("MergeCfg", {3, 0, other});
    EXPECT_EQ(1, r.result);
    EXPECT_EQ("D:\\ELSE\\X.CFG", r.registered) << "as the library left the target path, as ever";
    EXPECT_TRUE(says(r.log, "!! MergeCfg changed the target path: it was \"C:\\CFG\\TELUX32.CFG\", it is now "
                            "\"D:\\ELSE\\X.CFG\", and is used as the library left it"))
        << r.log;
}

TEST(HandedText, EachLibraryCallIsAnnouncedBeforeItIsMade)
{
    Installed r = install_with("MergeCfg", {1, 0, ""});
    size_t calling = r.log.find("calling MergeCfg(\"D:\\NEW\\TELUX32.CFG\", \"***\", \"C:\\CFG\\TELUX32.CFG\", 1, 0, "
                                "\"pass\")"),
           answered = r.log.find("MergeCfg(\"D:\\NEW\\TELUX32.CFG\", \"***\", \"C:\\CFG\\TELUX32.CFG\", 1, 0, "
                                 "\"pass\") answers 0");
    EXPECT_NE(std::string::npos, calling) << r.log;
    EXPECT_LT(calling, answered);
    EXPECT_TRUE(says(r.log, "calling IntlConfig(") && says(r.log, "calling IncrementTELUXUseCount()")) << r.log;
}

TEST(HandedText, AnAliasCallThatWritesPastFails)
{
    struct Case {
        const char* what;
        const char* function;
        SimWrite write;
        const char* flags;
        size_t calls;
        const char* line;  // the outcome's line
    } cases[] = {
        {"AddAlias past the parameter text", "AddAlias", {4, 1024, "Z"}, "0", 1,
         "!! AddAlias wrote past what it was given: the call fails whatever it answered"},
        {"AddAlias into the parameter text, at its last byte", "AddAlias", {4, 1023, "Z"}, "0", 1,
         "the alias is added"},
        // Every ModifyCfgValue answers 0: the update fails for the overrun alone, and says so.
        {"ModifyCfgValue past the value name", "ModifyCfgValue", {3, 32, "Z"}, "1", 4,
         "!! the update failed: a ModifyCfgValue call wrote past what it was given"},
    };
    for (const Case& c : cases) {
        SimWindows w;
        SimLibrary& library = w.add_library(LIBRARY);
        library.writes[c.function] = c.write;
        if (std::string(c.function) == "ModifyCfgValue") library.answers["AddAlias"] = KMR_ALIAS_EXISTS;
        HostTable host;
        host.arguments(std::string(c.flags) + "|" + LIBRARY + "|" + TARGET + "|SALES|C:\\DATA|SAVE|pass|SRV|USER");
        CapturedLog captured;
        s32 result = add_alias(w, captured.on(), &host.block);
        bool at_last_byte = c.write.offset == 1023;
        EXPECT_EQ(at_last_byte ? 0 : 1, result) << c.what << "\n" << captured.words();
        EXPECT_EQ(c.calls, library.calls.size()) << c.what << ": every update is still made";
        EXPECT_TRUE(says(captured.words(), c.line)) << c.what << "\n" << captured.words();
        EXPECT_TRUE(host.intact());
    }
}
