// Where the decision log may be written, judged from facts.
#include "log_place.h"

#include "../text/text.h"
#include "decision_log.h"

static const u32 REPARSE_POINT = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

LogFileShape judge_log_file(u32 attributes, u32 names)
{
    if (attributes & REPARSE_POINT) return LOG_FILE_LINK;
    // A log never has a second name: one that has was linked there on purpose,
    // and appending to it could write into whatever file it also is.
    if (names > 1) return LOG_FILE_OTHER_NAMES;
    return LOG_FILE_PLAIN;
}

static bool same_sid(const wchar_t* a, const wchar_t* b)
{
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

bool log_folder_open_to_others(DescriptorFacts* folder, AceFacts* aces, const wchar_t* own_account,
                               const wchar_t** who)
{
    // The own account's entries go; its deny entries would deny it alone.
    int kept = 0;
    for (int i = 0; i < folder->ace_count; i++)
        if (!own_account[0] || !same_sid(aces[i].sid, own_account)) aces[kept++] = aces[i];
    folder->aces = aces;
    folder->ace_count = kept;
    if (!kmr_others_may_change(*folder, who)) return false;
    // With the own account's entries gone, only the owner can still be it.
    return !(own_account[0] && same_sid(*who, own_account));
}

void describe_log_file_shape(LogFileShape shape, u32 names, char* buffer, u32 size)
{
    if (shape == LOG_FILE_LINK)
        text_copy(buffer, size, "it is a link, junction or mount point, which the log does not follow");
    else
        text_format(buffer, size, "the file has %d names, so it may be another file linked there; the log writes to "
                                  "a file of one name only",
                    (s32)names);
}

void describe_open_folder(const char* folder, const wchar_t* who, char* buffer, u32 size)
{
    char sid[192];
    u32 at = 0;
    for (; who[at] && at + 1 < sizeof sid; at++) sid[at] = who[at] < 0x80 ? (char)who[at] : '?';
    sid[at] = 0;
    text_format(buffer, size, "its folder \"%s\" can be changed by %s, others than the system, administrators and "
                              "this account, and this process is elevated",
                folder, sid[0] ? sid : "an unknown SID");
}

void describe_unjudged_folder(const char* folder, long error, char* buffer, u32 size)
{
    char why[96];
    text_format(buffer, size, "the security of its folder \"%s\" cannot be judged (%s), and this process is elevated",
                folder, describe_error(error, why, sizeof why));
}
