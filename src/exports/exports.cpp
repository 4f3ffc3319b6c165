// The three entry points that the host installer calls by name or ordinal.
#include <windows.h>

#include "../alias/alias.h"
#include "../discovery/discovery.h"
#include "../install/install.h"
#include "../platform/win32_platform.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;  // nothing to prepare or release, for any notification
}

s32 WINAPI f1(HostCallBlock* block)
{
    Win32Platform platform;
    return locate(platform, block);
}

s32 WINAPI f2(HostCallBlock* block)
{
    Win32Platform platform;
    return install(platform, block);
}

s32 WINAPI f3(HostCallBlock* block)
{
    Win32Platform platform;
    return add_alias(platform, block);
}

}
