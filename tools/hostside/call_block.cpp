#include "call_block.h"

#include <string.h>

void host_block_init(HostCallBlock* block, char* names, DWORD name_stride, char* values, DWORD value_stride)
{
    memset(block, 0, sizeof *block);
    block->name_stride = name_stride;
    block->value_stride = value_stride;
    block->name_table = names;
    block->value_table = values;
}

bool host_stored_name(const char* name, char* stored, size_t size)
{
    size_t length = strlen(name);
    if (length > KMR_MAX_VARIABLE_NAME || length + 3 > size) return false;
    stored[0] = '%';
    memcpy(stored + 1, name, length);
    stored[length + 1] = '%';
    stored[length + 2] = 0;
    return true;
}

static const char* slot_text(const char* table, DWORD stride, DWORD slot, size_t* length)
{
    const char* text = table + (size_t)slot * stride;
    *length = strnlen(text, stride);
    return text;
}

const char* host_stored_name_at(const HostCallBlock* block, DWORD slot, size_t* length)
{
    return slot_text(block->name_table, block->name_stride, slot, length);
}

const char* host_value_at(const HostCallBlock* block, DWORD slot, size_t* length)
{
    return slot_text(block->value_table, block->value_stride, slot, length);
}

const char* host_name_at(const HostCallBlock* block, DWORD slot, size_t* length)
{
    const char* stored = host_stored_name_at(block, slot, length);
    if (*length < 2 || stored[0] != '%' || stored[*length - 1] != '%') return stored;
    *length -= 2;
    return stored + 1;
}

bool host_find(const HostCallBlock* block, const char* name, DWORD* slot)
{
    char stored[KMR_STORED_NAME_SIZE];
    if (!host_stored_name(name, stored, sizeof stored)) return false;
    size_t wanted = strlen(stored);
    for (DWORD i = 0; i < block->variable_count; i++) {
        size_t length;
        const char* text = host_stored_name_at(block, i, &length);
        if (length == wanted && memcmp(text, stored, length) == 0) {
            *slot = i;
            return true;
        }
    }
    return false;
}

bool host_set(HostCallBlock* block, DWORD slots, const char* name, const char* value)
{
    char stored[KMR_STORED_NAME_SIZE];
    size_t length = strlen(value);
    if (!host_stored_name(name, stored, sizeof stored) || strlen(stored) >= block->name_stride ||
        length >= block->value_stride)
        return false;
    DWORD slot = block->variable_count;
    if (!host_find(block, name, &slot) && slot >= slots) return false;
    memcpy(block->name_table + (size_t)slot * block->name_stride, stored, strlen(stored) + 1);
    memcpy(block->value_table + (size_t)slot * block->value_stride, value, length + 1);
    if (slot == block->variable_count) block->variable_count = slot + 1;
    return true;
}

void host_arguments_init(HostArguments* arguments, char* buffer, size_t size)
{
    arguments->text = buffer;
    arguments->size = size;
    arguments->used = 0;
    arguments->started = false;
    if (size) buffer[0] = 0;
}

bool host_argument(HostArguments* arguments, const char* argument)
{
    size_t separator = arguments->started ? 1 : 0;
    size_t length = strlen(argument);
    if (arguments->used + separator + length >= arguments->size) return false;
    if (separator) arguments->text[arguments->used++] = KMR_ARGUMENT_SEPARATOR;
    memcpy(arguments->text + arguments->used, argument, length + 1);
    arguments->used += length;
    arguments->started = true;
    return true;
}
