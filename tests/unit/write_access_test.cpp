// Who may change a file or folder, judged from descriptors of the shapes that
// Windows gives (written as SDDL, as icacls /save or Get-Acl show them).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "../../src/security/write_access.h"

namespace {

const char TI[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char USER[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

std::string sid_of(const std::string& alias)
{
    static const char* const aliases[][2] = {{"SY", "S-1-5-18"},     {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"},
                                             {"BG", "S-1-5-32-546"}, {"WD", "S-1-1-0"},      {"CO", "S-1-3-0"},
                                             {"OW", "S-1-3-4"},      {"AU", "S-1-5-11"},     {"AC", "S-1-15-2-1"}};
    for (auto& a : aliases)
        if (alias == a[0]) return a[1];
    return alias;
}

unsigned rights_of(const std::string& text)
{
    if (text.compare(0, 2, "0x") == 0) return (unsigned)strtoul(text.c_str(), 0, 16);
    static const char* const names[] = {"GA", "GW", "GR", "GX", "FA", "WD", "WO", "SD"};
    static const unsigned bits[] = {0x10000000, 0x40000000, 0x80000000, 0x20000000, 0x1F01FF, 0x40000, 0x80000, 0x10000};
    unsigned mask = 0;
    for (size_t at = 0; at + 1 < text.size() + 1 && at < text.size(); at += 2)
        for (int i = 0; i < 8; i++)
            if (text.compare(at, 2, names[i]) == 0) mask |= bits[i];
    return mask;
}

unsigned flags_of(const std::string& text)
{
    unsigned flags = 0;
    for (size_t at = 0; at < text.size(); at += 2) {
        std::string f = text.substr(at, 2);
        flags |= f == "OI" ? 0x1 : f == "CI" ? 0x2 : f == "NP" ? 0x4 : f == "IO" ? 0x8 : f == "ID" ? 0x10 : 0;
    }
    return flags;
}

// The entry types as SDDL writes them: allow, deny, object allow, callback
// allow and deny, callback object allow.
unsigned char type_of(const std::string& text)
{
    static const char* const names[] = {"A", "D", "OA", "XA", "XD", "ZA"};
    static const unsigned char types[] = {0, 1, 5, 9, 10, 11};
    for (int i = 0; i < 6; i++)
        if (text == names[i]) return types[i];
    return 0xFF;
}

// A descriptor from "O:owner" and "D:" entries "(A;flags;rights;;;sid)" or
// "(D;...)" (or another type of the list above); "D:NO_ACCESS_CONTROL" is a NULL DACL.
struct Descriptor {
    std::vector<std::wstring> sids;
    std::vector<AceFacts> aces;
    std::wstring owner;
    DescriptorFacts facts;

    explicit Descriptor(const std::string& sddl)
    {
        size_t d = sddl.find("D:");
        owner = widen(sid_of(sddl.substr(2, d - 2)));
        bool null_dacl = sddl.find("NO_ACCESS_CONTROL") != std::string::npos;
        std::vector<std::vector<std::string>> entries;
        for (size_t open = sddl.find('(', d); open != std::string::npos; open = sddl.find('(', open + 1)) {
            std::string body = sddl.substr(open + 1, sddl.find(')', open) - open - 1);
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t semi; (semi = body.find(';', start)) != std::string::npos; start = semi + 1)
                fields.push_back(body.substr(start, semi - start));
            fields.push_back(body.substr(start));
            entries.push_back(fields);
        }
        sids.reserve(entries.size());
        for (auto& f : entries) {
            sids.push_back(widen(sid_of(f[5])));
            aces.push_back(AceFacts{type_of(f[0]), (unsigned char)flags_of(f[1]), rights_of(f[2]), sids.back().c_str()});
        }
        facts = DescriptorFacts{owner.c_str(), !null_dacl, aces.data(), (int)aces.size()};
    }
};

struct Case {
    const char* shape;
    std::string sddl;
    const char* who;  // the SID that may change it, or "" when none may
};

}  // namespace

TEST(WriteAccess, JudgesTheShapesThatWindowsGives)
{
    std::string ti = TI, user = USER;
    const Case cases[] = {
        {"Program Files: TrustedInstaller, SYSTEM, Administrators full; Users read; CREATOR OWNER inherit-only",
         "O:" + ti + "D:PAI(A;;FA;;;" + ti + ")(A;CIIO;GA;;;" + ti +
             ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
             "(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
         ""},
        {"a folder that the installer made below it, every entry inherited",
         "O:BAD:AI(A;ID;FA;;;" + ti + ")(A;OICIIOID;GA;;;" + ti +
             ")(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;OICIIOID;GA;;;CO)",
         ""},
        {"a folder where Users may modify", "O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)",
         "S-1-5-32-545"},
        {"ProgramData: Users may create files and folders in it (write data, append)",
         "O:SYD:P(A;OICIIO;GA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100116;;;BU)(A;OICI;0x1200a9;;;BU)",
         "S-1-5-32-545"},
        {"one user's full control", "O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + ")", USER},
        {"generic write for Authenticated Users", "O:BAD:(A;;FA;;;SY)(A;;GW;;;AU)", "S-1-5-11"},
        {"only taking ownership, for Users", "O:BAD:(A;;FA;;;SY)(A;;WO;;;BU)", "S-1-5-32-545"},
        {"a NULL DACL", "O:BAD:NO_ACCESS_CONTROL", "S-1-1-0"},
        {"an empty DACL, owned by Administrators", "O:BAD:P", ""},
        {"a deny of every change before Users' modify", "O:BAD:(D;;0xd0046;;;BU)(A;;FA;;;SY)(A;;0x1301bf;;;BU)", ""},
        {"a deny of every change for everyone before one user's full control",
         "O:BAD:(D;OICI;0xd0046;;;WD)(A;OICI;FA;;;" + user + ")", ""},
        {"a deny of generic write, delete, DACL and owner leaves deleting what the folder holds",
         "O:BAD:(D;OICI;GWSDWDWO;;;WD)(A;OICI;FA;;;" + user + ")", USER},
        {"the deny comes after the allow", "O:BAD:(A;;0x1301bf;;;BU)(D;;0xd0046;;;BU)", "S-1-5-32-545"},
        {"the deny is for Guests, the allow for Users", "O:BAD:(D;;0xd0046;;;BG)(A;;0x1301bf;;;BU)", "S-1-5-32-545"},
        {"the deny leaves delete", "O:BAD:(D;;0x6;;;BU)(A;;0x1301bf;;;BU)", "S-1-5-32-545"},
        {"an inherit-only deny before the allow", "O:BAD:(D;OICIIO;0xd0046;;;BU)(A;;0x1301bf;;;BU)", "S-1-5-32-545"},
        {"a callback entry that lets Users modify", "O:BAD:(A;;FA;;;SY)(XA;;0x1301bf;;;BU)", "S-1-5-32-545"},
        {"an object entry that lets Users modify", "O:BAD:(A;;FA;;;SY)(OA;;0x1301bf;;;BU)", "S-1-5-32-545"},
        {"a callback object entry that lets everyone delete", "O:BAD:(A;;FA;;;SY)(ZA;;SD;;;WD)", "S-1-1-0"},
        {"a callback deny, which may not apply, before Users' modify", "O:BAD:(XD;;0xd0046;;;BU)(A;;0x1301bf;;;BU)",
         "S-1-5-32-545"},
        {"owned by a user, who may change its DACL", "O:" + user + "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", USER},
        {"owned by a user, OWNER RIGHTS read only", "O:" + user + "D:(A;;FA;;;SY)(A;;0x1200a9;;;OW)", ""},
    };
    for (const Case& c : cases) {
        Descriptor d(c.sddl);
        const wchar_t* who = 0;
        bool others = kmr_others_may_change(d.facts, &who);
        EXPECT_EQ(*c.who != 0, others) << c.shape;
        if (others && *c.who) {
            EXPECT_EQ(widen(c.who), std::wstring(who)) << c.shape;
        }
    }
}
