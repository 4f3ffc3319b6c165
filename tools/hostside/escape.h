// How the host side writes a text that may hold any byte: the stand-in
// library's call log, the reference host's values, the tests that read them.
// A byte below 0x20, from 0x7F on, "|" or "%" is written %HH, so that a text
// never breaks a line nor a "|"-separated field, and %HH always means one byte.
#ifndef KMR_HOSTSIDE_ESCAPE_H
#define KMR_HOSTSIDE_ESCAPE_H

#include <stddef.h>

bool host_byte_is_escaped(unsigned char byte);

// Appends the `length` bytes of `text` (a zero byte among them too) escaped at
// out + *used (`size` bytes in all, terminator included), moving *used on;
// false when they did not fit whole, which keeps what fits before the first
// byte that does not (an escape is never cut).
bool host_escape(char* out, size_t size, size_t* used, const char* text, size_t length);

// One line of the stand-in library's call log, without its line break: the
// function's name, then each argument, separated by "|", each escaped.
// `texts[0]` is the function. False when it was cut to fit.
bool host_call_line(char* out, size_t size, const char* const* texts, int count);

#endif
