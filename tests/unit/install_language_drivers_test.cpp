// Language drivers: RXAPIPATH and the LOCALE_LIB slots of the language key.
#include <gtest/gtest.h>

#include "engine/engine_registry.h"
#include "install/language_drivers.h"
#include "sim/sim_windows.h"

static std::string slot(int n)
{
    return "LOCALE_LIB" + std::to_string(n);
}

// The slots 1 to 100 as "n=value" for those present, in order.
static std::vector<std::string> slots(const SimWindows& windows)
{
    std::vector<std::string> out;
    for (int n = 1; n <= 100; n++)
        if (windows.has_value(KMR_LANGUAGE_KEY, slot(n)))
            out.push_back(std::to_string(n) + "=" + windows.text(KMR_LANGUAGE_KEY, slot(n)));
    return out;
}

static void register_from(SimWindows& windows, const char* driver_directory, s32 preserve = 0)
{
    register_language_drivers(windows, log_off(), driver_directory, "C:\\ENG", preserve);
    EXPECT_EQ(0u, windows.open_keys());
    EXPECT_EQ(0u, windows.open_searches());
}

TEST(LanguageDrivers, EachDriverTakesTheFirstFreeOrSameNamedSlot)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> before;  // slot, value
        std::vector<std::string> files;                   // in D:\DRV, in the order the search reports them
        std::vector<std::string> after;
    } cases[] = {
        {"empty key", {}, {"A.RXL", "B.RXL"}, {"1=D:\\DRV\\A.RXL", "2=D:\\DRV\\B.RXL"}},
        {"same name, other case",
         {{1, "C:\\OLD\\A.RXL"}, {2, "C:\\OLD\\B.RXL"}, {3, "C:\\OLD\\C.RXL"}},
         {"b.rxl"},
         {"1=C:\\OLD\\A.RXL", "2=D:\\DRV\\b.rxl", "3=C:\\OLD\\C.RXL"}},
        {"a free slot before the same name wins",
         {{1, "C:\\OLD\\A.RXL"}, {4, "C:\\OLD\\B.RXL"}},
         {"B.RXL"},
         {"1=C:\\OLD\\A.RXL", "2=D:\\DRV\\B.RXL", "4=C:\\OLD\\B.RXL"}},
        {"an empty value is taken",
         {{1, ""}, {2, "C:\\OLD\\Q.RXL"}},
         {"A.RXL"},
         {"1=", "2=C:\\OLD\\Q.RXL", "3=D:\\DRV\\A.RXL"}},
        {"a value without a backslash is compared whole", {{1, "B.RXL"}}, {"B.RXL"}, {"1=D:\\DRV\\B.RXL"}},
        {"a value ending with a backslash never matches", {{1, "C:\\OLD\\"}}, {"B.RXL"},
         {"1=C:\\OLD\\", "2=D:\\DRV\\B.RXL"}},
        {"a driver registered in this run keeps its slot",
         {{2, "C:\\OLD\\B.RXL"}},
         {"B.RXL", "C.RXL"},
         {"1=D:\\DRV\\B.RXL", "2=C:\\OLD\\B.RXL", "3=D:\\DRV\\C.RXL"}},
        {"only *.RXL files", {}, {"A.DLL", "README.TXT", "Z.rxl"}, {"1=D:\\DRV\\Z.rxl"}},
        {"no drivers", {{1, "C:\\OLD\\A.RXL"}}, {}, {"1=C:\\OLD\\A.RXL"}},
    };
    for (const Case& c : cases) {
        SimWindows windows;
        windows.add_key(KMR_LANGUAGE_KEY);
        for (auto& s : c.before) windows.set_text(KMR_LANGUAGE_KEY, slot(s.first), s.second);
        windows.add_directory("D:\\DRV");
        for (auto& f : c.files) windows.add_file("D:\\DRV\\" + f);
        windows.add_file("D:\\OTHER\\X.RXL");
        register_from(windows, "D:\\DRV");
        EXPECT_EQ(c.after, slots(windows)) << c.what;
        EXPECT_EQ("C:\\ENG", windows.text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH)) << c.what;
    }
}

TEST(LanguageDrivers, WhenEverySlotNamesAnotherFileTheLastOneIsReplaced)
{
    SimWindows windows;
    for (int n = 1; n <= 99; n++) windows.set_text(KMR_LANGUAGE_KEY, slot(n), "C:\\OLD\\X" + std::to_string(n) + ".RXL");
    windows.add_file("D:\\DRV\\NEW.RXL");
    register_from(windows, "D:\\DRV");
    EXPECT_EQ("D:\\DRV\\NEW.RXL", windows.text(KMR_LANGUAGE_KEY, slot(99)));
    EXPECT_EQ("C:\\OLD\\X98.RXL", windows.text(KMR_LANGUAGE_KEY, slot(98)));
    EXPECT_FALSE(windows.has_value(KMR_LANGUAGE_KEY, slot(100)));
}

// A slot that holds something unreadable is taken, never free and never overwritten.
TEST(LanguageDrivers, AValueThatCannotBeReadIsNeverOverwritten)
{
    struct Case {
        const char* what;
        std::function<void(SimWindows&, const std::string&)> spoil;
    } cases[] = {
        {"256 characters", [](SimWindows& w, const std::string& s) { w.set_text(KMR_LANGUAGE_KEY, s, std::string(256, 'L')); }},
        {"not a string", [](SimWindows& w, const std::string& s) { w.set_raw(KMR_LANGUAGE_KEY, s, KMR_REG_BINARY, "A.RXL"); }},
        {"read denied",
         [](SimWindows& w, const std::string& s) {
             w.set_text(KMR_LANGUAGE_KEY, s, "C:\\OLD\\A.RXL");
             w.deny_read(KMR_LANGUAGE_KEY, s);
         }},
    };
    for (const Case& c : cases) {
        SimWindows windows;
        c.spoil(windows, slot(1));
        windows.add_file("D:\\DRV\\A.RXL");
        register_from(windows, "D:\\DRV");
        EXPECT_EQ("D:\\DRV\\A.RXL", windows.text(KMR_LANGUAGE_KEY, slot(2))) << c.what;

        // Also when every slot is taken: the last one that could be read is replaced instead of 99.
        SimWindows full;
        for (int n = 1; n <= 97; n++) full.set_text(KMR_LANGUAGE_KEY, slot(n), "C:\\OLD\\X" + std::to_string(n) + ".RXL");
        c.spoil(full, slot(98));
        c.spoil(full, slot(99));
        full.add_file("D:\\DRV\\A.RXL");
        std::string before98 = full.value(KMR_LANGUAGE_KEY, slot(98))->data;
        std::string before99 = full.value(KMR_LANGUAGE_KEY, slot(99))->data;
        register_from(full, "D:\\DRV");
        EXPECT_EQ("D:\\DRV\\A.RXL", full.text(KMR_LANGUAGE_KEY, slot(97))) << c.what;
        EXPECT_EQ(before98, full.value(KMR_LANGUAGE_KEY, slot(98))->data) << c.what;
        EXPECT_EQ(before99, full.value(KMR_LANGUAGE_KEY, slot(99))->data) << c.what;
    }
}

TEST(LanguageDrivers, PreserveSettingsKeepsRxApiPathButCreatesTheKey)
{
    SimWindows windows;
    windows.add_file("D:\\DRV\\A.RXL");
    register_from(windows, "D:\\DRV", 1);
    EXPECT_TRUE(windows.has_key(KMR_LANGUAGE_KEY));
    EXPECT_FALSE(windows.has_value(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH));
    EXPECT_EQ("D:\\DRV\\A.RXL", windows.text(KMR_LANGUAGE_KEY, slot(1)));

    SimWindows kept;
    kept.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\OLD");
    register_from(kept, "D:\\NONE", 1);
    EXPECT_EQ("C:\\OLD", kept.text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH));
    EXPECT_EQ(std::vector<std::string>{}, slots(kept));
}

TEST(LanguageDrivers, ATrailingBackslashIsDoubledInEachPath)
{
    SimWindows windows;
    windows.add_file("D:\\DRV\\A.RXL");
    register_from(windows, "D:\\DRV\\");
    EXPECT_EQ("D:\\DRV\\\\A.RXL", windows.text(KMR_LANGUAGE_KEY, slot(1)));
}

TEST(LanguageDrivers, KeysThatCannotBeOpenedOrCreated)
{
    // Not creatable: neither RXAPIPATH nor any slot is written, and the search still ends cleanly.
    SimWindows denied;
    denied.deny_create(KMR_LANGUAGE_KEY);
    denied.add_file("D:\\DRV\\A.RXL");
    denied.add_file("D:\\DRV\\B.RXL");
    register_from(denied, "D:\\DRV");
    EXPECT_TRUE(denied.registry_writes.empty());

    // Not openable for one slot: that slot is passed over, neither free nor taken.
    SimWindows flaky;
    int opens = 0;
    flaky.open_hook = [&](const std::string&) { return ++opens == 1 ? KMR_ACCESS_DENIED : 0L; };
    flaky.add_file("D:\\DRV\\A.RXL");
    register_from(flaky, "D:\\DRV");
    EXPECT_EQ(std::vector<std::string>{"2=D:\\DRV\\A.RXL"}, slots(flaky));

    // Not openable for any slot: nothing is written.
    SimWindows closed;
    closed.open_hook = [](const std::string&) { return KMR_ACCESS_DENIED; };
    closed.add_file("D:\\DRV\\A.RXL");
    register_from(closed, "D:\\DRV");
    EXPECT_EQ(std::vector<std::string>{}, slots(closed));
    EXPECT_EQ("C:\\ENG", closed.text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH));
}

TEST(LanguageDrivers, APathThatDoesNotFitIsSkipped)
{
    // 511 characters: the pattern does not fit, nothing is searched.
    SimWindows windows;
    std::string deep = "D:\\" + std::string(508, 'P');
    register_from(windows, deep.c_str());
    EXPECT_EQ(0u, windows.counts.finds);

    // The pattern fits but one driver's full path is longer than a slot's
    // readers take: only that driver is skipped.
    SimWindows some;
    std::string dir = "D:\\" + std::string(240, 'P');  // 243 characters
    std::string fits = dir + "\\" + std::string(7, 'N') + ".RXL";    // 255 characters
    std::string too_long = dir + "\\" + std::string(8, 'N') + ".RXL";  // 256
    some.add_file(too_long);
    some.add_file(fits);
    some.add_file(dir + "\\A.RXL");
    register_from(some, dir.c_str());
    EXPECT_EQ((std::vector<std::string>{"1=" + fits, "2=" + dir + "\\A.RXL"}), slots(some));
}
