// The library search list: for random stored lists and directories, the
// directory heads the new list, every other entry survives in order, the only
// entry removed is the one that matched, a restore gives back exactly the stored
// list, a list that cannot be read whole is never touched, no list is cut, and
// no list is written longer than the next reader reads whole.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

#include <string>
#include <vector>

#include "engine/engine_registry.h"
#include "install/search_path.h"
#include "sim/sim_windows.h"

static std::string upper(std::string t)
{
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return t;
}

static std::string trimmed(const std::string& t)
{
    size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

// The list's entries without their blanks; empty entries left out.
static std::vector<std::string> entries(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(';', start);
        std::string e = trimmed(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!e.empty()) out.push_back(e);
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

static std::string piece_text(FuzzedDataProvider& in, const std::string& directory)
{
    static const char* const pieces[] = {";", " ", "\t", "C:\\", "ENG", "\\", "D:\\APP", "x", ";;"};
    std::string t;
    int n = in.ConsumeIntegralInRange<int>(0, 16);
    for (int i = 0; i < n; i++) {
        int k = in.ConsumeIntegralInRange<int>(0, 10);
        if (k == 9)
            t += directory;
        else if (k == 10)
            t += upper(directory);
        else
            t += pieces[k];
    }
    // Padding that reaches the limit, on either side of it.
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) t += std::string(in.ConsumeIntegralInRange<size_t>(0, 2400), 'p');
    return t;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string directory = in.ConsumeBool() ? "C:\\ENG" : in.ConsumeRandomLengthString(300);
    directory = directory.substr(0, strnlen(directory.c_str(), directory.size()));
    // A directory holding ";", or with blanks at its ends, is not one entry of a
    // ";"-separated list as the entry rules below see it: such directories are
    // written as the host gives them, and are left out here.
    if (directory.find(';') != std::string::npos) directory.erase(directory.find(';'));
    directory = trimmed(directory);
    std::string stored = in.ConsumeBool() ? piece_text(in, directory) : in.ConsumeRandomLengthString(2400);
    stored = stored.substr(0, strnlen(stored.c_str(), stored.size()));

    SimWindows w;
    int shape = in.ConsumeIntegralInRange<int>(0, 4);
    if (shape >= 1) w.add_key(KMR_ENGINE_KEY);
    if (shape == 2 || shape == 3) w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, stored);
    if (shape == 3 && in.ConsumeBool()) w.set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, KMR_REG_SZ, stored);  // no terminator
    if (shape == 4) w.set_raw(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, in.ConsumeIntegralInRange<u32>(3, 11), stored);
    const SimValue* before_value = w.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
    SimValue before = before_value ? *before_value : SimValue{0, ""};
    bool existed = before_value != nullptr;
    bool readable = existed && (before.type == KMR_REG_SZ) &&
                    (before.data.size() < KMR_SEARCH_LIST_LIMIT + 1 ||
                     (before.data.size() == KMR_SEARCH_LIST_LIMIT + 1 && before.data.back() == 0));
    std::string old = readable ? w.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH) : "";
    old = old.substr(0, strnlen(old.c_str(), old.size()));

    SavedSearchList saved;
    update_search_path(w, log_off(), directory.c_str(), &saved);
    require(w.open_keys() == 0);
    const SimValue* after = w.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
    bool untouched = after && existed ? after->data == before.data && after->type == before.type : !after && !existed;

    if (existed && !readable) require(untouched);  // never replace what cannot be read whole
    if (directory.empty() || directory.size() > 255) require(untouched);
    if (!untouched) {
        require(after && after->type == KMR_REG_SZ);
        std::string now = w.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
        require(now.size() <= KMR_SEARCH_LIST_LIMIT);
        if (now != old) {
            // The directory heads the list, in the caller's letter case.
            require(now.compare(0, directory.size(), directory) == 0);
            // What follows it closes that entry: its blanks, a ";" or the end.
            char next = now.size() == directory.size() ? ';' : now[directory.size()];
            require(next == ';' || next == ' ' || next == '\t');
            if (next != ';') require(now.find(';') == std::string::npos || trimmed(now.substr(0, now.find(';'))) == directory);
            std::vector<std::string> was = entries(old), rest = entries(now.substr(directory.size()));
            // Everything else is kept in order; at most one entry, the directory itself, is dropped.
            require(rest.size() == was.size() || rest.size() + 1 == was.size());
            size_t i = 0, j = 0, dropped = 0;
            while (i < was.size()) {
                if (j < rest.size() && rest[j] == was[i]) {
                    i++, j++;
                } else {
                    require(upper(was[i]) == upper(directory));
                    dropped++, i++;
                }
            }
            require(j == rest.size() && dropped <= 1);
        } else {
            require(upper(old).compare(0, directory.size(), upper(directory)) == 0);
        }
    }

    restore_search_path(w, log_off(), &saved);
    require(w.open_keys() == 0);
    const SimValue* restored = w.value(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH);
    if (existed && !readable) {
        require(restored && restored->data == before.data);
    } else if (existed && !old.empty()) {
        require(restored && w.text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH) == old);
    } else if (!untouched) {
        require(!restored);  // there was no list: none is left behind
    }
    return 0;
}
