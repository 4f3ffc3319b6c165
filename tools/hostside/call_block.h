// The host's side of a call of KMRINS32.DLL: the call block over variable
// tables that the host owns, the argument string, and what the tables hold
// after the call. Plain bounded copies, no allocation: every host uses it, the
// custom-action DLL among them.
#ifndef KMR_HOSTSIDE_CALL_BLOCK_H
#define KMR_HOSTSIDE_CALL_BLOCK_H

#include <stddef.h>

#include "../../include/kmrins32.h"

// A block over `names` and `values` (as many slots of `name_stride` and
// `value_stride` bytes as the host has), with no variable, no argument string,
// mode 0 and no log file. The host's own first 12 bytes are zero.
void host_block_init(HostCallBlock* block, char* names, DWORD name_stride, char* values, DWORD value_stride);

// "%NAME%" into `stored` (`size` bytes); false when the name is longer than
// KMR_MAX_VARIABLE_NAME characters or the stored form does not fit.
bool host_stored_name(const char* name, char* stored, size_t size);

// True when a slot in use holds the variable `name` ("%NAME%" there); that slot is then in `*slot`.
bool host_find(const HostCallBlock* block, const char* name, DWORD* slot);

// Gives the variable `name` the value `value`, in its slot or in a new one of
// the `slots` that the tables have. False, with nothing changed, when the name
// is longer than KMR_MAX_VARIABLE_NAME characters or its stored form does not
// fit a name slot, when the value and its terminator do not fit a value slot,
// or when every slot is taken.
bool host_set(HostCallBlock* block, DWORD slots, const char* name, const char* value);

// A slot's text as stored ("%NAME%"), and its value, read no further than the
// slot's stride: the length in `*length`.
const char* host_stored_name_at(const HostCallBlock* block, DWORD slot, size_t* length);
const char* host_value_at(const HostCallBlock* block, DWORD slot, size_t* length);
// A slot's name without its percent signs (as stored when it lacks them).
const char* host_name_at(const HostCallBlock* block, DWORD slot, size_t* length);

// An argument string being built in a buffer that the host owns, one argument
// at a time, with KMR_ARGUMENT_SEPARATOR between them; the first may be empty.
struct HostArguments {
    char* text;
    size_t size;
    size_t used;
    bool started;  // an argument is there, though it may be empty
};
void host_arguments_init(HostArguments* arguments, char* buffer, size_t size);
// Appends an argument; false, with nothing changed, when it does not fit.
bool host_argument(HostArguments* arguments, const char* argument);

#endif
