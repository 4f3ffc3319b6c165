#include "host.h"

#include "../platform/text.h"

const char* next_argument(char* buffer, u32 size, const char* position, bool* cut)
{
    u32 n = 0;
    bool whole = true;
    while (*position && (unsigned char)*position != KMR_ARGUMENT_SEPARATOR) {
        if (n + 1 < size)
            buffer[n++] = *position;
        else
            whole = false;
        position++;
    }
    if (size) buffer[n] = 0;
    if (cut) *cut = !whole;
    if ((unsigned char)*position == KMR_ARGUMENT_SEPARATOR) position++;
    return position;
}

HostVariable bind_variable(Platform& platform, HostCallBlock* block, const char* name)
{
    char stored[KMR_STORED_NAME_SIZE];
    u32 n = 0;
    stored[n++] = '%';
    for (u32 i = 0; i < KMR_MAX_VARIABLE_NAME && name[i]; i++) stored[n++] = name[i];
    stored[n++] = '%';
    stored[n] = 0;

    u32 index = 0;
    while (index < block->variable_count &&
           platform.compare_text(block->name_table + (uintptr_t)index * block->name_stride, stored) != 0)
        index++;

    // A name slot never receives more than the stored form, nor more than its stride.
    char* name_slot = block->name_table + (uintptr_t)index * block->name_stride;
    u32 name_room = block->name_stride < KMR_STORED_NAME_SIZE ? block->name_stride : KMR_STORED_NAME_SIZE;
    text_copy(name_slot, name_room, stored);

    HostVariable variable;
    variable.value = block->value_table + (uintptr_t)index * block->value_stride;
    variable.size = block->value_stride;
    if (index == block->variable_count) {
        block->variable_count = index + 1;
        if (variable.size) variable.value[0] = 0;
    }
    return variable;
}

bool store_text(HostVariable variable, const char* text)
{
    return text_copy(variable.value, variable.size, text);
}

void empty_slot(HostVariable variable)
{
    if (variable.size) variable.value[0] = 0;
}

bool slot_is_empty(HostVariable variable)
{
    return variable.size == 0 || variable.value[0] == 0;
}

bool store_path(HostVariable variable, const char* path)
{
    if (store_text(variable, path)) return true;
    empty_slot(variable);
    return false;
}
