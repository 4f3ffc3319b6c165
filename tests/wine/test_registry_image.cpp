// The registry image that the reference host prints and the tests compare:
// every value of every subkey, byte for byte, a large one too; nothing for a
// key that is not there.
#include "wine_test.h"

int main()
{
    const std::string root = "Software\\Velmora\\KMRTEST_IMAGE";
    wt_reg_delete_tree(root.c_str());
    ok(registry_image(HKEY_LOCAL_MACHINE, root.c_str()).empty(), "an absent key has no values");

    const std::string big(100000, 'b');  // more than a fixed buffer of the walk would take
    wt_reg_set(root.c_str(), "TEXT", REG_SZ, "a|b\0", 4);
    wt_reg_set((root + "\\SUB").c_str(), "", REG_DWORD, "\1\0\0\0", 4);
    wt_reg_set((root + "\\SUB\\DEEPER").c_str(), "BIG", REG_BINARY, big.data(), (DWORD)big.size());
    wt_reg_set((root + "\\EMPTY").c_str(), "NOTHING", REG_BINARY, "", 0);

    RegistryImage image = registry_image(HKEY_LOCAL_MACHINE, root.c_str());
    struct Expected {
        std::string name;
        DWORD type;
        std::string bytes;
    } expected[] = {
        {root + "\\TEXT", REG_SZ, std::string("a|b\0", 4)},
        {root + "\\SUB\\", REG_DWORD, std::string("\1\0\0\0", 4)},
        {root + "\\SUB\\DEEPER\\BIG", REG_BINARY, big},
        {root + "\\EMPTY\\NOTHING", REG_BINARY, ""},
    };
    ok(image.size() == 4, "four values, got %u", (unsigned)image.size());
    for (const Expected& e : expected) {
        auto found = image.find(e.name);
        ok(found != image.end() && found->second.type == e.type && found->second.bytes == e.bytes,
           "%s: type %lu, %u bytes", e.name.c_str(), found == image.end() ? 0ul : (unsigned long)found->second.type,
           found == image.end() ? 0u : (unsigned)found->second.bytes.size());
    }
    wt_reg_delete_tree(root.c_str());
    return wt_finish();
}
