#include "wine_test.h"

#include "../../tools/hostside/escape.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static int passed, failed;

void WtCheck::operator()(bool condition, const char* format, ...) const
{
    if (condition) {
        passed++;
        return;
    }
    failed++;
    const char* base = strrchr(file, '/');
    printf("%s:%d: Test failed: ", base ? base + 1 : file, line);
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

int wt_finish()
{
    printf("%d passed, %d failed\n", passed, failed);
    fflush(stdout);
    return failed ? 1 : 0;
}

static HMODULE library()
{
    static HMODULE module = LoadLibraryA("KMRINS32.DLL");
    return module;
}

ExportFn wt_export(const char* name)
{
    return library() ? (ExportFn)GetProcAddress(library(), name) : 0;
}

ExportFn wt_export_ordinal(int ordinal)
{
    return library() ? (ExportFn)GetProcAddress(library(), MAKEINTRESOURCEA(ordinal)) : 0;
}

std::string wt_build_dir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\') + 1);
}

static void remove_tree(const std::string& dir)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

std::string wt_temp_dir(const char* name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "kmrtest_" + name;
    remove_tree(dir);
    CreateDirectoryA(dir.c_str(), 0);
    return dir;
}

std::vector<std::string> wt_lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) out.push_back("<no line break>" + text.substr(start));
    return out;
}

void wt_reg_delete_tree(const char* subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        char name[512];
        DWORD size = sizeof name;
        while (RegEnumKeyExA(key, 0, name, &size, 0, 0, 0, 0) == ERROR_SUCCESS) {
            wt_reg_delete_tree((std::string(subkey) + "\\" + name).c_str());
            size = sizeof name;
        }
        RegCloseKey(key);
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey);
}

void wt_reg_clean()
{
    wt_reg_delete_tree("Software\\Velmora");
}

void wt_reg_set_(const char* file, int line, const char* subkey, const char* name, DWORD type, const void* data,
                 DWORD size)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) != ERROR_SUCCESS) {
        ok_(file, line)(0, "cannot create HKLM\\%s", subkey);
        return;
    }
    RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
    RegCloseKey(key);
}

void wt_reg_set_text_(const char* file, int line, const char* subkey, const char* name, const char* text)
{
    wt_reg_set_(file, line, subkey, name, REG_SZ, text, (DWORD)strlen(text) + 1);
}

bool wt_reg_get(const char* subkey, const char* name, std::string* bytes, DWORD* type)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD t = 0, size = 0;
    bool found = RegQueryValueExA(key, name, 0, &t, 0, &size) == ERROR_SUCCESS;
    if (found) {
        std::vector<char> data(size + 1);
        found = RegQueryValueExA(key, name, 0, &t, (BYTE*)data.data(), &size) == ERROR_SUCCESS;
        if (bytes) bytes->assign(data.data(), size);
        if (type) *type = t;
    }
    RegCloseKey(key);
    return found;
}

std::string wt_reg_text(const char* subkey, const char* name)
{
    std::string bytes;
    if (!wt_reg_get(subkey, name, &bytes)) return "<absent>";
    if (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    return bytes;
}

bool wt_reg_key_exists(const char* subkey)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

RegistryImage wt_registry_image(const char* subkey)
{
    return registry_image(HKEY_LOCAL_MACHINE, subkey);
}

std::string wt_default_engine_dir()
{
    std::string program_files = wt_reg_text("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    if (program_files == "<absent>" || program_files.empty()) program_files = "C:\\Program Files";
    return program_files + "\\Velmora\\Common Files\\KMR";
}

void wt_write_file_(const char* file, int line, const std::string& path, const std::string& content)
{
    HANDLE written_file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (written_file == INVALID_HANDLE_VALUE) {
        ok_(file, line)(0, "cannot write %s", path.c_str());
        return;
    }
    DWORD written;
    WriteFile(written_file, content.data(), (DWORD)content.size(), &written, 0);
    CloseHandle(written_file);
}

std::string wt_read_file(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return "<absent>";
    std::string content;
    char chunk[4096];
    DWORD got;
    while (ReadFile(file, chunk, sizeof chunk, &got, 0) && got) content.append(chunk, got);
    CloseHandle(file);
    return content;
}

bool wt_file_exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

static std::string stub_log_path()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[64];
    sprintf(name, "kmrstub_%lu.log", GetCurrentProcessId());
    return std::string(temp) + name;
}

void wt_stub_reset(const char* answers)
{
    std::string log = stub_log_path();
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("KMRSTUB_LOG", log.c_str());
    SetEnvironmentVariableA("KMRSTUB_ANSWERS", answers);
}

std::string wt_stub_path(const char* without)
{
    std::string name = *without ? std::string("kmrstub_no") + without + ".dll" : "kmrstub.dll";
    return wt_build_dir() + name;
}

std::vector<std::string> wt_stub_calls()
{
    std::vector<std::string> calls;
    std::string log = wt_read_file(stub_log_path());
    if (log == "<absent>") return calls;
    size_t start = 0, end;
    while ((end = log.find('\n', start)) != std::string::npos) {
        calls.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return calls;
}

std::string wt_stub_line(const std::vector<std::string>& texts)
{
    std::vector<const char*> pointers;
    size_t size = 1;
    for (const std::string& text : texts) {
        pointers.push_back(text.c_str());
        size += 3 * text.size() + 1;
    }
    std::vector<char> line(size);
    host_call_line(line.data(), line.size(), pointers.data(), (int)pointers.size());
    return line.data();
}

int wt_run(const std::string& command_line, std::string* output, const char* environment)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, 0, TRUE};
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write_end;
    start.hStdError = write_end;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process;
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back(0);
    std::string dir = wt_build_dir();
    if (!CreateProcessA(0, line.data(), 0, 0, TRUE, 0, (void*)environment, dir.c_str(), &start, &process)) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        if (output) *output = "<could not start>";
        return -1;
    }
    CloseHandle(write_end);
    // Read until the child has ended and its output is drained, not until the
    // pipe's end: a process that the child starts (a service that Wine starts
    // on demand, say) may inherit the write end and outlive it.
    std::string text;
    char chunk[4096];
    for (bool ended = false;;) {
        DWORD available = 0, got = 0;
        if (!PeekNamedPipe(read_end, 0, 0, 0, &available, 0)) break;  // every writer is gone
        if (available) {
            if (!ReadFile(read_end, chunk, available < sizeof chunk ? available : sizeof chunk, &got, 0)) break;
            text.append(chunk, got);
            continue;
        }
        if (ended) break;
        ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
    }
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Keep lines comparable whatever the console did to the line ends.
    std::string clean;
    for (char c : text)
        if (c != '\r') clean += c;
    if (output) *output = clean;
    return (int)code;
}

// The debugger output of this session, read through the DBWIN buffer as a
// debug viewer reads it.

static DWORD WINAPI read_debug_output(void* context)
{
    WtDebugOutput* out = (WtDebugOutput*)context;
    while (!out->stop) {
        if (WaitForSingleObject(out->data_ready, 50) != WAIT_OBJECT_0) continue;
        EnterCriticalSection(&out->guard);
        out->lines.push_back(std::string(out->view + sizeof(DWORD)));
        LeaveCriticalSection(&out->guard);
        SetEvent(out->buffer_ready);
    }
    return 0;
}

bool wt_debug_output_start(WtDebugOutput* out)
{
    out->stop = 0;
    InitializeCriticalSection(&out->guard);
    out->mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, 0, PAGE_READWRITE, 0, 4096, "DBWIN_BUFFER");
    out->buffer_ready = CreateEventA(0, FALSE, TRUE, "DBWIN_BUFFER_READY");
    out->data_ready = CreateEventA(0, FALSE, FALSE, "DBWIN_DATA_READY");
    out->view = out->mapping ? (const char*)MapViewOfFile(out->mapping, FILE_MAP_READ, 0, 0, 4096) : 0;
    if (!out->view || !out->buffer_ready || !out->data_ready) return false;
    out->thread = CreateThread(0, 0, read_debug_output, out, 0, 0);
    return out->thread != 0;
}

// The lines said since the last take, each without its line break.
std::vector<std::string> wt_debug_output_take(WtDebugOutput* out)
{
    Sleep(200);  // the reader is a thread of its own
    EnterCriticalSection(&out->guard);
    std::vector<std::string> lines;
    for (const std::string& line : out->lines) lines.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    out->lines.clear();
    LeaveCriticalSection(&out->guard);
    return lines;
}

void wt_debug_output_stop(WtDebugOutput* out)
{
    out->stop = 1;
    WaitForSingleObject(out->thread, 5000);
    CloseHandle(out->thread);
    UnmapViewOfFile(out->view);
    CloseHandle(out->mapping);
    CloseHandle(out->buffer_ready);
    CloseHandle(out->data_ready);
    DeleteCriticalSection(&out->guard);
}


DWORD wt_scaled_wait(DWORD ms)
{
    char text[16];
    DWORD length = GetEnvironmentVariableA("KMR_WINE_SLOWDOWN", text, sizeof text);
    DWORD factor = length && length < sizeof text ? strtoul(text, 0, 10) : 1;
    return factor > 1 && factor < 1000 ? ms * factor : ms;
}
