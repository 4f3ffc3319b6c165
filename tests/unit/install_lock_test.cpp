// The machine-wide install lock and the record of an install in progress:
// what each export does when another setup holds the lock, and how an install
// that died half-way is read and mended.
#include <gtest/gtest.h>

#include "alias/alias.h"
#include "common/export_arguments.h"
#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "lock/install_lock.h"
#include "sim/captured_log.h"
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

    s32 call(ExportWork work, const std::string& arguments, DecisionLog log = log_off())
    {
        host.arguments(arguments);
        s32 result = work(windows, log, &host.block);
        EXPECT_EQ(0u, windows.locks_held) << "the lock is released before the call returns";
        EXPECT_EQ(0u, windows.lock_handles) << "the lock's handle is closed before the call returns";
        EXPECT_EQ(0u, windows.lock_closed_owned) << "a lock that a wait took is released before its handle goes";
        EXPECT_EQ(0u, windows.open_keys());
        EXPECT_EQ(0u, windows.loaded_libraries());
        return result;
    }
    s32 f1() { return call(locate, "CFG|CDIR|CNAME|LDRV|LLIB|LSAVE"); }
    s32 f2() { return call(install, f2_arguments(NEW_FILE, LIBRARY)); }
    s32 f3() { return call(add_alias, f3_arguments(LIBRARY, TARGET)); }
    std::string engine(const char* name) const { return windows.text(KMR_ENGINE_KEY, name); }
};

struct LockRig : ::testing::Test, LockMachine {
};

const wchar_t SYSTEM_SID[] = L"S-1-5-18", ADMINISTRATORS_SID[] = L"S-1-5-32-544", USERS_SID[] = L"S-1-5-32-545",
              EVERYONE_SID[] = L"S-1-1-0", A_USER_SID[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const u32 MUTEX_ALL = 0x1F0001, SYNCHRONIZE_RIGHT = 0x100000, MUTEX_MODIFY = 0x1;

// An object that someone else put under the lock's name.
SimWindows::LockObject planted(const wchar_t* owner, std::vector<std::pair<std::wstring, AceFacts>> aces)
{
    SimWindows::LockObject object;
    object.exists = true;
    object.owner = owner;
    object.aces = aces;
    return object;
}

std::pair<std::wstring, AceFacts> entry(const wchar_t* sid, u32 mask, unsigned char type = 0, unsigned char flags = 0)
{
    return {sid, AceFacts{type, flags, mask, 0}};
}

// The library's own DACL, as another administrator's call made it.
std::vector<std::pair<std::wstring, AceFacts>> own_dacl()
{
    return {entry(SYSTEM_SID, MUTEX_ALL), entry(ADMINISTRATORS_SID, MUTEX_ALL)};
}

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
        EXPECT_EQ(0, r.call(install, f2_arguments(NEW_FILE, "C:\\NOWHERE\\KMRINST.DLL")))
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

// Whoever else made the object that holds the lock's name may hold it for
// ever: it is not waited for, every export goes on as without the lock, and
// the log says whose it is. Only the library's own shape is waited for.
TEST_F(LockRig, ANameHeldByAnObjectTheLibraryDidNotMakeIsNotWaitedFor)
{
    auto with = [](SimWindows::LockObject object, void (*change)(SimWindows::LockObject&)) {
        change(object);
        return object;
    };
    auto own = planted(ADMINISTRATORS_SID, own_dacl());
    std::vector<std::pair<std::wstring, AceFacts>> many;
    for (int i = 0; i <= KMR_DESCRIPTOR_ACES; i++) many.push_back(entry(SYSTEM_SID, MUTEX_ALL));
    struct Case {
        const char* what;
        SimWindows::LockObject object;
        const char* said;  // in the log's record of the lock
    } refused[] = {
        {"an event of that name", with(own, [](SimWindows::LockObject& o) { o.mutex = false; }), "not a mutex"},
        {"a mutex that administrators may not open", with(own, [](SimWindows::LockObject& o) { o.opens = false; }),
         "an administrator may not open"},
        {"a mutex whose security cannot be read",
         with(own, [](SimWindows::LockObject& o) { o.security_error = KMR_ACCESS_DENIED; }), "cannot be read"},
        {"a user's, with the library's own DACL", planted(A_USER_SID, own_dacl()),
         "owned by S-1-5-21-1004336348-1177238915-682003330-1001, neither"},
        {"an owner Windows does not name", planted(L"", own_dacl()), "an owner Windows does not name"},
        {"no DACL", with(own, [](SimWindows::LockObject& o) { o.has_dacl = false; }), "has no DACL"},
        {"more entries than the library writes", planted(ADMINISTRATORS_SID, many), "more than 64 entries"},
        {"an older library's, which lets everyone wait and release",
         planted(ADMINISTRATORS_SID, {entry(EVERYONE_SID, SYNCHRONIZE_RIGHT | MUTEX_MODIFY),
                                      entry(SYSTEM_SID, MUTEX_ALL), entry(ADMINISTRATORS_SID, MUTEX_ALL)}),
         "lets S-1-1-0 take it or change its security (rights 0x00100001"},
        {"synchronize alone, for Users", planted(SYSTEM_SID, {entry(USERS_SID, SYNCHRONIZE_RIGHT)}), "lets S-1-5-32-545"},
        {"generic execute (a wait)", planted(SYSTEM_SID, {entry(USERS_SID, 0x20000000)}), "rights 0x20000000"},
        {"generic all", planted(SYSTEM_SID, {entry(A_USER_SID, 0x10000000)}), "rights 0x10000000"},
        {"write-DAC", planted(SYSTEM_SID, {entry(USERS_SID, 0x40000)}), "rights 0x00040000"},
        {"write-owner", planted(SYSTEM_SID, {entry(USERS_SID, 0x80000)}), "rights 0x00080000"},
        {"a callback entry", planted(SYSTEM_SID, {entry(USERS_SID, SYNCHRONIZE_RIGHT, 9)}), "lets S-1-5-32-545"},
        {"an object entry, its SID unknown", planted(SYSTEM_SID, {entry(L"", SYNCHRONIZE_RIGHT, 5)}), "lets  take"},
        {"an entry of a kind the library does not know", planted(SYSTEM_SID, {entry(USERS_SID, SYNCHRONIZE_RIGHT, 17)}),
         "lets S-1-5-32-545"},
    };
    for (const Case& c : refused) {
        for (ExportWork work : {locate, install, add_alias}) {
            LockMachine r;
            r.windows.add_file(TARGET);
            r.windows.lock_object = c.object;
            r.windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};  // were it waited for
            CapturedLog captured;
            s32 result = work == locate    ? r.call(locate, "CFG|CDIR|CNAME|LDRV|LLIB|LSAVE", captured.on())
                         : work == install ? r.call(install, f2_arguments(NEW_FILE, LIBRARY), captured.on())
                                           : r.call(add_alias, f3_arguments(LIBRARY, TARGET), captured.on());
            EXPECT_EQ(work == add_alias ? 0 : 1, result) << c.what;
            EXPECT_EQ(0u, r.windows.lock_takes) << c.what << ": never waited for";
            EXPECT_EQ(1000u, r.windows.clock_ms) << c.what;
            EXPECT_TRUE(r.windows.lock_object.exists) << c.what << ": another's object stays";
            std::string words = captured.words();
            EXPECT_NE(std::string::npos, words.find(c.said)) << c.what << "\n" << words;
            EXPECT_NE(std::string::npos, words.find("it is not waited for, and the call goes on without the lock"))
                << c.what << "\n" << words;
        }
    }

    std::vector<std::pair<std::wstring, AceFacts>> longest(many.begin(), many.end() - 1);
    struct Trusted {
        const char* what;
        SimWindows::LockObject object;
    } waited[] = {
        {"another administrator's call's", own},
        {"as many entries as the library reads", planted(ADMINISTRATORS_SID, longest)},
        {"owned by the system", planted(SYSTEM_SID, own_dacl())},
        {"a deny entry for everyone", planted(ADMINISTRATORS_SID, {entry(EVERYONE_SID, MUTEX_ALL, 1),
                                                                    entry(SYSTEM_SID, MUTEX_ALL)})},
        {"an entry that only children inherit", planted(SYSTEM_SID, {entry(USERS_SID, MUTEX_ALL, 0, 0x08 | 0x02)})},
        {"read rights for users", planted(SYSTEM_SID, {entry(USERS_SID, 0x20001 | 0x80000000u | 0x40000000u)})},
    };
    for (const Trusted& c : waited) {
        LockMachine r;
        r.windows.lock_object = c.object;
        r.windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};
        EXPECT_EQ(0, r.f2()) << c.what << ": waited for, the whole bound";
        EXPECT_EQ(BUSY, r.host.get("MSG")) << c.what;
        EXPECT_EQ(2u, r.windows.lock_takes) << c.what;
    }
}

// A caller that is not an administrator never makes the lock, so it can
// never make one that others may then hold; it opens one at most, and goes
// on at once where it may not.
TEST_F(LockRig, ACallerThatIsNotAnAdministratorOnlyOpensTheLock)
{
    windows.add_file(TARGET);
    windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, TARGET);
    windows.administrator = false;
    CapturedLog captured;
    EXPECT_EQ(1, call(locate, "CFG|CDIR|CNAME|LDRV|LLIB|LSAVE", captured.on()));
    EXPECT_EQ(TARGET, host.get("CFG"));
    EXPECT_FALSE(windows.lock_object.exists) << "not created";
    EXPECT_EQ(0u, windows.lock_takes);
    EXPECT_NE(std::string::npos, captured.words().find("this call does not run as an administrator or the system, so "
                                                       "it only opens the install lock"))
        << captured.words();

    // An administrator's lock, which it may not open: on at once, never waiting.
    windows.lock_object = planted(ADMINISTRATORS_SID, own_dacl());
    windows.lock_object.opens = false;
    windows.lock_results = {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT};
    EXPECT_EQ(1, f1());
    EXPECT_EQ(0u, windows.lock_takes);
    EXPECT_EQ(1000u, windows.clock_ms);
}

// The lock is the call's own machinery: what the host finds in the thread's
// last error afterwards is what it had before (CreateMutex leaves 183 when the
// name exists, a wait that times out 258).
TEST_F(LockRig, TheThreadsLastErrorIsTheHostsAfterTheLock)
{
    struct Case {
        const char* what;
        bool another_call_holds_it;
        std::vector<LockResult> waits;
    } cases[] = {
        {"made and taken at once", false, {}},
        {"opened, then taken after a wait", true, {KMR_LOCK_TIMED_OUT, KMR_LOCK_TAKEN}},
        {"busy", true, {KMR_LOCK_TIMED_OUT, KMR_LOCK_TIMED_OUT}},
        {"taken over", true, {KMR_LOCK_TAKEN_OVER}},
    };
    for (const Case& c : cases) {
        LockMachine r;
        if (c.another_call_holds_it) r.windows.lock_object = planted(ADMINISTRATORS_SID, own_dacl());
        r.windows.lock_results = c.waits;
        r.windows.last_error = 1234;
        InstallLock lock = take_install_lock(r.windows, log_off(), KMR_INSTALL_LOCK_WAIT);
        EXPECT_EQ(1234, r.windows.last_error) << c.what << ": after the take";
        release_install_lock(r.windows, log_off(), &lock);
        EXPECT_EQ(1234, r.windows.last_error) << c.what << ": after the release";
        EXPECT_EQ(0u, r.windows.lock_handles) << c.what;
    }
}
