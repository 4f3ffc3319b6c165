// Where the decision log may be written: the file as opened, and the folder
// that holds it as an elevated process judges it, with the process's own
// account on the installer's side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../src/log/log_place.h"

namespace {

const wchar_t OWN[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const wchar_t OTHER[] = L"S-1-5-21-1004336348-1177238915-682003330-1002";
const wchar_t USERS[] = L"S-1-5-32-545";
const wchar_t SYSTEM[] = L"S-1-5-18";
const wchar_t ADMINS[] = L"S-1-5-32-544";
const unsigned FULL = 0x1F01FF, READ = 0x1200A9, MODIFY = 0x1301BF;

}  // namespace

TEST(LogPlace, OnlyAPlainFileOfOneNameIsWritten)
{
    const struct {
        unsigned attributes, names;
        LogFileShape shape;
    } cases[] = {
        {0x20, 1, LOG_FILE_PLAIN},          // archive
        {0x80, 1, LOG_FILE_PLAIN},          // normal
        {0x420, 1, LOG_FILE_LINK},          // a symbolic link to a file, opened as itself
        {0x410, 1, LOG_FILE_LINK},          // a junction or a link to a folder
        {0x20, 2, LOG_FILE_OTHER_NAMES},    // a hard link
        {0x420, 3, LOG_FILE_LINK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_log_file(c.attributes, c.names), c.shape) << std::hex << c.attributes << " " << c.names;
}

// An elevated setup's own profile folder (%LOCALAPPDATA%\Temp) is its account's:
// owned by it and granting it full control. That is no one else's, while any
// other principal that may change the folder is named.
TEST(LogPlace, TheOwnAccountIsOnTheInstallersSide)
{
    struct Case {
        const char* shape;
        const wchar_t* owner;
        std::vector<AceFacts> aces;
        const wchar_t* who;  // null: guarded
    };
    const Case cases[] = {
        {"the account's own temporary folder", OWN,
         {{0, 0x13, FULL, SYSTEM}, {0, 0x13, FULL, ADMINS}, {0, 0x13, FULL, OWN}}, nullptr},
        {"its own folder that everyone may read", OWN, {{0, 0, FULL, OWN}, {0, 0, READ, L"S-1-1-0"}}, nullptr},
        {"a callback entry for the own account", ADMINS, {{9, 0, FULL, OWN}}, nullptr},
        {"another account's folder", OTHER, {{0, 0, FULL, SYSTEM}, {0, 0, FULL, OWN}}, OTHER},
        {"users may modify it, after the own account's entry", OWN, {{0, 0, FULL, OWN}, {0, 0, MODIFY, USERS}}, USERS},
        {"users may modify it, before", OWN, {{0, 0, MODIFY, USERS}, {0, 0, FULL, OWN}}, USERS},
        {"an object entry names no SID", OWN, {{5, 0, FULL, L""}}, L""},
    };
    for (const Case& c : cases) {
        std::vector<AceFacts> aces = c.aces;
        DescriptorFacts facts = {c.owner, true, aces.data(), (int)aces.size()};
        const wchar_t* who = L"(none)";
        bool open = log_folder_open_to_others(&facts, aces.data(), OWN, &who);
        EXPECT_EQ(open, c.who != nullptr) << c.shape;
        if (open && c.who) {
            EXPECT_EQ(std::wstring(who), std::wstring(c.who)) << c.shape;
        }
    }
    // Without an own account (its token could not be read) nothing is taken
    // out, not even an entry whose SID is as unknown as the account.
    for (const wchar_t* sid : {OWN, L""}) {
        std::vector<AceFacts> aces = {{0, 0, FULL, sid}};
        DescriptorFacts facts = {ADMINS, true, aces.data(), 1};
        const wchar_t* who = L"(none)";
        EXPECT_TRUE(log_folder_open_to_others(&facts, aces.data(), L"", &who));
        EXPECT_EQ(std::wstring(who), std::wstring(sid));
    }
}
