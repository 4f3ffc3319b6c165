// A simulated HKEY_LOCAL_MACHINE for the unit tests of KMRMSI.DLL's rollback
// record: keys found without regard to letter case, values enumerated in the
// order they were made, subkeys in the order of their names (as Windows gives
// them), and every key that is opened must be closed.
#ifndef KMR_SIM_REGISTRY_H
#define KMR_SIM_REGISTRY_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../tools/kmrmsi/record_registry.h"

class SimRegistry : public RecordRegistry {
public:
    ~SimRegistry();
    // --- set-up and looking at it --------------------------------------
    void add_key(const std::wstring& path);
    void set_text(const std::wstring& path, const std::wstring& name, const std::wstring& text);  // REG_SZ
    void set_number(const std::wstring& path, const std::wstring& name, uint32_t number);          // REG_DWORD
    void remove_value(const std::wstring& path, const std::wstring& name);
    void remove_key(const std::wstring& path);  // with all below it
    // Every key below `path` and its values (in the order of their names), one line each.
    std::string dump(const std::wstring& path = L"SOFTWARE\\VELMORA") const;
    size_t open_keys() const { return handles.size(); }
    // Keys (by path) whose values cannot be written or removed: ERROR_ACCESS_DENIED.
    std::set<std::wstring> denied;
    void deny(const std::wstring& path) { denied.insert(upper(path)); }

    // --- RecordRegistry ---------------------------------------------------
    long open(Key parent, const wchar_t* path, bool write, Key* key) override;
    long create(const wchar_t* path, Key* key) override;
    void close(Key key) override;
    long info(Key key, uint32_t* subkeys, uint32_t* values, uint32_t* longest_name, uint32_t* longest_data) override;
    long enum_value(Key key, uint32_t index, wchar_t* name, uint32_t* name_length, uint32_t* type, uint8_t* data,
                    uint32_t* data_length) override;
    long enum_key(Key key, uint32_t index, wchar_t* name, uint32_t* length) override;
    long set_value(Key key, const wchar_t* name, uint32_t type, const uint8_t* data, uint32_t size) override;
    long delete_value(Key key, const wchar_t* name) override;
    long delete_tree(Key key, const wchar_t* sub) override;

private:
    struct Value {
        std::wstring name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    struct SimKey {
        std::wstring name;  // the last part of its path, as it was made
        std::vector<Value> values;
    };
    std::map<std::wstring, SimKey> keys;  // by path in capitals
    std::set<std::wstring*> handles;      // each open key: its path in capitals

    static std::wstring upper(const std::wstring& text);
    std::vector<std::wstring> children(const std::wstring& path) const;  // capitals, in name order
    SimKey* at(Key key);
    Value* find(SimKey& key, const wchar_t* name);
    Key handle(const std::wstring& path);
};

// Registry names compared as the simulated registry compares them (A to Z without case).
bool sim_same_units(const uint8_t* a, const uint8_t* b, uint32_t units);

#endif
