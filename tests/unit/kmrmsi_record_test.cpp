// KMRMSI.DLL's rollback record: the bytes of its registry image and what
// putting it back does, whole or only what the install changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/kmrmsi/record_format.h"

namespace {

bool ascii_same(const uint8_t* a, const uint8_t* b, uint32_t units)
{
    for (uint32_t i = 0; i < 2 * units; i++) {
        uint8_t x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (uint8_t)(x - 32);
        if (y >= 'a' && y <= 'z') y = (uint8_t)(y - 32);
        if (x != y) return false;
    }
    return true;
}
const RecordNames NAMES = {ascii_same};

// An image from lines: "K path" or "V path|name|text" (REG_SZ, terminator included).
struct Image {
    RecordImage image = {0, 0, 0, false};
    explicit Image(const std::vector<const char*>& lines)
    {
        for (const char* line : lines) {
            std::string text(line + 2);
            if (line[0] == 'K') {
                std::wstring path(text.begin(), text.end());
                record_put_key(&image, path.c_str());
                continue;
            }
            size_t bar = text.find('|'), second = text.find('|', bar + 1);
            std::wstring path(text.begin(), text.begin() + bar);
            std::wstring name(text.begin() + bar + 1, text.begin() + second);
            std::string data = text.substr(second + 1);
            std::vector<uint8_t> bytes;
            for (char c : data) bytes.push_back((uint8_t)c), bytes.push_back(0);
            bytes.push_back(0), bytes.push_back(0);
            record_put_value(&image, path.c_str(), name.c_str(), (uint32_t)name.size(), 1, bytes.data(),
                             (uint32_t)bytes.size());
        }
    }
    ~Image() { record_free(&image); }
};

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; text++) out += (char)*text;
    return out;
}

// Each step as a line.
struct Steps : RestoreSteps {
    std::vector<std::string> done;
    static const char* why(Why w) { return w == INSTALLED ? "installed" : "unrecorded"; }
    void remove_engine_key() override { done.push_back("remove engine key"); }
    void remove_key(const wchar_t* parent, const wchar_t* child, const wchar_t* path, Why w) override
    {
        done.push_back("remove key [" + narrow(parent) + "] " + narrow(child) + " = " + narrow(path) + " " + why(w));
    }
    void remove_value(const wchar_t* path, const wchar_t* name, Why w) override
    {
        done.push_back("remove value " + narrow(path) + "|" + narrow(name) + " " + why(w));
    }
    void restore(const RecordEntry& entry, const wchar_t* path, const wchar_t* name, bool write) override
    {
        if (entry.kind == RECORD_KEY_ENTRY) return;  // the key is made, silently
        std::string data;
        for (uint32_t i = 0; i + 2 < entry.data_length; i += 2) data += (char)entry.data[i];
        done.push_back((write ? "write " : "keep ") + narrow(path) + "|" + narrow(name) + "=" + data);
    }
};

typedef std::vector<std::string> Lines;

TEST(KmrmsiRecordImage, EntriesAreLaidOutAsEarlierRunsWroteThem)
{
    // A record that a run which died left is read by the next install's DLL: the bytes stay.
    RecordImage image = {0, 0, 0, false};
    record_put_key(&image, L"A");
    const uint8_t data[] = {7, 0, 0, 0};
    record_put_value(&image, L"A", L"Nx", 2, 4, data, 4);
    const uint8_t expected[] = {'K', 0, 0, 0, 1, 0, 0, 0, 'A', 0,                                  // key "A"
                                'V', 0, 0, 0, 1, 0, 0, 0, 'A', 0, 2, 0, 0, 0, 'N', 0, 'x', 0,  // value "Nx"
                                4,   0, 0, 0, 4, 0, 0, 0, 7,   0, 0, 0};                       // REG_DWORD 7
    ASSERT_EQ(image.used, sizeof expected);
    EXPECT_EQ(0, memcmp(image.data, expected, sizeof expected));

    const uint8_t* at = image.data;
    RecordEntry entry;
    wchar_t text[8];
    ASSERT_TRUE(record_next(&at, image.data + image.used, &entry));
    EXPECT_EQ((uint32_t)RECORD_KEY_ENTRY, entry.kind);
    ASSERT_TRUE(record_next(&at, image.data + image.used, &entry));
    ASSERT_TRUE(record_text(entry.name, text, 8));
    EXPECT_EQ(L"Nx", std::wstring(text));
    EXPECT_EQ(4u, entry.type);
    EXPECT_EQ(4u, entry.data_length);
    EXPECT_FALSE(record_text(entry.name, text, 2)) << "two units and a terminator do not fit 2";
    EXPECT_TRUE(record_text(entry.name, text, 3));
    EXPECT_FALSE(record_next(&at, image.data + image.used, &entry));

    // Cut anywhere inside the value, the entry is refused rather than read past the end.
    for (uint32_t cut = 10; cut < image.used; cut++) {
        at = image.data + 10;
        EXPECT_FALSE(record_next(&at, image.data + cut, &entry)) << "cut at " << cut;
    }
    record_free(&image);
}

TEST(KmrmsiRecordImage, NamesUpToTheRegistrysLimitAndNoLonger)
{
    for (uint32_t length : {(uint32_t)RECORD_VALUE_NAME - 1, (uint32_t)RECORD_VALUE_NAME}) {
        std::wstring name(length, L'n');
        RecordImage image = {0, 0, 0, false};
        record_put_value(&image, L"", name.c_str(), length, 1, "", 0);
        const uint8_t* at = image.data;
        RecordEntry entry;
        EXPECT_EQ(length < RECORD_VALUE_NAME, record_next(&at, image.data + image.used, &entry)) << length;
        record_free(&image);
    }
}

TEST(KmrmsiRecordImage, HoldsItsRoomAndNotOneByteMore)
{
    std::vector<uint8_t> chunk(1 << 20, 0xAB);
    RecordImage image = {0, 0, 0, false};
    for (int i = 0; i < 4; i++) record_put_bytes(&image, chunk.data(), (uint32_t)chunk.size());
    EXPECT_FALSE(image.failed);
    EXPECT_EQ((uint32_t)RECORD_BYTES, image.used);
    record_put_bytes(&image, chunk.data(), 1);
    EXPECT_TRUE(image.failed);
    EXPECT_EQ((uint32_t)RECORD_BYTES, image.used);
    record_free(&image);
}

struct ChangeCase {
    const char* what;
    std::vector<const char*> before, after;
    Lines steps;
};

TEST(KmrmsiRecordRestore, OnlyWhatTheInstallChangedGoesBack)
{
    const ChangeCase cases[] = {
        {"nothing changed, names in another letter case", {"K ", "K Engine", "V Engine|DLLPATH|C:\\A"},
         {"K ", "K ENGINE", "V engine|dllpath|C:\\A"}, {}},
        {"a value rewritten gets its data back", {"K ", "K E", "V E|DLLPATH|C:\\A"}, {"K ", "K E", "V E|DLLPATH|C:\\B"},
         {"write E|DLLPATH=C:\\A"}},
        {"a value written new goes", {"K ", "K E"}, {"K ", "K E", "V E|NEW|1"}, {"remove value E|NEW installed"}},
        {"a value removed comes back", {"K ", "K E", "V E|OLD|1"}, {"K ", "K E"}, {"write E|OLD=1"}},
        {"a new key goes whole, with the keys and values below it",
         {"K ", "K E"}, {"K ", "K E", "K E\\N", "V E\\N|X|1", "K E\\N\\M", "V E\\N\\M|Y|2"},
         {"remove key [E] N = E\\N installed"}},
        {"a new key right below the engine key", {"K "}, {"K ", "K TOP"}, {"remove key [] TOP = TOP installed"}},
        {"a value removed with its key comes back with it", {"K ", "K E", "V E|OLD|1"}, {"K "}, {"write E|OLD=1"}},
    };
    for (const ChangeCase& c : cases) {
        Image before(c.before), after(c.after);
        Steps steps;
        record_restore_changes(NAMES, before.image, after.image, steps);
        EXPECT_EQ(c.steps, steps.done) << c.what;
    }
}

TEST(KmrmsiRecordRestore, TheWholeRecordGoesBackOverWhatIsThereNow)
{
    Image record({"K ", "V |ROOT|r", "K A", "V A|KEEP|1", "V A|CHANGED|old", "K A\\B"});
    Image now({"K ", "V |ROOT|r", "V |EXTRA|x", "K A", "V a|keep|1", "V A|CHANGED|new", "V A|NEW1|1", "V A|NEW2|2",
               "K A\\B", "K A\\B\\C", "K A\\Z", "K Q", "V Q|V|1"});
    Steps steps;
    record_restore_all(NAMES, record.image, &now.image, steps);
    // What is not recorded goes first, the last of each key first (values, then keys),
    // then every recorded value is written where it differs.
    Lines expected = {"remove value |EXTRA unrecorded",
                      "remove key [] Q = Q unrecorded",
                      "remove value A|NEW2 unrecorded",
                      "remove value A|NEW1 unrecorded",
                      "remove key [A] Z = A\\Z unrecorded",
                      "remove key [A\\B] C = A\\B\\C unrecorded",
                      "keep |ROOT=r",
                      "keep A|KEEP=1",
                      "write A|CHANGED=old"};
    EXPECT_EQ(expected, steps.done);
}

TEST(KmrmsiRecordRestore, WithoutTheRegistryAsItIsNowEveryRecordedValueIsWritten)
{
    Image record({"K ", "K A", "V A|X|1"});
    Steps steps;
    record_restore_all(NAMES, record.image, 0, steps);
    EXPECT_EQ(Lines({"write A|X=1"}), steps.done);
}

TEST(KmrmsiRecordRestore, NoEngineKeyBeforeTheInstallTakesTheWholeKey)
{
    Image record(std::vector<const char*>{}), now({"K ", "K A", "V A|X|1"});
    Steps steps;
    record_restore_all(NAMES, record.image, &now.image, steps);
    EXPECT_EQ(Lines({"remove engine key"}), steps.done);
}

}  // namespace
