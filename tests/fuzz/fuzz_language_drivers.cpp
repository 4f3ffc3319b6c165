// Language drivers, one pass against the per-slot oracle: for random slot
// tables (free, empty, unreadable, denied, of another type, too long, without a
// terminator), keys that will not open or be created, and driver folders whose
// names repeat the slots' in other letter case, both give the same language key,
// the same writes in the same order and the same choice for every driver; a
// whole install writes the same into the language key.
//
// A key that fails to open and then opens: the one-pass registration keeps the
// key from its first successful open to the end of the call, so it gives what
// the per-slot registration gives when every open after the first successful
// one succeeds too. Each run compares exactly that: the oracle's opens fail as
// many times as the one-pass run's failed before its first success.
#include <fuzzer/FuzzedDataProvider.h>

#include "common/export_arguments.h"
#include "fuzz_check.h"

#include <memory>
#include <string>
#include <vector>

#include "install/install.h"
#include "engine/engine_registry.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"
#include "unit/language_driver_oracle.h"
#include "unit/language_key_snapshot.h"

static const char LIBRARY[] = "C:\\KMR\\INST.DLL";
static const char* const NAMES[] = {"A.RXL", "a.rxl", "B.RXL", "b.Rxl", "C.RXL", "N1.RXL", "X.DLL", "A.RXL.OLD"};

struct SlotValue {
    int slot;
    int kind;
    std::string text;
};

// One machine, described once and built as often as needed.
struct Scene {
    bool key_exists, deny_create, deny_open;
    std::vector<SlotValue> slots;
    std::string folder;
    std::vector<std::string> drivers;
    std::vector<bool> open_fails;  // the language key's opens in order; after the list, `then_fail`
    bool then_fail;
    s32 preserve;

    bool open_fails_at(size_t attempt) const { return attempt < open_fails.size() ? open_fails[attempt] : then_fail; }

    // The same opens up to the first success, and success from there on.
    Scene settled() const
    {
        Scene s = *this;
        size_t first = 0;
        while (first < open_fails.size() && open_fails[first]) first++;
        if (first < open_fails.size()) {
            s.open_fails.assign(first, true);
            s.then_fail = false;
        }
        return s;
    }

    void build(SimWindows& w) const
    {
        if (key_exists) w.add_key(KMR_LANGUAGE_KEY);
        for (const SlotValue& v : slots) {
            std::string name = "LOCALE_LIB" + std::to_string(v.slot);
            switch (v.kind) {
            case 0: w.set_text(KMR_LANGUAGE_KEY, name, v.text); break;
            case 1: w.set_raw(KMR_LANGUAGE_KEY, name, KMR_REG_SZ, v.text); break;  // no terminator
            case 2: w.set_raw(KMR_LANGUAGE_KEY, name, KMR_REG_EXPAND_SZ, v.text + '\0'); break;
            case 3: w.set_raw(KMR_LANGUAGE_KEY, name, KMR_REG_DWORD, v.text); break;
            default: w.set_text(KMR_LANGUAGE_KEY, name, v.text); w.deny_read(KMR_LANGUAGE_KEY, name); break;
            }
        }
        if (deny_create) w.deny_create(KMR_LANGUAGE_KEY);
        if (deny_open) w.deny_open(KMR_LANGUAGE_KEY);
        for (const std::string& d : drivers) w.add_file(folder + "\\" + d, "driver");
        auto attempts = std::make_shared<size_t>(0);
        Scene self = *this;
        w.open_hook = [self, attempts](const std::string& key) {
            if (SimWindows::upper(key) != SimWindows::upper(KMR_LANGUAGE_KEY)) return 0L;
            return self.open_fails_at((*attempts)++) ? KMR_ACCESS_DENIED : 0L;
        };
    }
};

static std::string some_name(FuzzedDataProvider& in)
{
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0)  // long names put the paths near their limits
        return std::string(in.ConsumeIntegralInRange<size_t>(1, 255), 'N') + ".RXL";
    return NAMES[in.ConsumeIntegralInRange<size_t>(0, sizeof NAMES / sizeof *NAMES - 1)];
}

static std::string slot_text(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return "";
    case 1: return some_name(in);  // no folder
    case 2: return "C:\\OLD\\";
    case 3: return std::string(in.ConsumeIntegralInRange<size_t>(240, 300), 'L');
    case 4: return in.ConsumeRandomLengthString(40);
    default: return "C:\\OLD\\" + some_name(in);
    }
}

static Scene read_scene(FuzzedDataProvider& in)
{
    Scene s;
    s.key_exists = in.ConsumeBool();
    s.deny_create = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    s.deny_open = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    // Sparse tables, full ones, or the first slots taken.
    int shape = in.ConsumeIntegralInRange<int>(0, 2);
    int taken = shape == 0 ? 0 : shape == 1 ? 99 : in.ConsumeIntegralInRange<int>(0, 99);
    for (int n = 1; n <= taken; n++) s.slots.push_back(SlotValue{n, 0, "C:\\OLD\\X" + std::to_string(n) + ".RXL"});
    int extra = in.ConsumeIntegralInRange<int>(0, 10);
    for (int i = 0; i < extra; i++) {
        int slot = in.ConsumeIntegralInRange<int>(0, 100);
        int kind = in.ConsumeIntegralInRange<int>(0, 7);
        s.slots.push_back(SlotValue{slot, kind > 4 ? 0 : kind, slot_text(in)});
    }
    // Folders whose drivers' paths lie on either side of 255 characters (the
    // longest that reads back) and of 511 (the longest that is registered).
    int folder = in.ConsumeIntegralInRange<int>(0, 2);
    size_t length =
        folder == 1 ? in.ConsumeIntegralInRange<size_t>(240, 252) : in.ConsumeIntegralInRange<size_t>(1, 252);
    s.folder = folder == 0 ? "D:\\DRV" : "D:\\" + std::string(length, 'F');
    int drivers = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < drivers; i++) s.drivers.push_back(some_name(in));
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        int opens = in.ConsumeIntegralInRange<int>(0, 40);
        for (int i = 0; i < opens; i++) s.open_fails.push_back(in.ConsumeIntegralInRange<int>(0, 2) == 0);
        s.then_fail = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    } else {
        s.then_fail = false;
    }
    s.preserve = in.ConsumeBool() ? 1 : 0;
    return s;
}

struct Outcome {
    std::vector<std::string> key, writes, choices;
};

template <typename Register>
static Outcome register_on(const Scene& scene, Register registration)
{
    SimWindows w;
    scene.build(w);
    Outcome o;
    registration(w, log_off(), scene.folder.c_str(), "C:\\ENG", scene.preserve, record_choice, &o.choices);
    require(w.open_keys() == 0 && w.open_searches() == 0);
    o.key = language_key_snapshot(w);
    o.writes = w.registry_writes;
    return o;
}

// The whole install on the scene, with an installation library that answers 0 to everything.
static Outcome install_on(const Scene& scene)
{
    SimWindows w;
    scene.build(w);
    w.add_library(LIBRARY);
    HostTable host(16, 32, 256);
    host.set("SECOND", "");
    host.set("TDIR", "C:\\CFG");
    host.set("TFILE", "TELUX32.CFG");
    host.set("DRV", scene.folder);
    host.set("LIB", "C:\\ENG");
    host.set("SAVE", "");
    host.arguments(f2_arguments("D:\\NEW\\TELUX32.CFG", LIBRARY)
                       .variables("SECOND|TDIR|TFILE|DRV|LIB|SAVE")
                       .with(KMR_F2_PRESERVE, scene.preserve ? "1" : "0"));
    require(install(w, log_off(), &host.block) == 1);
    require(w.open_keys() == 0 && w.open_searches() == 0 && w.loaded_libraries() == 0);
    require(host.intact());
    Outcome o;
    o.key = language_key_snapshot(w);
    std::string language = SimWindows::upper(KMR_LANGUAGE_KEY) + "\\";
    for (const std::string& write : w.registry_writes)
        if (write.compare(0, language.size(), language) == 0) o.writes.push_back(write);
    return o;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Scene scene = read_scene(in);

    Outcome one_pass = register_on(scene, register_language_drivers);
    Outcome today = register_on(scene.settled(), oracle::register_language_drivers);
    require(one_pass.key == today.key);
    require(one_pass.writes == today.writes);
    require(one_pass.choices == today.choices);

    Outcome whole = install_on(scene);
    require(whole.key == today.key);
    require(whole.writes == today.writes);
    return 0;
}
