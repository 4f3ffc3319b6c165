// The simulated HKEY_LOCAL_MACHINE.
#include "sim_registry.h"

#include <string.h>

SimRegistry::~SimRegistry()
{
    for (std::wstring* h : handles) delete h;
}

std::wstring SimRegistry::upper(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z') c = (wchar_t)(c - 32);
    return out;
}

void SimRegistry::add_key(const std::wstring& path)
{
    size_t at = 0;
    while (at != std::wstring::npos) {
        at = path.find(L'\\', at + 1);
        std::wstring part = path.substr(0, at);
        SimKey& key = keys[upper(part)];
        if (key.name.empty()) key.name = part.substr(part.rfind(L'\\') == std::wstring::npos ? 0 : part.rfind(L'\\') + 1);
    }
}

static std::vector<uint8_t> utf16(const std::wstring& text)
{
    std::vector<uint8_t> bytes;
    for (wchar_t c : text) bytes.push_back((uint8_t)c), bytes.push_back((uint8_t)(c >> 8));
    bytes.push_back(0), bytes.push_back(0);
    return bytes;
}

void SimRegistry::set_text(const std::wstring& path, const std::wstring& name, const std::wstring& text)
{
    add_key(path);
    Key key = handle(upper(path));
    std::vector<uint8_t> data = utf16(text);
    set_value(key, name.c_str(), 1, data.data(), (uint32_t)data.size());
    close(key);
}

void SimRegistry::set_number(const std::wstring& path, const std::wstring& name, uint32_t number)
{
    add_key(path);
    Key key = handle(upper(path));
    uint8_t data[4] = {(uint8_t)number, (uint8_t)(number >> 8), (uint8_t)(number >> 16), (uint8_t)(number >> 24)};
    set_value(key, name.c_str(), 4, data, 4);
    close(key);
}

void SimRegistry::remove_value(const std::wstring& path, const std::wstring& name)
{
    Key key = handle(upper(path));
    delete_value(key, name.c_str());
    close(key);
}

void SimRegistry::remove_key(const std::wstring& path)
{
    std::wstring wanted = upper(path);
    for (auto it = keys.begin(); it != keys.end();)
        it = it->first == wanted || it->first.compare(0, wanted.size() + 1, wanted + L"\\") == 0 ? keys.erase(it)
                                                                                                   : std::next(it);
}

std::vector<std::wstring> SimRegistry::children(const std::wstring& path) const
{
    std::vector<std::wstring> found;
    std::wstring prefix = path + L"\\";
    for (const auto& key : keys)
        if (key.first.compare(0, prefix.size(), prefix) == 0 &&
            key.first.find(L'\\', prefix.size()) == std::wstring::npos)
            found.push_back(key.first);
    return found;  // the map keeps them in the order of their names in capitals
}

std::string SimRegistry::dump(const std::wstring& path) const
{
    std::string out;
    std::wstring wanted = upper(path);
    for (const auto& key : keys) {
        if (key.first != wanted && key.first.compare(0, wanted.size() + 1, wanted + L"\\") != 0) continue;
        out += "[" + std::string(key.first.begin(), key.first.end()) + "]\n";
        std::map<std::wstring, std::string> values;  // in the order of their names: what they hold, not where
        for (const Value& value : key.second.values) {
            std::string line = "  " + std::string(value.name.begin(), value.name.end()) + " " +
                               std::to_string(value.type) + ":";
            for (uint8_t b : value.data) line += " " + std::to_string(b);
            values[upper(value.name)] = line + "\n";
        }
        for (const auto& value : values) out += value.second;
    }
    return out;
}

RecordRegistry::Key SimRegistry::handle(const std::wstring& path)
{
    std::wstring* h = new std::wstring(path);
    handles.insert(h);
    return h;
}

SimRegistry::SimKey* SimRegistry::at(Key key)
{
    std::wstring* path = (std::wstring*)key;
    if (!handles.count(path)) return 0;
    auto found = keys.find(*path);
    return found == keys.end() ? 0 : &found->second;
}

SimRegistry::Value* SimRegistry::find(SimKey& key, const wchar_t* name)
{
    for (Value& value : key.values)
        if (upper(value.name) == upper(name)) return &value;
    return 0;
}

long SimRegistry::open(Key parent, const wchar_t* path, bool write, Key* key)
{
    *key = 0;
    std::wstring full = upper(path);
    if (parent) {
        if (!at(parent)) return 6;  // ERROR_INVALID_HANDLE
        full = *(std::wstring*)parent + L"\\" + full;
    }
    if (!keys.count(full)) return KMR_REGISTRY_NOT_FOUND;
    *key = handle(full);
    return KMR_REGISTRY_OK;
}

long SimRegistry::create(const wchar_t* path, Key* key)
{
    add_key(path);
    *key = handle(upper(path));
    return KMR_REGISTRY_OK;
}

void SimRegistry::close(Key key)
{
    std::wstring* path = (std::wstring*)key;
    if (handles.erase(path)) delete path;
}

long SimRegistry::info(Key key, uint32_t* subkeys, uint32_t* values, uint32_t* longest_name, uint32_t* longest_data)
{
    SimKey* found = at(key);
    if (!found) return KMR_REGISTRY_NOT_FOUND;
    *subkeys = (uint32_t)children(*(std::wstring*)key).size();
    *values = (uint32_t)found->values.size();
    *longest_name = *longest_data = 0;
    for (const Value& value : found->values) {
        if (value.name.size() > *longest_name) *longest_name = (uint32_t)value.name.size();
        if (value.data.size() > *longest_data) *longest_data = (uint32_t)value.data.size();
    }
    return KMR_REGISTRY_OK;
}

long SimRegistry::enum_value(Key key, uint32_t index, wchar_t* name, uint32_t* name_length, uint32_t* type,
                             uint8_t* data, uint32_t* data_length)
{
    SimKey* found = at(key);
    if (!found) return KMR_REGISTRY_NOT_FOUND;
    if (index >= found->values.size()) return 259;  // ERROR_NO_MORE_ITEMS
    const Value& value = found->values[index];
    // No buffer for the data: only the name and type are asked for.
    if (value.name.size() >= *name_length || (data && value.data.size() > *data_length)) return KMR_REGISTRY_MORE_DATA;
    wmemcpy(name, value.name.c_str(), value.name.size() + 1);
    *name_length = (uint32_t)value.name.size();
    *type = value.type;
    if (data && !value.data.empty()) memcpy(data, value.data.data(), value.data.size());
    *data_length = (uint32_t)value.data.size();
    return KMR_REGISTRY_OK;
}

long SimRegistry::enum_key(Key key, uint32_t index, wchar_t* name, uint32_t* length)
{
    if (!at(key)) return KMR_REGISTRY_NOT_FOUND;
    std::vector<std::wstring> found = children(*(std::wstring*)key);
    if (index >= found.size()) return 259;
    const std::wstring& shown = keys[found[index]].name;
    if (shown.size() >= *length) return KMR_REGISTRY_MORE_DATA;
    wmemcpy(name, shown.c_str(), shown.size() + 1);
    *length = (uint32_t)shown.size();
    return KMR_REGISTRY_OK;
}

long SimRegistry::set_value(Key key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size)
{
    SimKey* found = at(key);
    if (!found) return KMR_REGISTRY_NOT_FOUND;
    if (denied.count(*(std::wstring*)key)) return 5;
    Value* value = find(*found, name);
    if (!value) {
        found->values.push_back(Value{name, 0, {}});
        value = &found->values.back();
    }
    value->type = type;
    value->data.assign(data, data + size);
    return KMR_REGISTRY_OK;
}

long SimRegistry::delete_value(Key key, const wchar_t* name)
{
    SimKey* found = at(key);
    if (!found) return KMR_REGISTRY_NOT_FOUND;
    if (denied.count(*(std::wstring*)key)) return 5;
    for (size_t i = 0; i < found->values.size(); i++)
        if (upper(found->values[i].name) == upper(name)) {
            found->values.erase(found->values.begin() + (long)i);
            return KMR_REGISTRY_OK;
        }
    return KMR_REGISTRY_NOT_FOUND;
}

long SimRegistry::delete_tree(Key key, const wchar_t* sub)
{
    if (!at(key)) return KMR_REGISTRY_NOT_FOUND;
    std::wstring path = *(std::wstring*)key + L"\\" + upper(sub);
    if (!keys.count(path)) return KMR_REGISTRY_NOT_FOUND;
    remove_key(path);
    return KMR_REGISTRY_OK;
}

bool sim_same_units(const uint8_t* a, const uint8_t* b, uint32_t units)
{
    for (uint32_t i = 0; i < 2 * units; i++) {
        uint8_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (uint8_t)(x - 32);
        if (y >= 'a' && y <= 'z') y = (uint8_t)(y - 32);
        if (x != y) return false;
    }
    return true;
}
