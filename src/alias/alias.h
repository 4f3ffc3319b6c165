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

enum { KMR_ALIAS_ARGUMENT_SIZE = 256 };

// The add-alias arguments as read from the host's call block.
struct AliasRequest {
    unsigned char flags;                              // 1: KMR_ALIAS_SERVER, KMR_ALIAS_KEEP
    char library_path[KMR_ALIAS_ARGUMENT_SIZE];       // 2
    char config_file[KMR_ALIAS_ARGUMENT_SIZE];        // 3
    char alias_name[KMR_ALIAS_ARGUMENT_SIZE];         // 4
    char alias_path[KMR_ALIAS_ARGUMENT_SIZE];         // 5, as the host wrote it (ANSI)
    HostVariable save_config;                         // 6: not empty when the configuration is saved the Win31 way
    char pass_through[KMR_ALIAS_ARGUMENT_SIZE];       // 7
    char server_or_driver[KMR_ALIAS_ARGUMENT_SIZE];   // 8: the server name of a server alias, else the driver type
    char user_name[KMR_ALIAS_ARGUMENT_SIZE];          // 9: used by a server alias only
    int too_long;  // the first argument that the alias uses and that does not fit its buffer; else 0
};

// Reads the arguments into `request`, binding the variable of argument 6.
void read_alias_request(Platform& platform, const DecisionLog& log, HostCallBlock* block, AliasRequest* request);

// Adds the alias, or updates it when it exists and may be changed: 0 on success, 1 on failure.
s32 add_or_update_alias(Platform& platform, const DecisionLog& log, const AliasRequest& request);

// f3: 0 on success, 1 on failure.
s32 add_alias(Platform& platform, const DecisionLog& log, HostCallBlock* block);

// What AddAlias's answer led to.
enum AliasOutcome {
    ALIAS_ADDED,         // 0: added
    ALIAS_UPDATE,        // 5, and the flags let it change: updated
    ALIAS_KEPT,          // 5, and the flags keep it: the call fails
    ALIAS_ADD_FAILED,    // any other answer: the call fails
    ALIAS_NO_ADD,        // the library has no AddAlias
    ALIAS_NO_MODIFY,     // 5, but the library has no ModifyCfgValue
    ALIAS_WROTE_PAST     // AddAlias wrote past a text it was given: the call fails
};

// The add-alias export's decisions in words (alias_words.cpp).
void say_alias_flags(const DecisionLog& log, unsigned char flags);
void say_win31_flag(const DecisionLog& log, s32 win31);
void say_unused_user_name(const DecisionLog& log);
void say_oem_alias_path(const DecisionLog& log, const char* alias_path);
void say_alias_path_not_oem(const DecisionLog& log, const char* alias_path, const OemFailure& lacking);
void say_add_alias(const DecisionLog& log, const char* config_file, const char* alias_name, const char* driver_type,
                   const char* parameters, s32 win31, const char* pass_through, s32 answer);
void say_wrote_past(const DecisionLog& log, const char* operation);
void say_alias_outcome(const DecisionLog& log, AliasOutcome outcome);
void say_modify(const DecisionLog& log, const char* config_file, const char* node, const char* name,
                const char* value, s32 win31, const char* pass_through, s32 answer);
void say_update(const DecisionLog& log, bool answered_other, bool wrote_past);

#endif
