// The argument string, host variables and their values, and the reading of an export's arguments.
#include "host.h"

#include "../text/text.h"
#include "host_words.h"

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

bool store_or_cut(HostVariable variable, const char* text)
{
    return text_copy(variable.value, variable.size, text);
}

bool variable_text(HostVariable variable, char* buffer, u32 size)
{
    if (!variable.size) return text_copy(buffer, size, "");
    u32 room = variable.size < size ? variable.size : size;
    return text_copy(buffer, room, variable.value);
}

void empty_variable(HostVariable variable)
{
    if (variable.size) variable.value[0] = 0;
}

bool variable_is_empty(HostVariable variable)
{
    return variable.size == 0 || variable.value[0] == 0;
}

bool store_or_empty(HostVariable variable, const char* path)
{
    if (store_or_cut(variable, path)) return true;
    empty_variable(variable);
    return false;
}

bool store_or_keep(HostVariable variable, const char* path)
{
    if (text_length(path) >= variable.size) return false;
    return store_or_cut(variable, path);
}

const char* read_argument(Platform& platform, const DecisionLog& log, HostCallBlock* block, const char* position,
                          int number, const ArgumentRule& rule, char* buffer, ArgumentRead* read)
{
    read->number = number;
    read->rule = &rule;
    read->text = buffer;
    const char* start = position;
    position = next_argument(buffer, rule.size, position, &read->too_long);
    // Its end is the separator just passed, or the string's end.
    bool separated = position > start && (unsigned char)position[-1] == KMR_ARGUMENT_SEPARATOR;
    read->length = (u32)(position - start) - (separated ? 1 : 0);
    read->variable.value = 0;
    read->variable.size = 0;
    read->index = 0;
    read->appended = false;
    if (rule.kind == ARGUMENT_VARIABLE) {
        u32 count = block->variable_count;
        read->variable = bind_variable(platform, block, buffer);
        read->appended = block->variable_count > count;
        read->index = read->appended ? count
                                     : (u32)((read->variable.value - block->value_table) /
                                             (block->value_stride ? block->value_stride : 1));
    }
    if (log_on(log)) say_argument(log, *read);
    return position;
}

bool mode_skips_work(const DecisionLog& log, const HostCallBlock* block)
{
    if (block->mode != 1) return false;
    say_mode_skips_work(log);
    return true;
}

// True when the variable's value ends within its slot and within `longest`
// characters (0: the slot alone bounds it).
static bool value_fits(HostVariable variable, u32 longest)
{
    if (!variable.size) return true;
    u32 room = longest && longest < variable.size ? longest + 1 : variable.size;
    for (u32 i = 0; i < room; i++)
        if (!variable.value[i]) return true;
    return false;
}

int first_refused(const ArgumentRead* reads, int count, bool used)
{
    for (int i = 0; i < count; i++) {
        const ArgumentRule& rule = *reads[i].rule;
        if (rule.longer == KMR_LONGER_CUT || (rule.longer == KMR_LONGER_REFUSED_WHEN_USED && !used)) continue;
        bool fits = rule.kind == ARGUMENT_TEXT ? !reads[i].too_long : value_fits(reads[i].variable, rule.longest);
        if (!fits) return reads[i].number;
    }
    return 0;
}

void note_refusal(const DecisionLog& log, int number)
{
    say_refusal(log, number);
}

Module load_installation_library(Platform& platform, const DecisionLog& log, const char* path)
{
    long error = KMR_OK;
    log_flush(log);  // its DllMain runs in the load
    Module library = platform.load_library(path, &error);
    if (log_on(log)) {
        char loaded_from[KMR_MODULE_PATH_SIZE] = "";
        long kept = platform.thread_error();
        if (library) platform.module_path(library, loaded_from, sizeof loaded_from);
        platform.set_thread_error(kept);
        say_library_load(log, path, library != 0, error, loaded_from);
    }
    return library;
}

s32 run_export(Platform& platform, const DecisionLog& log, const CallFacts& facts, ExportWork work,
               HostCallBlock* block)
{
    note_call_begins(log, facts);
    s32 result = work(platform, log, block);
    note_call_ends(log, facts.export_name, result);
    return result;
}
