// Bounded text helpers. Every copy, append and format is given the size of its
// destination, never writes past it, always terminates a non-empty buffer, and
// tells the caller whether the whole text fitted, so that no path is used cut short.
#ifndef KMR_TEXT_H
#define KMR_TEXT_H

#include <stdarg.h>

#include "../platform/platform.h"

u32 text_length(const char* text);

// Copies `source` into `dest` (`size` bytes). False when it had to be cut.
bool text_copy(char* dest, u32 size, const char* source);
// Appends `source` to the text already in `dest`. False when it had to be cut.
bool text_append(char* dest, u32 size, const char* source);

// wsprintfA's "%s", "%d" and "%%", bounded by `size`. False when cut.
bool text_format(char* dest, u32 size, const char* format, ...);
bool text_vformat(char* dest, u32 size, const char* format, va_list args);

// The last occurrence of `c`, or null.
char* text_find_last(char* text, char c);
const char* text_find_last(const char* text, char c);
// What follows the last backslash of `path`: its file name (the whole text when it holds none).
const char* text_file_name(const char* path);
// The first occurrence of `needle` in `text`, or null. An empty needle matches at the start.
const char* text_find(const char* text, const char* needle);

// A blank or a tab, the white space that list entries may carry.
inline bool text_is_blank(char c) { return c == ' ' || c == '\t'; }

// ASCII case handling: only the letters a-z / A-Z are touched.
inline char ascii_fold(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }
void ascii_upper(char* text);
int ascii_compare_nocase(const char* a, const char* b);

#endif
