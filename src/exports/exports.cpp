// The three entry points that the host installer calls by name or ordinal.
#include <windows.h>

#include "../alias/alias.h"
#include "../discovery/discovery.h"
#include "../install/install.h"
#include "../platform/decision_log.h"
#include "../platform/win32_platform.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // PATH is searched as it stood when the library was loaded; nothing else is
    // prepared or released, for any notification.
    if (reason == DLL_PROCESS_ATTACH) take_path_at_load();
    return TRUE;
}

// Each call runs on a platform of its own, with its own decision log.
static s32 run_export(const char* name, s32 (*work)(Platform&, HostCallBlock*), HostCallBlock* block)
{
    Win32Platform platform;
    log_begin(platform, name);
    s32 result = work(platform, block);
    log_end(platform, name, result);
    return result;
}

s32 WINAPI f1(HostCallBlock* block)
{
    return run_export("f1", locate, block);
}

s32 WINAPI f2(HostCallBlock* block)
{
    return run_export("f2", install, block);
}

s32 WINAPI f3(HostCallBlock* block)
{
    return run_export("f3", add_alias, block);
}

}
