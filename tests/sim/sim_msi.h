// A simulated Windows Installer session for the unit tests of KMRMSI.DLL's
// decisions: properties, the package's files, formatting, the log, code pages
// that a test chooses, and paths that others may change.
#ifndef KMR_SIM_MSI_H
#define KMR_SIM_MSI_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../tools/kmrmsi/decisions.h"

class SimMsi : public MsiHost {
public:
    // --- set-up ---------------------------------------------------------
    std::map<std::wstring, std::wstring> properties;  // the session's, by exact name
    std::map<std::wstring, std::wstring> files;       // File row id -> its full path, for "[#id]"
    std::wstring allowed_writable;                    // the package's own KMR_ALLOWWRITABLE
    // The ANSI code page holds U+0001 to U+00FF and these; the OEM code page
    // U+0001 to U+007F and these. A character in `double_byte` takes two bytes.
    std::set<wchar_t> ansi_extra = {L'\u0152', L'\u0153', L'\u20AC'};  // Œ œ €
    std::set<wchar_t> oem_extra = {L'\u00E9', L'\u00FC'};               // é ü
    std::set<wchar_t> double_byte;
    bool write_check = false;             // whether who may change a path is checked
    // Files and folders (full paths, without a closing backslash; letter case
    // does not count): each exists, only the system and administrators hold any
    // right on it, and none is another's link, unless these say otherwise.
    std::set<std::wstring> changeable;               // others (Users) hold every right on these
    std::map<std::wstring, unsigned> others_rights;  // others hold these rights (KMR_RIGHTS_*) on these
    std::set<std::wstring> absent, unreadable;
    std::set<std::pair<std::wstring, std::wstring>> same_files;  // pairs of paths that are one file
    std::wstring random = L"0123456789abcdef0123456789abcdef";
    std::wstring engine;  // RXAPIPATH: the engine's own folder, empty when it has none
    bool random_fails = false;

    // --- what the actions did ---------------------------------------------
    std::vector<std::wstring> lines;     // the adapter's own log lines
    std::vector<std::wstring> errors;
    std::vector<std::wstring> refusals;  // "ACTION|NAMED|VALUE|RULE" (VALUE "(none)" when not given)
    std::vector<std::wstring> resolved;  // each path given to full_path, in order
    std::vector<std::wstring> judged;    // "OBJECT RIGHTS" (hexadecimal), for each object judged
    std::map<std::wstring, std::wstring> set_properties;  // what the actions set

    bool logged(const std::wstring& text) const;  // a line or an error holds `text`

    // --- MsiHost --------------------------------------------------------
    unsigned property(const wchar_t* name, wchar_t* out, size_t size) override;
    void set_property(const wchar_t* name, const wchar_t* value) override;
    bool format(const wchar_t* text, wchar_t* out, size_t size) override;
    void package_allowed_writable(wchar_t* out, size_t size) override;
    void info(const wchar_t* text) override { lines.push_back(text); }
    void error(KmrFailure, const wchar_t* text) override { errors.push_back(text); }
    void note_refusal(const wchar_t* action, const wchar_t* named, const wchar_t* value, const wchar_t* rule) override;
    bool to_ansi(const wchar_t* text, char* out, int size) override;
    int first_lacking(const wchar_t* text, unsigned code_page, wchar_t* lacking) override;
    bool same_path(const wchar_t* a, const wchar_t* b) override;
    bool same_file(const wchar_t* a, const wchar_t* b) override;
    bool full_path(const wchar_t* path, wchar_t* out, size_t size) override;
    ObjectJudgement judge_object(const wchar_t* object, unsigned rights, wchar_t who[KMR_WALK_SID],
                                 unsigned long* error) override;
    bool random_hex(wchar_t* out, int bytes) override;
    void from_ansi(const char* text, wchar_t* out, size_t size) override;
    void engine_folder(wchar_t* out, size_t size) override;
    bool write_check_applies() override { return write_check; }

private:
    bool holds(wchar_t c, unsigned code_page) const;
};

#endif
