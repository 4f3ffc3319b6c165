#include "recording_platform.h"

#include <string.h>

void RecordingPlatform::add(OpKind kind, const char* a, const char* b, u32 size, int handle)
{
    ops.push_back(RecordedOp{kind, a ? a : "", b ? b : "", size, handle});
}

int RecordingPlatform::handle_index(void* h)
{
    for (size_t i = 0; i < handles.size(); i++)
        if (handles[i] == h) return (int)i;
    handles.push_back(h);
    return (int)handles.size() - 1;
}

OpCounts RecordingPlatform::counts() const
{
    return count_ops(ops);
}

OpCounts count_ops(const std::vector<RecordedOp>& ops)
{
    OpCounts c;
    for (const RecordedOp& op : ops) switch (op.kind) {
        case OP_OPEN:
        case OP_CREATE: c.registry_opens++; break;
        case OP_READ: c.registry_reads++; break;
        case OP_WRITE:
        case OP_DELETE: c.registry_writes++; break;
        case OP_PROBE: c.file_probes++; break;
        default: c.other++;
        }
    return c;
}

long RecordingPlatform::reg_open_read(const char* subkey, RegKey* key)
{
    long rc = inner.reg_open_read(subkey, key);
    add(OP_OPEN, subkey, "", 0, rc == KMR_OK ? handle_index(*key) : -1);
    return rc;
}

long RecordingPlatform::reg_create_write(const char* subkey, RegKey* key)
{
    long rc = inner.reg_create_write(subkey, key);
    add(OP_CREATE, subkey, "", 0, rc == KMR_OK ? handle_index(*key) : -1);
    return rc;
}

long RecordingPlatform::reg_read_text(RegKey key, const char* name, char* buffer, u32 size)
{
    add(OP_READ, name, "", size, handle_index(key));
    return inner.reg_read_text(key, name, buffer, size);
}

long RecordingPlatform::reg_write_text(RegKey key, const char* name, const char* text)
{
    add(OP_WRITE, name, text, 0, handle_index(key));
    return inner.reg_write_text(key, name, text);
}

long RecordingPlatform::reg_delete_value(RegKey key, const char* name)
{
    add(OP_DELETE, name, "", 0, handle_index(key));
    return inner.reg_delete_value(key, name);
}

void RecordingPlatform::reg_close(RegKey key)
{
    int h = handle_index(key);
    add(OP_CLOSE, "", "", 0, h);
    handles[h] = 0;  // a later key may get the same handle value
    inner.reg_close(key);
}

void RecordingPlatform::profile_read(const char* section, const char* key, char* buffer, u32 size)
{
    add(OP_PROFILE, section, key, size);
    inner.profile_read(section, key, buffer, size);
}

long RecordingPlatform::probe_path(const char* path, u32* attributes)
{
    add(OP_PROBE, path);
    return inner.probe_path(path, attributes);
}

u32 RecordingPlatform::current_directory(char* buffer, u32 size)
{
    add(OP_CURDIR, "", "", size);
    return inner.current_directory(buffer, size);
}

u32 RecordingPlatform::windows_directory(char* buffer, u32 size)
{
    add(OP_WINDIR, "", "", size);
    return inner.windows_directory(buffer, size);
}

u32 RecordingPlatform::system_directory(char* buffer, u32 size)
{
    add(OP_SYSDIR, "", "", size);
    return inner.system_directory(buffer, size);
}

FindHandle RecordingPlatform::find_first(const char* pattern, char* name)
{
    FindHandle h = inner.find_first(pattern, name);
    add(OP_FIND_FIRST, pattern, "", 0, h ? handle_index(h) : -1);
    return h;
}

bool RecordingPlatform::find_next(FindHandle search, char* name)
{
    add(OP_FIND_NEXT, "", "", 0, handle_index(search));
    return inner.find_next(search, name);
}

void RecordingPlatform::find_close(FindHandle search)
{
    int h = handle_index(search);
    add(OP_FIND_CLOSE, "", "", 0, h);
    handles[h] = 0;
    inner.find_close(search);
}

long RecordingPlatform::copy_file(const char* from, const char* to)
{
    add(OP_COPY, from, to);
    return inner.copy_file(from, to);
}

long RecordingPlatform::write_file(FileHandle file, const void* data, u32 length)
{
    add(OP_WRITE_FILE, std::string((const char*)data, length).c_str(), "", length);
    return inner.write_file(file, data, length);
}

const char* RecordingPlatform::environment_path()
{
    add(OP_ENV);
    return inner.environment_path();
}

Module RecordingPlatform::load_library(const char* path, long* error)
{
    add(OP_LOAD, path);
    return inner.load_library(path, error);
}

void RecordingPlatform::module_path(Module module, char* buffer, u32 size)
{
    add(OP_MODULE_PATH);
    inner.module_path(module, buffer, size);
}

void* RecordingPlatform::find_function(Module module, const char* name)
{
    add(OP_FUNCTION, name);
    return inner.find_function(module, name);
}

void RecordingPlatform::free_library(Module module)
{
    add(OP_FREE);
    inner.free_library(module);
}

bool RecordingPlatform::ansi_to_oem(char* text, u32 size, OemFailure* failure)
{
    add(OP_OEM, text, "", size);
    return inner.ansi_to_oem(text, size, failure);
}

int RecordingPlatform::compare_text(const char* a, const char* b)
{
    add(OP_COMPARE, a, b);
    return inner.compare_text(a, b);
}

int RecordingPlatform::compare_text_nocase(const char* a, const char* b)
{
    add(OP_COMPARE_NOCASE, a, b);
    return inner.compare_text_nocase(a, b);
}

void replay(Platform& p, const std::vector<RecordedOp>& ops, FileHandle file)
{
    int most = 0;
    for (const RecordedOp& op : ops)
        if (op.handle > most) most = op.handle;
    std::vector<void*> handles((size_t)most + 1, (void*)0);
    char buffer[1024];
    OemFailure oem_failure;
    char name[KMR_FIND_NAME_SIZE];
    Module module = 0;
    for (const RecordedOp& op : ops) {
        void** h = op.handle >= 0 ? &handles[(size_t)op.handle] : 0;
        switch (op.kind) {
        case OP_OPEN: p.reg_open_read(op.a.c_str(), h ? h : (RegKey*)buffer); break;
        case OP_CREATE: p.reg_create_write(op.a.c_str(), h ? h : (RegKey*)buffer); break;
        case OP_READ: if (h) p.reg_read_text(*h, op.a.c_str(), buffer, op.size < sizeof buffer ? op.size : sizeof buffer); break;
        case OP_WRITE: if (h) p.reg_write_text(*h, op.a.c_str(), op.b.c_str()); break;
        case OP_DELETE: if (h) p.reg_delete_value(*h, op.a.c_str()); break;
        case OP_CLOSE: if (h && *h) p.reg_close(*h), *h = 0; break;
        case OP_PROFILE: p.profile_read(op.a.c_str(), op.b.c_str(), buffer, op.size); break;
        case OP_PROBE: p.probe_path(op.a.c_str()); break;
        case OP_CURDIR: p.current_directory(buffer, op.size); break;
        case OP_WINDIR: p.windows_directory(buffer, op.size); break;
        case OP_SYSDIR: p.system_directory(buffer, op.size); break;
        case OP_FIND_FIRST: if (h) *h = p.find_first(op.a.c_str(), name); else p.find_first(op.a.c_str(), name); break;
        case OP_FIND_NEXT: if (h && *h) p.find_next(*h, name); break;
        case OP_FIND_CLOSE: if (h && *h) p.find_close(*h), *h = 0; break;
        case OP_COPY: p.copy_file(op.a.c_str(), op.b.c_str()); break;
        case OP_WRITE_FILE: p.write_file(file, op.a.data(), (u32)op.a.size()); break;
        case OP_ENV: p.environment_path(); break;
        case OP_LOAD: module = p.load_library(op.a.c_str()); break;
        case OP_FUNCTION: if (module) p.find_function(module, op.a.c_str()); break;
        case OP_FREE: if (module) p.free_library(module), module = 0; break;
        case OP_MODULE_PATH: if (module) p.module_path(module, buffer, sizeof buffer); break;
        case OP_OEM: strncpy(buffer, op.a.c_str(), sizeof buffer - 1), buffer[sizeof buffer - 1] = 0, p.ansi_to_oem(buffer, sizeof buffer, &oem_failure); break;
        case OP_COMPARE: p.compare_text(op.a.c_str(), op.b.c_str()); break;
        case OP_COMPARE_NOCASE: p.compare_text_nocase(op.a.c_str(), op.b.c_str()); break;
        default: break;
        }
    }
}
