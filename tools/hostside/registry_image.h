// Every value under a registry key and its subkeys, as the host side looks at
// the machine around a call: the reference host prints it, the Windows tests
// compare it.
#ifndef KMR_HOSTSIDE_REGISTRY_IMAGE_H
#define KMR_HOSTSIDE_REGISTRY_IMAGE_H

#include <windows.h>

#include <map>
#include <string>

struct RegistryValue {
    DWORD type;
    std::string bytes;  // as stored, a text's terminator included when it was stored
    bool operator==(const RegistryValue& other) const { return type == other.type && bytes == other.bytes; }
    bool operator!=(const RegistryValue& other) const { return !(*this == other); }
};

// "KEY\NAME" -> the value, KEY beginning with `subkey`; empty when the key is absent.
typedef std::map<std::string, RegistryValue> RegistryImage;
RegistryImage registry_image(HKEY root, const char* subkey);

#endif
