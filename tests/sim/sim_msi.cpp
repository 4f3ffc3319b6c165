// The simulated Windows Installer session.
#include "sim_msi.h"

#include <string.h>
#include <wchar.h>

bool SimMsi::logged(const std::wstring& text) const
{
    for (const auto& line : lines)
        if (line.find(text) != std::wstring::npos) return true;
    for (const auto& line : errors)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

static bool fill(const std::wstring& value, wchar_t* out, size_t size)
{
    if (value.size() >= size) {
        out[0] = 0;
        return false;
    }
    wmemcpy(out, value.c_str(), value.size() + 1);
    return true;
}

unsigned SimMsi::property(const wchar_t* name, wchar_t* out, size_t size)
{
    auto found = properties.find(name);
    return fill(found == properties.end() ? L"" : found->second, out, size) ? KMR_PROPERTY_OK
                                                                            : KMR_PROPERTY_MORE_DATA;
}

void SimMsi::set_property(const wchar_t* name, const wchar_t* value)
{
    properties[name] = value;
    set_properties[name] = value;
}

// "[NAME]" is a property's value, "[#ID]" a file's path, "[\x]" the character x.
bool SimMsi::format(const wchar_t* text, wchar_t* out, size_t size)
{
    std::wstring result;
    for (const wchar_t* at = text; *at;) {
        const wchar_t* close = *at == L'[' ? wcschr(at, L']') : 0;
        if (!close) {
            result += *at++;
            continue;
        }
        std::wstring inside(at + 1, close);
        if (inside.size() == 2 && inside[0] == L'\\')
            result += inside[1];
        else if (!inside.empty() && inside[0] == L'#')
            result += files.count(inside.substr(1)) ? files[inside.substr(1)] : L"";
        else
            result += properties.count(inside) ? properties[inside] : L"";
        at = close + 1;
    }
    return fill(result, out, size);
}

void SimMsi::package_allowed_writable(wchar_t* out, size_t size)
{
    fill(allowed_writable, out, size);
}

void SimMsi::note_refusal(const wchar_t* action, const wchar_t* named, const wchar_t* value, const wchar_t* rule)
{
    refusals.push_back(std::wstring(action) + L"|" + named + L"|" + (value ? value : L"(none)") + L"|" + rule);
}

bool SimMsi::holds(wchar_t c, unsigned code_page) const
{
    if (code_page == KMR_OEM_CODE_PAGE) return (c > 0 && c < 0x80) || oem_extra.count(c);
    return (c > 0 && c <= 0xFF) || ansi_extra.count(c) || double_byte.count(c);
}

bool SimMsi::to_ansi(const wchar_t* text, char* out, int size)
{
    int used = 0;
    for (const wchar_t* c = text; *c; c++) {
        if (!holds(*c, KMR_ANSI_CODE_PAGE)) return false;
        int bytes = double_byte.count(*c) ? 2 : 1;
        if (used + bytes >= size) return false;
        for (int i = 0; i < bytes; i++) out[used++] = *c <= 0xFF ? (char)*c : (char)0x81;
    }
    out[used] = 0;
    return true;
}

int SimMsi::first_lacking(const wchar_t* text, unsigned code_page, wchar_t* lacking)
{
    *lacking = 0;
    for (int i = 0; text[i]; i++)
        if (!holds(text[i], code_page)) {
            *lacking = text[i];
            return i + 1;
        }
    return 0;
}

bool SimMsi::same_path(const wchar_t* a, const wchar_t* b)
{
    auto upper = [](wchar_t c) { return c == L'/' ? L'\\' : c >= L'a' && c <= L'z' ? (wchar_t)(c - 32) : c; };
    for (; *a && upper(*a) == upper(*b); a++, b++) {
    }
    return !*a && !*b;
}

bool SimMsi::random_hex(wchar_t* out, int bytes)
{
    if (random_fails || (size_t)(2 * bytes) > random.size()) return false;
    wmemcpy(out, random.c_str(), (size_t)(2 * bytes));
    out[2 * bytes] = 0;
    return true;
}

void SimMsi::from_ansi(const char* text, wchar_t* out, size_t size)
{
    std::wstring wide;
    for (const char* c = text; *c; c++) wide += (wchar_t)(unsigned char)*c;
    if (!fill(wide, out, size)) out[0] = 0;
}

void SimMsi::engine_folder(wchar_t* out, size_t size)
{
    fill(engine, out, size);
}

// A path as the sets hold it: upper case, "/" as "\\", no closing backslash but a root's.
static std::wstring key(const std::wstring& path)
{
    std::wstring k;
    for (wchar_t c : path) k += c == L'/' ? L'\\' : c >= L'a' && c <= L'z' ? (wchar_t)(c - 32) : c;
    while (k.size() > 3 && k.back() == L'\\') k.pop_back();
    return k;
}

static bool holds_key(const std::set<std::wstring>& paths, const std::wstring& path)
{
    for (const auto& p : paths)
        if (key(p) == key(path)) return true;
    return false;
}

bool SimMsi::same_file(const wchar_t* a, const wchar_t* b)
{
    if (holds_key(absent, a) || holds_key(absent, b)) return false;
    for (const auto& pair : same_files)
        if ((key(pair.first) == key(a) && key(pair.second) == key(b)) ||
            (key(pair.first) == key(b) && key(pair.second) == key(a)))
            return true;
    return key(a) == key(b);
}

// As GetFullPathNameW takes a full path: "/" as "\\", "." and ".." resolved.
bool SimMsi::full_path(const wchar_t* path, wchar_t* out, size_t size)
{
    resolved.push_back(path);
    std::wstring text(path);
    for (auto& c : text)
        if (c == L'/') c = L'\\';
    size_t root = text.compare(0, 2, L"\\\\") == 0 ? text.find(L'\\', text.find(L'\\', 2) + 1) : 2;
    if (root == std::wstring::npos) return fill(text, out, size);
    std::vector<std::wstring> parts;
    for (size_t at = root + 1; at <= text.size();) {
        size_t end = text.find(L'\\', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring part = text.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (part != L"." && !part.empty()) {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::wstring result = text.substr(0, root + 1);
    for (size_t i = 0; i < parts.size(); i++) result += (i ? L"\\" : L"") + parts[i];
    return fill(result, out, size);
}

ObjectJudgement SimMsi::judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                     unsigned long* error)
{
    wchar_t asked[16];
    swprintf(asked, 16, L" %X", rights);
    judged.push_back(std::wstring(object) + asked);
    who[0] = 0;
    *error = 0;
    if (holds_key(absent, object)) return KMR_OBJECT_ABSENT;
    if (holds_key(unreadable, object)) {
        *error = 5;
        return KMR_OBJECT_UNREADABLE;
    }
    unsigned held = holds_key(changeable, object) ? ~0u : 0;
    for (const auto& entry : others_rights)
        if (key(entry.first) == key(object)) held |= entry.second;
    if (!(held & rights)) return KMR_OBJECT_GUARDED;
    wcscpy(who, L"S-1-5-32-545");
    return KMR_OBJECT_CHANGEABLE;
}
