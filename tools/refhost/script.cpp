#include "script.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include "host_tables.h"
#include "snapshot.h"

static std::string trim(const std::string& text)
{
    size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

static std::string folder_of_host()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

static std::string temp_folder()
{
    char path[MAX_PATH];
    DWORD n = GetTempPathA(sizeof path, path);
    std::string p(path, n);
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

// ProgramFilesDir as this 32-bit process reads it: "C:\\Program Files (x86)"
// under WoW64. "C:\\Program Files" when it cannot be read or is empty.
static std::string program_files_folder()
{
    char value[MAX_PATH] = "";
    DWORD size = sizeof value - 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        if (RegQueryValueExA(key, "ProgramFilesDir", 0, 0, (BYTE*)value, &size) != ERROR_SUCCESS) value[0] = 0;
        RegCloseKey(key);
    }
    return value[0] ? value : "C:\\Program Files";
}

// ${HOSTDIR}, ${TEMP}, ${WINDIR} and ${PROGRAMFILES}, then %HH for any byte and %% for "%".
static bool expand(const std::string& text, std::string* out, std::string* why)
{
    std::string t;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "${") == 0) {
            size_t end = text.find('}', i);
            if (end == std::string::npos) return *why = "unclosed ${", false;
            std::string name = text.substr(i + 2, end - i - 2);
            if (name == "HOSTDIR")
                t += folder_of_host();
            else if (name == "TEMP")
                t += temp_folder();
            else if (name == "WINDIR") {
                char w[MAX_PATH];
                GetWindowsDirectoryA(w, sizeof w);
                t += w;
            } else if (name == "PROGRAMFILES")
                t += program_files_folder();
            else
                return *why = "unknown name ${" + name + "}", false;
            i = end + 1;
        } else if (text[i] == '%') {
            if (i + 1 < text.size() && text[i + 1] == '%') {
                t += '%';
                i += 2;
                continue;
            }
            if (i + 2 >= text.size() || !isxdigit((unsigned char)text[i + 1]) || !isxdigit((unsigned char)text[i + 2]))
                return *why = "\"%\" must be followed by two hex digits or another \"%\"", false;
            t += (char)strtol(text.substr(i + 1, 2).c_str(), 0, 16);
            i += 3;
        } else
            t += text[i++];
    }
    *out = t;
    return true;
}

// "NAME = VALUE" -> both sides; the value keeps inner blanks, "=" must be there.
static bool split_assignment(const std::string& rest, std::string* left, std::string* right)
{
    size_t eq = rest.find('=');
    if (eq == std::string::npos) return false;
    *left = trim(rest.substr(0, eq));
    std::string r = rest.substr(eq + 1);
    if (!r.empty() && r[0] == ' ') r.erase(0, 1);  // one blank after "=" belongs to the syntax
    *right = r;
    while (!right->empty() && (right->back() == '\r' || right->back() == '\n')) right->pop_back();
    return !left->empty();
}

// The names used as $(NAME) in a text, which the runner replaces by the values
// that the host's variables hold when the command runs.
static bool substitutions(const std::string& text, std::vector<std::string>* names)
{
    for (size_t i = text.find("$("); i != std::string::npos; i = text.find("$(", i + 2)) {
        size_t end = text.find(')', i);
        if (end == std::string::npos) return false;
        names->push_back(text.substr(i + 2, end - i - 2));
    }
    return true;
}

struct Checker {
    Script* script;
    std::string* error;
    int line;
    bool fail(const std::string& why)
    {
        char where[32];
        sprintf(where, ":%d: ", line);
        *error = script->file + where + why;
        return false;
    }
    bool variable_name(const std::string& name)
    {
        if (name.size() > KMR_MAX_VARIABLE_NAME)
            return fail("variable name \"" + name + "\" is longer than 29 characters");
        if (name.size() + 3 > script->name_stride)
            return fail("variable name \"" + name + "\" does not fit the name table");
        return true;
    }
};

bool load_script(const std::string& path, Script* script, std::string* error)
{
    script->file = path;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return *error = path + ": cannot open the script", false;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, got);
    fclose(in);

    Checker check{script, error, 0};
    bool called = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string raw = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        check.line++;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;

        size_t blank = line.find_first_of(" \t");
        ScriptCommand c;
        c.line = check.line;
        c.verb = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.erase(0, 1);
        std::string why, a, b;
        auto operand = [&](const std::string& t) {
            std::string e;
            if (!expand(t, &e, &why)) return false;
            std::vector<std::string> names;
            if (!substitutions(e, &names)) return why = "unclosed $(", false;
            for (const std::string& n : names)
                if (n.empty() || n.size() > KMR_MAX_VARIABLE_NAME) return why = "bad variable name in $(" + n + ")", false;
            c.operands.push_back(e);
            return true;
        };

        if (c.verb == "tables") {
            unsigned long n = 0, v = 0, s = 0;
            if (sscanf(rest.c_str(), "%lu %lu %lu", &n, &v, &s) != 3) return check.fail("tables needs NAMES VALUES SLOTS");
            if (called) return check.fail("tables must come before the first set or call");
            if (n < 4 || v < 2 || s < 1 || s > 65535) return check.fail("tables: strides or slot count out of range");
            script->name_stride = n, script->value_stride = v, script->slots = s;
            continue;
        } else if (c.verb == "dll") {
            if (rest.empty()) return check.fail("dll needs a path");
            if (called) return check.fail("dll must come before the first set or call");
            if (!expand(rest, &script->dll, &why)) return check.fail(why);
            continue;
        } else if (c.verb == "log" || c.verb == "watch" || c.verb == "mkdir" || c.verb == "echo") {
            if (rest.empty() && c.verb != "echo") return check.fail(c.verb + " needs an operand");
            if (c.verb == "log" && called) return check.fail("log must come before the first set or call");
            if (!operand(rest)) return check.fail(why);
        } else if (c.verb == "stub") {
            if (!operand(rest)) return check.fail(why);
        } else if (c.verb == "mode") {
            char* stop = 0;
            strtol(rest.c_str(), &stop, 10);
            if (rest.empty() || *stop) return check.fail("mode needs a number");
            c.operands.push_back(rest);
        } else if (c.verb == "set" || c.verb == "file") {
            if (!split_assignment(rest, &a, &b)) return check.fail(c.verb + " needs NAME = VALUE");
            if (c.verb == "set" && !check.variable_name(a)) return false;
            if (!operand(a) || !operand(b)) return check.fail(why);
            if (c.verb == "set" && c.operands[1].size() + 1 > script->value_stride)
                return check.fail("value does not fit a value slot");
            if (c.verb == "set") called = true;
        } else if (c.verb == "profile") {
            std::string section = trim(rest.substr(0, rest.find_first_of(" \t")));
            std::string assignment = rest.find_first_of(" \t") == std::string::npos ? "" : rest.substr(rest.find_first_of(" \t"));
            if (section.empty() || !split_assignment(assignment, &a, &b))
                return check.fail("profile needs SECTION KEY = VALUE");
            if (!operand(section) || !operand(a) || !operand(b)) return check.fail(why);
        } else if (c.verb == "call") {
            std::string name = rest.substr(0, rest.find_first_of(" \t"));
            if (name.empty()) return check.fail("call needs an export and its arguments");
            if (name != "f1" && name != "f2" && name != "f3") return check.fail("unknown export \"" + name + "\"");
            std::string arguments = rest.size() > name.size() ? rest.substr(name.size() + 1) : "";
            c.operands.push_back(name);
            if (!operand(arguments)) return check.fail(why);
            for (char& ch : c.operands[1])
                if (ch == '|') ch = 0x7F;
            called = true;
        } else if (c.verb == "expect") {
            std::string kind = rest.substr(0, rest.find_first_of(" \t"));
            if (kind == "result") {
                std::string n = trim(rest.substr(6));
                char* stop = 0;
                strtol(n.c_str(), &stop, 10);
                if (n.empty() || *stop) return check.fail("expect result needs a number");
                c.operands = {"result", n};
            } else if (kind == "registry") {
                if (!split_assignment(rest.substr(8), &a, &b)) return check.fail("expect registry needs KEY\\VALUE = TEXT");
                c.operands.push_back("registry");
                if (!operand(a) || !operand(b)) return check.fail(why);
            } else if (kind == "file") {
                if (!split_assignment(rest.substr(4), &a, &b)) return check.fail("expect file needs PATH = TEXT");
                c.operands.push_back("file");
                if (!operand(a) || !operand(b)) return check.fail(why);
            } else {
                if (!split_assignment(rest, &a, &b)) return check.fail("expect needs NAME = VALUE, result N, registry or file");
                if (!check.variable_name(a)) return false;
                c.operands.push_back("variable");
                if (!operand(a) || !operand(b)) return check.fail(why);
            }
        } else if (c.verb == "show") {
            std::string kind = rest.substr(0, rest.find_first_of(" \t"));
            std::string more = trim(rest.substr(kind.size()));
            if (kind == "variables" || kind == "registry" || kind == "calls") {
                c.operands.push_back(kind);
            } else if (kind == "file") {
                if (more.empty()) return check.fail("show file needs a path");
                c.operands.push_back(kind);
                if (!operand(more)) return check.fail(why);
            } else if (kind == "profile") {
                size_t sp = more.find_first_of(" \t");
                if (more.empty() || sp == std::string::npos) return check.fail("show profile needs SECTION KEY");
                c.operands.push_back(kind);
                if (!operand(more.substr(0, sp)) || !operand(trim(more.substr(sp)))) return check.fail(why);
            } else
                return check.fail("show needs variables, registry, calls, file PATH or profile SECTION KEY");
        } else
            return check.fail("unknown command \"" + c.verb + "\"");
        script->commands.push_back(c);
    }
    return true;
}

// --- running ------------------------------------------------------------------

struct Runner {
    const Script& script;
    HostSession session;
    HostOptions options;
    std::string calls_log;
    size_t calls_offset = 0;
    std::string decisions_log;  // KMRINS32_LOG, when the decisions are shown
    size_t decisions_offset = 0;
    std::vector<std::string> watched;
    long last_result = 0;
    int failures = 0;

    explicit Runner(const Script& s) : script(s) {}

    void check(const ScriptCommand& c, bool held, const std::string& what)
    {
        printf("  %s %s\n", held ? "ok:  " : "FAIL:", what.c_str());
        if (!held) {
            failures++;
            fprintf(stderr, "%s:%d: check failed: %s\n", script.file.c_str(), c.line, what.c_str());
        }
    }

    std::string arguments_shown(const std::string& list)
    {
        std::string out;
        size_t start = 0, end;
        while ((end = list.find(KMR_ARGUMENT_SEPARATOR, start)) != std::string::npos) {
            out += printable(list.substr(start, end - start)) + " | ";
            start = end + 1;
        }
        return out + printable(list.substr(start));
    }

    static const char* verdict(const std::string& name, long result)
    {
        if (name == "f1") return "(always 1)";
        if (name == "f2") return result == 1 ? "(installed)" : "(failed)";
        return result == 0 ? "(done)" : "(failed)";
    }

    std::string substitute(const std::string& text)
    {
        std::string out;
        size_t i = 0;
        for (size_t at; (at = text.find("$(", i)) != std::string::npos;) {
            size_t end = text.find(')', at);
            std::string value;
            session.get(text.substr(at + 2, end - at - 2), &value);
            out += text.substr(i, at - i) + value;
            i = end + 1;
        }
        return out + text.substr(i);
    }

    bool call(const ScriptCommand& c)
    {
        if (!session.started()) {
            std::string error;
            if (!session.start(options, &error)) {
                fprintf(stderr, "%s:%d: %s\n", script.file.c_str(), c.line, error.c_str());
                return false;
            }
        }
        std::map<std::string, std::string> before;
        for (unsigned long i = 0; i < session.count(); i++) before[session.name_at(i)] = session.value_at(i);
        RegistryState registry = read_registry();
        FileState files = read_files(watched);
        new_lines(calls_log, &calls_offset);  // skip whatever came before
        if (!decisions_log.empty()) new_lines(decisions_log, &decisions_offset);

        const std::string& name = c.operands[0];
        printf("\n[line %d] %s %s\n", c.line, name.c_str(), arguments_shown(substitute(c.operands[1])).c_str());
        std::string error;
        std::string arguments = substitute(c.operands[1]);
        if (!session.call(name, arguments, &last_result, &error)) {
            fprintf(stderr, "%s:%d: %s\n", script.file.c_str(), c.line, error.c_str());
            return false;
        }
        printf("  result: %ld %s\n", last_result, verdict(name, last_result));
        bool shown = false;
        for (unsigned long i = 0; i < session.count(); i++) {
            std::string n = session.name_at(i), v = session.value_at(i);
            auto b = before.find(n);
            if (b != before.end() && b->second == v) continue;
            if (!shown) printf("  variables set:\n");
            shown = true;
            printf("    %s = \"%s\"%s\n", n.c_str(), printable(v).c_str(), b == before.end() ? " (new)" : "");
        }
        std::vector<std::string> lines = registry_changes(registry, read_registry());
        if (!lines.empty()) printf("  registry (HKLM):\n");
        for (auto& l : lines) printf("    %s\n", l.c_str());
        lines = file_changes(files, read_files(watched));
        if (!lines.empty()) printf("  files:\n");
        for (auto& l : lines) printf("    %s\n", l.c_str());
        lines = new_lines(calls_log, &calls_offset);
        if (!lines.empty()) printf("  installation library received:\n");
        for (auto& l : lines) printf("    %s\n", readable_call(l).c_str());
        if (!decisions_log.empty()) {
            lines = new_lines(decisions_log, &decisions_offset);
            if (!lines.empty()) printf("  decision log:\n");
            for (auto& l : lines) printf("    %s\n", l.c_str());
        }
        return true;
    }

    void show(const ScriptCommand& c)
    {
        const std::string& kind = c.operands[0];
        if (kind == "variables") {
            printf("  variables:\n");
            for (unsigned long i = 0; i < session.count(); i++)
                printf("    %s = \"%s\"\n", session.name_at(i).c_str(), printable(session.value_at(i)).c_str());
        } else if (kind == "registry") {
            printf("  registry (HKLM):\n");
            for (auto& v : read_registry()) printf("    %s = %s\n", v.first.c_str(), v.second.c_str());
        } else if (kind == "calls") {
            printf("  installation library received:\n");
            size_t all = 0;
            for (auto& l : new_lines(calls_log, &all)) printf("    %s\n", readable_call(l).c_str());
        } else if (kind == "file") {
            HANDLE f = CreateFileA(c.operands[1].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                                   OPEN_EXISTING, 0, 0);
            if (f == INVALID_HANDLE_VALUE) {
                printf("  file %s: absent\n", c.operands[1].c_str());
                return;
            }
            std::string text;
            char chunk[4096];
            DWORD got;
            while (ReadFile(f, chunk, sizeof chunk, &got, 0) && got) text.append(chunk, got);
            CloseHandle(f);
            printf("  file %s (%u bytes): \"%s\"\n", c.operands[1].c_str(), (unsigned)text.size(),
                   printable(text).c_str());
        } else if (kind == "profile") {
            char value[1024];
            GetProfileStringA(c.operands[1].c_str(), c.operands[2].c_str(), "<absent>", value, sizeof value);
            printf("  WIN.INI [%s] %s = \"%s\"\n", c.operands[1].c_str(), c.operands[2].c_str(), printable(value).c_str());
        }
    }

    void expect(const ScriptCommand& c)
    {
        const std::string& kind = c.operands[0];
        if (kind == "result") {
            long want = strtol(c.operands[1].c_str(), 0, 10);
            char what[64];
            sprintf(what, "result %ld (expected %ld)", last_result, want);
            check(c, last_result == want, what);
        } else if (kind == "variable") {
            std::string value;
            bool bound = session.get(c.operands[1], &value);
            check(c, bound && value == c.operands[2],
                  c.operands[1] + " = \"" + (bound ? printable(value) : "<unbound>") + "\" (expected \"" +
                      printable(c.operands[2]) + "\")");
        } else if (kind == "registry") {
            const std::string& path = c.operands[1];
            RegistryState state = read_registry();
            std::string key = path;
            if (key.compare(0, 17, "Software\\Velmora\\") != 0) key = "Software\\Velmora\\" + key;
            auto v = state.find(key);
            std::string got = v == state.end() ? "<absent>" : v->second;
            std::string want = c.operands[2] == "<absent>" ? "<absent>" : "\"" + printable(c.operands[2]) + "\"";
            check(c, got == want, path + " = " + got + " (expected " + want + ")");
        } else if (kind == "file") {
            HANDLE f = CreateFileA(c.operands[1].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                                   OPEN_EXISTING, 0, 0);
            std::string text = "<absent>";
            if (f != INVALID_HANDLE_VALUE) {
                text.clear();
                char chunk[4096];
                DWORD got;
                while (ReadFile(f, chunk, sizeof chunk, &got, 0) && got) text.append(chunk, got);
                CloseHandle(f);
            }
            check(c, text == c.operands[2],
                  "file " + c.operands[1] + " holds \"" + printable(text) + "\" (expected \"" + printable(c.operands[2]) + "\")");
        }
    }

    int run()
    {
        options.dll = script.dll;
        options.name_stride = script.name_stride;
        options.value_stride = script.value_stride;
        options.slots = script.slots;
        char log[MAX_PATH];
        if (GetEnvironmentVariableA("KMRSTUB_LOG", log, sizeof log))
            calls_log = log;
        else {
            calls_log = temp_folder() + "\\refhost-calls.log";
            DeleteFileA(calls_log.c_str());
            SetEnvironmentVariableA("KMRSTUB_LOG", calls_log.c_str());
        }
        if (script.show_decisions) {
            decisions_log = temp_folder() + "\\refhost-decisions.log";
            DeleteFileA(decisions_log.c_str());
            SetEnvironmentVariableA("KMRINS32_LOG", decisions_log.c_str());
        }
        for (const ScriptCommand& c : script.commands) {
            const std::string& v = c.verb;
            if (v == "echo")
                printf("\n%s\n", c.operands[0].c_str());
            else if (v == "log")
                options.log = c.operands[0];
            else if (v == "watch")
                watched.push_back(c.operands[0]);
            else if (v == "stub")
                SetEnvironmentVariableA("KMRSTUB_ANSWERS", c.operands[0].c_str());
            else if (v == "mode")
                session.set_mode(strtol(c.operands[0].c_str(), 0, 10));
            else if (v == "mkdir")
                CreateDirectoryA(c.operands[0].c_str(), 0);
            else if (v == "file") {
                HANDLE f = CreateFileA(c.operands[0].c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
                DWORD written;
                if (f != INVALID_HANDLE_VALUE) {
                    WriteFile(f, c.operands[1].data(), (DWORD)c.operands[1].size(), &written, 0);
                    CloseHandle(f);
                }
            } else if (v == "profile")
                WriteProfileStringA(c.operands[0].c_str(), c.operands[1].c_str(), c.operands[2].c_str());
            else if (v == "set") {
                if (!session.started()) {
                    std::string error;
                    if (!session.start(options, &error)) {
                        fprintf(stderr, "%s:%d: %s\n", script.file.c_str(), c.line, error.c_str());
                        return 2;
                    }
                }
                if (!session.set(c.operands[0], substitute(c.operands[1]))) {
                    fprintf(stderr, "%s:%d: the variable table is full\n", script.file.c_str(), c.line);
                    return 2;
                }
            } else if (v == "call") {
                if (!call(c)) return 2;
            } else if (v == "show")
                show(c);
            else if (v == "expect")
                expect(c);
        }
        printf("\n%s: %d check%s failed\n", script.file.c_str(), failures, failures == 1 ? "" : "s");
        return failures ? 1 : 0;
    }
};

int run_script(const Script& script)
{
    Runner runner(script);
    return runner.run();
}
