// The host installer's call block, its argument string and its variables.
#ifndef KMR_HOST_H
#define KMR_HOST_H

#include "../log/decision_log.h"
#include "../platform/platform.h"

// The host's record, as the public header lays it out to the byte (32-bit).
// The exports are defined in src/exports, not imported.
#ifndef KMRINS32_NO_PROTOTYPES
#define KMRINS32_NO_PROTOTYPES
#endif
#include "../../include/kmrins32.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(__builtin_offsetof(HostCallBlock, name_stride) == 12, "name_stride at 12");
static_assert(__builtin_offsetof(HostCallBlock, value_stride) == 16, "value_stride at 16");
static_assert(__builtin_offsetof(HostCallBlock, variable_count) == 20, "variable_count at 20");
static_assert(__builtin_offsetof(HostCallBlock, name_table) == 24, "name_table at 24");
static_assert(__builtin_offsetof(HostCallBlock, value_table) == 28, "value_table at 28");
static_assert(__builtin_offsetof(HostCallBlock, mode) == 32, "mode at 32");
static_assert(__builtin_offsetof(HostCallBlock, log_file) == 36, "log_file at 36");
static_assert(__builtin_offsetof(HostCallBlock, argument_string) == 40, "argument_string at 40");
#endif

// A host variable: where the host keeps its value, and how many bytes it may hold.
struct HostVariable {
    char* value;
    u32 size;  // value_stride
};

// Copies the argument at `position` into `buffer` (`size` bytes), at most
// size - 1 characters, and returns the position of the next argument. A longer
// argument is cut, `*cut` (when given) is set, and the reader still moves on to
// the next separator so that the numbering of later arguments holds.
const char* next_argument(char* buffer, u32 size, const char* position, bool* cut = 0);

// Finds the variable `name` (cut to 29 characters) or appends it, and returns it.
HostVariable bind_variable(Platform& platform, HostCallBlock* block, const char* name);

// What an export's argument is: a variable's name or a text, the buffer it is
// read into (at most size - 1 characters), and its role, for the decision log.
enum ArgumentKind { ARGUMENT_VARIABLE, ARGUMENT_TEXT };
struct ArgumentRule {
    ArgumentKind kind;
    u32 size;
    const char* role;  // "the installation library path"
};

// One argument as read: the text in its buffer and, for a variable, where the
// host's table holds it.
struct ArgumentRead {
    int number;  // from 1
    const ArgumentRule* rule;
    const char* text;  // the buffer it was read into
    bool too_long;     // longer than the buffer holds: the text is cut
    u32 length;        // the argument's own length in the argument string
    HostVariable variable;
    u32 index;      // the variable's place in the host's table
    bool appended;  // it was not in the table: appended, empty
};

// Reads the argument at `position` as `rule` says into `buffer`, binding it
// when it names a variable, says it in the log, and returns the next position.
const char* read_argument(Platform& platform, const DecisionLog& log, HostCallBlock* block, const char* position,
                          int number, const ArgumentRule& rule, char* buffer, ArgumentRead* read);

// True when the block's mode asks f2 and f3 to report success without reading
// an argument or doing anything; says so in the log.
bool mode_skips_work(const DecisionLog& log, const HostCallBlock* block);

// The refusal of a call whose argument `number` does not fit its buffer, said
// the same way by every export.
void note_refusal(const DecisionLog& log, int number);

// What an export does with its platform, its log and the host's block.
typedef s32 (*ExportWork)(Platform& platform, const DecisionLog& log, HostCallBlock* block);

// One call of an export as the host makes it: the header record, the work
// and the result record. `facts` is looked at only while the log is on.
s32 run_export(Platform& platform, const DecisionLog& log, const CallFacts& facts, ExportWork work,
               HostCallBlock* block);

// Loads the installation library from `path` for f2 and f3 and says in the
// log the Windows error and its meaning when it cannot be loaded, the full
// path of the module that was loaded when it can. Null when it cannot.
Module load_installation_library(Platform& platform, const DecisionLog& log, const char* path);
void say_library_freed(const DecisionLog& log);

// Stores `text` into a variable, never past value_stride, cutting it when it
// does not fit. False when it was cut.
bool store_or_cut(HostVariable variable, const char* text);
// Stores a path whole, or empties the variable when it does not fit: a
// variable never holds a path cut short. False when it did not fit.
bool store_or_empty(HostVariable variable, const char* path);
// Stores a path whole, or leaves the variable as it was when it does not fit.
bool store_or_keep(HostVariable variable, const char* path);
void empty_variable(HostVariable variable);
bool variable_is_empty(HostVariable variable);
// Copies a variable's text into `buffer`, reading no further than value_stride.
// False when the text goes on past what the variable or the buffer holds.
bool variable_text(HostVariable variable, char* buffer, u32 size);

#endif
