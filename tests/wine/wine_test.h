// A small harness for the Windows test programs that run under Wine: checks in
// the style of Wine's conformance tests, the real DLL, the registry, files, the
// stand-in installation library's call log, and child processes.
#ifndef KMR_WINE_TEST_H
#define KMR_WINE_TEST_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "../../tools/hostside/registry_image.h"
#include "host/host.h"
#include "sim/host_table.h"

// One check: counted, and printed with its file and line when it fails, as in
// Wine's own tests. A helper that checks reports the line that called it: it
// takes the caller's place and checks with ok_(file, line), and a macro of its
// name passes that place on:
//   #define check_value(...) check_value_(__FILE__, __LINE__, __VA_ARGS__)
//   static void check_value_(const char* file, int line, ...) { ok_(file, line)(held, "..."); }
struct WtCheck {
    const char* file;
    int line;
    void operator()(bool condition, const char* format, ...) const __attribute__((format(printf, 3, 4)));
};
#define ok_(file, line) \
    WtCheck             \
    {                   \
        (file), (line)  \
    }
#define ok ok_(__FILE__, __LINE__)
// Prints "N passed, N failed" and gives the exit code for main.
int wt_finish();

typedef KMRINS32_EXPORT ExportFn;
// An export of KMRINS32.DLL, loaded by name from beside the test program; by
// name ("f1") or by ordinal (1).
ExportFn wt_export(const char* name);
ExportFn wt_export_ordinal(int ordinal);

// The folder of the test program (the build folder, with every DLL beside it),
// with a trailing backslash.
std::string wt_build_dir();
// A fresh, empty folder under the temporary folder; no trailing backslash.
std::string wt_temp_dir(const char* name);

// Registry under HKEY_LOCAL_MACHINE.
void wt_reg_delete_tree(const char* subkey);
void wt_reg_clean();  // the engine and language keys, gone
// A value written; a failure is a check of the caller's line.
#define wt_reg_set(...) wt_reg_set_(__FILE__, __LINE__, __VA_ARGS__)
void wt_reg_set_(const char* file, int line, const char* subkey, const char* name, DWORD type, const void* data,
                 DWORD size);
#define wt_reg_set_text(...) wt_reg_set_text_(__FILE__, __LINE__, __VA_ARGS__)  // REG_SZ with terminator
void wt_reg_set_text_(const char* file, int line, const char* subkey, const char* name, const char* text);
// The raw value: false when it is absent. `bytes` is what is stored, terminator included.
bool wt_reg_get(const char* subkey, const char* name, std::string* bytes, DWORD* type = 0);
// The value as text (without the stored terminator), or "<absent>".
std::string wt_reg_text(const char* subkey, const char* name);
bool wt_reg_key_exists(const char* subkey);
// Every value under HKLM\`subkey` and its subkeys.
RegistryImage wt_registry_image(const char* subkey = "Software\\Velmora");
// The default engine directory as the library builds it here: ProgramFilesDir
// as this 32-bit process reads it ("C:\Program Files (x86)" under WoW64), or
// "C:\Program Files" when it is absent or empty, and "\Velmora\Common Files\KMR".
std::string wt_default_engine_dir();

// Files. A file that cannot be written is a failed check of the caller's line.
#define wt_write_file(...) wt_write_file_(__FILE__, __LINE__, __VA_ARGS__)
void wt_write_file_(const char* file, int line, const std::string& path, const std::string& content);
// A text's CR LF ended lines; a last piece without its CR LF is given as "<no line break>...".
std::vector<std::string> wt_lines(const std::string& text);
std::string wt_read_file(const std::string& path);  // "<absent>" when missing
bool wt_file_exists(const std::string& path);

// The stand-in installation library. Reset gives it a fresh call log and the
// answers to give ("AddAlias=5,ModifyCfgValue=0/1/0": one per call, the last repeating).
void wt_stub_reset(const char* answers = "");
// Full path of the stand-in, whole ("") or without one operation ("ModifyCfgValue").
std::string wt_stub_path(const char* without = "");
// The calls received since the reset, one line each: "AddAlias|arg1|...|argN",
// each text escaped as the host side writes it (tools/hostside/escape.h).
std::vector<std::string> wt_stub_calls();
// One call line as the stand-in writes it, from the function's name and its arguments.
std::string wt_stub_line(const std::vector<std::string>& texts);

// A wait of `ms` milliseconds, stretched by KMR_WINE_SLOWDOWN (set where the
// Windows programs run in an emulated test machine, many times slower).
DWORD wt_scaled_wait(DWORD ms);

// Runs a command line, waits, and gives its exit code and what it printed.
// `environment` (when not null) is a whole environment block: "A=1\0B=2\0\0".
int wt_run(const std::string& command_line, std::string* output, const char* environment = 0);

// The debugger output of this session (OutputDebugStringA), read through the
// DBWIN buffer as a debug viewer reads it, by a thread of its own.
struct WtDebugOutput {
    HANDLE mapping, buffer_ready, data_ready, thread;
    const char* view;
    CRITICAL_SECTION guard;
    std::vector<std::string> lines;
    volatile LONG stop;
};
bool wt_debug_output_start(WtDebugOutput* out);
// The lines said since the last take, each without its line break.
std::vector<std::string> wt_debug_output_take(WtDebugOutput* out);
void wt_debug_output_stop(WtDebugOutput* out);

#endif
