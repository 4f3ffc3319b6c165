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

bool SimMsi::check_property_path(const wchar_t* property, const wchar_t* path, const wchar_t* allowed)
{
    path_checks.push_back(property);
    if (!path[0] || !changeable.count(path)) return true;
    std::wstring list = std::wstring(L";") + allowed + L";";
    if (list.find(std::wstring(L";") + property + L";") != std::wstring::npos) return true;
    errors.push_back(std::wstring(L"Could not install: ") + property + L" (" + path + L") can be changed by others");
    return false;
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

void SimMsi::mark_changeable(const wchar_t* property, const wchar_t* path)
{
    if (path[0] && write_check && changeable.count(path)) marked.push_back(std::wstring(property) + L" " + path);
}
