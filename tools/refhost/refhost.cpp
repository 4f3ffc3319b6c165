// The reference host: plays the host installer. It builds a HostCallBlock with
// tables of its own, sets variables, calls the library's exports and prints the
// results and the variables. It runs an installation script (docs/scripts.md):
//
//   refhost SCRIPT              check the whole script, then run it
//   refhost --check SCRIPT      only check it
//   refhost --decisions SCRIPT  run it and print each call's decision log too
//
// or calls given on its command line:
//
//   refhost [--dll PATH] [--names N] [--values N] [--slots N] [--mode N]
//           [--log FILE] [--ordinal] [--decisions] [--set NAME=VALUE]... --call EXPORT "ARGS" [--call ...]
//
// In ARGS, "|" stands for the separator byte 0x7F. Options apply to the calls
// that follow them. Prints "EXPORT -> RESULT" per call (with --decisions, then
// the call's decision log, each line behind "  | "), then "NAME=value" for each
// variable (bytes below 0x20, from 0x7F, "|" and "%" as %HH).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host_tables.h"
#include "script.h"
#include "snapshot.h"

static int usage(const char* why)
{
    fprintf(stderr, "refhost: %s\n", why);
    fprintf(stderr,
            "usage: refhost [--dll PATH] [--names N] [--values N] [--slots N] [--mode N] [--log FILE]\n"
            "               [--ordinal] [--decisions] [--set NAME=VALUE]... --call EXPORT \"ARGS\" [--call ...]\n"
            "       refhost [--check | --decisions] SCRIPT\n");
    return 2;
}

static int script_main(const char* path, bool run, bool decisions)
{
    Script script;
    std::string error;
    if (!load_script(path, &script, &error)) {
        fprintf(stderr, "refhost: %s\n", error.c_str());
        return 2;
    }
    if (!run) {
        printf("%s: %u commands, no faults\n", path, (unsigned)script.commands.size());
        return 0;
    }
    script.show_decisions = decisions;
    int code = run_script(script);
    fflush(stdout);
    return code;
}

int main(int argc, char** argv)
{
    setvbuf(stdout, 0, _IONBF, 0);
    if (argc == 2 && argv[1][0] != '-') return script_main(argv[1], true, false);
    if (argc == 3 && std::string(argv[1]) == "--check") return script_main(argv[2], false, false);
    if (argc == 3 && std::string(argv[1]) == "--decisions") return script_main(argv[2], true, true);

    HostOptions options;
    std::vector<std::pair<std::string, std::string>> sets;
    int calls = 0;
    HostSession session;
    std::string decisions;  // the decision log's file, with --decisions
    size_t decisions_offset = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--ordinal") {
            options.by_ordinal = true;
            continue;
        }
        if (a == "--decisions") {
            char temp[MAX_PATH];
            GetTempPathA(sizeof temp, temp);
            decisions = std::string(temp) + "refhost-decisions.log";
            DeleteFileA(decisions.c_str());
            SetEnvironmentVariableA("KMRINS32_LOG", decisions.c_str());
            continue;
        }
        if (!has_value) return usage(("missing value after " + a).c_str());
        std::string v = argv[++i];
        if (a == "--dll") options.dll = v;
        else if (a == "--names") options.name_stride = strtoul(v.c_str(), 0, 10);
        else if (a == "--values") options.value_stride = strtoul(v.c_str(), 0, 10);
        else if (a == "--slots") options.slots = strtoul(v.c_str(), 0, 10);
        else if (a == "--mode") session.set_mode(strtol(v.c_str(), 0, 10));
        else if (a == "--log") options.log = v;
        else if (a == "--set") {
            size_t eq = v.find('=');
            if (eq == std::string::npos) return usage("--set takes NAME=VALUE");
            sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--call") {
            if (i + 1 >= argc) return usage("--call takes an export and an argument list");
            std::string list = argv[++i];
            if (!session.started()) {
                std::string error;
                if (!session.start(options, &error)) {
                    fprintf(stderr, "refhost: %s\n", error.c_str());
                    return 2;
                }
            }
            for (auto& s : sets) session.set(s.first, s.second);
            sets.clear();
            for (char& c : list)
                if (c == '|') c = 0x7F;
            long result = 0;
            std::string error;
            if (!session.call(v, list, &result, &error)) {
                fprintf(stderr, "refhost: %s\n", error.c_str());
                return 2;
            }
            printf("%s -> %ld\n", v.c_str(), result);
            if (!decisions.empty())
                for (auto& line : new_lines(decisions, &decisions_offset)) printf("  | %s\n", line.c_str());
            calls++;
        } else
            return usage(("unknown option " + a).c_str());
    }
    if (!calls) return usage("nothing to call");
    session.print_variables(stdout);
    return 0;
}
