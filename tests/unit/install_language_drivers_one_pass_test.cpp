// Language drivers in one pass: the same outcome as the per-slot oracle, the
// reason for each choice, and the operation counts of the costliest shape.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/engine_registry.h"
#include "sim/sim_windows.h"
#include "unit/language_driver_oracle.h"
#include "unit/language_key_snapshot.h"

static std::string slot(int n)
{
    return "LOCALE_LIB" + std::to_string(n);
}

static void fill_slots(SimWindows& w, int first, int last)
{
    for (int n = first; n <= last; n++)
        w.set_text(KMR_LANGUAGE_KEY, slot(n), "C:\\OLD\\X" + std::to_string(n) + ".RXL");
}

namespace {  // the types of this file alone

// Everything a registration shows: the language key, the writes in order and each driver's choice.
struct Outcome {
    std::vector<std::string> key, writes, choices;
    bool operator==(const Outcome& o) const { return key == o.key && writes == o.writes && choices == o.choices; }
};

static std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    for (auto* list : {&o.key, &o.writes, &o.choices}) {
        for (const std::string& s : *list) out << "\n  " << s.substr(0, 120);
        out << "\n  --";
    }
    return out;
}

struct Machine {
    const char* what;
    std::function<void(SimWindows&)> build;
    std::string drivers = "D:\\DRV";
    s32 preserve = 0;
};

}  // namespace

template <typename Register>
static Outcome run(const Machine& m, Register registration)
{
    SimWindows w;
    m.build(w);
    Outcome o;
    registration(w, log_off(), m.drivers.c_str(), "C:\\ENG", m.preserve, record_choice, &o.choices);
    EXPECT_EQ(0u, w.open_keys()) << m.what;
    EXPECT_EQ(0u, w.open_searches()) << m.what;
    o.key = language_key_snapshot(w);
    o.writes = w.registry_writes;
    return o;
}

static void drivers(SimWindows& w, std::initializer_list<const char*> names, const std::string& folder = "D:\\DRV")
{
    for (const char* name : names) w.add_file(folder + "\\" + name);
}

static const std::string LONG_FOLDER = "D:\\" + std::string(250, 'F');  // its drivers' paths are too long for a slot
static const std::string LONG_NAME = std::string(255, 'N') + ".RXL";    // in LONG_FOLDER, a path of 513 characters

TEST(LanguageDriversOnePass, GivesTheOraclesOutcome)
{
    const Machine machines[] = {
        {"empty key", [](SimWindows& w) { drivers(w, {"A.RXL", "B.RXL"}); }},
        {"no key, no drivers", [](SimWindows&) {}},
        {"same names in other case, a free slot first",
         [](SimWindows& w) {
             w.set_text(KMR_LANGUAGE_KEY, slot(1), "C:\\OLD\\a.rxl");
             w.set_text(KMR_LANGUAGE_KEY, slot(3), "C:\\OLD\\B.RXL");
             w.set_text(KMR_LANGUAGE_KEY, slot(4), "");
             drivers(w, {"A.RXL", "b.Rxl", "C.RXL", "D.RXL"});
         }},
        {"a full table: every driver replaces the last slot", [](SimWindows& w) {
             fill_slots(w, 1, 99);
             drivers(w, {"A.RXL", "B.RXL", "X7.RXL"});
         }},
        {"unreadable slots among free ones",
         [](SimWindows& w) {
             w.set_text(KMR_LANGUAGE_KEY, slot(1), std::string(300, 'L'));
             w.set_raw(KMR_LANGUAGE_KEY, slot(2), KMR_REG_DWORD, "A.RX");
             w.set_text(KMR_LANGUAGE_KEY, slot(3), "C:\\OLD\\A.RXL");
             w.deny_read(KMR_LANGUAGE_KEY, slot(3));
             w.set_raw(KMR_LANGUAGE_KEY, slot(5), KMR_REG_SZ, "C:\\OLD\\B.RXL");  // no terminator
             drivers(w, {"A.RXL", "B.RXL", "C.RXL"});
         }},
        {"unreadable slots at the end of a full table",
         [](SimWindows& w) {
             fill_slots(w, 1, 99);
             w.deny_read(KMR_LANGUAGE_KEY, slot(99));
             w.set_raw(KMR_LANGUAGE_KEY, slot(98), KMR_REG_BINARY, "X");
             drivers(w, {"A.RXL", "B.RXL"});
         }},
        // Drivers whose full paths are longer than a slot's readers take are
        // passed over, so no slot is written that could not be read back.
        {"a written path too long to read back",
         [](SimWindows& w) {
             fill_slots(w, 1, 99);
             drivers(w, {"A.RXL", "B.RXL", "C.RXL"}, LONG_FOLDER);
         },
         LONG_FOLDER},
        {"a free slot taken by a long path, then by nobody else",
         [](SimWindows& w) {
             fill_slots(w, 1, 2);
             drivers(w, {"A.RXL", "B.RXL"}, LONG_FOLDER);
         },
         LONG_FOLDER},
        {"a driver path that does not fit",
         [](SimWindows& w) {
             drivers(w, {"A.RXL", LONG_NAME.c_str()}, LONG_FOLDER);
         },
         LONG_FOLDER},
        {"the key cannot be created",
         [](SimWindows& w) {
             w.deny_create(KMR_LANGUAGE_KEY);
             w.add_key(KMR_LANGUAGE_KEY);
             drivers(w, {"A.RXL", "B.RXL"});
         }},
        {"the key cannot be opened",
         [](SimWindows& w) {
             w.deny_open(KMR_LANGUAGE_KEY);
             drivers(w, {"A.RXL", "B.RXL"});
         }},
        {"the key opens from the fifth attempt on",
         [](SimWindows& w) {
             auto attempts = std::make_shared<int>(0);
             w.open_hook = [attempts](const std::string&) { return ++*attempts < 5 ? KMR_ACCESS_DENIED : 0L; };
             w.set_text(KMR_LANGUAGE_KEY, slot(2), "C:\\OLD\\B.RXL");
             drivers(w, {"A.RXL", "B.RXL", "C.RXL"});
         }},
        {"preserve settings, RXAPIPATH present",
         [](SimWindows& w) {
             w.set_text(KMR_LANGUAGE_KEY, KMR_VALUE_RXAPIPATH, "C:\\OLDENG");
             drivers(w, {"A.RXL"});
         },
         "D:\\DRV", 1},
    };
    for (const Machine& m : machines) {
        Outcome today = run(m, oracle::register_language_drivers);
        Outcome one_pass = run(m, register_language_drivers);
        EXPECT_EQ(today, one_pass) << m.what;
    }
}

TEST(LanguageDriversOnePass, EachChoiceSaysWhy)
{
    struct Case {
        Machine machine;
        std::vector<std::string> choices;
    } cases[] = {
        {{"free, same file and a slot left alone",
          [](SimWindows& w) {
              w.set_text(KMR_LANGUAGE_KEY, slot(1), "C:\\OLD\\A.RXL");
              w.deny_read(KMR_LANGUAGE_KEY, slot(1));
              w.set_text(KMR_LANGUAGE_KEY, slot(2), "C:\\OLD\\B.RXL");
              drivers(w, {"A.RXL", "b.rxl"});
          }},
         {"A.RXL=3 free", "b.rxl=2 same file"}},
        {{"a full table", [](SimWindows& w) {
              fill_slots(w, 1, 99);
              drivers(w, {"N.RXL"});
          }},
         {"N.RXL=99 last readable"}},
        {{"a key that opens for no slot",
          [](SimWindows& w) {
              w.deny_open(KMR_LANGUAGE_KEY);
              drivers(w, {"N.RXL"});
          }},
         {"N.RXL=0 none"}},
        {{"a path that does not fit",
          [](SimWindows& w) { drivers(w, {LONG_NAME.c_str()}, LONG_FOLDER); }, LONG_FOLDER},
         {LONG_NAME + "=0 path too long"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.choices, run(c.machine, register_language_drivers).choices) << c.machine.what;
}

// 99 drivers into 99 taken slots: the key is opened once for reading and
// created once, each slot is read once, and each driver is written once.
TEST(LanguageDriversOnePass, TheCostliestShapeReadsTheTableOnce)
{
    SimWindows w;
    fill_slots(w, 1, 99);
    for (int n = 1; n <= 99; n++) w.add_file("D:\\DRV\\NEW" + std::to_string(n) + ".RXL");
    register_language_drivers(w, log_off(), "D:\\DRV", "C:\\ENG", 0);

    unsigned slot_writes = 0;
    for (const std::string& write : w.registry_writes)
        if (write.find("\\LOCALE_LIB") != std::string::npos) slot_writes++;
    EXPECT_LE(w.counts.opens + w.counts.creates, 3u);
    EXPECT_LE(w.counts.reads, 99u);
    EXPECT_EQ(99u, slot_writes);
    EXPECT_EQ("D:\\DRV\\NEW99.RXL", w.text(KMR_LANGUAGE_KEY, slot(99)));
    EXPECT_EQ("C:\\OLD\\X98.RXL", w.text(KMR_LANGUAGE_KEY, slot(98)));
}
