// A property that must hold: a failure names itself and stops the fuzzer.
#ifndef KMR_FUZZ_CHECK_H
#define KMR_FUZZ_CHECK_H

#include <stdio.h>

#define require(condition)                                                                           \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            fprintf(stderr, "fuzz check failed: %s:%d: %s\n", __FILE__, __LINE__, #condition);       \
            __builtin_trap();                                                                        \
        }                                                                                            \
    } while (0)

#endif
