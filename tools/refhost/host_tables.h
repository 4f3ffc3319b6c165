// The host side of a call: the variable tables, the call block, the log file
// and the loaded KMRINS32.DLL.
#ifndef KMR_REFHOST_TABLES_H
#define KMR_REFHOST_TABLES_H

#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "../hostside/call_block.h"

struct HostOptions {
    std::string dll = "KMRINS32.DLL";
    unsigned long name_stride = 32, value_stride = 512, slots = 64;
    std::string log;  // the host's log file, opened for writing (appending)
    bool by_ordinal = false;
};

class HostSession {
public:
    HostSession();
    ~HostSession();
    bool start(const HostOptions& options, std::string* error);
    bool started() const { return library != 0; }
    void set_mode(long mode) { block.mode = mode; }
    bool set(const std::string& name, const std::string& value);  // false when the table is full
    bool get(const std::string& name, std::string* value) const;
    // Calls f1, f2 or f3 with an argument list whose separators are already 0x7F.
    bool call(const std::string& name, const std::string& arguments, long* result, std::string* error);
    void print_variables(FILE* out) const;
    unsigned long count() const { return block.variable_count; }
    std::string name_at(unsigned long i) const;
    std::string value_at(unsigned long i) const;

private:
    HostOptions options;
    HostCallBlock block;
    std::vector<char> names, values;
    HMODULE library = 0;
    HANDLE log = INVALID_HANDLE_VALUE;
};

// A value as printed, escaped as the host side writes any text (tools/hostside/escape.h).
std::string printable(const std::string& text);

#endif
