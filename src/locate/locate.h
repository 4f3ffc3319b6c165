// The locate export and the search for an existing configuration file.
#ifndef KMR_LOCATE_H
#define KMR_LOCATE_H

#include "../host/host.h"

// f1: always 1.
s32 locate(Platform& platform, const DecisionLog& log, HostCallBlock* block);

#endif
