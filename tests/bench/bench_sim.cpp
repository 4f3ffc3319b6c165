// The exports on the simulated Windows, in their most expensive shapes, each
// beside a bare loop that makes the same platform calls: the ratio of the two
// is what the library's own work costs.
#include <benchmark/benchmark.h>

#include <string>

#include "alias/alias.h"
#include "bench/recording_platform.h"
#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "install/language_drivers.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"
#include "unit/language_driver_oracle.h"

static const char LIBRARY[] = "C:\\KMR\\INST.DLL";

// f1 with LOCALE_LIB1 to LOCALE_LIB99 all naming missing files: every slot is probed.
static void locate_machine(SimWindows& w, HostTable& host)
{
    w.set_text(KMR_ENGINE_KEY, KMR_VALUE_DLLPATH, "C:\\KMR;C:\\OTHER");
    for (int n = 1; n <= 99; n++)
        w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB" + std::to_string(n), "C:\\GONE\\L" + std::to_string(n) + ".RXL");
    host.arguments("CFG|DIR|FILE|DRV|LIB|SAVE");
}

// f2 registering 99 drivers while all 99 slots hold other drivers.
static void install_machine(SimWindows& w, HostTable& host)
{
    w.add_library(LIBRARY);
    for (int n = 1; n <= 99; n++) {
        w.set_text(KMR_LANGUAGE_KEY, "LOCALE_LIB" + std::to_string(n), "C:\\OLD\\OLD" + std::to_string(n) + ".RXL");
        w.add_file("C:\\DRV\\NEW" + std::to_string(n) + ".RXL", "driver");
    }
    w.add_file("D:\\NEW\\TELUX32.CFG", "cfg");
    host.set("SECOND", "");
    host.set("TDIR", "C:\\CFG");
    host.set("TFILE", "TELUX32.CFG");
    host.set("DRV", "C:\\DRV");
    host.set("LIB", "C:\\KMR");
    host.set("SAVE", "");
    host.arguments(std::string("SECOND|TDIR|TFILE|DRV|LIB|SAVE|pass|MSG|D:\\NEW\\TELUX32.CFG|") + LIBRARY + "|0");
}

// f3 updating a server alias that exists.
static void alias_machine(SimWindows& w, HostTable& host)
{
    w.add_library(LIBRARY).answers["AddAlias"] = KMR_ALIAS_EXISTS;
    host.arguments(std::string("1|") + LIBRARY + "|C:\\CFG\\TELUX32.CFG|SALES|C:\\DATA|SAVE|pass|SRV01|ADMIN");
}

// The install's language-driver registration alone, on the install's machine:
// as it was done before, slot by slot for every driver, and in one pass.
static s32 drivers_per_slot(Platform& platform, const DecisionLog&, HostCallBlock*)
{
    oracle::register_language_drivers(platform, log_off(), "C:\\DRV", "C:\\KMR", 0);
    return 1;
}
static s32 drivers_one_pass(Platform& platform, const DecisionLog&, HostCallBlock*)
{
    register_language_drivers(platform, log_off(), "C:\\DRV", "C:\\KMR", 0);
    return 1;
}

typedef void (*Machine)(SimWindows&, HostTable&);
typedef ExportWork Export;

// The platform calls that one call of the export makes on a fresh machine.
static std::vector<RecordedOp> record(Machine machine, Export export_function)
{
    SimWindows w;
    HostTable host;
    machine(w, host);
    RecordingPlatform recorder(w);
    export_function(recorder, log_off(), &host.block);
    return recorder.ops;
}

static void report_counts(benchmark::State& state, const std::vector<RecordedOp>& ops)
{
    OpCounts counts = count_ops(ops);
    state.counters["reg_opens"] = counts.registry_opens;
    state.counters["reg_reads"] = counts.registry_reads;
    state.counters["reg_writes"] = counts.registry_writes;
    state.counters["probes"] = counts.file_probes;
    state.counters["other_ops"] = counts.other;
}

// Times either the export itself or the bare replay of its platform calls, each
// on a fresh machine built outside the timing.
static void run(benchmark::State& state, Machine machine, Export export_function, bool bare)
{
    std::vector<RecordedOp> ops = record(machine, export_function);
    for (auto _ : state) {
        state.PauseTiming();
        SimWindows w;
        HostTable host;
        machine(w, host);
        state.ResumeTiming();
        if (bare)
            replay(w, ops, w.log_file());
        else
            benchmark::DoNotOptimize(export_function(w, log_off(), &host.block));
    }
    report_counts(state, ops);
}

static void f1_all_99_slots_probed(benchmark::State& s) { run(s, locate_machine, locate, false); }
static void f1_bare_platform_calls(benchmark::State& s) { run(s, locate_machine, locate, true); }
static void f2_99_drivers_into_99_taken_slots(benchmark::State& s) { run(s, install_machine, install, false); }
static void f2_bare_platform_calls(benchmark::State& s) { run(s, install_machine, install, true); }
static void f2_drivers_alone_before_per_slot(benchmark::State& s) { run(s, install_machine, drivers_per_slot, false); }
static void f2_drivers_before_bare_calls(benchmark::State& s) { run(s, install_machine, drivers_per_slot, true); }
static void f2_drivers_alone_after_one_pass(benchmark::State& s) { run(s, install_machine, drivers_one_pass, false); }
static void f2_drivers_after_bare_calls(benchmark::State& s) { run(s, install_machine, drivers_one_pass, true); }
static void f3_update_server_alias(benchmark::State& s) { run(s, alias_machine, add_alias, false); }
static void f3_bare_platform_calls(benchmark::State& s) { run(s, alias_machine, add_alias, true); }

BENCHMARK(f1_all_99_slots_probed)->Unit(benchmark::kMicrosecond);
BENCHMARK(f1_bare_platform_calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(f2_99_drivers_into_99_taken_slots)->Unit(benchmark::kMicrosecond);
BENCHMARK(f2_bare_platform_calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(f2_drivers_alone_before_per_slot)->Unit(benchmark::kMicrosecond);
BENCHMARK(f2_drivers_before_bare_calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(f2_drivers_alone_after_one_pass)->Unit(benchmark::kMicrosecond);
BENCHMARK(f2_drivers_after_bare_calls)->Unit(benchmark::kMicrosecond);
BENCHMARK(f3_update_server_alias)->Unit(benchmark::kMicrosecond);
BENCHMARK(f3_bare_platform_calls)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
