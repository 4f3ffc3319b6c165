#include "registry_image.h"

#include <vector>

static void image_key(HKEY root, const std::string& path, RegistryImage* image)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD longest_name = 0, longest_data = 0;
    RegQueryInfoKeyA(key, 0, 0, 0, 0, 0, 0, 0, &longest_name, &longest_data, 0, 0);
    std::vector<char> name(longest_name + 1);
    std::vector<BYTE> data(longest_data + 1);
    for (DWORD i = 0;; i++) {
        DWORD name_size = (DWORD)name.size(), type = 0, size = (DWORD)data.size();
        LONG read = RegEnumValueA(key, i, name.data(), &name_size, 0, &type, data.data(), &size);
        if (read == ERROR_MORE_DATA) {  // changed since the key was asked: ask again, with room
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + size);
            i--;
            continue;
        }
        if (read != ERROR_SUCCESS) break;
        RegistryValue& value = (*image)[path + "\\" + std::string(name.data(), name_size)];
        value.type = type;
        value.bytes.assign((const char*)data.data(), size);
    }
    for (DWORD i = 0;; i++) {
        char sub[256];
        DWORD sub_size = sizeof sub;
        if (RegEnumKeyExA(key, i, sub, &sub_size, 0, 0, 0, 0) != ERROR_SUCCESS) break;
        image_key(root, path + "\\" + sub, image);
    }
    RegCloseKey(key);
}

RegistryImage registry_image(HKEY root, const char* subkey)
{
    RegistryImage image;
    image_key(root, subkey, &image);
    return image;
}
