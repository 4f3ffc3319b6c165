// KMRMSI.DLL's rollback on a simulated registry: the engine key is taken into
// an image before f2 (and after it), and putting the record back leaves the
// key as it was before, byte for byte, saying each step in the log.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_msi.h"
#include "sim/sim_registry.h"

namespace {

const RecordNames NAMES = {sim_same_units};
const std::wstring ENGINE = L"Software\\Velmora\\Database Engine", DRIVERS = L"Software\\Velmora\\RXW32";

struct Image {
    RecordImage image = {0, 0, 0, false};
    ~Image() { record_free(&image); }
};

// An engine key as an earlier install left it.
void installed(SimRegistry& registry)
{
    registry.set_text(ENGINE, L"DLLPATH", L"C:\\ENGINE");
    registry.set_text(ENGINE, L"CONFIGFILE01", L"C:\\ENGINE\\TELUX32.CFG");
    registry.set_number(ENGINE, L"SaveConfig", 1);
    registry.set_text(DRIVERS, L"RXAPIPATH", L"C:\\ENGINE");
    registry.add_key(L"Software\\Velmora\\Empty");
}

// What f2 of an upgrade does: values rewritten, written new and removed, a key tree made.
void install_changes(SimRegistry& registry)
{
    registry.set_text(ENGINE, L"DLLPATH", L"C:\\NEW;C:\\ENGINE");
    registry.set_number(ENGINE, L"SaveConfig", 0);
    registry.set_text(DRIVERS, L"LOCALE_LIB1", L"C:\\ENGINE\\GERMAN.RXL");
    registry.remove_value(ENGINE, L"CONFIGFILE01");
    registry.set_text(ENGINE + L"\\Aliases\\SAMPLES", L"PATH", L"C:\\SAMPLES");
}

TEST(KmrmsiRollback, OnlyWhatTheInstallChangedGoesBackAndTheRestStays)
{
    SimRegistry registry;
    installed(registry);
    std::string before_dump = registry.dump();
    Image before, after;
    ASSERT_EQ(ENGINE_READ, record_engine_image(registry, &before.image));
    install_changes(registry);
    ASSERT_EQ(ENGINE_READ, record_engine_image(registry, &after.image));
    // Another setup's value, written after the install's image: not the install's to take back.
    registry.set_text(DRIVERS, L"OTHER", L"kept");

    SimMsi msi;
    record_put_back_changes(registry, NAMES, msi, before.image, after.image);
    registry.remove_value(DRIVERS, L"OTHER");
    EXPECT_EQ(before_dump, registry.dump());
    EXPECT_EQ(0u, registry.open_keys());
    EXPECT_EQ(std::vector<std::wstring>({
                  L"rollback: removed the key HKLM\\Software\\Velmora\\Database Engine\\Aliases, which this install "
                  L"created",
                  L"rollback: put back the value DLLPATH of HKLM\\Software\\Velmora\\Database Engine: \"C:\\ENGINE\"",
                  L"rollback: put back the value SaveConfig of HKLM\\Software\\Velmora\\Database Engine: 1 "
                  L"(REG_DWORD)",
                  L"rollback: removed the value LOCALE_LIB1 of HKLM\\Software\\Velmora\\RXW32, which this install "
                  L"wrote",
                  L"rollback: put back the value CONFIGFILE01 of HKLM\\Software\\Velmora\\Database Engine: "
                  L"\"C:\\ENGINE\\TELUX32.CFG\"",
              }),
              msi.lines);
}

TEST(KmrmsiRollback, AStepThatFailsIsSaidAndCountedAndWhatIsGoneAlreadyIsNot)
{
    SimRegistry registry;
    installed(registry);
    Image before, after;
    ASSERT_EQ(ENGINE_READ, record_engine_image(registry, &before.image));
    install_changes(registry);
    ASSERT_EQ(ENGINE_READ, record_engine_image(registry, &after.image));
    registry.set_text(ENGINE, L"EXTRA", L"x");          // not the install's: only the whole record takes it
    registry.deny(ENGINE);                              // DLLPATH, SaveConfig and CONFIGFILE01 cannot go back
    registry.remove_value(DRIVERS, L"LOCALE_LIB1");     // gone already: as recorded
    registry.remove_key(ENGINE + L"\\Aliases");       // gone already: as recorded

    SimMsi msi;
    EXPECT_EQ(3, record_put_back_changes(registry, NAMES, msi, before.image, after.image));
    EXPECT_TRUE(msi.logged(L"rollback: !! could not put back the value DLLPATH of "
                           L"HKLM\\Software\\Velmora\\Database Engine (error 5)"));
    EXPECT_TRUE(msi.logged(L"rollback: !! could not put back the value CONFIGFILE01 of "
                           L"HKLM\\Software\\Velmora\\Database Engine (error 5)"));
    EXPECT_FALSE(msi.logged(L"LOCALE_LIB1"));
    EXPECT_FALSE(msi.logged(L"Aliases"));

    // The whole record back: each removal and write that fails is counted too.
    SimMsi whole;
    EXPECT_EQ(4, record_put_back_all(registry, NAMES, whole, before.image));
    EXPECT_TRUE(whole.logged(L"rollback: !! could not remove the value EXTRA of "
                             L"HKLM\\Software\\Velmora\\Database Engine (error 5)"));
    EXPECT_EQ(0u, registry.open_keys());
}

TEST(KmrmsiRollback, TheWholeRecordGoesBackOverWhateverIsThereNow)
{
    SimRegistry registry;
    installed(registry);
    std::string before_dump = registry.dump();
    Image before;
    ASSERT_EQ(ENGINE_READ, record_engine_image(registry, &before.image));
    install_changes(registry);
    registry.remove_key(L"Software\\Velmora\\Empty");
    registry.set_text(L"Software\\Velmora\\Unrecorded\\Deeper", L"X", L"1");

    SimMsi msi;
    record_put_back_all(registry, NAMES, msi, before.image);
    EXPECT_EQ(before_dump, registry.dump()) << "a recorded key without values comes back too";
    EXPECT_EQ(0u, registry.open_keys());
    EXPECT_TRUE(msi.logged(L"rollback: removed the key HKLM\\Software\\Velmora\\Unrecorded"));
    EXPECT_TRUE(msi.logged(L"rollback: removed the value LOCALE_LIB1 of HKLM\\Software\\Velmora\\RXW32"));
    EXPECT_FALSE(msi.logged(L"put back the value RXAPIPATH")) << "a value that holds its data is not written";
}

TEST(KmrmsiRollback, NoEngineKeyBeforeTheInstallTakesTheKeyTheInstallMade)
{
    SimRegistry registry;
    registry.add_key(L"Software\\Other");
    Image before;
    EXPECT_EQ(ENGINE_ABSENT, record_engine_image(registry, &before.image));
    EXPECT_EQ(0u, before.image.used);
    install_changes(registry);

    SimMsi msi;
    record_put_back_all(registry, NAMES, msi, before.image);
    EXPECT_EQ("", registry.dump());
    EXPECT_NE("", registry.dump(L"SOFTWARE\\OTHER"));
    EXPECT_EQ(std::vector<std::wstring>({L"rollback: removed the key HKLM\\Software\\Velmora, which this install "
                                         L"created"}),
              msi.lines);
}

TEST(KmrmsiRollback, KeysAreTakenDownToTheirDepthLimitAndNoDeeper)
{
    for (int levels : {(int)RECORD_DEPTH, (int)RECORD_DEPTH + 1}) {
        SimRegistry registry;
        std::wstring path = L"Software\\Velmora";
        for (int i = 0; i < levels; i++) path += L"\\K";
        registry.set_text(path, L"V", L"deep");
        Image image;
        EXPECT_EQ(levels <= RECORD_DEPTH ? ENGINE_READ : ENGINE_UNREADABLE, record_engine_image(registry, &image.image))
            << levels;
        EXPECT_EQ(0u, registry.open_keys()) << levels;
    }
}

TEST(KmrmsiRollback, ARecordHoldingAnythingKmrInstallDoesNotWriteIsForeign)
{
    static const wchar_t NOT_WRITTEN[] = L"it holds a value that KMRMSI.DLL does not write, or of another type:";
    const std::wstring record = L"Software\\KMRMSI\\Rollback\\0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        void (*change)(SimRegistry&, const std::wstring&);
        const wchar_t* why;  // 0: as the DLL makes it
        std::wstring name;
    };
    const Case cases[] = {
        {"as made", [](SimRegistry&, const std::wstring&) {}, 0, L""},
        {"a value of its own", [](SimRegistry& r, const std::wstring& k) { r.set_text(k, L"Extra", L"x"); }, NOT_WRITTEN,
         L"Extra"},
        {"a file past the last", [](SimRegistry& r, const std::wstring& k) { r.set_text(k, L"File8Path", L"C:\\X"); },
         NOT_WRITTEN, L"File8Path"},
        {"a known name of another type", [](SimRegistry& r, const std::wstring& k) { r.set_text(k, L"Armed", L"1"); },
         NOT_WRITTEN, L"Armed"},
        {"a key below it", [](SimRegistry& r, const std::wstring& k) { r.add_key(k + L"\\Sub"); },
         L"it holds a key, which KMRMSI.DLL never writes there", L""},
        // A name that fills the room for one is read and told; one longer is not read.
        {"a name of 31 characters",
         [](SimRegistry& r, const std::wstring& k) { r.set_number(k, std::wstring(31, L'N'), 1); }, NOT_WRITTEN,
         std::wstring(31, L'N')},
        {"a name of 32 characters",
         [](SimRegistry& r, const std::wstring& k) { r.set_number(k, std::wstring(32, L'N'), 1); },
         L"it holds a value with a longer name than KMRMSI.DLL writes", L""},
    };
    for (const Case& c : cases) {
        SimRegistry registry;
        registry.set_number(record, L"Process", 7);
        registry.set_number(record, L"Armed", 1);
        registry.set_text(record, L"File7Path", L"C:\\T.CFG");
        c.change(registry, record);
        RecordRegistry::Key key = 0;
        ASSERT_EQ(KMR_REGISTRY_OK, registry.open(0, record.c_str(), false, &key));
        wchar_t name[RECORD_FIELD_NAME];
        const wchar_t* why = record_foreign_fields(registry, key, name);
        registry.close(key);
        EXPECT_EQ(std::wstring(c.why ? c.why : L"(none)"), std::wstring(why ? why : L"(none)")) << c.what;
        EXPECT_EQ(c.name, name) << c.what;
    }
}

}  // namespace

// What the rollback does with a recorded file, from what its path is now (in
// the folder recorded). LocalSystem writes only into the file it recorded.
TEST(KmrmsiRollback, AFileIsPutBackOnlyWhereItIsStillTheFileRecorded)
{
    struct Case {
        const char* shape;
        bool existed;
        FileNow now;
        bool same_file, holds;
        FileStep step;
    } const cases[] = {
        {"changed by the install", true, FILE_NOW_OPENED, true, false, PUT_BACK_REWRITE},
        {"as recorded", true, FILE_NOW_OPENED, true, true, PUT_BACK_AS_RECORDED},
        {"replaced by a hard link to another file", true, FILE_NOW_OPENED, false, false, PUT_BACK_LEAVE_OTHER},
        {"replaced by a hard link to a file holding the same bytes", true, FILE_NOW_OPENED, false, true,
         PUT_BACK_LEAVE_OTHER},
        {"gone", true, FILE_NOW_ABSENT, false, false, PUT_BACK_CREATE},
        {"a link or junction now", true, FILE_NOW_LINK, false, false, PUT_BACK_LEAVE_LINK},
        {"cannot be opened", true, FILE_NOW_FAILED, false, false, PUT_BACK_LEAVE_UNOPENED},
        {"made by the install", false, FILE_NOW_OPENED, false, false, PUT_BACK_REMOVE},
        {"made by the install and gone", false, FILE_NOW_ABSENT, false, false, PUT_BACK_GONE},
        {"made by the install, a link now", false, FILE_NOW_LINK, false, false, PUT_BACK_LEAVE_LINK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.step, record_file_step(c.existed, c.now, c.same_file, c.holds)) << c.shape;
}
