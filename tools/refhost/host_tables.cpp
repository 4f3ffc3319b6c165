#include "host_tables.h"

#include <string.h>

#include "../hostside/escape.h"

HostSession::HostSession()
{
    memset(&block, 0, sizeof block);
}

HostSession::~HostSession()
{
    if (library) FreeLibrary(library);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
}

bool HostSession::start(const HostOptions& o, std::string* error)
{
    options = o;
    long mode = block.mode;
    names.assign((size_t)o.slots * o.name_stride, 0);
    values.assign((size_t)o.slots * o.value_stride, 0);
    host_block_init(&block, names.data(), o.name_stride, values.data(), o.value_stride);
    block.mode = mode;
    if (!o.log.empty()) {
        log = CreateFileA(o.log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
        if (log == INVALID_HANDLE_VALUE) {
            *error = "cannot open the log file " + o.log;
            return false;
        }
        block.log_file = log;
    }
    library = LoadLibraryA(o.dll.c_str());
    if (!library) {
        *error = "cannot load " + o.dll;
        return false;
    }
    return true;
}

bool HostSession::set(const std::string& name, const std::string& value)
{
    return host_set(&block, options.slots, name.c_str(), value.c_str());
}

bool HostSession::get(const std::string& name, std::string* value) const
{
    DWORD slot;
    if (!host_find(&block, name.c_str(), &slot)) return false;
    *value = value_at(slot);
    return true;
}

std::string HostSession::name_at(unsigned long i) const
{
    size_t length;
    const char* name = host_name_at(&block, i, &length);
    return std::string(name, length);
}

std::string HostSession::value_at(unsigned long i) const
{
    size_t length;
    const char* value = host_value_at(&block, i, &length);
    return std::string(value, length);
}

bool HostSession::call(const std::string& name, const std::string& arguments, long* result, std::string* error)
{
    int ordinal = name == "f1" ? 1 : name == "f2" ? 2 : name == "f3" ? 3 : 0;
    if (!ordinal) {
        *error = "unknown export " + name;
        return false;
    }
    KMRINS32_EXPORT f = options.by_ordinal ? (KMRINS32_EXPORT)GetProcAddress(library, MAKEINTRESOURCEA(ordinal))
                                            : (KMRINS32_EXPORT)GetProcAddress(library, name.c_str());
    if (!f) {
        *error = "the library has no export " + name;
        return false;
    }
    // The slots beyond the table in use must have room for the variables that a call binds.
    if (block.variable_count + 8 > options.slots) {
        *error = "the variable table is full";
        return false;
    }
    block.argument_string = arguments.c_str();
    *result = f(&block);
    block.argument_string = 0;
    return true;
}

std::string printable(const std::string& text)
{
    std::vector<char> out(3 * text.size() + 1);
    size_t used = 0;
    host_escape(out.data(), out.size(), &used, text.data(), text.size());
    return std::string(out.data(), used);
}

void HostSession::print_variables(FILE* out) const
{
    for (unsigned long i = 0; i < block.variable_count; i++) {
        fprintf(out, "%s=%s\n", name_at(i).c_str(), printable(value_at(i)).c_str());
    }
}
