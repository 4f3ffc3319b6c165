#include "escape.h"

#include <string.h>

static const char HEX[] = "0123456789ABCDEF";

bool host_byte_is_escaped(unsigned char byte)
{
    return byte < 0x20 || byte >= 0x7F || byte == '|' || byte == '%';
}

bool host_escape(char* out, size_t size, size_t* used, const char* text, size_t length)
{
    if (*used >= size) return false;
    bool whole = true;
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = (unsigned char)text[i];
        size_t width = host_byte_is_escaped(byte) ? 3 : 1;
        if (*used + width >= size) {
            whole = false;
            break;
        }
        if (width == 1) {
            out[(*used)++] = (char)byte;
        } else {
            out[(*used)++] = '%';
            out[(*used)++] = HEX[byte >> 4];
            out[(*used)++] = HEX[byte & 15];
        }
    }
    out[*used] = 0;
    return whole;
}

bool host_call_line(char* out, size_t size, const char* const* texts, int count)
{
    if (!size) return false;
    size_t used = 0;
    out[0] = 0;
    bool whole = true;
    for (int i = 0; i < count && whole; i++) {
        if (i) {
            if (used + 1 >= size) return false;
            out[used++] = '|';
            out[used] = 0;
        }
        whole = host_escape(out, size, &used, texts[i], strlen(texts[i]));
    }
    return whole;
}
