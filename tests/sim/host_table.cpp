#include "host_table.h"

#include <string.h>

static const char GUARD = (char)0xCC;
static const u32 TAIL = 64;  // guard bytes behind each table

HostTable::HostTable(u32 slots_, u32 name_stride, u32 value_stride)
    : slots(slots_), names(slots_ * name_stride + TAIL, GUARD), values(slots_ * value_stride + TAIL, GUARD)
{
    memset(&block, 0, sizeof block);
    memset(block.host_own, 0xAB, sizeof block.host_own);
    block.name_stride = name_stride;
    block.value_stride = value_stride;
    block.name_table = names.data();
    block.value_table = values.data();
    block.log_file = (FileHandle)0x4C4F47;
    arguments("");
}

void HostTable::set(const std::string& name, const std::string& value)
{
    std::string stored = "%" + name + "%";
    for (u32 i = 0; i < block.variable_count; i++)
        if (stored == names.data() + i * block.name_stride) {
            memcpy(values.data() + i * block.value_stride, value.c_str(), value.size() + 1);
            return;
        }
    u32 i = block.variable_count++;
    memcpy(names.data() + i * block.name_stride, stored.c_str(), stored.size() + 1);
    memcpy(values.data() + i * block.value_stride, value.c_str(), value.size() + 1);
}

std::string HostTable::get(const std::string& name) const
{
    std::string stored = "%" + name + "%";
    for (u32 i = 0; i < block.variable_count; i++)
        if (strncmp(stored.c_str(), names.data() + i * block.name_stride, block.name_stride) == 0)
            return std::string(values.data() + i * block.value_stride,
                               strnlen(values.data() + i * block.value_stride, block.value_stride));
    return "<unbound>";
}

std::string HostTable::name_at(u32 slot) const
{
    return std::string(names.data() + slot * block.name_stride,
                       strnlen(names.data() + slot * block.name_stride, block.name_stride));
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
