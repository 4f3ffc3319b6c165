#include "host_table.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../tools/hostside/call_block.h"

static const char GUARD = (char)0xCC;
static const u32 TAIL = 64;  // guard bytes behind each table

HostTable::HostTable(u32 slots_, u32 name_stride, u32 value_stride)
    : slots(slots_), names(slots_ * name_stride + TAIL, GUARD), values(slots_ * value_stride + TAIL, GUARD)
{
    host_block_init(&block, names.data(), name_stride, values.data(), value_stride);
    memset(block.host_own, 0xAB, sizeof block.host_own);
    block.log_file = (FileHandle)0x4C4F47;
    arguments("");
}

void HostTable::set(const std::string& name, const std::string& value)
{
    if (host_set(&block, slots, name.c_str(), value.c_str())) return;
    // A fixture that asks for more than its table holds is itself wrong.
    fprintf(stderr, "HostTable: %s=%s does not fit the table\n", name.c_str(), value.c_str());
    abort();
}

std::string HostTable::get(const std::string& name) const
{
    DWORD slot;
    if (!host_find(&block, name.c_str(), &slot)) return "<unbound>";
    size_t length;
    const char* value = host_value_at(&block, slot, &length);
    return std::string(value, length);
}

std::string HostTable::name_at(u32 slot) const
{
    size_t length;
    const char* stored = host_stored_name_at(&block, slot, &length);
    return std::string(stored, length);
}

void HostTable::arguments(const std::string& list)
{
    std::string bytes = list;
    for (char& c : bytes)
        if (c == '|') c = 0x7F;
    raw_arguments(bytes);
}

void HostTable::raw_arguments(const std::string& bytes)
{
    argument_text = bytes;
    block.argument_string = argument_text.c_str();
}

// Within a slot, everything after the terminator must still be a guard byte or
// zero (a slot may hold a shorter text than before); past the tables, only guards.
static bool slots_intact(const std::vector<char>& table, u32 slots, u32 stride)
{
    for (u32 i = 0; i < slots; i++) {
        const char* slot = table.data() + i * stride;
        if (stride == 0) continue;
        if (memchr(slot, 0, stride) == nullptr && slot[0] != GUARD) return false;
    }
    for (size_t i = (size_t)slots * stride; i < table.size(); i++)
        if (table[i] != GUARD) return false;
    return true;
}

bool HostTable::intact() const
{
    return slots_intact(names, slots, block.name_stride) && slots_intact(values, slots, block.value_stride);
}
