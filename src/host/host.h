// The host installer's call block, its argument string and its variables.
#ifndef KMR_HOST_H
#define KMR_HOST_H

#include "../platform/platform.h"

// The host's record, laid out to the byte as the host builds it (32-bit).
#pragma pack(push, 4)
struct HostCallBlock {
    unsigned char host_own[12];  // the host's own; never read or written here
    u32 name_stride;
    u32 value_stride;
    u32 variable_count;
    char* name_table;
    char* value_table;
    s32 mode;
    FileHandle log_file;
    const char* argument_string;
};
#pragma pack(pop)

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(HostCallBlock) == 44, "host call block is 44 bytes");
static_assert(__builtin_offsetof(HostCallBlock, name_stride) == 12, "name_stride at 12");
static_assert(__builtin_offsetof(HostCallBlock, value_stride) == 16, "value_stride at 16");
static_assert(__builtin_offsetof(HostCallBlock, variable_count) == 20, "variable_count at 20");
static_assert(__builtin_offsetof(HostCallBlock, name_table) == 24, "name_table at 24");
static_assert(__builtin_offsetof(HostCallBlock, value_table) == 28, "value_table at 28");
static_assert(__builtin_offsetof(HostCallBlock, mode) == 32, "mode at 32");
static_assert(__builtin_offsetof(HostCallBlock, log_file) == 36, "log_file at 36");
static_assert(__builtin_offsetof(HostCallBlock, argument_string) == 40, "argument_string at 40");
#endif

const unsigned char KMR_ARGUMENT_SEPARATOR = 0x7F;
const u32 KMR_MAX_VARIABLE_NAME = 29;  // "%NAME%" and its terminator fit in 32 bytes
const u32 KMR_STORED_NAME_SIZE = 32;

// A host variable's value slot: where it is and how many bytes it may hold.
struct HostVariable {
    char* value;
    u32 size;  // value_stride
};

// Copies the argument at `position` into `buffer` (`size` bytes), at most
// size - 1 characters, and returns the position of the next argument. A longer
// argument is cut, `*cut` (when given) is set, and the reader still moves on to
// the next separator so that the numbering of later arguments holds.
const char* next_argument(char* buffer, u32 size, const char* position, bool* cut = 0);

// Finds the variable `name` (cut to 29 characters) or appends it, and returns its value slot.
HostVariable bind_variable(Platform& platform, HostCallBlock* block, const char* name);

// True when the block's mode asks f2 and f3 to report success without reading
// an argument or doing anything; says so in the decision log.
bool mode_skips_work(Platform& platform, const HostCallBlock* block);

// bind_variable for the variable that argument `number` names, saying in the
// decision log which variable it is, whether it was found or appended, and its value.
HostVariable bind_argument(Platform& platform, HostCallBlock* block, int number, const char* name);
// Says in the decision log what literal argument `number` holds; `cut` when it
// was longer than the `size` - 1 characters that its buffer holds.
void note_literal(Platform& platform, int number, const char* text, bool cut, u32 size);

// Stores `text` into a value slot, never past value_stride. False when it was cut.
bool store_text(HostVariable variable, const char* text);
// Stores a path whole, or empties the slot when it does not fit: a slot never
// holds a path cut short. False when it did not fit.
bool store_path(HostVariable variable, const char* path);
void empty_slot(HostVariable variable);
// Copies a slot's text into `buffer`, reading no further than the slot. False
// when the text goes on past what the slot or the buffer holds.
bool slot_text(HostVariable variable, char* buffer, u32 size);
bool slot_is_empty(HostVariable variable);

#endif
