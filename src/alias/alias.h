// The add-alias export: one database alias added, or updated when it exists.
#ifndef KMR_ALIAS_H
#define KMR_ALIAS_H

#include "../host/host.h"

enum {
    KMR_ALIAS_SERVER = 1,     // flags bit 0: server alias
    KMR_ALIAS_KEEP = 2,       // flags bit 1: never change an existing alias
    KMR_ALIAS_EXISTS = 5      // AddAlias: an alias of that name is already present
};

// The low 8 bits of the decimal number in `text` (leading white space, one sign).
unsigned char parse_alias_flags(const char* text);

// f3: 0 on success, 1 on failure.
s32 add_alias(Platform& platform, HostCallBlock* block);

#endif
