// Each export end to end on a simulated Windows filled from the input: random
// argument strings, registry values of any length and type (with and without
// terminators), profile entries, files, PATH, and random answers from the
// installation library. No crash, no write past a slot or a table, every key,
// search and library released, and the result always one the export can give.
// Each input runs twice, with the decision log off and on: the result, the
// host's variables, the registry, the files and the library calls are the
// same, and every record of the log is one whole line.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "sim/captured_log.h"

#include <string>

#include "alias/alias.h"
#include "locate/locate.h"
#include "engine/engine_registry.h"
#include "install/install.h"
#include "sim/host_table.h"
#include "sim/sim_windows.h"

static const char* const LIBRARY = "C:\\KMR\\INST.DLL";

static std::string some_text(FuzzedDataProvider& in, size_t longest)
{
    // Mostly path-like texts built from a few pieces, sometimes raw bytes.
    static const char* const pieces[] = {"C:\\",  "KMR",  "\\",    ";",         " ",    "TELUX.CFG", "WYMER.CFG",
                                         "\t",    "D:",   "A.RXL", "LOCALE_LIB", "\x7F", "%",         "WIN32",
                                         "WIN31", "1",    "",      "\\\\",       "C:\\KMR\\INST.DLL"};
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(longest);
    std::string t;
    int n = in.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < n; i++) t += pieces[in.ConsumeIntegralInRange<size_t>(0, sizeof pieces / sizeof *pieces - 1)];
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) t += std::string(in.ConsumeIntegralInRange<size_t>(0, longest), 'x');
    return t;
}

static void fill_value(FuzzedDataProvider& in, SimWindows& w, const char* key, const std::string& name)
{
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return;  // absent
    case 1: w.set_text(key, name, some_text(in, 4000)); return;
    case 2: w.set_raw(key, name, KMR_REG_SZ, some_text(in, 600)); return;  // no terminator
    case 3: w.set_raw(key, name, in.ConsumeIntegralInRange<u32>(0, 11), in.ConsumeRandomLengthString(300)); return;
    default: w.deny_read(key, name); w.set_text(key, name, "C:\\KMR"); return;
    }
}

// What one run left: the result, the host's variables and the machine.
struct Run {
    s32 result;
    std::string variables, machine;
};

static Run run_once(const uint8_t* data, size_t size, const DecisionLog& log)
{
    FuzzedDataProvider in(data, size);
    SimWindows w;

    // The machine.
    const char* engine_values[] = {KMR_VALUE_DLLPATH, KMR_VALUE_CONFIGFILE, KMR_VALUE_SAVECONFIG, KMR_VALUE_RESOURCE};
    if (in.ConsumeBool()) w.add_key(KMR_ENGINE_KEY);
    for (const char* v : engine_values) fill_value(in, w, KMR_ENGINE_KEY, v);
    if (in.ConsumeBool()) w.add_key(KMR_LANGUAGE_KEY);
    int slots = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < slots; i++)
        fill_value(in, w, KMR_LANGUAGE_KEY, "LOCALE_LIB" + std::to_string(in.ConsumeIntegralInRange<int>(0, 101)));
    fill_value(in, w, KMR_WINDOWS_KEY, KMR_VALUE_PROGRAMFILES);
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) w.deny_open(KMR_ENGINE_KEY);
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) w.deny_create(KMR_ENGINE_KEY);
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) w.deny_create(KMR_LANGUAGE_KEY);
    w.set_profile("TELUX", "CONFIGFILE01", some_text(in, 400));
    w.set_profile("WYMER", "CONFIGFILE01", some_text(in, 400));
    int files = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < files; i++) w.add_file(some_text(in, 300), "x");
    if (in.ConsumeBool()) w.add_directory(some_text(in, 300));
    if (in.ConsumeBool()) w.current_dir = some_text(in, 300);
    if (in.ConsumeBool()) w.set_environment(in.ConsumeBool() ? "Path" : "PATH", some_text(in, 33000));

    SimLibrary& library = w.add_library(LIBRARY);
    const char* operations[] = {"IntlConfig", "MergeCfg", "FixMerge", "IncrementTELUXUseCount", "AddAlias",
                                "ModifyCfgValue"};
    for (const char* op : operations) {
        if (in.ConsumeIntegralInRange<int>(0, 9) == 0) library.missing.insert(op);
        library.answers[op] = in.ConsumeBool() ? in.ConsumeIntegral<s32>() : in.ConsumeIntegralInRange<s32>(0, 6);
    }

    // The host.
    u32 value_stride = in.ConsumeBool() ? 256 : in.ConsumeIntegralInRange<u32>(1, 700);
    HostTable host(24, 32, value_stride);
    int preset = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < preset; i++) {
        std::string name = "V" + std::to_string(i);
        std::string value = in.ConsumeRandomLengthString(value_stride - 1);
        host.set(name, value.substr(0, strnlen(value.c_str(), value.size())));
    }
    host.block.mode = in.ConsumeIntegralInRange<s32>(0, 2);
    int which = in.ConsumeIntegralInRange<int>(1, 3);
    std::string arguments;
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        arguments = in.ConsumeRemainingBytesAsString();
    } else {
        // Argument lists of the export's shape, with the library where it takes one.
        int library_argument = which == 2 ? 10 : which == 3 ? 2 : 0;
        int count = in.ConsumeIntegralInRange<int>(0, 12);
        for (int i = 1; i <= count; i++) {
            if (i > 1) arguments += '\x7F';
            arguments += i == library_argument && in.ConsumeIntegralInRange<int>(0, 5) ? LIBRARY : some_text(in, 300);
        }
    }
    host.raw_arguments(arguments.substr(0, strnlen(arguments.c_str(), arguments.size())));

    static const char* const NAMES[4] = {"", "f1", "f2", "f3"};
    static const ExportWork WORK[4] = {0, locate, install, add_alias};
    CallFacts facts = {NAMES[which], "1.0.0.0", "C:\\KMR\\KMRINS32.DLL", "C:\\SETUP.EXE", 0, 1252, 850,
                       "2026-12-23 06:00:00.000", 0};
    Run run;
    run.result = run_export(w, log, facts, WORK[which], &host.block);
    require(which == 1 ? run.result == 1 : run.result == 0 || run.result == 1);
    require(host.intact());
    require(host.count() <= 24);
    require(w.open_keys() == 0 && w.open_searches() == 0 && w.loaded_libraries() == 0);
    for (u32 i = 0; i < host.count(); i++) {
        std::string stored = host.name_at(i);
        run.variables += stored + "=" + host.get(stored.substr(1, stored.size() > 2 ? stored.size() - 2 : 0)) + "\n";
    }
    run.machine = w.state();
    return run;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run off = run_once(data, size, log_off());
    CapturedLog captured;
    Run on = run_once(data, size, captured.on());
    require(on.result == off.result);
    require(on.variables == off.variables);
    require(on.machine == off.machine);

    // Every record: the head, at most KMR_LOG_LINE_LENGTH characters, one CR LF at its end.
    const std::string& text = captured.text;
    require(text.size() >= 2 && captured.writes >= 2);  // at least the header and the result
    size_t start = 0;
    unsigned records = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        require(end != std::string::npos);
        require(end - start <= KMR_LOG_LINE_LENGTH);
        require(text.compare(start, 9, "[4242:7] ") == 0);
        for (size_t i = start; i < end; i++) require((unsigned char)text[i] >= 0x20 && text[i] != 0x7F);
        start = end + 2;
        records++;
    }
    require(records == captured.writes);
    return 0;
}
