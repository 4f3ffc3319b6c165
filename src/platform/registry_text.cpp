// The registry helpers over the platform seam: a value read whole as text, a few values written in one key.
#include "platform.h"

long reg_read_value(Platform& platform, const char* subkey, const char* name, char* buffer, u32 size)
{
    RegKey key;
    long rc = platform.reg_open_read(subkey, &key);
    if (rc != KMR_OK) return rc;
    rc = platform.reg_read_text(key, name, buffer, size);
    platform.reg_close(key);
    return rc;
}

long finish_text_read(long rc, u32 type, char* buffer, u32 size, u32 returned)
{
    if (size == 0) return rc == KMR_OK ? KMR_MORE_DATA : rc;
    if (rc != KMR_OK) {
        buffer[0] = 0;
        return rc;
    }
    if (type != KMR_REG_SZ && type != KMR_REG_EXPAND_SZ) {
        buffer[0] = 0;
        return KMR_WRONG_TYPE;
    }
    if (returned > size) returned = size;
    // Stored with its terminator, the usual case; otherwise terminate behind the
    // data when there is room. A value that fills the buffer has no room for it.
    for (u32 i = 0; i < returned; i++)
        if (buffer[i] == 0) return KMR_OK;
    if (returned < size) {
        buffer[returned] = 0;
        return KMR_OK;
    }
    buffer[0] = 0;
    return KMR_MORE_DATA;
}

long reg_write_values(Platform& platform, const char* subkey, RegValueWrite* writes, u32 count)
{
    RegKey key;
    long rc = platform.reg_create_write(subkey, &key);
    for (u32 i = 0; i < count; i++) writes[i].result = rc;
    if (rc != KMR_OK) return rc;
    for (u32 i = 0; i < count; i++)
        writes[i].result = writes[i].text ? platform.reg_write_text(key, writes[i].name, writes[i].text)
                                          : platform.reg_delete_value(key, writes[i].name);
    platform.reg_close(key);
    return KMR_OK;
}

const char* reg_value_for_log(Platform& platform, const char* subkey, const char* name, char* buffer, u32 size)
{
    long kept = platform.thread_error();
    long rc = reg_read_value(platform, subkey, name, buffer + 1, size - 2);
    platform.set_thread_error(kept);
    if (rc != KMR_OK) {
        const char* words = reg_absent(rc) ? "absent" : "unreadable";
        u32 i = 0;
        for (; words[i] && i + 1 < size; i++) buffer[i] = words[i];
        buffer[i] = 0;
        return buffer;
    }
    // The text in quotes, as the log shows texts.
    buffer[0] = '"';
    u32 length = 1;
    while (buffer[length]) length++;
    buffer[length] = '"';
    buffer[length + 1] = 0;
    return buffer;
}
