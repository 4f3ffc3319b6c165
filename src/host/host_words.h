// The host interface's decisions in words: each argument as read, the mode
// that skips the work, and the refusal of an argument too long.
#ifndef KMR_HOST_WORDS_H
#define KMR_HOST_WORDS_H

#include "host.h"

void say_argument(const DecisionLog& log, const ArgumentRead& read);
void say_mode_skips_work(const DecisionLog& log);
void say_refusal(const DecisionLog& log, int number);
void say_library_load(const DecisionLog& log, const char* path, bool loaded, long error, const char* loaded_from);

enum { KMR_MODULE_PATH_SIZE = 260 };

#endif
