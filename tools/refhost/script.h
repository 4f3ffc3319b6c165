// Installation scripts for the reference host: a whole script is read and
// checked before anything runs, then run step by step.
#ifndef KMR_REFHOST_SCRIPT_H
#define KMR_REFHOST_SCRIPT_H

#include <string>
#include <vector>

struct ScriptCommand {
    int line;
    std::string verb;                  // set, call, expect, show, ...
    std::vector<std::string> operands;  // already unescaped
};

struct Script {
    std::string file;
    std::vector<ScriptCommand> commands;
    // Table geometry and DLL, from the "tables" and "dll" commands.
    unsigned long name_stride = 32, value_stride = 512, slots = 64;
    std::string dll = "KMRINS32.DLL";
    bool show_decisions = false;  // print each call's decision log (refhost --decisions)
};

// Reads and checks a whole script. False, with "FILE:LINE: message" in `error`,
// on the first fault; nothing has been run then.
bool load_script(const std::string& path, Script* script, std::string* error);

// Runs a checked script; the exit code: 0 when every check held, 1 when one
// failed, 2 when the host could not start.
int run_script(const Script& script);

#endif
