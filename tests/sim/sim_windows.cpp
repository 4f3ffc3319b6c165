#include "sim_windows.h"

#include <string.h>
#include <wchar.h>

#include <stdexcept>

#include "../../src/security/win32_descriptor.h"
#include "../../src/text/text.h"

static thread_local SimWindows* current_sim = nullptr;

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return SimWindows::upper(a) < SimWindows::upper(b);
}

std::string SimWindows::upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// Paths compare without case, and repeated backslashes count as one, as Windows resolves them.
std::string SimWindows::normal_path(const std::string& path)
{
    std::string out;
    for (char c : upper(path)) {
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    while (out.size() > 3 && out.back() == '\\') out.pop_back();
    return out;
}

SimWindows::SimWindows() { current_sim = this; }

SimWindows::~SimWindows()
{
    if (current_sim == this) current_sim = nullptr;
}

// --- set-up ------------------------------------------------------------------

void SimWindows::add_key(const std::string& key)
{
    keys[upper(key)];
}

void SimWindows::set_text(const std::string& key, const std::string& name, const std::string& text)
{
    set_raw(key, name, KMR_REG_SZ, text + std::string(1, '\0'));
}

void SimWindows::set_raw(const std::string& key, const std::string& name, u32 type, const std::string& bytes)
{
    keys[upper(key)].values[name] = SimValue{type, bytes};
}

void SimWindows::remove_key(const std::string& key)
{
    keys.erase(upper(key));
}

void SimWindows::set_profile(const std::string& section, const std::string& key, const std::string& value)
{
    profile[upper(section + "\\" + key)] = value;
}

void SimWindows::add_file(const std::string& path, const std::string& content)
{
    std::string n = normal_path(path);
    if (!files.count(n)) file_order.push_back(path);
    files[n] = content;
}

void SimWindows::add_directory(const std::string& path)
{
    directories.insert(normal_path(path));
}

void SimWindows::set_environment(const std::string& name, const std::string& value)
{
    environment.emplace_back(name, value);
}

SimLibrary& SimWindows::add_library(const std::string& path)
{
    add_file(path, "MZ");
    return libraries[upper(path)];
}

// --- inspection --------------------------------------------------------------

bool SimWindows::has_key(const std::string& key) const
{
    return keys.count(upper(key)) != 0;
}

const SimValue* SimWindows::value(const std::string& key, const std::string& name) const
{
    auto k = keys.find(upper(key));
    if (k == keys.end()) return nullptr;
    auto v = k->second.values.find(name);
    return v == k->second.values.end() ? nullptr : &v->second;
}

bool SimWindows::has_value(const std::string& key, const std::string& name) const
{
    return value(key, name) != nullptr;
}

std::string SimWindows::text(const std::string& key, const std::string& name) const
{
    const SimValue* v = value(key, name);
    if (!v) return "<absent>";
    std::string t = v->data;
    if (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
}

bool SimWindows::file_exists(const std::string& path) const
{
    return files.count(normal_path(path)) != 0;
}

std::string SimWindows::file_content(const std::string& path) const
{
    auto f = files.find(normal_path(path));
    return f == files.end() ? "<absent>" : f->second;
}

// --- registry ----------------------------------------------------------------

long SimWindows::reg_open_read(const char* subkey, RegKey* key)
{
    counts.opens++;
    *key = nullptr;
    std::string k = upper(subkey);
    if (open_hook) {
        long rc = open_hook(subkey);
        if (rc) return rc;
    }
    if (denied_open.count(k)) return KMR_ACCESS_DENIED;
    if (!keys.count(k)) return KMR_NOT_FOUND;
    void* h = (void*)(uintptr_t)(next_handle++ * 16);
    keys_in_use[h] = k;
    *key = h;
    return KMR_OK;
}

long SimWindows::reg_create_write(const char* subkey, RegKey* key)
{
    counts.creates++;
    *key = nullptr;
    std::string k = upper(subkey);
    if (denied_create.count(k)) return KMR_ACCESS_DENIED;
    keys[k];
    void* h = (void*)(uintptr_t)(next_handle++ * 16);
    keys_in_use[h] = k;
    *key = h;
    return KMR_OK;
}

static const std::string& key_of(const std::map<void*, std::string>& in_use, RegKey key)
{
    auto k = in_use.find(key);
    if (k == in_use.end()) throw std::logic_error("registry key used after close or never opened");
    return k->second;
}

long SimWindows::reg_read_text(RegKey key, const char* name, char* buffer, u32 size)
{
    counts.reads++;
    const std::string& k = key_of(keys_in_use, key);
    if (denied_read.count(upper(k + "\\" + name))) return finish_text_read(KMR_ACCESS_DENIED, 0, buffer, size, 0);
    auto& values = keys[k].values;
    auto v = values.find(name);
    if (v == values.end()) return finish_text_read(KMR_NOT_FOUND, 0, buffer, size, 0);
    // RegQueryValueExA: the bytes when they fit, else ERROR_MORE_DATA and the size needed.
    u32 stored = (u32)v->second.data.size();
    if (stored > size) return finish_text_read(KMR_MORE_DATA, v->second.type, buffer, size, stored);
    memcpy(buffer, v->second.data.data(), stored);
    return finish_text_read(KMR_OK, v->second.type, buffer, size, stored);
}

long SimWindows::reg_write_text(RegKey key, const char* name, const char* text)
{
    counts.writes++;
    const std::string& k = key_of(keys_in_use, key);
    auto failing = write_errors.find(upper(k + "\\" + name));
    if (failing != write_errors.end()) return failing->second;
    keys[k].values[name] = SimValue{KMR_REG_SZ, std::string(text, text_length(text) + 1)};
    registry_writes.push_back(k + "\\" + name + "=" + text);
    return KMR_OK;
}

long SimWindows::reg_delete_value(RegKey key, const char* name)
{
    counts.deletes++;
    const std::string& k = key_of(keys_in_use, key);
    auto failing = write_errors.find(upper(k + "\\" + name));
    if (failing != write_errors.end()) return failing->second;
    keys[k].values.erase(name);
    registry_writes.push_back(k + "\\" + name + " deleted");
    return KMR_OK;
}

void SimWindows::reg_close(RegKey key)
{
    key_of(keys_in_use, key);
    keys_in_use.erase(key);
}

// --- profile and files ---------------------------------------------------------

void SimWindows::profile_read(const char* section, const char* key, char* buffer, u32 size)
{
    counts.profile_reads++;
    auto p = profile.find(upper(std::string(section) + "\\" + key));
    text_copy(buffer, size, p == profile.end() ? "" : p->second.c_str());
}

long SimWindows::probe_path(const char* path, u32* attributes)
{
    counts.probes++;
    std::string n = normal_path(path);
    auto e = probe_errors.find(n);
    if (e != probe_errors.end()) return e->second;
    bool file = files.count(n) != 0;
    if (!file && !directories.count(n)) return KMR_NOT_FOUND;
    if (attributes) *attributes = (file ? 0x20 : KMR_FILE_DIRECTORY) | (read_only.count(n) ? KMR_FILE_READONLY : 0);
    return KMR_OK;
}

static u32 report_directory(const std::string& dir, char* buffer, u32 size)
{
    if (dir.empty()) return 0;  // the lookup fails
    if (dir.size() + 1 > size) return (u32)dir.size() + 1;
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return (u32)dir.size();
}

u32 SimWindows::current_directory(char* buffer, u32 size) { return report_directory(current_dir, buffer, size); }
u32 SimWindows::windows_directory(char* buffer, u32 size) { return report_directory(windows_dir, buffer, size); }
u32 SimWindows::system_directory(char* buffer, u32 size) { return report_directory(system_dir, buffer, size); }

// Patterns of the form DIR\*.EXT, which is all the library asks for.
FindHandle SimWindows::find_first(const char* pattern, char* name)
{
    counts.finds++;
    std::string p = pattern;
    size_t slash = p.find_last_of('\\');
    std::string dir = normal_path(slash == std::string::npos ? "" : p.substr(0, slash));
    std::string mask = upper(slash == std::string::npos ? p : p.substr(slash + 1));
    if (mask.size() < 2 || mask.compare(0, 2, "*.") != 0) throw std::logic_error("unsupported pattern " + p);
    std::string ext = mask.substr(1);
    Search s{{}, 0};
    for (const std::string& f : file_order) {
        std::string n = normal_path(f);
        size_t cut = n.find_last_of('\\');
        std::string parent = cut == std::string::npos ? "" : n.substr(0, cut);
        std::string leaf = f.substr(f.find_last_of('\\') + 1);
        if (parent == dir && files.count(n) && upper(leaf).size() > ext.size() &&
            upper(leaf).compare(upper(leaf).size() - ext.size(), ext.size(), ext) == 0)
            s.names.push_back(leaf);
    }
    if (s.names.empty()) return nullptr;
    void* h = (void*)(uintptr_t)(next_handle++ * 16 + 8);
    text_copy(name, KMR_FIND_NAME_SIZE, s.names[0].c_str());
    s.next = 1;
    searches[h] = s;
    searches_in_use++;
    return h;
}

bool SimWindows::find_next(FindHandle search, char* name)
{
    auto s = searches.find(search);
    if (s == searches.end()) throw std::logic_error("search used after close");
    if (s->second.next >= s->second.names.size()) return false;
    text_copy(name, KMR_FIND_NAME_SIZE, s->second.names[s->second.next++].c_str());
    return true;
}

void SimWindows::find_close(FindHandle search)
{
    if (!searches.erase(search)) throw std::logic_error("search closed twice");
    searches_in_use--;
}

long SimWindows::copy_file(const char* from, const char* to)
{
    counts.copies++;
    auto e = copy_errors.find(normal_path(to));
    if (e != copy_errors.end()) return e->second;
    auto f = files.find(normal_path(from));
    if (f == files.end()) return KMR_NOT_FOUND;
    std::string content = f->second;
    add_file(to, content);
    return KMR_OK;
}

long SimWindows::write_file(FileHandle file, const void* data, u32 length)
{
    if (file != log_file()) return KMR_INVALID_HANDLE;
    if (log_write_error) return log_write_error;
    log.append((const char*)data, length);
    return KMR_OK;
}

const char* SimWindows::environment_path()
{
    for (auto& e : environment)
        if (upper(e.first) == "PATH") return e.second.c_str();
    return nullptr;
}

static LockHandle const SIM_LOCK = (LockHandle)0x10C4;

long SimWindows::lock_open(bool create, LockHandle* lock, bool* created)
{
    *lock = 0;
    *created = false;
    if (!lock_results.empty() && lock_results.front() == KMR_LOCK_UNAVAILABLE) {
        lock_results.erase(lock_results.begin());
        return last_error = lock_error;
    }
    if (lock_handles) throw std::logic_error("the install lock is opened twice in one call");
    if (!lock_object.exists) {
        if (!create) return last_error = KMR_NOT_FOUND;
        // As the library makes it: SYSTEM and Administrators only, owned by Administrators.
        lock_object = LockObject();
        lock_object.exists = lock_object.library_made = true;
        lock_object.owner = L"S-1-5-32-544";
        lock_object.aces = {{L"S-1-5-18", {0, 0, 0x1F0001, 0}}, {L"S-1-5-32-544", {0, 0, 0x1F0001, 0}}};
        *created = true;
        last_error = KMR_OK;
    } else {
        // CreateMutexA on a name that holds another kind of object, or one it may not open.
        if (!lock_object.mutex) return last_error = KMR_INVALID_HANDLE;
        if (!lock_object.opens) return last_error = KMR_ACCESS_DENIED;
        last_error = create ? 183 : KMR_OK;  // ERROR_ALREADY_EXISTS
    }
    lock_handles++;
    *lock = SIM_LOCK;
    return KMR_OK;
}

long SimWindows::lock_security(LockHandle lock, DescriptorStore* store, DescriptorFacts* facts)
{
    if (lock != SIM_LOCK || !lock_handles) throw std::logic_error("the lock's security is read without its handle");
    if (lock_object.security_error) return lock_object.security_error;
    wcsncpy(store->owner, lock_object.owner.c_str(), KMR_SID_TEXT_SIZE - 1);
    store->owner[KMR_SID_TEXT_SIZE - 1] = 0;
    if (lock_object.aces.size() > KMR_DESCRIPTOR_ACES) return KMR_DACL_TOO_LONG;
    size_t used = 0;
    int count = 0;
    for (auto& entry : lock_object.aces) {
        wchar_t* text = store->texts + used;
        wcscpy(text, entry.first.c_str());
        used += entry.first.size() + 1;
        store->aces[count] = entry.second;
        store->aces[count++].sid = text;
    }
    *facts = DescriptorFacts{store->owner, lock_object.has_dacl, store->aces, count};
    return KMR_OK;
}

LockResult SimWindows::lock_wait(LockHandle lock, u32 timeout_ms, long* error)
{
    if (lock != SIM_LOCK || !lock_handles) throw std::logic_error("the install lock is waited for without its handle");
    lock_takes++;
    LockResult result = KMR_LOCK_TAKEN;
    if (!lock_results.empty()) {
        result = lock_results.front();
        lock_results.erase(lock_results.begin());
    }
    if (timeout_ms) clock_ms += result == KMR_LOCK_TIMED_OUT ? timeout_ms : lock_wait_ms;
    *error = result == KMR_LOCK_UNAVAILABLE ? lock_error : KMR_OK;
    if (result == KMR_LOCK_TAKEN || result == KMR_LOCK_TAKEN_OVER) {
        if (locks_held) throw std::logic_error("the install lock is taken twice in one call");
        locks_held++;
    }
    if (result == KMR_LOCK_TIMED_OUT) last_error = 258;  // WAIT_TIMEOUT
    return result;
}

void SimWindows::lock_release(LockHandle lock)
{
    if (lock != SIM_LOCK || !locks_held) throw std::logic_error("the install lock is released but not held");
    if (on_lock_release) on_lock_release();
    locks_held--;
}

void SimWindows::lock_close(LockHandle lock)
{
    if (lock != SIM_LOCK || !lock_handles) throw std::logic_error("the install lock's handle is closed but not open");
    if (locks_held) lock_closed_owned++;
    // The library's own goes with its last handle; another's stays.
    if (!--lock_handles && lock_object.library_made) lock_object = LockObject();
    last_error = KMR_OK;
}

ProcessState SimWindows::process_state(const ProcessIdentity& other)
{
    if (other.id == process.id && other.started == process.started) return KMR_PROCESS_RUNNING;
    auto found = process_states.find(other.id);
    return found == process_states.end() ? KMR_PROCESS_GONE : found->second;
}

long SimWindows::environment_text(const char* name, char* buffer, u32 size)
{
    for (auto& e : environment)
        if (!NoCaseLess()(e.first, name) && !NoCaseLess()(name, e.first)) {
            if (e.second.empty() || e.second.size() >= size) break;
            memcpy(buffer, e.second.c_str(), e.second.size() + 1);
            return KMR_OK;
        }
    if (size) buffer[0] = 0;
    return KMR_NOT_FOUND;
}

std::string SimWindows::state() const
{
    std::string out;
    for (auto& k : keys) {
        out += "key " + k.first + "\n";
        for (auto& v : k.second.values) out += "  " + v.first + " (" + std::to_string(v.second.type) + ") " + v.second.data + "\n";
    }
    for (auto& f : files) out += "file " + f.first + " = " + f.second + "\n";
    for (auto& l : libraries)
        for (auto& c : l.second.calls) {
            out += "call " + c.function;
            for (auto& a : c.arguments) out += " | " + a;
            out += "\n";
        }
    for (auto& w : registry_writes) out += "write " + w + "\n";
    out += "host log " + log + "\n";
    return out;
}

// --- modules -------------------------------------------------------------------

static SimLibrary& active()
{
    if (!current_sim || !current_sim->active_library) throw std::logic_error("library function called while unloaded");
    return *current_sim->active_library;
}

static s32 record(const char* function, std::vector<std::string> arguments, std::vector<const char*> texts = {})
{
    SimLibrary& lib = active();
    lib.calls.push_back(SimCall{function, arguments});
    auto w = lib.writes.find(function);
    if (w != lib.writes.end() && w->second.argument >= 1 && (size_t)w->second.argument <= texts.size() &&
        texts[w->second.argument - 1])
        memcpy((char*)texts[w->second.argument - 1] + w->second.offset, w->second.bytes.data(), w->second.bytes.size());
    if (lib.on_call) lib.on_call(lib.calls.back());
    auto q = lib.answer_queue.find(function);
    if (q != lib.answer_queue.end() && !q->second.empty()) {
        s32 a = q->second.front();
        q->second.erase(q->second.begin());
        return a;
    }
    auto a = lib.answers.find(function);
    return a == lib.answers.end() ? 0 : a->second;
}

static std::string num(s32 n) { return std::to_string(n); }

static s32 KMR_STDCALL sim_IntlConfig(const char* cfg, s32 win31, const char* pass)
{
    return record("IntlConfig", {cfg, num(win31), pass}, {cfg, 0, pass});
}
static s32 KMR_STDCALL sim_MergeCfg(const char* cfg, const char* second, const char* target, s32 one, s32 win31,
                                    const char* pass)
{
    return record("MergeCfg", {cfg, second, target, num(one), num(win31), pass}, {cfg, second, target, 0, 0, pass});
}
static s32 KMR_STDCALL sim_FixMerge(const char* target, s32 differs, s32 win31, const char* pass)
{
    return record("FixMerge", {target, num(differs), num(win31), pass}, {target, 0, 0, pass});
}
static s32 KMR_STDCALL sim_IncrementTELUXUseCount()
{
    return record("IncrementTELUXUseCount", {});
}
static s32 KMR_STDCALL sim_AddAlias(const char* cfg, const char* alias, const char* driver, const char* params,
                                    s32 win31, const char* pass)
{
    return record("AddAlias", {cfg, alias, driver, params, num(win31), pass}, {cfg, alias, driver, params, 0, pass});
}
static s32 KMR_STDCALL sim_ModifyCfgValue(const char* cfg, const char* node, const char* name, const char* value,
                                          s32 win31, const char* pass)
{
    return record("ModifyCfgValue", {cfg, node, name, value, num(win31), pass}, {cfg, node, name, value, 0, pass});
}

Module SimWindows::load_library(const char* path, long* error)
{
    counts.loads++;
    auto l = libraries.find(upper(path));
    if (l == libraries.end()) {
        auto e = load_errors.find(upper(path));
        if (error) *error = e == load_errors.end() ? 126 : e->second;
        return nullptr;
    }
    if (l->second.loaded_from.empty()) l->second.loaded_from = path;
    if (active_library) throw std::logic_error("second library loaded while one is in use");
    active_library = &l->second;
    libraries_in_use++;
    return (Module)&l->second;
}

void SimWindows::module_path(Module module, char* buffer, u32 size)
{
    SimLibrary* lib = (SimLibrary*)module;
    if (lib != active_library) throw std::logic_error("module path asked of a library that is not loaded");
    text_copy(buffer, size, lib->loaded_from.c_str());
}

void* SimWindows::find_function(Module module, const char* name)
{
    SimLibrary* lib = (SimLibrary*)module;
    if (lib != active_library) throw std::logic_error("function looked up in a library that is not loaded");
    if (lib->missing.count(name)) return nullptr;
    std::string n = name;  // exact, case-sensitive names, as GetProcAddress
    if (n == "IntlConfig") return (void*)&sim_IntlConfig;
    if (n == "MergeCfg") return (void*)&sim_MergeCfg;
    if (n == "FixMerge") return (void*)&sim_FixMerge;
    if (n == "IncrementTELUXUseCount") return (void*)&sim_IncrementTELUXUseCount;
    if (n == "AddAlias") return (void*)&sim_AddAlias;
    if (n == "ModifyCfgValue") return (void*)&sim_ModifyCfgValue;
    return nullptr;
}

void SimWindows::free_library(Module module)
{
    if ((SimLibrary*)module != active_library) throw std::logic_error("library freed twice or never loaded");
    active_library = nullptr;
    libraries_in_use--;
}

// --- texts -----------------------------------------------------------------------

// Windows-1252 to code page 437 for the letters the tests use; others stay.
// Code pages 1252 and 850, for the letters the tests use; Œ, œ and € have no
// form in 850.
bool SimWindows::ansi_to_oem(char* text, u32 size, OemFailure* failure)
{
    static const unsigned char from[] = {0xE9, 0xE8, 0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF, 0xE7, 0xC9, 0xE0};
    static const unsigned char to[] = {0x82, 0x8A, 0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1, 0x87, 0x90, 0x85};
    static const unsigned char lacking[] = {0x8C, 0x9C, 0x80};
    static const u32 lacking_unicode[] = {0x152, 0x153, 0x20AC};
    *failure = OemFailure{0, 0, 0};
    for (u32 i = 0; text[i]; i++)
        for (size_t k = 0; k < sizeof lacking; k++)
            if ((unsigned char)text[i] == lacking[k]) {
                *failure = OemFailure{i + 1, lacking[k], lacking_unicode[k]};
                return false;
            }
    for (; *text; text++)
        for (size_t i = 0; i < sizeof from; i++)
            if ((unsigned char)*text == from[i]) {
                *text = (char)to[i];
                break;
            }
    return true;
}

int SimWindows::compare_text(const char* a, const char* b)
{
    return strcmp(a, b);
}

// Locale-aware: Latin-1 capitals fold to their small letters too.
static unsigned char locale_fold(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return (unsigned char)(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return (unsigned char)(c + 32);
    return c;
}

int SimWindows::compare_text_nocase(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned char x = locale_fold((unsigned char)*a), y = locale_fold((unsigned char)*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
