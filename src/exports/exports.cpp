// The three entry points that the host installer calls by name or ordinal.
#include <windows.h>

#include "../alias/alias.h"
#include "../locate/locate.h"
#include "../install/install.h"
#include "../log/win32_log_file.h"
#include "../platform/win32_platform.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // PATH is searched as it stood when the library was loaded; nothing else is
    // prepared or released, for any notification.
    if (reason == DLL_PROCESS_ATTACH) take_path_at_load();
    return TRUE;
}

// Each call runs on a platform of its own, with the decision log that
// KMRINS32_LOG asks for, handed down to every step.
static s32 call_export(const char* name, ExportWork work, HostCallBlock* block)
{
    Win32Platform platform;
    Win32LogFile file;
    DecisionLog log = open_log_file(&file);
    CallFacts facts;
    facts.export_name = name;
    if (log_on(log)) gather_call_facts(&facts, name, (const void*)&call_export);
    s32 result = run_export(platform, log, facts, work, block);
    close_log_file(&file);
    return result;
}

s32 WINAPI f1(HostCallBlock* block)
{
    return call_export("f1", locate, block);
}

s32 WINAPI f2(HostCallBlock* block)
{
    return call_export("f2", install, block);
}

s32 WINAPI f3(HostCallBlock* block)
{
    return call_export("f3", add_alias, block);
}

}
