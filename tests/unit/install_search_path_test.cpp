// The library search list: the directory moved or added to the head of DLLPATH, and put back.
#include <gtest/gtest.h>

#include "engine/engine_registry.h"
#include "install/search_path.h"
#include "sim/sim_windows.h"

static const char* const ABSENT = nullptr;

// Runs the update with `directory` over `stored` (ABSENT: no value) and gives what DLLPATH holds after it.
static std::string updated(SimWindows& windows, const char* stored, const char* directory, SavedSearchList* saved)
{
    if (stored) windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, stored);
    update_search_path(windows, log_off(), directory, saved);
    EXPECT_EQ(0u, windows.open_keys());
    return windows.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
}

TEST(SearchPath, PutsTheDirectoryAtTheHeadAndRestoresTheList)
{
    struct Case {
        const char* stored;
        const char* directory;
        const char* expected;
    } cases[] = {
        {ABSENT, "C:\\ENG", "C:\\ENG"},
        {"", "C:\\ENG", "C:\\ENG"},
        {"D:\\APP;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;E:\\X"},
        {"C:\\ENG", "C:\\ENG", "C:\\ENG"},
        {"c:\\eng;D:\\APP", "C:\\ENG", "c:\\eng;D:\\APP"},
        {"D:\\APP;c:\\eng;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;E:\\X"},
        {"D:\\APP;E:\\X;C:\\ENG", "C:\\ENG", "C:\\ENG;D:\\APP;E:\\X"},
        {"D:\\APP; C:\\ENG;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;E:\\X"},
        {";C:\\ENG;D:\\APP", "C:\\ENG", "C:\\ENG;;D:\\APP"},
        {"D:\\APP;C:\\ENG ;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP ;E:\\X"},
        {"C:\\ENG ;A;C:\\ENG", "C:\\ENG", "C:\\ENG;C:\\ENG ;A"},
        // A hit inside another entry is no entry of its own: the unrelated entry stays.
        {"D:\\APP;X:\\OLD\\C:\\ENG;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;X:\\OLD\\C:\\ENG;E:\\X"},
        {"D:\\APP;C:\\ENG\\BIN;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;C:\\ENG\\BIN;E:\\X"},
        {"C:\\ENG;D:\\APP", "C:\\ENG\\", "C:\\ENG\\;C:\\ENG;D:\\APP"},
        // The search goes on past a rejected hit to the entry itself.
        {"X:\\C:\\ENG;D:\\APP;C:\\ENG;E:\\X", "C:\\ENG", "C:\\ENG;X:\\C:\\ENG;D:\\APP;E:\\X"},
        // Blanks and tabs may stand before an entry; the space key needs blanks alone behind it.
        {"D:\\APP;\t C:\\ENG;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;E:\\X"},
        {"D:\\APP;C:\\ENG X;E:\\X", "C:\\ENG", "C:\\ENG;D:\\APP;C:\\ENG X;E:\\X"},
        {"D:\\APP;C:\\ENG \t", "C:\\ENG", "C:\\ENG;D:\\APP \t"},
        {"  C:\\ENG;D:\\APP", "C:\\ENG", "C:\\ENG;D:\\APP"},
        // Only ASCII letters fold: an accented capital is another directory.
        {"D:\\\xC9" "T;E:\\X", "D:\\\xE9" "t", "D:\\\xE9" "t;D:\\\xC9" "T;E:\\X"},
        {"D:\\APP;d:\\app\\x", "d:\\App\\X", "d:\\App\\X;D:\\APP"},
    };
    for (const Case& c : cases) {
        SimWindows windows;
        SavedSearchList saved;
        EXPECT_EQ(c.expected, updated(windows, c.stored, c.directory, &saved)) << "stored " << (c.stored ? c.stored : "(absent)");
        restore_search_path(windows, log_off(), &saved);
        if (c.stored && c.stored[0])
            EXPECT_EQ(c.stored, windows.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH)) << c.stored;
        else
            EXPECT_FALSE(windows.has_value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH)) << "an empty list is deleted";
        EXPECT_EQ(0u, windows.open_keys());
    }
}

TEST(SearchPath, WritesTheListBackEvenWhenItDidNotChange)
{
    SimWindows windows;
    SavedSearchList saved;
    updated(windows, "C:\\ENG;D:\\APP", "C:\\ENG", &saved);
    ASSERT_EQ(1u, windows.registry_writes.size());
    EXPECT_EQ(SimWindows::upper(KMR_ENGINE_KEY) + "\\DLLPATH=C:\\ENG;D:\\APP", windows.registry_writes[0]);
}

TEST(SearchPath, TheLongestListsAreReadAndWrittenWhole)
{
    SimWindows windows;
    SavedSearchList saved;
    std::string stored = "D:\\" + std::string(508, 'A');  // 511 characters
    std::string directory = "C:\\" + std::string(252, 'B');  // 255 characters
    EXPECT_EQ(directory + ";" + stored, updated(windows, stored.c_str(), directory.c_str(), &saved));
    restore_search_path(windows, log_off(), &saved);
    EXPECT_EQ(stored, windows.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH));

    // The directory found at the end of such a list moves to the front.
    SimWindows again;
    std::string with_it = std::string(511 - 1 - directory.size(), 'D') + ";" + directory;
    EXPECT_EQ(directory + ";" + with_it.substr(0, with_it.size() - directory.size() - 1),
              updated(again, with_it.c_str(), directory.c_str(), &saved));
}

// A list that is there but cannot be read whole is the user's: neither the
// update nor the restore touches it.
TEST(SearchPath, LeavesAListThatCannotBeReadAlone)
{
    struct Case {
        const char* what;
        std::function<void(SimWindows&)> arrange;
    } cases[] = {
        {"2,048 characters", [](SimWindows& w) { w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, std::string(2048, 'L')); }},
        {"not a string", [](SimWindows& w) { w.set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, KMR_REG_DWORD, "LIST"); }},
        {"read denied",
         [](SimWindows& w) {
             w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
             w.deny_read(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
         }},
        {"key denied",
         [](SimWindows& w) {
             w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
             w.deny_open(KMR_ENGINE_KEY);
         }},
    };
    for (const Case& c : cases) {
        SimWindows windows;
        c.arrange(windows);
        SimValue before = *windows.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
        SavedSearchList saved;
        update_search_path(windows, log_off(), "C:\\ENG", &saved);
        restore_search_path(windows, log_off(), &saved);
        EXPECT_TRUE(windows.registry_writes.empty()) << c.what;
        EXPECT_EQ(before.data, windows.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH)->data) << c.what;
        EXPECT_EQ(0u, windows.open_keys()) << c.what;
    }
}

TEST(SearchPath, AnEmptyOrOverlongDirectoryLeavesTheListAlone)
{
    const std::string overlong = "C:\\" + std::string(253, 'B');  // 256 characters
    for (const char* directory : {"", overlong.c_str()}) {
        for (const char* stored : {ABSENT, "", "D:\\APP"}) {
            SimWindows windows;
            SavedSearchList saved;
            updated(windows, stored, directory, &saved);
            restore_search_path(windows, log_off(), &saved);
            EXPECT_EQ(stored ? stored : "<absent>", windows.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH));
            EXPECT_TRUE(windows.registry_writes.empty());
        }
    }
}

TEST(SearchPath, AKeyThatCannotBeCreatedIsPassedOver)
{
    SimWindows windows;
    windows.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "D:\\APP");
    windows.deny_create(KMR_ENGINE_KEY);
    SavedSearchList saved;
    update_search_path(windows, log_off(), "C:\\ENG", &saved);
    restore_search_path(windows, log_off(), &saved);
    EXPECT_EQ("D:\\APP", windows.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH));
    EXPECT_EQ(0u, windows.open_keys());

    // A missing key reads as an empty list and is created for the write.
    SimWindows fresh;
    EXPECT_EQ("C:\\ENG", updated(fresh, ABSENT, "C:\\ENG", &saved));
    EXPECT_FALSE(saved.untouched);
    EXPECT_STREQ("", saved.text);
}
