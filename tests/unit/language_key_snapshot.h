// The language key of a simulated Windows as a list of texts, for comparing two registrations.
#ifndef KMR_LANGUAGE_KEY_SNAPSHOT_H
#define KMR_LANGUAGE_KEY_SNAPSHOT_H

#include <string>
#include <vector>

#include "engine/engine_registry.h"
#include "sim/sim_windows.h"

// What a registration can change in the language key: whether the key exists,
// RXAPIPATH and LOCALE_LIB0 to LOCALE_LIB100 as "NAME=type:bytes" when present.
inline std::vector<std::string> language_key_snapshot(const SimWindows& windows)
{
    std::vector<std::string> out{windows.has_key(KMR_LANGUAGE_KEY) ? "key" : "no key"};
    std::vector<std::string> names{KMR_VALUE_RXAPIPATH};
    for (int n = 0; n <= 100; n++) names.push_back("LOCALE_LIB" + std::to_string(n));
    for (const std::string& name : names)
        if (const SimValue* v = windows.value(KMR_LANGUAGE_KEY, name))
            out.push_back(name + "=" + std::to_string(v->type) + ":" + v->data);
    return out;
}

#endif
