// The search for an existing configuration file with random registry values,
// WIN.INI entries, standard directories, PATH and files, into slots of random
// width: whatever it reports exists as reported (never a path cut short), the
// directory and file name split the registered file or name the default
// location, and nothing is written past a slot.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

#include <string.h>

#include <string>
#include <vector>

#include "locate/config_search.h"
#include "engine/engine_registry.h"
#include "sim/sim_windows.h"

static std::string path_text(FuzzedDataProvider& in)
{
    static const char* const pieces[] = {"C:\\", "CFG", "\\", "TELUX.CFG", "WYMER.CFG", " ", ";", "D:", "\\\\"};
    std::string t;
    int n = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < n; i++) t += pieces[in.ConsumeIntegralInRange<int>(0, 8)];
    if (in.ConsumeIntegralInRange<int>(0, 4) == 0) t += std::string(in.ConsumeIntegralInRange<size_t>(0, 300), 'l');
    return t;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    SimWindows w;
    std::vector<std::string> made;
    int files = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < files; i++) {
        made.push_back(path_text(in));
        w.add_file(made.back(), "x");
    }
    auto existing_or_random = [&]() { return !made.empty() && in.ConsumeBool() ? made[in.ConsumeIntegralInRange<size_t>(0, made.size() - 1)] : path_text(in); };
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break;
    case 1: w.set_text(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, existing_or_random()); break;
    case 2: w.set_raw(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, KMR_REG_SZ, existing_or_random()); break;
    default: w.set_raw(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE, in.ConsumeIntegralInRange<u32>(0, 7), existing_or_random());
    }
    if (in.ConsumeBool()) w.set_text(KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES, path_text(in));
    w.set_profile("TELUX", "CONFIGFILE01", existing_or_random());
    w.set_profile("WYMER", "CONFIGFILE01", existing_or_random());
    w.current_dir = path_text(in);
    w.windows_dir = path_text(in);
    w.system_dir = path_text(in);
    if (in.ConsumeBool()) w.set_environment("PATH", path_text(in) + ";" + path_text(in) + ";" + path_text(in));

    u32 width = in.ConsumeBool() ? 256 : in.ConsumeIntegralInRange<u32>(1, 400);
    const u32 guard = 32;
    std::vector<char> slots(3 * (width + guard), (char)0xEE);
    HostVariable full{slots.data(), width}, dir{slots.data() + width + guard, width},
        name{slots.data() + 2 * (width + guard), width};
    for (HostVariable v : {full, dir, name}) v.value[0] = 0;

    find_config_file(w, log_off(), full, dir, name);
    for (int s = 0; s < 3; s++)
        for (u32 g = 0; g < guard; g++) require(slots[s * (width + guard) + width + g] == (char)0xEE);
    require(w.open_keys() == 0);
    for (HostVariable v : {full, dir, name}) require(memchr(v.value, 0, v.size) != nullptr);

    std::string found = full.value;
    if (!found.empty()) require(w.path_exists(found.c_str()));
    // The registered file counts when it is a readable string that exists, holds
    // a backslash, and fits all three slots whole.
    const SimValue* value = w.value(KMR_ENGINE_KEY, KMR_VALUE_CONFIGFILE);
    std::string registered = value ? std::string(value->data.c_str(), strnlen(value->data.c_str(), value->data.size())) : "";
    bool readable = value && (value->type == KMR_REG_SZ || value->type == KMR_REG_EXPAND_SZ) &&
                    (value->data.size() < 256 || (value->data.size() == 256 && value->data.back() == 0));
    size_t slash = registered.find_last_of('\\');
    bool hit = readable && slash != std::string::npos && w.path_exists(registered.c_str()) &&
               registered.size() < width && slash < width && registered.size() - slash - 1 < width;
    if (hit) {
        require(found == registered);
        require(std::string(dir.value) == registered.substr(0, slash));
        require(std::string(name.value) == registered.substr(slash + 1));
    } else {
        require(std::string(name.value) == (width > 11 ? "TELUX32.CFG" : ""));
        std::string d = dir.value;
        require(d.empty() || (d.size() >= 25 && d.compare(d.size() - 25, 25, "\\Velmora\\Common Files\\KMR") == 0));
        require(!d.empty() || width < 42);  // "C:\Program Files" and the tail fit any slot of 42 bytes
    }
    return 0;
}
