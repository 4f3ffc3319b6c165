// The install export and its merge sequence.
#ifndef KMR_INSTALL_H
#define KMR_INSTALL_H

#include "../host/host.h"

// f2: 1 on success, 0 on failure.
s32 install(Platform& platform, HostCallBlock* block);

#endif
