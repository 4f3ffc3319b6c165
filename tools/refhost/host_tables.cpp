#include "host_tables.h"

#include <string.h>

typedef LONG(WINAPI* ExportFn)(HostBlock*);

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
    memset(&block, 0, sizeof block);
    block.mode = mode;
    names.assign((size_t)o.slots * o.name_stride, 0);
    values.assign((size_t)o.slots * o.value_stride, 0);
    block.name_stride = o.name_stride;
    block.value_stride = o.value_stride;
    block.name_table = names.data();
    block.value_table = values.data();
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
    std::string stored = "%" + name + "%";
    unsigned long i = 0;
    while (i < block.variable_count && stored != names.data() + i * block.name_stride) i++;
    if (i == options.slots || stored.size() + 1 > block.name_stride || value.size() + 1 > block.value_stride)
        return false;
    memcpy(names.data() + i * block.name_stride, stored.c_str(), stored.size() + 1);
    memcpy(values.data() + i * block.value_stride, value.c_str(), value.size() + 1);
    if (i == block.variable_count) block.variable_count++;
    return true;
}

bool HostSession::get(const std::string& name, std::string* value) const
{
    for (unsigned long i = 0; i < block.variable_count; i++)
        if (name_at(i) == name) {
            *value = value_at(i);
            return true;
        }
    return false;
}

std::string HostSession::name_at(unsigned long i) const
{
    const char* slot = names.data() + i * block.name_stride;
    std::string stored(slot, strnlen(slot, block.name_stride));
    if (stored.size() >= 2 && stored.front() == '%' && stored.back() == '%') return stored.substr(1, stored.size() - 2);
    return stored;
}

std::string HostSession::value_at(unsigned long i) const
{
    const char* slot = values.data() + i * block.value_stride;
    return std::string(slot, strnlen(slot, block.value_stride));
}

bool HostSession::call(const std::string& name, const std::string& arguments, long* result, std::string* error)
{
    int ordinal = name == "f1" ? 1 : name == "f2" ? 2 : name == "f3" ? 3 : 0;
    if (!ordinal) {
        *error = "unknown export " + name;
        return false;
    }
    ExportFn f = options.by_ordinal ? (ExportFn)GetProcAddress(library, MAKEINTRESOURCEA(ordinal))
                                    : (ExportFn)GetProcAddress(library, name.c_str());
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
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '%') {
            char hex[4];
            sprintf(hex, "%%%02X", c);
            out += hex;
        } else
            out += (char)c;
    }
    return out;
}

void HostSession::print_variables(FILE* out) const
{
    for (unsigned long i = 0; i < block.variable_count; i++) {
        fprintf(out, "%s=%s\n", name_at(i).c_str(), printable(value_at(i)).c_str());
    }
}
