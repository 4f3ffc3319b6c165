#include "install.h"

// Placeholder until the install export is built.
s32 install(Platform&, HostCallBlock* block)
{
    return block->mode == 1 ? 1 : 0;
}
