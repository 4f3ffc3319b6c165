#include "discovery.h"

// Placeholder until the locate export is built.
s32 locate(Platform&, HostCallBlock*)
{
    return 1;
}
