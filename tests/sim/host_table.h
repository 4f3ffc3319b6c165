// A host's variable tables for the unit tests: name and value slots of chosen
// strides, with guard bytes behind the last slot and between slots' used parts
// checked by intact(), and an argument list written with '|' for the 0x7F separator.
#ifndef KMR_HOST_TABLE_H
#define KMR_HOST_TABLE_H

#include <string>
#include <vector>

#include "../../src/host/host.h"

class HostTable {
public:
    explicit HostTable(u32 slots = 16, u32 name_stride = 32, u32 value_stride = 256);

    // Adds a variable as the host would, with a value.
    void set(const std::string& name, const std::string& value);
    // The value of a variable, or "<unbound>" when the table does not hold it.
    std::string get(const std::string& name) const;
    u32 count() const { return block.variable_count; }
    std::string name_at(u32 slot) const;

    // Sets the argument string; '|' stands for the separator byte 0x7F.
    void arguments(const std::string& list);
    // Sets the argument string byte for byte.
    void raw_arguments(const std::string& bytes);

    // True when no byte outside the used part of each slot (or past the tables) was written.
    bool intact() const;

    HostCallBlock block;

private:
    u32 slots;
    std::vector<char> names, values;
    std::string argument_text;
};

#endif
