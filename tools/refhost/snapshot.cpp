#include "snapshot.h"

#include <windows.h>

#include <stdio.h>

#include "../hostside/registry_image.h"
#include "host_tables.h"

// A value as the reference host shows it: a text quoted and escaped, anything else by its type and size.
static std::string shown(const RegistryValue& value)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) {
        char head[32];
        sprintf(head, "(type %lu, %lu bytes)", value.type, (unsigned long)value.bytes.size());
        return head;
    }
    std::string raw = value.bytes, text;
    if (!raw.empty() && raw.back() == 0)
        raw.pop_back();
    else
        text = "(no terminator) ";
    return text + "\"" + printable(raw) + "\"";
}

RegistryState read_registry()
{
    RegistryState state;
    for (auto& value : registry_image(HKEY_LOCAL_MACHINE, "Software\\Velmora")) state[value.first] = shown(value.second);
    return state;
}

template <class State>
static std::vector<std::string> changes(const State& before, const State& after)
{
    std::vector<std::string> lines;
    for (auto& a : after) {
        auto b = before.find(a.first);
        if (b == before.end())
            lines.push_back("+ " + a.first + " = " + a.second);
        else if (b->second != a.second)
            lines.push_back("~ " + a.first + " = " + b->second + " -> " + a.second);
    }
    for (auto& b : before)
        if (!after.count(b.first)) lines.push_back("- " + b.first);
    return lines;
}

std::vector<std::string> registry_changes(const RegistryState& before, const RegistryState& after)
{
    return changes(before, after);
}

static std::string describe_file(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE) return "(unreadable)";
    unsigned long size = 0, digest = 2166136261u;
    char chunk[4096];
    DWORD got;
    while (ReadFile(file, chunk, sizeof chunk, &got, 0) && got) {
        for (DWORD i = 0; i < got; i++) digest = (digest ^ (unsigned char)chunk[i]) * 16777619u;
        size += got;
    }
    CloseHandle(file);
    char text[64];
    sprintf(text, "%lu bytes, digest %08lx", size, digest);
    return text;
}

static void read_folder(const std::string& folder, FileState* state, int depth)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth < 4) read_folder(path, state, depth + 1);
        } else
            (*state)[path] = describe_file(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

FileState read_files(const std::vector<std::string>& folders)
{
    FileState state;
    for (const std::string& f : folders) read_folder(f, &state, 0);
    return state;
}

std::vector<std::string> file_changes(const FileState& before, const FileState& after)
{
    return changes(before, after);
}

std::vector<std::string> new_lines(const std::string& log_path, size_t* offset)
{
    std::vector<std::string> calls;
    HANDLE file = CreateFileA(log_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                              0, 0);
    if (file == INVALID_HANDLE_VALUE) return calls;
    std::string text;
    char chunk[4096];
    DWORD got;
    while (ReadFile(file, chunk, sizeof chunk, &got, 0) && got) text.append(chunk, got);
    CloseHandle(file);
    if (*offset > text.size()) *offset = 0;
    size_t start = *offset, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        calls.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    *offset = start;
    return calls;
}

std::string readable_call(const std::string& line)
{
    size_t bar = line.find('|');
    if (bar == std::string::npos) return line + "()";
    std::string out = line.substr(0, bar) + "(";
    size_t start = bar + 1;
    for (;;) {
        size_t next = line.find('|', start);
        std::string arg = line.substr(start, next == std::string::npos ? std::string::npos : next - start);
        bool number = !arg.empty() && arg.find_first_not_of("-0123456789") == std::string::npos;
        out += number ? arg : "\"" + arg + "\"";
        if (next == std::string::npos) break;
        out += ", ";
        start = next + 1;
    }
    return out + ")";
}
