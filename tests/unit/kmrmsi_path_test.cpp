// Who may change the paths that the actions running as LocalSystem use, on a
// simulated session: each path judged as Windows resolves it, every folder up to
// its root; the override that cannot reach code; a found file that others may
// change is as none; the target compared with the new file by what it is.
#include <gtest/gtest.h>

#include <wchar.h>

#include <string>
#include <vector>

#include "../../src/security/write_access.h"
#include "sim/sim_msi.h"

namespace {

struct WalkCase {
    const char* shape;
    const wchar_t* path;
    std::map<std::wstring, unsigned> others;  // rights that others hold, by object
    std::set<std::wstring> absent;
    const wchar_t* why;  // the refusal's reason, or 0 when the path passes
};

const unsigned WRITE_DATA = 0x2, APPEND = 0x4, DELETE_CHILD = KMR_RIGHTS_DELETE_CHILD, DELETE_IT = 0x10000,
               WRITE_DAC = 0x40000, WRITE_OWNER = 0x80000;

}  // namespace

TEST(KmrmsiPath, EachObjectUpToTheRootIsJudgedForWhatLetsOneReplaceThePath)
{
    const WalkCase cases[] = {
        {"only the system and administrators anywhere", L"C:\\A\\B\\F.CFG", {}, {}, 0},
        {"the file itself", L"C:\\A\\B\\F.CFG", {{L"C:\\A\\B\\F.CFG", WRITE_DATA}}, {},
         L"S-1-5-32-545 may change C:\\A\\B\\F.CFG"},
        {"the folder that holds it: a file may be added", L"C:\\A\\B\\F.CFG", {{L"C:\\A\\B", WRITE_DATA}}, {},
         L"S-1-5-32-545 may change C:\\A\\B"},
        {"the folder that holds it: what it holds may be deleted", L"C:\\A\\B\\F.CFG", {{L"C:\\A\\B", DELETE_CHILD}}, {},
         L"S-1-5-32-545 may change C:\\A\\B"},
        {"a folder above it may be renamed", L"C:\\A\\B\\F.CFG", {{L"C:\\A", DELETE_IT}}, {},
         L"S-1-5-32-545 may move C:\\A, a folder above it, and put another in its place"},
        {"a folder above it: its DACL", L"C:\\A\\B\\F.CFG", {{L"C:\\A", WRITE_DAC}}, {},
         L"S-1-5-32-545 may move C:\\A, a folder above it, and put another in its place"},
        {"a folder above it: its owner", L"C:\\A\\B\\F.CFG", {{L"C:\\A", WRITE_OWNER}}, {},
         L"S-1-5-32-545 may move C:\\A, a folder above it, and put another in its place"},
        {"the root: what it holds may be renamed", L"C:\\A\\B\\F.CFG", {{L"C:\\", DELETE_CHILD}}, {},
         L"S-1-5-32-545 may move C:\\, a folder above it, and put another in its place"},
        {"a folder above it where others only add files and folders (C:\\ itself)", L"C:\\A\\B\\F.CFG",
         {{L"C:\\A", WRITE_DATA | APPEND}, {L"C:\\", WRITE_DATA | APPEND}}, {}, 0},
        {"a share's folders up to its root", L"\\\\SRV\\SHARE\\A\\F.CFG", {{L"\\\\SRV\\SHARE", DELETE_IT}}, {},
         L"S-1-5-32-545 may move \\\\SRV\\SHARE, a folder above it, and put another in its place"},
        {"X\\Y\\. is Y, held by X", L"C:\\X\\Y\\.", {{L"C:\\X", WRITE_DATA}}, {}, L"S-1-5-32-545 may change C:\\X"},
        {"X\\Y\\Z\\.. is Y, held by X", L"C:\\X\\Y\\Z\\..", {{L"C:\\X", WRITE_DATA}}, {},
         L"S-1-5-32-545 may change C:\\X"},
        {"forward slashes are backslashes", L"C:/X/Y", {{L"C:\\X", WRITE_DATA}}, {}, L"S-1-5-32-545 may change C:\\X"},
        {"a path still to be made: its first existing folder and the one that holds that", L"C:\\A\\NEW\\DEEP",
         {{L"C:\\", WRITE_DATA}}, {L"C:\\A\\NEW\\DEEP", L"C:\\A\\NEW"}, L"S-1-5-32-545 may change C:\\"},
        {"a relative path", L"A\\F.CFG", {}, {}, L"A\\F.CFG is not a full path"},
        {"a drive-relative path", L"C:F.CFG", {}, {}, L"C:F.CFG is not a full path"},
    };
    for (const WalkCase& c : cases) {
        SimMsi msi;
        msi.others_rights = c.others;
        msi.absent = c.absent;
        wchar_t why[600] = L"";
        bool changeable = kmr_path_changeable(msi, c.path, why, 600);
        EXPECT_EQ(c.why != 0, changeable) << c.shape << ": " << std::string(why, why + wcslen(why)).c_str();
        if (c.why) {
            EXPECT_EQ(std::wstring(c.why), why) << c.shape;
        }
    }
}

TEST(KmrmsiPath, TheObjectsAndTheRightsAskedOfEach)
{
    SimMsi msi;
    wchar_t why[600];
    EXPECT_FALSE(kmr_path_changeable(msi, L"C:\\A\\B\\F.CFG", why, 600));
    EXPECT_EQ(std::vector<std::wstring>({L"C:\\A\\B\\F.CFG D0046", L"C:\\A\\B D0046", L"C:\\A D0040", L"C:\\ D0040"}),
              msi.judged);

    // A descriptor that cannot be read, on the way up, stops the check.
    SimMsi unreadable;
    unreadable.unreadable = {L"C:\\A"};
    EXPECT_TRUE(kmr_path_changeable(unreadable, L"C:\\A\\B\\F.CFG", why, 600));
    EXPECT_EQ(std::wstring(L"the security of C:\\A cannot be read (error 5)"), why);
}

TEST(KmrmsiPath, AVerbatimOrDevicePathInAPropertyIsRefusedByName)
{
    for (const wchar_t* path : {L"\\\\?\\C:\\ENG\\SETUP", L"\\\\.\\C:\\ENG", L"//?/C:/ENG", L"\\??\\C:\\ENG"}) {
        SimMsi msi;
        msi.properties = {{L"KMR_CFGDIR", path}, {L"KMR_CFGFILE", L"TELUX32.CFG"}};
        msi.files = {{L"NewConfigFile", L"C:\\ENG\\SETUP\\TELUX32.CFG"}, {L"KmrInstDll", L"C:\\ENG\\KMRINST.DLL"}};
        EXPECT_FALSE(kmr_schedule(msi)) << "not even where who may change it is not checked";
        ASSERT_EQ(1u, msi.errors.size());
        EXPECT_EQ(L"Could not install: KMR_CFGDIR (" + std::wstring(path) +
                      L") is a device or verbatim path (\\\\?\\ or \\\\.\\), which Windows takes without resolving it; "
                      L"give it as C:\\... or \\\\server\\share\\....",
                  msi.errors[0]);
        EXPECT_EQ(1u, msi.refusals.size());
        // Judged as a path, it is not a full one either.
        wchar_t why[600];
        EXPECT_TRUE(kmr_path_changeable(msi, path, why, 600));
    }
}

TEST(KmrmsiPath, TheOverrideNeverLetsThroughAFolderThatCodeIsLoadedFrom)
{
    for (const wchar_t* property : {L"KMR_LIBDIR", L"KMR_DRVDIR", L"KMR_INSTLIB"}) {
        std::wstring list = std::wstring(L"KMR_CFGDIR;") + property;
        const std::wstring error = std::wstring(L"Could not install: the package lists ") + property +
                                   L" in KMR_ALLOWWRITABLE, but LocalSystem loads code from " + property +
                                   L", so whoever may change it would run code as LocalSystem; KMR_ALLOWWRITABLE is "
                                   L"for configuration paths only (KMR_CFGDIR, KMR_OLDCFG, KMR_NEWCFG).";
        SimMsi msi;
        msi.properties = {{L"KMR_CFGDIR", L"C:\\ENG\\"}, {L"KMR_CFGFILE", L"TELUX32.CFG"}};
        msi.files = {{L"NewConfigFile", L"C:\\ENG\\SETUP\\TELUX32.CFG"}, {L"KmrInstDll", L"C:\\ENG\\KMRINST.DLL"}};
        msi.allowed_writable = list;
        EXPECT_FALSE(kmr_schedule(msi)) << "whether or not the check applies";
        EXPECT_EQ(std::vector<std::wstring>({error}), msi.errors);
        EXPECT_EQ(std::vector<std::wstring>({L"KmrSchedule|the package's KMR_ALLOWWRITABLE|" + list +
                                             L"|lets through a folder that LocalSystem loads code from"}),
                  msi.refusals);

        InstallData data = {};
        wcscpy(data.allowed, list.c_str());
        SimMsi install;
        EXPECT_FALSE(kmr_guarded_paths(install, data)) << "and again in KmrInstall";
        EXPECT_EQ(std::vector<std::wstring>({error}), install.errors);
    }
    SimMsi configuration;
    configuration.properties = {{L"KMR_CFGDIR", L"C:\\ENG\\"}, {L"KMR_CFGFILE", L"TELUX32.CFG"}};
    configuration.files = {{L"NewConfigFile", L"C:\\ENG\\SETUP\\TELUX32.CFG"}, {L"KmrInstDll", L"C:\\ENG\\I.DLL"}};
    configuration.allowed_writable = L"KMR_CFGDIR;KMR_OLDCFG;KMR_NEWCFG;KMR_LIBDIRX";
    EXPECT_TRUE(kmr_schedule(configuration));
}

TEST(KmrmsiPath, AFoundFileThatOthersMayChangeIsAsNoneUnlessThePackageListsIt)
{
    const char found[LOCATED_COUNT][KMR_SLOT] = {"C:\\USERS\\BIN\\WYMER.CFG", "C:\\ENG\\", "TELUX32.CFG", "C:\\ENG",
                                                 "C:\\ENG", ""};
    SimMsi msi;
    msi.write_check = true;
    msi.changeable = {L"C:\\USERS\\BIN"};
    kmr_locate_results(msi, found);
    EXPECT_EQ(0u, msi.set_properties.count(L"KMR_OLDCFG"));
    EXPECT_TRUE(msi.logged(L"!! locate: KMR_OLDCFG C:\\USERS\\BIN\\WYMER.CFG can be changed by others than the "
                           L"system and administrators (S-1-5-32-545 may change C:\\USERS\\BIN); treated as not "
                           L"found, so that the install merges no such file (the package may list KMR_OLDCFG in "
                           L"KMR_ALLOWWRITABLE)"));
    EXPECT_EQ(L"C:\\ENG\\", msi.set_properties[L"KMR_CFGDIR"]) << "the rest of what locate found stands";
    // ... and so the install goes on with no file to merge.
    msi.files = {{L"NewConfigFile", L"C:\\ENG\\SETUP\\TELUX32.CFG"}, {L"KmrInstDll", L"C:\\ENG\\KMRINST.DLL"}};
    EXPECT_TRUE(kmr_schedule(msi));
    EXPECT_TRUE(msi.errors.empty());

    SimMsi listed;
    listed.write_check = true;
    listed.changeable = msi.changeable;
    listed.allowed_writable = L"KMR_OLDCFG";
    kmr_locate_results(listed, found);
    EXPECT_EQ(L"C:\\USERS\\BIN\\WYMER.CFG", listed.set_properties[L"KMR_OLDCFG"]);
    EXPECT_TRUE(listed.logged(L"; used, because the package lists KMR_OLDCFG in KMR_ALLOWWRITABLE"));

    SimMsi wine;  // where the check does not apply
    wine.changeable = msi.changeable;
    kmr_locate_results(wine, found);
    EXPECT_EQ(L"C:\\USERS\\BIN\\WYMER.CFG", wine.set_properties[L"KMR_OLDCFG"]);
}

TEST(KmrmsiPath, TheTargetIsNotTheNewFileUnderAnotherSpelling)
{
    InstallData data = {};
    wcscpy(data.values[CFGDIR], L"C:\\ENG\\SETUP~1");
    wcscpy(data.values[CFGFILE], L"TELUX32.CFG");
    wcscpy(data.values[NEWCFG], L"C:\\ENG\\SETUP\\TELUX32.CFG");
    SimMsi other;
    EXPECT_TRUE(kmr_guarded_paths(other, data));
    SimMsi same;
    same.same_files = {{L"C:\\ENG\\SETUP~1\\TELUX32.CFG", L"C:\\ENG\\SETUP\\TELUX32.CFG"}};
    EXPECT_FALSE(kmr_guarded_paths(same, data)) << "also where who may change a path is not checked";
    EXPECT_EQ(std::vector<std::wstring>({L"Could not install: the target configuration file "
                                         L"C:\\ENG\\SETUP~1\\TELUX32.CFG (KMR_CFGDIR and KMR_CFGFILE) is the new "
                                         L"configuration file KMR_NEWCFG."}),
              same.errors);
    EXPECT_EQ(1u, same.refusals.size());
    EXPECT_EQ(0u, same.refusals[0].find(L"KmrInstall|"));
}
