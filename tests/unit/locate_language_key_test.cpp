// The locate export's language-driver search: one open of the language key for all its slots.
#include <gtest/gtest.h>

#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

TEST(LocateLanguageKey, OneOpenServesEverySlot)
{
    // All 99 slots name missing files: every slot is read and probed.
    SimWindows w;
    for (int n = 1; n <= 99; n++)
        w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB" + std::to_string(n), "C:\\GONE\\L" + std::to_string(n) + ".RXL");
    w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\LIB");
    unsigned language_opens = 0;
    w.open_hook = [&](const std::string& key) {
        if (SimWindows::upper(key) == SimWindows::upper(KMR_LANGUAGE_KEY)) language_opens++;
        return 0L;
    };
    HostTable host(16, 32, 256);
    host.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    EXPECT_EQ(1, locate(w, log_off(), &host.block));
    EXPECT_EQ(1u, language_opens);
    EXPECT_EQ("C:\\LIB", host.get("DRIVERS"));
    EXPECT_EQ(0u, w.open_keys());

    // The key failing on its first open ends the search: the slots are not tried one by one.
    SimWindows closed;
    closed.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB2", "C:\\X\\Y.RXL");
    closed.add_file("C:\\X\\Y.RXL");
    closed.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\LIB");
    unsigned opens = 0;
    closed.open_hook = [&](const std::string& key) {
        bool language = SimWindows::upper(key) == SimWindows::upper(KMR_LANGUAGE_KEY);
        return language && ++opens == 1 ? KMR_ACCESS_DENIED : 0L;
    };
    HostTable again(16, 32, 256);
    again.arguments("FULL|DIR|NAME|DRIVERS|LIBRARY|SAVE");
    locate(closed, log_off(), &again.block);
    EXPECT_EQ("C:\\LIB", again.get("DRIVERS"));
    EXPECT_EQ(1u, opens);
}
