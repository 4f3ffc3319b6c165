// The argument string, host variables and their value slots.
#include "host.h"

#include "../platform/decision_log.h"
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

bool slot_text(HostVariable variable, char* buffer, u32 size)
{
    if (!variable.size) return text_copy(buffer, size, "");
    u32 room = variable.size < size ? variable.size : size;
    return text_copy(buffer, room, variable.value);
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

bool mode_skips_work(Platform& platform, const HostCallBlock* block)
{
    if (block->mode != 1) return false;
    note(platform, "mode is 1: no argument is read and nothing is done");
    return true;
}

HostVariable bind_argument(Platform& platform, HostCallBlock* block, int number, const char* name)
{
    u32 count = block->variable_count;
    HostVariable variable = bind_variable(platform, block, name);
    if (!log_on(platform)) return variable;

    u32 slot = block->variable_count > count ? count : (u32)((variable.value - block->value_table) /
                                                             (block->value_stride ? block->value_stride : 1));
    if (text_length(name) > KMR_MAX_VARIABLE_NAME)
        note(platform, "argument %d names a variable longer than %d characters; only the first %d count", number,
             (s32)KMR_MAX_VARIABLE_NAME, (s32)KMR_MAX_VARIABLE_NAME);
    char shown[KMR_MAX_VARIABLE_NAME + 1];  // the name as bound: its first 29 characters
    text_copy(shown, sizeof shown, name);
    if (block->variable_count > count)
        note(platform, "argument %d names the variable %s: not in the table, appended as slot %d, empty", number,
             shown, (s32)slot);
    else if (variable.size) {
        char value[1024];
        bool whole = slot_text(variable, value, sizeof value);
        note(platform, "argument %d names the variable %s: found in slot %d, value \"%s\"%s", number, shown,
             (s32)slot, value, whole ? "" : "... (shortened)");
    } else
        note(platform, "argument %d names the variable %s: found in slot %d", number, shown, (s32)slot);
    return variable;
}

void note_literal(Platform& platform, int number, const char* text, bool cut, u32 size)
{
    if (cut)
        note(platform, "argument %d is longer than the %d characters that it may hold; it begins \"%s\"", number,
             (s32)(size - 1), text);
    else
        note(platform, "argument %d is the text \"%s\"", number, text);
}
