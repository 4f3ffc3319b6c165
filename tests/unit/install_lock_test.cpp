// The machine-wide install lock and the record of an install in progress:
// what each export does when another setup holds the lock, and how an install
// that died half-way is read and mended.
#include <gtest/gtest.h>

#include "alias/alias.h"
#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "lock/install_lock.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

namespace {

static const char LIBRARY[] = "C:\\SETUP\\KMRINST.DLL";
static const char NEW_FILE[] = "D:\\NEW\\TELUX32.CFG";
static const char TARGET[] = "C:\\CFG\\TELUX32.CFG";
// What a setup that died inside MergeCfg left: its shipped file registered, and its record.
static const char DEAD_NEW_FILE[] = "C:\\TEMP\\NSIS1\\TELUX32.CFG";
static const char DEAD_TARGET[] = "C:\\KMR\\TELUX32.CFG";
static const char DEAD_RECORD[] = "1|777|01DB0000000000AA|C:\\KMR\\TELUX32.CFG";

static const char BUSY[] = "Could not install: another installation of the engine is running.";

// A machine with the installation library, the new file, and a host table
// ready for any of the three exports.
struct LockMachine {
    SimWindows windows;
    HostTable host;
    SimLibrary* library = &windows.add_library(LIBRARY);

    LockMachine()
    {
        windows.add_file(NEW_FILE, "new");
        host.set("OLD", "");
        host.set("DIR", "C:\\CFG");
        host.set("FILE", "TELUX32.CFG");
        host.set("DRV", "C:\\ENG\\DRV");
        host.set("LIBDIR", "C:\\ENG");
        host.set("SAVE", "");
    }

    // A setup that died inside the library calls of its install.
    void leave_dead_install(bool target_exists = true)
    {
        windows.add_file(DEAD_NEW_FILE, "shipped");
        if (target_exists) windows.add_file(DEAD_TARGET, "merged before");
        windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, DEAD_NEW_FILE);
        windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD, DEAD_RECORD);
    }

    s32 call(ExportWork work, const std::string& arguments)
    {
        host.arguments(arguments);
        s32 result = work(windows, log_off(), &host.block);
        EXPECT_EQ(0u, windows.locks_held) << "the lock is released before the call returns";
        EXPECT_EQ(0u, windows.open_keys());
        EXPECT_EQ(0u, windows.loaded_libraries());
        return result;
    }
    s32 f1() { return call(locate, "CFG|CDIR|CNAME|LDRV|LLIB|LSAVE"); }
    s32 f2() { return call(install, std::string("OLD|DIR|FILE|DRV|LIBDIR|SAVE|pass|MSG|") + NEW_FILE + "|" + LIBRARY + "|0"); }
    s32 f3() { return call(add_alias, std::string("0|") + LIBRARY + "|" + TARGET + "|SALES|C:\\DATA|SAVE|pass|STANDARD|"); }
    std::string engine(const char* name) const { return windows.text(KMR_ENGINE_KEY, name); }
};

struct LockRig : ::testing::Test, LockMachine {
};

}  // namespace

TEST_F(LockRig, EveryLibraryCallRunsUnderTheLock)
{
    unsigned calls = 0, unlocked = 0;
    library->on_call = [&](const SimCall&) {
        calls++;
        if (windows.locks_held != 1) unlocked++;
    };
    EXPECT_EQ(1, f2());
    EXPECT_EQ(0, f3());
    EXPECT_EQ(4u, calls);  // IntlConfig, MergeCfg, IncrementTELUXUseCount, AddAlias
    EXPECT_EQ(0u, unlocked);

    // f1 reads everything it reports while it holds the lock.
    windows.on_lock_release = [&] { EXPECT_EQ(TARGET, host.get("CFG")) << "read before the lock goes"; };
    windows.add_file(TARGET);
    EXPECT_EQ(1, f1());
    EXPECT_EQ(3u, windows.lock_takes);
}

TEST_F(LockRig, AnInstallThatCannotHaveTheLockChangesNothingAndSaysWhy)
{
    windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, "C:\\OLD\\TELUX32.CFG");
    std::string before = windows.state();
    windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};
    EXPECT_EQ(0, f2());
    EXPECT_EQ(BUSY, host.get("MSG"));
    EXPECT_TRUE(library->calls.empty());
    EXPECT_EQ(before, windows.state()) << "no registry value, file or library call";
    EXPECT_EQ(1000u + KMR_INSTALL_LOCK_WAIT, windows.clock_ms) << "f2 waits its whole bound";

    windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};
    EXPECT_EQ(1, f3());
    EXPECT_TRUE(library->calls.empty()) << "the library is not even loaded";
}

TEST_F(LockRig, TheTestVariableOnlyShortensTheWait)
{
    struct Case {
        const char* value;
        u32 f2_wait, f1_wait;
    } cases[] = {
        {"", KMR_INSTALL_LOCK_WAIT, KMR_LOCATE_LOCK_WAIT},
        {"250", 250, 250},
        {"0", 0, 0},
        {"59999", 59999, 59999},
        {"60000", 60000, KMR_LOCATE_LOCK_WAIT},           // not shorter than f1's own bound
        {"600001", KMR_INSTALL_LOCK_WAIT, KMR_LOCATE_LOCK_WAIT},  // longer: ignored
        {"99999999999999999999", KMR_INSTALL_LOCK_WAIT, KMR_LOCATE_LOCK_WAIT},
        {"25 ms", KMR_INSTALL_LOCK_WAIT, KMR_LOCATE_LOCK_WAIT},
        {"-5", KMR_INSTALL_LOCK_WAIT, KMR_LOCATE_LOCK_WAIT},
    };
    for (const Case& c : cases) {
        windows.clear_environment();
        windows.set_environment(KMR_TEST_LOCK_WAIT_VARIABLE, c.value);
        windows.clock_ms = 0;
        windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};
        f2();
        EXPECT_EQ(c.f2_wait, windows.clock_ms) << c.value;
        windows.clock_ms = 0;
        windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};
        f1();
        EXPECT_EQ(c.f1_wait, windows.clock_ms) << c.value;
    }
}

TEST_F(LockRig, AWaitThatEndsInTimeGoesOn)
{
    windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TAKEN};
    windows.lock_wait_ms = 1500;
    EXPECT_EQ(1, f2());
    EXPECT_EQ("", host.get("MSG"));
    EXPECT_EQ(3u, library->calls.size());
}

TEST_F(LockRig, TheRecordNamesTheTargetWhileTheLibraryWorksAndGoesWithTheLastWrite)
{
    struct Case {
        const char* what;
        const char* answers;  // MergeCfg, FixMerge
        const char* save;
        s32 result;
        int calls;
    } cases[] = {
        {"success", "0,0", "", 1, 3},
        {"a failed merge", "3,0", "", 0, 2},
        {"a failed fix", "0,9", "A", 0, 3},
    };
    for (const Case& c : cases) {
        library->answers["MergeCfg"] = c.answers[0] - '0';
        library->answers["FixMerge"] = c.answers[2] - '0';
        host.set("SAVE", c.save);
        std::string during;
        library->on_call = [&](const SimCall&) { during += engine(KMR_VALUE_INSTALL_RECORD) + ";"; };
        EXPECT_EQ(c.result, f2()) << c.what;
        std::string record = std::string("1|4242|01DD7000A0B0C0D0|") + TARGET + ";", expected;
        for (int i = 0; i < c.calls; i++) expected += record;
        EXPECT_EQ(expected, during) << c.what;
        EXPECT_FALSE(windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD)) << c.what;
    }
}

TEST_F(LockRig, AnInstallBeginsByMendingOneThatDiedHalfWay)
{
    leave_dead_install();
    windows.lock_results = {KMR_LOCK_TAKEN_OVER};
    EXPECT_EQ(1, f2());
    const std::string e = SimWindows::upper(KMR_ENGINE_KEY) + "\\";
    ASSERT_LE(2u, windows.registry_writes.size());
    EXPECT_EQ(e + "CONFIGFILE01=" + DEAD_TARGET, windows.registry_writes[0]) << "mended before anything else";
    EXPECT_EQ(e + KMR_VALUE_INSTALL_RECORD " deleted", windows.registry_writes[1]);
    EXPECT_EQ(TARGET, engine(KMR_VALUE_CONFIGFILE));
    EXPECT_FALSE(windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD));
}

TEST_F(LockRig, TheMendHoldsEvenWhenThisInstallFailsAtOnce)
{
    struct Case {
        const char* what;
        bool target_exists;
        LockResult lock;
    } cases[] = {
        {"the holder died holding the lock", true, KMR_LOCK_TAKEN_OVER},
        {"after a restart: no mutex, only the record", true, KMR_LOCK_TAKEN},
        {"a target that the merge never made", false, KMR_LOCK_TAKEN_OVER},
    };
    for (const Case& c : cases) {
        LockMachine r;
        r.leave_dead_install(c.target_exists);
        r.windows.lock_results = {c.lock};
        r.host.set("MSG", "");
        EXPECT_EQ(0, r.call(install, std::string("OLD|DIR|FILE|DRV|LIBDIR|SAVE|pass|MSG|") + NEW_FILE +
                                         "|C:\\NOWHERE\\KMRINST.DLL|0"))
            << c.what;
        EXPECT_EQ("Could not load the library C:\\NOWHERE\\KMRINST.DLL.", r.host.get("MSG")) << c.what;
        EXPECT_EQ(DEAD_TARGET, r.engine(KMR_VALUE_CONFIGFILE)) << c.what;
        EXPECT_FALSE(r.windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD)) << c.what;
    }
}

TEST_F(LockRig, LocateReadsAnInterruptedInstallAsTheConfigurationItWasMaking)
{
    struct Case {
        const char* what;
        bool target_exists;
        std::vector<LockResult> lock;
        std::map<u32, ProcessState> processes;
        const char *full_path, *directory, *name;
    } cases[] = {
        {"died holding the lock", true, {KMR_LOCK_TAKEN_OVER}, {}, DEAD_TARGET, "C:\\KMR", "TELUX32.CFG"},
        {"after a restart", true, {KMR_LOCK_TAKEN}, {}, DEAD_TARGET, "C:\\KMR", "TELUX32.CFG"},
        // Without the lock the process tells; one still running is read the same way.
        {"lock held past the wait, holder running", true, {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT},
         {{777, KMR_PROCESS_RUNNING}}, DEAD_TARGET, "C:\\KMR", "TELUX32.CFG"},
        {"no lock at all, holder gone", true, {KMR_LOCK_UNAVAILABLE}, {}, DEAD_TARGET, "C:\\KMR", "TELUX32.CFG"},
        // The usual check: a target that does not exist is no configuration file.
        {"target never made", false, {KMR_LOCK_TAKEN_OVER}, {}, "", "C:\\Program Files\\Velmora\\Common Files\\KMR",
         "TELUX32.CFG"},
    };
    for (const Case& c : cases) {
        LockMachine r;
        r.leave_dead_install(c.target_exists);
        r.windows.lock_results = c.lock;
        r.windows.process_states = c.processes;
        EXPECT_EQ(1, r.f1()) << c.what;
        EXPECT_EQ(c.full_path, r.host.get("CFG")) << c.what << ": never the dead install's new file";
        EXPECT_EQ(c.directory, r.host.get("CDIR")) << c.what;
        EXPECT_EQ(c.name, r.host.get("CNAME")) << c.what;
        EXPECT_EQ(DEAD_NEW_FILE, r.engine(KMR_VALUE_CONFIGFILE)) << c.what << ": f1 writes nothing";
        EXPECT_TRUE(r.windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD)) << c.what;
    }
}

TEST_F(LockRig, WithoutTheLockARunningInstallIsLeftAlone)
{
    leave_dead_install();
    windows.lock_results = {KMR_LOCK_UNAVAILABLE};
    windows.process_states[777] = KMR_PROCESS_RUNNING;
    EXPECT_EQ(0, f2());
    EXPECT_EQ(BUSY, host.get("MSG"));
    EXPECT_EQ(DEAD_NEW_FILE, engine(KMR_VALUE_CONFIGFILE));
    EXPECT_TRUE(library->calls.empty());

    // A process that Windows will not name counts as running.
    windows.lock_results = {KMR_LOCK_UNAVAILABLE};
    windows.process_states[777] = KMR_PROCESS_UNKNOWN;
    EXPECT_EQ(0, f2());

    // Gone: mended, and the install goes on without the lock.
    windows.lock_results = {KMR_LOCK_UNAVAILABLE};
    windows.process_states.clear();
    EXPECT_EQ(1, f2());
    EXPECT_EQ(TARGET, engine(KMR_VALUE_CONFIGFILE));
    EXPECT_FALSE(windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD));
}

TEST(InstallRecord, OnlyTheLibrarysOwnTextIsRead)
{
    InstallRecord record = {{4294967295u, 0x0123456789ABCDEFull}, "C:\\CFG\\TELUX32.CFG"};
    char text[320];
    ASSERT_TRUE(format_install_record(record, text, sizeof text));
    EXPECT_STREQ("1|4294967295|0123456789ABCDEF|C:\\CFG\\TELUX32.CFG", text);
    InstallRecord back;
    ASSERT_TRUE(parse_install_record(text, &back));
    EXPECT_EQ(record.installer.id, back.installer.id);
    EXPECT_EQ(record.installer.started, back.installer.started);
    EXPECT_STREQ(record.target, back.target);

    const char* refused[] = {
        "",
        "2|1|0123456789ABCDEF|C:\\X",      // another version's
        "1||0123456789ABCDEF|C:\\X",       // no process id
        "1|4294967296|0123456789ABCDEF|C:\\X",  // past 32 bits
        "1|12|0123456789ABCDE|C:\\X",      // fifteen digits
        "1|12|0123456789abcdef|C:\\X",     // not as written
        "1|12|0123456789ABCDEF|",          // no target
        "1|12|0123456789ABCDEF",
        "1|12 |0123456789ABCDEF|C:\\X",
    };
    for (const char* t : refused) EXPECT_FALSE(parse_install_record(t, &back)) << t;

    std::string longest = "1|12|0123456789ABCDEF|" + std::string(255, 'T');
    EXPECT_TRUE(parse_install_record(longest.c_str(), &back));
    EXPECT_FALSE(parse_install_record((longest + "T").c_str(), &back)) << "a target longer than a path";
}

TEST_F(LockRig, AValueTheLibraryDidNotWriteIsPassedOver)
{
    windows.add_file(DEAD_NEW_FILE);
    windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, DEAD_NEW_FILE);
    windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD, "C:\\ELSEWHERE\\TELUX32.CFG");
    EXPECT_EQ(1, f1());
    EXPECT_EQ(DEAD_NEW_FILE, host.get("CFG"));
    EXPECT_EQ(1, f2());
    EXPECT_EQ(TARGET, engine(KMR_VALUE_CONFIGFILE));
    EXPECT_FALSE(windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_INSTALL_RECORD)) << "this install's own record replaced it";
}
