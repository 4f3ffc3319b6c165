// A stand-in for the engine's installation library, for tests, the demo and
// for rehearsing setups; never to be shipped. It exports the library's
// operations (stdcall, undecorated names), appends one line per call to the
// file named by KMRSTUB_LOG, and answers as KMRSTUB_ANSWERS asks:
// "AddAlias=5,MergeCfg=0/3" gives AddAlias 5 on every call, MergeCfg 0 on its
// first call and 3 on every later one while it stays loaded (each export call
// loads it anew). KMRSTUB_MISSING ("FixMerge,ModifyCfgValue") hides operations
// from GetProcAddress, as a library that lacks them would. Without an answer
// it behaves like a small working library: MergeCfg writes the target file,
// AddAlias keeps aliases in "<configuration file>.aliases" and answers 5 for
// one it already has, and ModifyCfgValue records the new value there.
// KMRSTUB_SLEEP ("MergeCfg=5000") makes an operation wait that many
// milliseconds once its call is logged, so that a test can hold a setup inside
// it; KMRSTUB_INSIDE names a file that the stand-in creates, holding its
// process id, when it enters such a wait, so that the test knows when it is there.
// KMRSTUB_OVERWRITE ("MergeCfg=3:256:768") makes an operation write that many
// "Z"s at that offset of its argument (from 1), as a library that overruns the
// buffers it is handed would. KMRSTUB_CRASH ("MergeCfg") makes the operations
// it names crash (an access violation) once their call is logged.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "../hostside/escape.h"

#define STUB_EXPORT extern "C" __declspec(dllexport) LONG WINAPI

enum { INTL, MERGE, FIX, USECOUNT, ADDALIAS, MODIFY, OPERATIONS };
static LONG call_counts[OPERATIONS];  // calls of each operation since the library was loaded

static void record(const char* function, int count, const char* const* texts)
{
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("KMRSTUB_LOG", path, sizeof path)) return;
    enum { MOST_ARGUMENTS = 6 };  // MergeCfg's, AddAlias's, ModifyCfgValue's
    const char* line_texts[1 + MOST_ARGUMENTS] = {function};
    if (count > MOST_ARGUMENTS) count = MOST_ARGUMENTS;
    for (int i = 0; i < count; i++) line_texts[i + 1] = texts[i];
    static char line[8192];
    host_call_line(line, sizeof line - 1, line_texts, count + 1);  // room for the line break
    size_t used = strlen(line);
    line[used++] = '\n';
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(file, line, (DWORD)used, &written, 0);
    CloseHandle(file);
}

// The text after "function=" in the comma-separated list of the environment
// variable `variable`, into `value`; false when the list does not name it.
static bool listed_setting(const char* variable, const char* function, char* value, size_t size)
{
    char list[1024];
    DWORD got = GetEnvironmentVariableA(variable, list, sizeof list);
    if (got == 0 || got >= sizeof list) return false;
    size_t length = strlen(function);
    for (char* p = list; *p;) {
        char* end = strchr(p, ',');
        if (end) *end = 0;
        if (strncmp(p, function, length) == 0 && p[length] == '=') {
            snprintf(value, size, "%s", p + length + 1);
            return true;
        }
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// The answer asked for the n-th call (from 0) of `function`, or false when none is set.
static bool asked_answer(const char* function, int n, LONG* answer)
{
    char value[1024];
    if (!listed_setting("KMRSTUB_ANSWERS", function, value, sizeof value)) return false;
    char* p = value;
    for (int i = 0; i < n; i++) {
        char* slash = strchr(p, '/');
        if (!slash) break;
        p = slash + 1;
    }
    *answer = strtol(p, 0, 10);
    return true;
}

// Waits inside `function` as KMRSTUB_SLEEP asks, first saying so through KMRSTUB_INSIDE.
static void wait_inside(const char* function)
{
    char value[64], path[MAX_PATH];
    if (!listed_setting("KMRSTUB_SLEEP", function, value, sizeof value)) return;
    DWORD got = GetEnvironmentVariableA("KMRSTUB_INSIDE", path, sizeof path);
    if (got > 0 && got < sizeof path) {
        HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
        if (file != INVALID_HANDLE_VALUE) {
            char pid[16];
            DWORD written;
            WriteFile(file, pid, (DWORD)sprintf(pid, "%lu", GetCurrentProcessId()), &written, 0);
            CloseHandle(file);
        }
    }
    Sleep((DWORD)strtoul(value, 0, 10));
}

// Writes into the text argument that KMRSTUB_OVERWRITE names for `function`;
// `text_mask` has bit n set when argument n + 1 is a text the caller gave.
static void overwrite_argument(const char* function, const char* const* texts, int count, unsigned text_mask)
{
    char value[64];
    if (!listed_setting("KMRSTUB_OVERWRITE", function, value, sizeof value)) return;
    int argument = 0;
    unsigned offset = 0, length = 0;
    if (sscanf(value, "%d:%u:%u", &argument, &offset, &length) != 3 || argument < 1 || argument > count ||
        !(text_mask >> (argument - 1) & 1))
        return;
    memset((char*)texts[argument - 1] + offset, 'Z', length);
}

static bool list_holds(const char* list, const char* name);

// Crashes inside `function` when KMRSTUB_CRASH names it.
static void crash_inside(const char* function)
{
    char list[256];
    DWORD got = GetEnvironmentVariableA("KMRSTUB_CRASH", list, sizeof list);
    if (got == 0 || got >= sizeof list || !list_holds(list, function)) return;
    *(volatile int*)0 = 0;
}

// Records a call and gives the answer asked for it (0 when none was asked);
// false when no answer was asked, so that the stand-in acts on its own.
static bool take_call(const char* function, int op, int count, const char* const* texts, unsigned text_mask,
                      LONG* answer)
{
    record(function, count, texts);
    crash_inside(function);
    wait_inside(function);
    overwrite_argument(function, texts, count, text_mask);
    *answer = 0;
    return asked_answer(function, call_counts[op]++, answer);
}

static const char* number(char* buffer, LONG n)
{
    sprintf(buffer, "%ld", n);
    return buffer;
}

static void aliases_file(char* out, size_t size, const char* config_file)
{
    snprintf(out, size, "%s.aliases", config_file);
}

// The alias store is read, checked and written by one caller at a time, so
// that two setups adding aliases at once both keep theirs, as the engine's
// own library does.
static HANDLE lock_store()
{
    HANDLE lock = CreateMutexA(0, FALSE, "KMRSTUB alias store");
    if (lock) WaitForSingleObject(lock, INFINITE);
    return lock;
}

static void unlock_store(HANDLE lock)
{
    if (!lock) return;
    ReleaseMutex(lock);
    CloseHandle(lock);
}

#ifndef STUB_WITHOUT_IntlConfig
STUB_EXPORT IntlConfig(const char* new_config_file, LONG win31, const char* pass_through)
{
    char w[16];
    const char* texts[] = {new_config_file, number(w, win31), pass_through};
    LONG answer;
    take_call("IntlConfig", INTL, 3, texts, 0x5, &answer);
    return answer;
}
#endif

#ifndef STUB_WITHOUT_MergeCfg
STUB_EXPORT MergeCfg(const char* new_config_file, const char* second_config_file, const char* target_path, LONG one,
                     LONG win31, const char* pass_through)
{
    char o[16], w[16];
    const char* texts[] = {new_config_file, second_config_file, target_path, number(o, one), number(w, win31),
                           pass_through};
    LONG answer;
    take_call("MergeCfg", MERGE, 6, texts, 0x27, &answer);
    if (answer == 0) CopyFileA(new_config_file, target_path, FALSE);
    return answer;
}
#endif

#ifndef STUB_WITHOUT_FixMerge
STUB_EXPORT FixMerge(const char* target_path, LONG differs, LONG win31, const char* pass_through)
{
    char d[16], w[16];
    const char* texts[] = {target_path, number(d, differs), number(w, win31), pass_through};
    LONG answer;
    take_call("FixMerge", FIX, 4, texts, 0x9, &answer);
    return answer;
}
#endif

#ifndef STUB_WITHOUT_IncrementTELUXUseCount
STUB_EXPORT IncrementTELUXUseCount(void)
{
    LONG answer;
    take_call("IncrementTELUXUseCount", USECOUNT, 0, 0, 0, &answer);
    return answer;
}
#endif

#ifndef STUB_WITHOUT_AddAlias
STUB_EXPORT AddAlias(const char* config_file, const char* alias_name, const char* driver_type, const char* parameters,
                     LONG win31, const char* pass_through)
{
    char w[16];
    const char* texts[] = {config_file, alias_name, driver_type, parameters, number(w, win31), pass_through};
    LONG answer;
    if (take_call("AddAlias", ADDALIAS, 6, texts, 0x2F, &answer)) return answer;
    char store[MAX_PATH + 16], existing[512];
    aliases_file(store, sizeof store, config_file);
    HANDLE lock = lock_store();
    if (GetPrivateProfileStringA(alias_name, "TYPE", "", existing, sizeof existing, store) > 0) {
        unlock_store(lock);
        return 5;
    }
    WritePrivateProfileStringA(alias_name, "TYPE", *driver_type ? driver_type : "STANDARD", store);
    WritePrivateProfileStringA(alias_name, "PARAMETERS", parameters, store);
    unlock_store(lock);
    return 0;
}
#endif

#ifndef STUB_WITHOUT_ModifyCfgValue
STUB_EXPORT ModifyCfgValue(const char* config_file, const char* node_path, const char* value_name,
                           const char* new_value, LONG win31, const char* pass_through)
{
    char w[16];
    const char* texts[] = {config_file, node_path, value_name, new_value, number(w, win31), pass_through};
    LONG answer;
    if (take_call("ModifyCfgValue", MODIFY, 6, texts, 0x2F, &answer)) return answer;
    char store[MAX_PATH + 16];
    aliases_file(store, sizeof store, config_file);
    HANDLE lock = lock_store();
    WritePrivateProfileStringA(node_path, value_name, new_value, store);
    unlock_store(lock);
    return 0;
}
#endif

// True when the comma-separated `list` holds `name` as one of its items.
static bool list_holds(const char* list, const char* name)
{
    size_t length = strlen(name);
    for (const char* p = list; *p;) {
        const char* end = strchr(p, ',');
        size_t item = end ? (size_t)(end - p) : strlen(p);
        if (item == length && strncmp(p, name, length) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// Hides the operations that KMRSTUB_MISSING names: the last letter of each
// one's name in the export table becomes "_", so that GetProcAddress no longer
// finds it. The names keep their sorted order (no name is a prefix of
// another), so every other lookup is unchanged.
static void hide_missing_operations(HINSTANCE module)
{
    char missing[512];
    DWORD got = GetEnvironmentVariableA("KMRSTUB_MISSING", missing, sizeof missing);
    if (got == 0 || got >= sizeof missing) return;
    BYTE* base = (BYTE*)module;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY* directory = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory->Size == 0) return;
    IMAGE_EXPORT_DIRECTORY* exports = (IMAGE_EXPORT_DIRECTORY*)(base + directory->VirtualAddress);
    DWORD* names = (DWORD*)(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; i++) {
        char* name = (char*)(base + names[i]);
        size_t length = strlen(name);
        if (length == 0 || !list_holds(missing, name)) continue;
        DWORD old_protection;
        if (!VirtualProtect(name, length, PAGE_READWRITE, &old_protection)) continue;
        name[length - 1] = '_';
        VirtualProtect(name, length, old_protection, &old_protection);
    }
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) hide_missing_operations(module);
    return TRUE;
}
