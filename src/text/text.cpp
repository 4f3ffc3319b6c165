// Bounded copies, appends and formatting, and the ASCII case helpers.
#include "text.h"

u32 text_length(const char* text)
{
    u32 n = 0;
    while (text[n]) n++;
    return n;
}

// Appends at `*used` and keeps the buffer terminated; false once anything is dropped.
static bool put_text(char* dest, u32 size, u32* used, const char* source)
{
    u32 n = *used;
    if (size == 0) return source[0] == 0;
    while (*source && n + 1 < size) dest[n++] = *source++;
    dest[n] = 0;
    *used = n;
    return *source == 0;
}

bool text_copy(char* dest, u32 size, const char* source)
{
    u32 used = 0;
    return put_text(dest, size, &used, source);
}

bool text_append(char* dest, u32 size, const char* source)
{
    if (size == 0) return source[0] == 0;
    u32 used = 0;
    while (used < size && dest[used]) used++;
    if (used == size) {  // not terminated: refuse rather than write past it
        dest[size - 1] = 0;
        return false;
    }
    return put_text(dest, size, &used, source);
}

bool text_format(char* dest, u32 size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool whole = text_vformat(dest, size, format, args);
    va_end(args);
    return whole;
}

bool text_vformat(char* dest, u32 size, const char* format, va_list args)
{
    u32 used = 0;
    bool whole = true;
    if (size) dest[0] = 0;
    for (const char* f = format; *f; f++) {
        char piece[16];
        const char* text = piece;
        if (*f != '%') {
            piece[0] = *f;
            piece[1] = 0;
        } else if (f[1] == 's') {
            text = va_arg(args, const char*);
            f++;
        } else if (f[1] == 'd') {
            s32 value = va_arg(args, s32);
            // Work on the unsigned magnitude so that the most negative number prints too.
            u32 magnitude = value < 0 ? 0u - (u32)value : (u32)value;
            char digits[12];
            int k = 0;
            do {
                digits[k++] = (char)('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
            int p = 0;
            if (value < 0) piece[p++] = '-';
            while (k) piece[p++] = digits[--k];
            piece[p] = 0;
            f++;
        } else {  // "%%", or a lone "%" at the end
            piece[0] = '%';
            piece[1] = 0;
            if (f[1] == '%') f++;
        }
        if (!put_text(dest, size, &used, text)) whole = false;
    }
    return whole;
}

const char* text_find_last(const char* text, char c)
{
    const char* last = 0;
    for (; *text; text++)
        if (*text == c) last = text;
    return last;
}

const char* text_file_name(const char* path)
{
    const char* slash = text_find_last(path, '\\');
    return slash ? slash + 1 : path;
}

char* text_find_last(char* text, char c)
{
    return const_cast<char*>(text_find_last(static_cast<const char*>(text), c));
}

const char* text_find(const char* text, const char* needle)
{
    for (;; text++) {
        u32 i = 0;
        while (needle[i] && text[i] == needle[i]) i++;
        if (!needle[i]) return text;
        if (!*text) return 0;
    }
}

void ascii_upper(char* text)
{
    for (; *text; text++) *text = ascii_fold(*text);
}

int ascii_compare_nocase(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned char x = (unsigned char)ascii_fold(*a), y = (unsigned char)ascii_fold(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
