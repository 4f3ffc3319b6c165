// The PATH list probe: random PATH texts of any length against random files.
// The first entry (";"-separated, blanks and tabs trimmed at both ends, one
// trailing backslash dropped) that exists with the suffix wins; an entry too
// long for the probe buffer is skipped, never probed cut.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

#include <string.h>

#include <string>
#include <vector>

#include "locate/config_search.h"
#include "sim/sim_windows.h"

static std::string trimmed(const std::string& t)
{
    size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char* const pieces[] = {";", " ", "\t", "C:\\", "BIN", "\\", "D:\\A B", "\\\\", "x"};
    std::vector<std::string> folders;
    std::string list;
    if (in.ConsumeBool()) {
        list = in.ConsumeRandomLengthString(33000);
    } else {
        int n = in.ConsumeIntegralInRange<int>(0, 24);
        for (int i = 0; i < n; i++) {
            int k = in.ConsumeIntegralInRange<int>(0, 9);
            list += k == 9 ? std::string(in.ConsumeIntegralInRange<size_t>(200, 300), 'L') : pieces[k];
        }
    }
    list = list.substr(0, strnlen(list.c_str(), list.size()));

    SimWindows w;
    // Make some of the entries exist, and some texts that only a cut entry would reach.
    std::vector<std::string> candidates;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(';', start);
        std::string e = trimmed(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!e.empty() && e.back() == '\\') e.pop_back();
        candidates.push_back(e);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const std::string& c : candidates) {
        if (!c.empty() && in.ConsumeBool()) w.add_file(c + "\\TELUX.CFG", "x");
        if (c.size() > 245) w.add_file(c.substr(0, 245) + "\\TELUX.CFG", "x");  // bait for a cut probe
    }

    char probe[KMR_PATH_SIZE + 16];
    memset(probe, 0x5A, sizeof probe);
    bool found = search_path_list(w, log_off(), list.empty() && in.ConsumeBool() ? nullptr : list.c_str(), "\\TELUX.CFG", probe,
                                 KMR_PATH_SIZE);
    for (size_t i = KMR_PATH_SIZE; i < sizeof probe; i++) require(probe[i] == 0x5A);

    std::string expected;
    for (const std::string& c : candidates)
        if (!c.empty() && c.size() <= 245 && w.file_exists(c + "\\TELUX.CFG")) {
            expected = c + "\\TELUX.CFG";
            break;
        }
    require(found == !expected.empty());
    if (found) require(expected == probe);
    return 0;
}
