// KMRMSI.DLL's KmrSchedule on a simulated session: every value is checked
// before any library call, each limit at the limit and one past it, and the
// deferred actions get data that their readers take back whole.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "sim/sim_msi.h"

namespace {

const std::wstring RUN_ID = L"0123456789abcdef0123456789abcdef";

// A session as the example package has it after KmrLocate on a clean machine.
void package(SimMsi& msi)
{
    msi.properties = {{L"KMR_OLDCFG", L""},
                      {L"KMR_CFGDIR", L"C:\\ENGINE\\"},
                      {L"KMR_CFGFILE", L"TELUX32.CFG"},
                      {L"KMR_DRVDIR", L"C:\\ENGINE\\"},
                      {L"KMR_LIBDIR", L"C:\\ENGINE\\"},
                      {L"KMR_SAVEMODE", L""},
                      {L"KMR_RESOURCE", L"0009"},
                      {L"KMR_PRESERVE", L""},
                      {L"INSTALLDIR", L"C:\\ENGINE\\"},
                      {L"KMR_ALIAS1", L"plain|SAMPLES|[INSTALLDIR]SAMPLES|STANDARD"},
                      {L"KMR_ALIAS2", L"server+keep|ORDERS|ORDERS.GDB|ORDERSRV|SYSDBA"}};
    msi.files = {{L"NewConfigFile", L"C:\\ENGINE\\SETUP\\TELUX32.CFG"}, {L"KmrInstDll", L"C:\\ENGINE\\KMRINST.DLL"}};
}

bool scheduled(const SimMsi& msi)
{
    return msi.set_properties.count(L"KmrInstall") != 0;
}

TEST(KmrmsiSchedule, HandsEachDeferredActionDataThatItsReaderTakesBack)
{
    SimMsi msi;
    package(msi);
    msi.properties[L"KMR_DECISIONLOG"] = L"1";
    ASSERT_TRUE(kmr_schedule(msi));
    EXPECT_TRUE(msi.errors.empty());

    InstallData install;
    ASSERT_TRUE(install_data_read(msi.set_properties[L"KmrInstall"].c_str(), &install));
    EXPECT_EQ(RUN_ID, install.run_id);
    EXPECT_TRUE(install.decisions);
    // The directories lose their closing backslash (the engine's search list compares whole entries).
    EXPECT_EQ(std::wstring(L"C:\\ENGINE"), install.values[LIBDIR]);
    EXPECT_EQ(std::wstring(L"C:\\ENGINE"), install.values[DRVDIR]);
    EXPECT_EQ(std::wstring(L"C:\\ENGINE\\"), install.values[CFGDIR]);
    EXPECT_EQ(std::wstring(L"C:\\ENGINE\\KMRINST.DLL"), install.values[INSTLIB]);
    EXPECT_EQ(std::wstring(L"C:\\ENGINE\\SETUP\\TELUX32.CFG"), install.values[NEWCFG]);
    EXPECT_EQ(std::wstring(L"0009"), install.values[RESOURCE]);

    wchar_t run_id[KMR_RUN_ID];
    ASSERT_TRUE(undo_data_read(msi.set_properties[L"KmrInstallRollback"].c_str(), run_id));
    EXPECT_EQ(RUN_ID, run_id);
    EXPECT_EQ(msi.set_properties[L"KmrInstallRollback"], msi.set_properties[L"KmrInstallCommit"]);

    AliasCommon common;
    AliasEntry alias;
    bool whole = false;
    FieldCursor at = kmr_fields(msi.set_properties[L"KmrAddAliases"].c_str());
    ASSERT_TRUE(alias_data_read_common(&at, &common));
    EXPECT_EQ(std::wstring(L"C:\\ENGINE\\TELUX32.CFG"), common.config_file);
    EXPECT_EQ(std::wstring(L"C:\\ENGINE\\KMRINST.DLL"), common.library);
    std::vector<std::wstring> aliases;
    while (alias_data_next(&at, &alias, &whole))
        aliases.push_back(std::wstring(alias.property) + L" " + std::to_wstring(alias.flags) + L" " + alias.name + L" " +
                          alias.path + L" " + alias.driver_or_server + L" " + alias.user);
    EXPECT_TRUE(whole);
    EXPECT_EQ(std::vector<std::wstring>({L"KMR_ALIAS1 0 SAMPLES C:\\ENGINE\\SAMPLES STANDARD ",
                                         L"KMR_ALIAS2 3 ORDERS ORDERS.GDB ORDERSRV SYSDBA"}),
              aliases);
    EXPECT_TRUE(msi.logged(L"scheduled: install into C:\\ENGINE\\TELUX32.CFG, 2 aliases, rollback record " + RUN_ID));
}

TEST(KmrmsiSchedule, NoAliasesLeaveTheAliasActionWithoutData)
{
    SimMsi msi;
    package(msi);
    msi.properties.erase(L"KMR_ALIAS1");
    ASSERT_TRUE(kmr_schedule(msi));
    EXPECT_EQ(L"", msi.set_properties[L"KmrAddAliases"]);
}

TEST(KmrmsiSchedule, AnUninstallOnlySaysWhatItLeaves)
{
    for (const wchar_t* remove : {L"ALL", L"all"}) {
        SimMsi msi;
        package(msi);
        msi.properties[L"REMOVE"] = remove;
        ASSERT_TRUE(kmr_schedule(msi));
        EXPECT_TRUE(msi.set_properties.empty()) << remove;
        EXPECT_TRUE(msi.logged(L"uninstall leaves the engine's shared configuration in place")) << remove;
        EXPECT_TRUE(msi.logged(L"configuration file C:\\ENGINE\\TELUX32.CFG stay")) << remove;
    }
}

TEST(KmrmsiSchedule, ThePackagesOwnFilesAreUsedNeverTheCommandLines)
{
    SimMsi msi;
    package(msi);
    msi.properties[L"KMR_INSTLIB"] = L"C:\\USER\\EVIL.DLL";
    ASSERT_TRUE(kmr_schedule(msi));
    InstallData install;
    ASSERT_TRUE(install_data_read(msi.set_properties[L"KmrInstall"].c_str(), &install));
    EXPECT_EQ(std::wstring(L"C:\\ENGINE\\KMRINST.DLL"), install.values[INSTLIB]);
    EXPECT_TRUE(msi.logged(L"!! KMR_INSTLIB is set (C:\\USER\\EVIL.DLL) and not used: the install takes the "
                           L"package's file KmrInstDll"));

    SimMsi without;
    package(without);
    without.files.erase(L"NewConfigFile");
    EXPECT_FALSE(kmr_schedule(without));
    EXPECT_EQ(std::vector<std::wstring>({L"Could not install: the package has no file NewConfigFile (a File row of "
                                         L"that id) for KMR_NEWCFG."}),
              without.errors);
}

struct Refusal {
    const wchar_t* property;
    std::wstring value;
    const wchar_t* error;  // empty: accepted
};

std::wstring text(size_t length, wchar_t c = L'x')
{
    return std::wstring(length, c);
}
std::wstring path(size_t length)
{
    return L"C:\\" + text(length - 3);
}

TEST(KmrmsiSchedule, EachValueAtItsLimitPassesAndOnePastIsRefused)
{
    const wchar_t* const none = L"";
    const Refusal cases[] = {
        {L"KMR_RESOURCE", text(63), none},
        {L"KMR_RESOURCE", text(64), L"Could not install: the property KMR_RESOURCE is longer than 63 characters."},
        {L"KMR_PRESERVE", text(31), none},
        {L"KMR_PRESERVE", text(32), L"Could not install: the property KMR_PRESERVE is longer than 31 characters."},
        {L"KMR_OLDCFG", path(255), none},
        {L"KMR_OLDCFG", path(256), L"Could not install: the property KMR_OLDCFG is longer than 255 characters."},
        {L"KMR_SAVEMODE", text(255), none},
        {L"KMR_SAVEMODE", text(256), L"Could not install: the property KMR_SAVEMODE is longer than 255 characters."},
        // Longer than a property's buffer: the value cannot even be read.
        {L"KMR_DRVDIR", path(1023), L"Could not install: the property KMR_DRVDIR is longer than 255 characters."},
        {L"KMR_DRVDIR", path(1024), L"Could not install: the property KMR_DRVDIR is longer than 255 characters."},
        // The directory and file name together make the library's target path.
        {L"KMR_CFGFILE", text(255 - 10), none},
        {L"KMR_CFGFILE", text(256 - 10),
         L"Could not install: KMR_CFGDIR and KMR_CFGFILE make a path longer than 255 characters."},
        // 0x7F separates the library's arguments: a value holding it would shift every field after it.
        {L"KMR_CFGDIR", L"C:\\ENG\x7FINE\\",
         L"Could not install: the property KMR_CFGDIR holds the character 0x7F, which the library cannot take."},
        {L"KMR_SAVEMODE", L"\x7F",
         L"Could not install: the property KMR_SAVEMODE holds the character 0x7F, which the library cannot take."},
        {L"KMR_CFGDIR", L"C:\\\u041A\\",
         L"Could not install: the property KMR_CFGDIR holds a character that the ANSI code page cannot represent."},
        {L"KMR_CFGDIR", L"C:\\\u0152UVRE\\", none},
        {L"KMR_CFGFILE", L"..", L"Could not install: KMR_CFGFILE (..) is not a plain file name (it holds \\, /, : or "
                                L"is . or ..); the configuration file goes into KMR_CFGDIR."},
        {L"KMR_CFGFILE", L"SUB\\X.CFG", L"Could not install: KMR_CFGFILE (SUB\\X.CFG) is not a plain file name (it "
                                        L"holds \\, /, : or is . or ..); the configuration file goes into KMR_CFGDIR."},
        {L"KMR_CFGFILE", L"X.CFG:S", L"Could not install: KMR_CFGFILE (X.CFG:S) is not a plain file name (it holds "
                                     L"\\, /, : or is . or ..); the configuration file goes into KMR_CFGDIR."},
        {L"KMR_CFGDIR", L"C:\\ENGINE\\SETUP\\",
         L"Could not install: the target configuration file C:\\ENGINE\\SETUP\\TELUX32.CFG (KMR_CFGDIR and "
         L"KMR_CFGFILE) is the new configuration file KMR_NEWCFG."},
        {L"KMR_CFGDIR", L"c:\\engine\\setup\\",
         L"Could not install: the target configuration file c:\\engine\\setup\\TELUX32.CFG (KMR_CFGDIR and "
         L"KMR_CFGFILE) is the new configuration file KMR_NEWCFG."},
    };
    for (const Refusal& c : cases) {
        SimMsi msi;
        package(msi);
        msi.properties[c.property] = c.value;
        bool accepted = kmr_schedule(msi);
        std::wstring expected = c.error;
        EXPECT_EQ(expected.empty(), accepted) << c.property << L" " << c.value.size();
        EXPECT_EQ(!expected.empty(), !scheduled(msi)) << c.property;
        if (!expected.empty()) {
            ASSERT_EQ(1u, msi.errors.size()) << c.property;
            EXPECT_EQ(expected, msi.errors[0]) << c.property << L" " << c.value.size();
            EXPECT_EQ(1u, msi.refusals.size()) << c.property << L" " << c.value.size();
        }
    }
}

TEST(KmrmsiSchedule, ARefusalsMarkedLineHoldsTheValueAndWhatTheRuleFound)
{
    SimMsi msi;
    package(msi);
    msi.properties[L"KMR_RESOURCE"] = text(64);
    EXPECT_FALSE(kmr_schedule(msi));
    EXPECT_EQ(std::vector<std::wstring>({L"KmrSchedule|the property KMR_RESOURCE|" + text(64) +
                                         L"|is longer than 63 characters (it has 64)"}),
              msi.refusals);

    SimMsi separator;
    package(separator);
    separator.properties[L"KMR_CFGDIR"] = L"C:\\AB\x7F";
    EXPECT_FALSE(kmr_schedule(separator));
    ASSERT_EQ(1u, separator.refusals.size());
    EXPECT_NE(std::wstring::npos, separator.refusals[0].find(L"(at character 6)"));

    SimMsi lacking;
    package(lacking);
    lacking.properties[L"KMR_CFGDIR"] = L"C:\\\u041A\\";
    EXPECT_FALSE(kmr_schedule(lacking));
    ASSERT_EQ(1u, lacking.refusals.size());
    EXPECT_NE(std::wstring::npos, lacking.refusals[0].find(L"(U+041A at character 4)"));

    SimMsi unread;
    package(unread);
    unread.properties[L"KMR_OLDCFG"] = path(1024);
    EXPECT_FALSE(kmr_schedule(unread));
    EXPECT_EQ(std::vector<std::wstring>({L"KmrSchedule|the property KMR_OLDCFG|(none)|is longer than 255 characters "
                                         L"(it has more than 1023)"}),
              unread.refusals);
}

TEST(KmrmsiSchedule, TheLimitIsInBytesOfTheAnsiCodePageToo)
{
    // 128 characters of two bytes each: within 255 characters, past 255 bytes.
    for (size_t count : {127u, 128u}) {
        SimMsi msi;
        package(msi);
        msi.double_byte = {L'\u3042'};
        msi.properties[L"KMR_SAVEMODE"] = text(count, L'\u3042');
        EXPECT_EQ(count == 127, kmr_schedule(msi)) << count;
        if (count == 128) {
            EXPECT_EQ(std::vector<std::wstring>(
                          {L"Could not install: the property KMR_SAVEMODE is longer than 255 bytes in the ANSI code page."}),
                      msi.errors);
        }
    }
}

TEST(KmrmsiSchedule, EachAliasFieldAtItsLimitPassesAndOnePastIsRefused)
{
    const wchar_t* const none = L"";
    const std::wstring p = L"C:\\P";
    const Refusal cases[] = {
        {L"KMR_ALIAS2", L"plain|" + text(236) + L"|" + p + L"|STANDARD", none},
        {L"KMR_ALIAS2", L"plain|" + text(237) + L"|" + p + L"|STANDARD",
         L"Could not install: the property KMR_ALIAS2 (its alias name) is longer than 236 characters."},
        {L"KMR_ALIAS2", L"plain|A|" + path(255) + L"|STANDARD", none},
        {L"KMR_ALIAS2", L"plain|A|" + path(256) + L"|STANDARD",
         L"Could not install: the property KMR_ALIAS2 (its path) is longer than 255 characters."},
        {L"KMR_ALIAS2", L"plain|A|" + p + L"|" + text(63), none},
        {L"KMR_ALIAS2", L"plain|A|" + p + L"|" + text(64),
         L"Could not install: the property KMR_ALIAS2 (its driver type) is longer than 63 characters."},
        {L"KMR_ALIAS2", L"server|A|" + p + L"|" + text(255) + L"|U", none},
        {L"KMR_ALIAS2", L"server|A|" + p + L"|" + text(256) + L"|U",
         L"Could not install: the property KMR_ALIAS2 (its server name) is longer than 255 characters."},
        {L"KMR_ALIAS2", L"server|A|" + p + L"|S|" + text(256),
         L"Could not install: the property KMR_ALIAS2 (its user name) is longer than 255 characters."},
        // Path, server and user together: 479 characters at most.
        {L"KMR_ALIAS2", L"server|A|" + path(200) + L"|" + text(200) + L"|" + text(79), none},
        {L"KMR_ALIAS2", L"server|A|" + path(200) + L"|" + text(200) + L"|" + text(80),
         L"Could not install: the property KMR_ALIAS2: path, server and user name together are longer than 479 "
         L"characters."},
        {L"KMR_ALIAS2", L"plain|A|C:\\\u00E9T\u00C9|STANDARD",
         L"Could not install: the property KMR_ALIAS2 (its path) holds a character that the OEM code page cannot "
         L"represent."},
        {L"KMR_ALIAS2", L"plain|A|C:\\\u00E9T\u00E9|STANDARD", none},
        {L"KMR_ALIAS2", L"plain|A\x7F|C:\\P|STANDARD",
         L"Could not install: the property KMR_ALIAS2 (its alias name) holds the character 0x7F, which the library "
         L"cannot take."},
        {L"KMR_ALIAS2", L"plain+keep|A|C:\\P", none},
        {L"KMR_ALIAS2", L"plain|A|C:\\P|D|U",
         L"Could not install: the property KMR_ALIAS2 is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER "
         L"(KIND plain, server, plain+keep or server+keep)."},
        {L"KMR_ALIAS2", L"server|A|C:\\P|S|U|X",
         L"Could not install: the property KMR_ALIAS2 is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER."},
        {L"KMR_ALIAS2", L"Plain|A|C:\\P|D",
         L"Could not install: the property KMR_ALIAS2 is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER "
         L"(KIND plain, server, plain+keep or server+keep)."},
        {L"KMR_ALIAS2", L"plain||C:\\P|D",
         L"Could not install: the property KMR_ALIAS2 is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER "
         L"(KIND plain, server, plain+keep or server+keep)."},
        {L"KMR_ALIAS2", L"plain|A",
         L"Could not install: the property KMR_ALIAS2 is not KIND|NAME|PATH|DRIVER or KIND|NAME|PATH|SERVER|USER "
         L"(KIND plain, server, plain+keep or server+keep)."},
        // Formatting may make a value longer than the room for it.
        {L"KMR_ALIAS2", L"plain|A|[LONG]|D", L"Could not install: the property KMR_ALIAS2 is too long once formatted."},
    };
    for (const Refusal& c : cases) {
        SimMsi msi;
        package(msi);
        msi.properties[L"LONG"] = text(1020);
        msi.properties[c.property] = c.value;
        bool accepted = kmr_schedule(msi);
        std::wstring expected = c.error;
        EXPECT_EQ(expected.empty(), accepted) << c.value.substr(0, 40);
        EXPECT_EQ(expected.empty(), scheduled(msi)) << c.value.substr(0, 40);
        if (!expected.empty()) {
            ASSERT_EQ(1u, msi.errors.size()) << c.value.substr(0, 40);
            EXPECT_EQ(expected, msi.errors[0]) << c.value.substr(0, 40);
        }
    }
}

TEST(KmrmsiSchedule, AliasesAreReadFromOneUpToTheFirstGapAndAtMostNinetyNine)
{
    SimMsi gap;
    package(gap);
    gap.properties.erase(L"KMR_ALIAS2");
    gap.properties[L"KMR_ALIAS3"] = L"plain|C|C:\\C|STANDARD";
    ASSERT_TRUE(kmr_schedule(gap));
    EXPECT_TRUE(gap.logged(L", 1 aliases,"));

    SimMsi many;
    package(many);
    for (int n = 1; n <= 100; n++) many.properties[L"KMR_ALIAS" + std::to_wstring(n)] = L"plain|A|C:\\A|STANDARD";
    many.properties[L"KMR_ALIAS100"] = L"not an alias";
    ASSERT_TRUE(kmr_schedule(many));
    EXPECT_TRUE(many.logged(L", 99 aliases,"));
}

TEST(KmrmsiSchedule, AliasesThatDoNotFitTheirActionsDataAreRefused)
{
    // 99 aliases of about 1,000 characters each pass their checks but not the 65,536 of the data.
    SimMsi msi;
    package(msi);
    for (int n = 1; n <= 99; n++)
        msi.properties[L"KMR_ALIAS" + std::to_wstring(n)] =
            L"server|" + text(200) + L"|" + path(255) + L"|" + text(200) + L"|" + text(24);
    EXPECT_FALSE(kmr_schedule(msi));
    ASSERT_EQ(1u, msi.errors.size());
    EXPECT_NE(std::wstring::npos, msi.errors[0].find(L"are too many to pass."));
    EXPECT_FALSE(scheduled(msi));
}

TEST(KmrmsiSchedule, APathThatOthersMayChangeIsRefusedUnlessThePackageListsIt)
{
    SimMsi msi;
    package(msi);
    msi.write_check = true;
    msi.properties[L"KMR_OLDCFG"] = L"C:\\USERS\\TELUX.CFG";
    msi.changeable = {L"C:\\USERS\\TELUX.CFG"};
    EXPECT_FALSE(kmr_schedule(msi));
    EXPECT_EQ(std::vector<std::wstring>({L"C:\\USERS\\TELUX.CFG"}), msi.resolved) << "KMR_OLDCFG alone, here";
    ASSERT_EQ(1u, msi.errors.size());
    EXPECT_EQ(L"Could not install: KMR_OLDCFG (C:\\USERS\\TELUX.CFG) can be changed by others than the system and "
              L"administrators: S-1-5-32-545 may change C:\\USERS\\TELUX.CFG. The install runs as LocalSystem and "
              L"takes no such path unless the package lists KMR_OLDCFG in KMR_ALLOWWRITABLE.",
              msi.errors[0]);
    ASSERT_EQ(1u, msi.refusals.size());
    EXPECT_EQ(0u, msi.refusals[0].find(L"KmrSchedule|KMR_OLDCFG|C:\\USERS\\TELUX.CFG|can be changed by others"));

    msi.errors.clear();
    msi.allowed_writable = L"KMR_CFGDIR;KMR_OLDCFG";
    EXPECT_TRUE(kmr_schedule(msi));
    EXPECT_TRUE(msi.logged(L"!! KMR_OLDCFG (C:\\USERS\\TELUX.CFG) can be changed by others than the system and "
                           L"administrators (S-1-5-32-545 may change C:\\USERS\\TELUX.CFG); used all the same, "
                           L"because the package lists KMR_OLDCFG in KMR_ALLOWWRITABLE"));
    InstallData install;
    ASSERT_TRUE(install_data_read(msi.set_properties[L"KmrInstall"].c_str(), &install));
    EXPECT_EQ(std::wstring(L"KMR_CFGDIR;KMR_OLDCFG"), install.allowed);

    // Not checked where the check does not apply (under Wine).
    SimMsi wine;
    package(wine);
    wine.properties[L"KMR_OLDCFG"] = L"C:\\USERS\\TELUX.CFG";
    wine.changeable = {L"C:\\USERS\\TELUX.CFG"};
    EXPECT_TRUE(kmr_schedule(wine));
    EXPECT_TRUE(wine.judged.empty());

    // The package's own list is a value for the deferred action too: checked as one.
    SimMsi listed;
    package(listed);
    listed.allowed_writable = L"KMR_OLDCFG\x7F";
    EXPECT_FALSE(kmr_schedule(listed));
}

TEST(KmrmsiInstall, EveryPathThatLocalSystemUsesIsCheckedAgainBeforeTheRecord)
{
    InstallData data = {};
    const wchar_t* const paths[][2] = {{L"KMR_LIBDIR", L"C:\\E"},          {L"KMR_DRVDIR", L"C:\\E\\DRV"},
                                       {L"KMR_INSTLIB", L"C:\\E\\I.DLL"}, {L"KMR_NEWCFG", L"C:\\E\\N.CFG"},
                                       {L"KMR_CFGDIR", L"C:\\USERS\\"},   {L"KMR_OLDCFG", L"C:\\O.CFG"}};
    std::vector<std::wstring> all;
    for (auto& p : paths) {
        for (int i = 0; i < INSTALL_COUNT; i++)
            if (std::wstring(kmr_install_property(i)) == p[0]) wcscpy(data.values[i], p[1]);
        all.push_back(p[1]);
    }
    wcscpy(data.values[CFGFILE], L"T.CFG");
    wcscpy(data.allowed, L"KMR_NEWCFG");
    SimMsi msi;
    msi.write_check = true;
    EXPECT_TRUE(kmr_guarded_paths(msi, data));
    EXPECT_EQ(all, msi.resolved);

    msi.resolved.clear();
    msi.changeable = {L"C:\\USERS\\"};
    EXPECT_FALSE(kmr_guarded_paths(msi, data));
    EXPECT_EQ(L"C:\\USERS\\", msi.resolved.back()) << "the first that others may change stops the install";
    EXPECT_EQ(5u, msi.resolved.size());
    ASSERT_EQ(1u, msi.refusals.size());
    EXPECT_EQ(0u, msi.refusals[0].find(L"KmrInstall|KMR_CFGDIR|"));

    SimMsi wine;  // where the check does not apply
    wine.changeable = msi.changeable;
    EXPECT_TRUE(kmr_guarded_paths(wine, data));
    EXPECT_TRUE(wine.resolved.empty());
}

TEST(KmrmsiSchedule, NoRandomNumberNoSchedule)
{
    SimMsi msi;
    package(msi);
    msi.random_fails = true;
    EXPECT_FALSE(kmr_schedule(msi));
    EXPECT_EQ(std::vector<std::wstring>({L"Could not install: no random number for the rollback record."}), msi.errors);
    EXPECT_FALSE(scheduled(msi));
}

TEST(KmrmsiLocate, FindingsGoIntoPropertiesThatNothingElseGave)
{
    SimMsi msi;
    msi.properties[L"KMR_CFGDIR"] = L"C:\\MINE\\";  // from the command line: it stands
    msi.engine = L"C:\\ENGINE";
    const char found[LOCATED_COUNT][KMR_SLOT] = {"C:\\ENGINE\\TELUX.CFG", "C:\\ENGINE\\", "TELUX32.CFG",
                                                 "C:\\ENGINE\\", "C:\\OTHER", "WIN31"};
    kmr_locate_results(msi, found);
    const std::map<std::wstring, std::wstring> set = {{L"KMR_OLDCFG", L"C:\\ENGINE\\TELUX.CFG"},
                                                      {L"KMR_CFGFILE", L"TELUX32.CFG"},
                                                      {L"KMR_DRVDIR", L"C:\\ENGINE\\"},
                                                      {L"KMR_LIBDIR", L"C:\\OTHER"},
                                                      {L"KMR_SAVEMODE", L"WIN31"},
                                                      {L"KMR_LIBDIR_OTHER", L"1"}};
    EXPECT_EQ(set, msi.set_properties);
    EXPECT_TRUE(msi.logged(L"locate: KMR_CFGDIR keeps C:\\MINE\\ (found: C:\\ENGINE\\)"));
    EXPECT_TRUE(msi.logged(L"locate: KMR_SAVEMODE = WIN31"));

    // A library directory that the command line gave is not judged.
    SimMsi given;
    given.engine = L"C:\\ENGINE";
    given.properties[L"KMR_LIBDIR"] = L"C:\\OTHER";
    kmr_locate_results(given, found);
    EXPECT_EQ(0u, given.set_properties.count(L"KMR_LIBDIR_OTHER"));
}

TEST(KmrmsiLocate, ALibraryDirectoryOtherThanTheEnginesOwnIsMarked)
{
    struct Case {
        const wchar_t *found, *engine;
        bool other;
    };
    const Case cases[] = {
        {L"C:\\ENGINE", L"C:\\ENGINE", false},   {L"C:\\ENGINE\\", L"c:\\engine", false},
        {L"C:\\", L"C:\\", false},               {L"C:\\OTHER", L"C:\\ENGINE", true},
        {L"C:\\", L"C:", true},                  // a drive's root keeps its backslash
        {L"", L"C:\\ENGINE", false},             {L"C:\\OTHER", L"", false},
    };
    for (const Case& c : cases) {
        SimMsi msi;
        EXPECT_EQ(c.other, kmr_mark_other_library_directory(msi, c.found, c.engine)) << c.found << L" " << c.engine;
        EXPECT_EQ(c.other ? L"1" : L"", msi.set_properties[L"KMR_LIBDIR_OTHER"]) << c.found;
        if (c.other) {
            EXPECT_TRUE(msi.logged(std::wstring(L"!! locate: KMR_LIBDIR ") + c.found +
                                   L" is not the engine's own folder (RXAPIPATH " + c.engine + L")"));
        }
    }
}

// --- each action's data, as its reader takes it

TEST(KmrmsiActionData, InstallDataIsTakenBackOnlyWhole)
{
    InstallData data = {};
    wcscpy(data.run_id, RUN_ID.c_str());
    for (int i = 0; i < INSTALL_COUNT; i++) wcscpy(data.values[i], (L"value" + std::to_wstring(i)).c_str());
    wcscpy(data.values[OLDCFG], text(KMR_TEXT - 1).c_str());  // a field at its room
    std::vector<wchar_t> out(KMR_INSTALL_DATA);
    ASSERT_TRUE(install_data_write(data, out.data(), out.size()));
    InstallData back;
    ASSERT_TRUE(install_data_read(out.data(), &back));
    EXPECT_FALSE(back.decisions);
    EXPECT_EQ(text(KMR_TEXT - 1), back.values[OLDCFG]);
    EXPECT_EQ(std::wstring(L"value9"), back.values[PRESERVE]);

    std::wstring written(out.data());
    const std::wstring bad[] = {
        L"KMRMSI2" + written.substr(7),                         // another DLL's format
        written.substr(0, written.rfind(KMR_FIELD_SEPARATOR)),  // the last field missing
        written + KMR_FIELD_SEPARATOR,                          // one field more
    };
    for (const std::wstring& text_data : bad) EXPECT_FALSE(install_data_read(text_data.c_str(), &back));
    // A field past its room.
    std::wstring longer = written;
    longer.insert(longer.find(L"xxx"), L"x");
    EXPECT_FALSE(install_data_read(longer.c_str(), &back));
}

TEST(KmrmsiActionData, UndoDataNamesARunIdOfThirtyTwoDigits)
{
    wchar_t out[128], run_id[KMR_RUN_ID];
    ASSERT_TRUE(undo_data_write(RUN_ID.c_str(), out, 128));
    ASSERT_TRUE(undo_data_read(out, run_id));
    EXPECT_EQ(RUN_ID, run_id);
    for (const std::wstring& other : {RUN_ID.substr(1), RUN_ID + L"0"}) {
        ASSERT_TRUE(undo_data_write(other.c_str(), out, 128));
        EXPECT_FALSE(undo_data_read(out, run_id)) << other;
    }
    EXPECT_FALSE(undo_data_read(L"", run_id));
}

TEST(KmrmsiActionData, AliasDataStopsAtTheFirstAliasThatIsNotWhole)
{
    AliasCommon common = {};
    wcscpy(common.config_file, L"C:\\T.CFG");
    AliasEntry alias = {};
    wcscpy(alias.property, L"KMR_ALIAS1");
    wcscpy(alias.name, L"A");
    alias.flags = 3;
    std::vector<wchar_t> out(KMR_ALIAS_DATA);
    ASSERT_TRUE(alias_data_begin(common, out.data(), out.size()));
    ASSERT_TRUE(alias_data_add(alias, out.data(), out.size()));
    std::wstring written(out.data());

    FieldCursor at = kmr_fields(written.c_str());
    AliasCommon back;
    AliasEntry entry;
    bool whole = false;
    ASSERT_TRUE(alias_data_read_common(&at, &back));
    ASSERT_TRUE(alias_data_next(&at, &entry, &whole));
    EXPECT_EQ(3u, entry.flags);
    EXPECT_FALSE(alias_data_next(&at, &entry, &whole));
    EXPECT_TRUE(whole);

    // Flags that no kind gives, and an alias cut short, are not what the writer writes.
    std::wstring flags = written;
    flags[flags.find(L"\x7F" L"3\x7F") + 1] = L'4';
    std::wstring cut = written.substr(0, written.rfind(KMR_FIELD_SEPARATOR));
    for (const std::wstring& bad : {flags, cut}) {
        at = kmr_fields(bad.c_str());
        ASSERT_TRUE(alias_data_read_common(&at, &back));
        EXPECT_FALSE(alias_data_next(&at, &entry, &whole));
        EXPECT_FALSE(whole);
    }

    // An alias that does not fit leaves the data as it was.
    ASSERT_TRUE(alias_data_begin(common, out.data(), out.size()));
    std::wstring begun(out.data());
    std::vector<wchar_t> small(begun.size() + 16);  // room for the property and flags, not the rest
    ASSERT_TRUE(alias_data_begin(common, small.data(), small.size()));
    EXPECT_FALSE(alias_data_add(alias, small.data(), small.size()));
    EXPECT_EQ(begun, small.data());
}

// --- the call blocks of the library's exports

std::vector<std::string> arguments_of(const HostTables& tables)
{
    std::vector<std::string> out;
    std::string text(tables.arguments);
    for (size_t start = 0;; ) {
        size_t end = text.find('\x7F', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::string variable(const HostTables& tables, const char* name)
{
    char value[KMR_SLOT];
    kmr_tables_get(&tables, name, value, KMR_SLOT);
    return value;
}

TEST(KmrmsiCalls, EachExportGetsItsArgumentsInTheTablesOrder)
{
    HostTables tables;
    ASSERT_TRUE(kmr_locate_call(&tables));
    EXPECT_EQ(std::vector<std::string>({"KMR_OLDCFG", "KMR_CFGDIR", "KMR_CFGFILE", "KMR_DRVDIR", "KMR_LIBDIR",
                                        "KMR_SAVEMODE"}),
              arguments_of(tables));

    char ansi[INSTALL_COUNT][KMR_SLOT];
    const char* values[INSTALL_COUNT] = {"C:\\OLD.CFG", "C:\\E\\", "T.CFG", "C:\\E", "C:\\E", "",
                                         "0009", "C:\\E\\NEW.CFG", "C:\\E\\KMRINST.DLL", "1"};
    for (int i = 0; i < INSTALL_COUNT; i++) strcpy(ansi[i], values[i]);
    ASSERT_TRUE(kmr_install_call(ansi, &tables));
    // The variables by name (bound to their values, the message empty), the literals as their texts.
    EXPECT_EQ(std::vector<std::string>({"KMR_OLDCFG", "KMR_CFGDIR", "KMR_CFGFILE", "KMR_DRVDIR", "KMR_LIBDIR",
                                        "KMR_SAVEMODE", "0009", "KMR_MESSAGE", "C:\\E\\NEW.CFG",
                                        "C:\\E\\KMRINST.DLL", "1"}),
              arguments_of(tables));
    EXPECT_EQ("C:\\OLD.CFG", variable(tables, "KMR_OLDCFG"));
    EXPECT_EQ("T.CFG", variable(tables, "KMR_CFGFILE"));
    EXPECT_EQ("", variable(tables, kmr_message_variable()));
    EXPECT_EQ(7u, tables.block.variable_count);

    const char* alias[4] = {"ORDERS", "ORDERS.GDB", "ORDERSRV", "SYSDBA"};
    const char* common[4] = {"C:\\E\\KMRINST.DLL", "C:\\E\\T.CFG", "WIN31", "0009"};
    ASSERT_TRUE(kmr_alias_call("3", alias, common, &tables));
    EXPECT_EQ(std::vector<std::string>({"3", "C:\\E\\KMRINST.DLL", "C:\\E\\T.CFG", "ORDERS", "ORDERS.GDB",
                                        "KMR_SAVEMODE", "0009", "ORDERSRV", "SYSDBA"}),
              arguments_of(tables));
    EXPECT_EQ("WIN31", variable(tables, "KMR_SAVEMODE"));

    // The first argument may be empty: it is there all the same.
    const char* empty[4] = {"", "", "", ""};
    ASSERT_TRUE(kmr_alias_call("", empty, empty, &tables));
    EXPECT_EQ(9u, arguments_of(tables).size());
}

// --- a record that a run which died left

TEST(KmrmsiDeadRun, OnlyARecordAsTheDllMakesItOfARunThatIsOverIsFollowed)
{
    DeadRunFacts as_made = {};
    as_made.random_name = true;
    as_made.names_process = true;
    as_made.armed = as_made.seal_holds = true;
    as_made.state = RUN_OVER;
    as_made.untouched = true;
    struct Case {
        const char* what;
        void (*change)(DeadRunFacts&);
        DeadRunVerdict verdict;
        const wchar_t* why;
    };
    const Case cases[] = {
        {"as made, run over, nothing since", [](DeadRunFacts&) {}, DEAD_RUN_PUT_BACK, 0},
        {"another install since", [](DeadRunFacts& f) { f.untouched = false; }, DEAD_RUN_DROPPED, 0},
        {"died while recording, before f2", [](DeadRunFacts& f) { f.armed = f.seal_holds = f.untouched = false; },
         DEAD_RUN_PUT_BACK, 0},
        {"run going on", [](DeadRunFacts& f) { f.state = RUN_GOING; }, DEAD_RUN_LEFT_ALONE, 0},
        {"run not known", [](DeadRunFacts& f) { f.state = RUN_UNKNOWN; }, DEAD_RUN_LEFT_ALONE, 0},
        {"not a run id", [](DeadRunFacts& f) { f.random_name = false; }, DEAD_RUN_FOREIGN, L"its name is not a run id"},
        {"foreign security", [](DeadRunFacts& f) { f.foreign = L"its key's owner"; }, DEAD_RUN_FOREIGN,
         L"its key's owner"},
        {"no process", [](DeadRunFacts& f) { f.names_process = false; }, DEAD_RUN_FOREIGN,
         L"it does not say which process made it"},
        {"seal broken", [](DeadRunFacts& f) { f.seal_holds = false; }, DEAD_RUN_FOREIGN,
         L"its check value does not match what it holds"},
        {"after seal broken", [](DeadRunFacts& f) { f.has_after = true; }, DEAD_RUN_FOREIGN,
         L"its check value does not match what it holds"},
        {"after seal holds", [](DeadRunFacts& f) { f.has_after = f.after_seal_holds = true; }, DEAD_RUN_PUT_BACK, 0},
        {"unarmed needs no seal", [](DeadRunFacts& f) { f.armed = f.seal_holds = false; }, DEAD_RUN_PUT_BACK, 0},
    };
    for (const Case& c : cases) {
        DeadRunFacts facts = as_made;
        c.change(facts);
        const wchar_t* why = L"unset";
        EXPECT_EQ(c.verdict, kmr_judge_dead_run(facts, &why)) << c.what;
        EXPECT_EQ(std::wstring(c.why ? c.why : L"(none)"), std::wstring(why ? why : L"(none)")) << c.what;
    }
}

}  // namespace
