// The real KMRINS32.DLL under Wine, in the same three shapes as the simulated
// benchmark: time per call, the platform operations it makes (counted by
// running the same logic over a recording platform), and the time of a bare
// loop that makes those calls directly.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "bench/recording_platform.h"
#include "alias/alias.h"
#include "common/export_arguments.h"
#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "install/language_drivers.h"
#include "lock/install_lock.h"
#include "platform/win32_platform.h"
#include "unit/language_driver_oracle.h"
#include "wine/wine_test.h"

typedef s32 (*Logic)(Platform&, const DecisionLog&, HostCallBlock*);

// LOCALE_LIB1 to LOCALE_LIB99 naming FOLDER\PREFIXn.RXL.
static void fill_slots(const std::string& folder, const std::string& prefix)
{
    for (int n = 1; n <= 99; n++)
        wt_reg_set_text(KMR_LANGUAGE_KEY, ("LOCALE_LIB" + std::to_string(n)).c_str(),
                        (folder + "\\" + prefix + std::to_string(n) + ".RXL").c_str());
}

// Each machine puts the registry and files into the scenario's starting state.
static void locate_machine(HostTable& host)
{
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\KMRBENCH;C:\\OTHER");
    fill_slots("C:\\GONE", "L");
    host.arguments("CFG|DIR|FILE|DRV|LIB|SAVE");
}

static void install_machine(HostTable& host)
{
    fill_slots("C:\\OLD", "OLD");
    wt_reg_set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\OTHER");
    host = HostTable();
    host.set("SECOND", "");
    host.set("TDIR", "C:\\KMRBENCH\\CFG");
    host.set("TFILE", "TELUX32.CFG");
    host.set("DRV", "C:\\KMRBENCH\\DRV");
    host.set("LIB", "C:\\KMRBENCH");
    host.set("SAVE", "");
    host.arguments(
        f2_arguments("C:\\KMRBENCH\\NEW.CFG", wt_build_dir() + "kmrstub.dll").variables("SECOND|TDIR|TFILE|DRV|LIB|SAVE"));
}

static void alias_machine(HostTable& host)
{
    host.arguments(f3_arguments(wt_build_dir() + "kmrstub.dll", "C:\\KMRBENCH\\CFG\\TELUX32.CFG")
                       .with(KMR_F3_FLAGS, "1")
                       .with(KMR_F3_DRIVER_OR_SERVER, "SRV01")
                       .with(KMR_F3_USER, "ADMIN"));
}

// The install's language-driver registration alone, in this process: as it
// was done before, slot by slot for every driver, and in one pass.
static s32 drivers_per_slot(Platform& platform, const DecisionLog&, HostCallBlock*)
{
    oracle::register_language_drivers(platform, log_off(), "C:\\KMRBENCH\\DRV", "C:\\KMRBENCH", 0);
    return 1;
}
static s32 drivers_one_pass(Platform& platform, const DecisionLog&, HostCallBlock*)
{
    register_language_drivers(platform, log_off(), "C:\\KMRBENCH\\DRV", "C:\\KMRBENCH", 0);
    return 1;
}

static double seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f)
{
    return (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
}

// Times the DLL's export `real`, or, without one, `logic` run in this process on the Win32 platform.
static void measure(const char* title, void (*machine)(HostTable&), ExportFn real, Logic logic, int calls, HANDLE log)
{
    Win32Platform win32;
    RecordingPlatform recorder(win32);
    {
        HostTable host;
        machine(host);
        host.block.log_file = log;
        logic(recorder, log_off(), &host.block);
    }
    OpCounts counts = recorder.counts();

    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    double export_time = 0, bare_time = 0;
    for (int i = 0; i < calls; i++) {
        HostTable host;
        machine(host);
        host.block.log_file = log;
        QueryPerformanceCounter(&a);
        if (real)
            real(&host.block);
        else
            logic(win32, log_off(), &host.block);
        QueryPerformanceCounter(&b);
        export_time += seconds(a, b, frequency);

        HostTable again;
        machine(again);
        QueryPerformanceCounter(&a);
        replay(win32, recorder.ops, log);
        QueryPerformanceCounter(&b);
        bare_time += seconds(a, b, frequency);
    }
    double per_call = export_time / calls * 1e6, bare = bare_time / calls * 1e6;
    printf("%-38s %5d %11.1f %11.1f %6.2f %6u %6u %6u %6u %6u\n", title, calls, per_call, bare,
           bare > 0 ? per_call / bare : 0.0, counts.registry_opens, counts.registry_reads, counts.registry_writes,
           counts.file_probes, counts.other);
}

// Times the DLL's export `real` with the decision log off (KMRINS32_LOG unset)
// and on (appending to `log_path`), on alternating fresh tables.
static void measure_log(const char* title, void (*machine)(HostTable&), ExportFn real, int calls, HANDLE log,
                        const char* log_path)
{
    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    double off_time = 0, on_time = 0;
    DeleteFileA(log_path);
    for (int i = 0; i < calls; i++) {
        for (int on = 0; on < 2; on++) {
            SetEnvironmentVariableA("KMRINS32_LOG", on ? log_path : 0);
            HostTable host;
            machine(host);
            host.block.log_file = log;
            QueryPerformanceCounter(&a);
            real(&host.block);
            QueryPerformanceCounter(&b);
            (on ? on_time : off_time) += seconds(a, b, frequency);
        }
    }
    SetEnvironmentVariableA("KMRINS32_LOG", 0);
    std::string text = wt_read_file(log_path);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    printf("%-38s %5d %11.1f %11.1f %6.2f %8u %8u\n", title, calls, off_time / calls * 1e6, on_time / calls * 1e6,
           off_time > 0 ? on_time / off_time : 0.0, (unsigned)(lines / calls), (unsigned)(text.size() / calls));
    DeleteFileA(log_path);
}

// The machine-wide install lock with no other setup running: each export's
// time beside that of taking and releasing the lock alone (once for each
// call), timed in turn on fresh tables, so that its share of a call shows.
static void measure_lock(const char* title, void (*machine)(HostTable&), ExportFn real, int calls, HANDLE log)
{
    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    Win32Platform win32;
    double export_time = 0, lock_time = 0;
    for (int i = 0; i < calls; i++) {
        HostTable host;
        machine(host);
        host.block.log_file = log;
        QueryPerformanceCounter(&a);
        real(&host.block);
        QueryPerformanceCounter(&b);
        export_time += seconds(a, b, frequency);

        QueryPerformanceCounter(&a);
        InstallLock lock = take_install_lock(win32, log_off(), 0);
        release_install_lock(win32, log_off(), &lock);
        QueryPerformanceCounter(&b);
        lock_time += seconds(a, b, frequency);
    }
    double per_call = export_time / calls * 1e6, lock = lock_time / calls * 1e6;
    printf("%-38s %5d %11.1f %11.1f %7.2f%%\n", title, calls, per_call, lock, per_call > 0 ? 100 * lock / per_call : 0.0);
}

int main(int argc, char** argv)
{
    // The logic that runs in this process searches PATH as the DLL does: as at load.
    take_path_at_load();
    int calls = argc > 1 ? atoi(argv[1]) : 20;
    HMODULE dll = LoadLibraryA("KMRINS32.DLL");
    if (!dll) {
        printf("cannot load KMRINS32.DLL\n");
        return 1;
    }
    SetEnvironmentVariableA("KMRSTUB_LOG", 0);
    SetEnvironmentVariableA("KMRSTUB_ANSWERS", "AddAlias=5");
    CreateDirectoryA("C:\\KMRBENCH", 0);
    CreateDirectoryA("C:\\KMRBENCH\\CFG", 0);
    CreateDirectoryA("C:\\KMRBENCH\\DRV", 0);
    wt_write_file("C:\\KMRBENCH\\NEW.CFG", "[configuration]\r\n");
    for (int n = 1; n <= 99; n++) wt_write_file("C:\\KMRBENCH\\DRV\\NEW" + std::to_string(n) + ".RXL", "driver");
    HANDLE log = CreateFileA("C:\\KMRBENCH\\install.log", GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, 0, 0);

    printf("KMRINS32.DLL under Wine: microseconds per call, %d calls each\n", calls);
    printf("%-38s %5s %11s %11s %6s %6s %6s %6s %6s %6s\n", "scenario", "calls", "export us", "bare us", "ratio",
           "opens", "reads", "writes", "probes", "other");
    measure("f1: all 99 language slots probed", locate_machine, (ExportFn)GetProcAddress(dll, "f1"), locate, calls, log);
    measure("f2: 99 drivers into 99 taken slots", install_machine, (ExportFn)GetProcAddress(dll, "f2"), install, calls,
            log);
    measure("f2 drivers alone, before: per slot", install_machine, 0, drivers_per_slot, calls, log);
    measure("f2 drivers alone, after: one pass", install_machine, 0, drivers_one_pass, calls, log);
    measure("f3: update a server alias", alias_machine, (ExportFn)GetProcAddress(dll, "f3"), add_alias, calls, log);

    printf("\nThe decision log: microseconds per call with KMRINS32_LOG unset and set, lines and bytes per call\n");
    printf("%-38s %5s %11s %11s %6s %8s %8s\n", "scenario", "calls", "log off us", "log on us", "ratio", "lines",
           "bytes");
    const char* log_path = "C:\\KMRBENCH\\kmrins32.log";
    measure_log("f1: all 99 language slots probed", locate_machine, (ExportFn)GetProcAddress(dll, "f1"), calls, log,
                log_path);
    measure_log("f2: 99 drivers into 99 taken slots", install_machine, (ExportFn)GetProcAddress(dll, "f2"), calls,
                log, log_path);
    measure_log("f3: update a server alias", alias_machine, (ExportFn)GetProcAddress(dll, "f3"), calls, log, log_path);

    printf("\nThe install lock, no other setup running: microseconds per call, and the lock taken and released alone\n");
    printf("%-38s %5s %11s %11s %8s\n", "scenario", "calls", "export us", "lock us", "share");
    measure_lock("f1: all 99 language slots probed", locate_machine, (ExportFn)GetProcAddress(dll, "f1"), calls, log);
    measure_lock("f2: 99 drivers into 99 taken slots", install_machine, (ExportFn)GetProcAddress(dll, "f2"), calls,
                 log);
    measure_lock("f3: update a server alias", alias_machine, (ExportFn)GetProcAddress(dll, "f3"), calls, log);
    CloseHandle(log);
    return 0;
}
