/*
 * Checks the registry backend of PSettings on Windows. Values written through setValue and sync
 * are read back by a second PSettings with the kinds the registry yields, subkeys appear as
 * slash-separated keys, and an empty path is refused. Each test works under its own randomly named
 * key below the current user's hive.
 */
#ifdef _WIN32

#include "PSettings.h"
#include "PSettingsHandler.h"
#include "PUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>

namespace {

// A key of its own below the current user's hive, removed afterwards.
class RegistryKey : public ::testing::Test
{
protected:
    // Eight random digits give each test a distinct key, and the destructor deletes the whole
    // tree, including subkeys made directly through the API.
    const std::string path = "Software\\KassimoTest\\" + generateRandomString(8, RandomDigits);
    ~RegistryKey() override { RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str()); }
};

} // namespace

TEST_F(RegistryKey, ValuesAreWrittenAndReadBack)
{
    const unsigned char raw[] = {0x00, 0x01, 0xFE};
    {
        PSettings settings(PString(path), SettingsRegistry);
        EXPECT_EQ(settings.lastError().code(), 0) << "a missing key is created";
        EXPECT_TRUE(settings.allKeys().empty());
        settings.setValue(PString("text"), PVariant("\xD0\x9A\xD0\x9A\xD0\xA2")); // UTF-8 text
        settings.setValue(PString("wide"), PVariant(std::wstring(L"wide")));
        settings.setValue(PString("unsigned"), PVariant(7u));
        settings.setValue(PString("negative"), PVariant(-2));
        settings.setValue(PString("real"), PVariant(3.99));
        settings.setValue(PString("big"), PVariant(0x100000005LL));
        settings.setValue(PString("bytes"), PVariant(PByteArray(raw, sizeof raw)));
        // The bool, the PString and the key with a slash are expected to be missing when the key
        // is read again.
        settings.setValue(PString("flag"), PVariant(true));                 // not stored
        settings.setValue(PString("pstring"), PVariant(PString("skipped"))); // not stored
        settings.setValue(PString("sub/skipped"), PVariant(1));
        EXPECT_EQ(settings.sync().code(), 0);
    }
    // Opened with type 0, this second object reads back the values of the same key.
    PSettings reread(PString(path), 0);
    std::map<std::string, int> kinds;
    for (const PString& key : reread.allKeys())
        kinds[key.toStdString()] = reread.value(key, PVariant()).kind();
    // Signed, unsigned and real values all come back as UInt and wide text as UTF-8 text; -2 still
    // converts back through toInt, while 3.99 comes back as 3.
    const std::map<std::string, int> expected = {
        {"text", PVariantKind::Utf8String}, {"wide", PVariantKind::Utf8String}, {"unsigned", PVariantKind::UInt},
        {"negative", PVariantKind::UInt},   {"real", PVariantKind::UInt},       {"big", PVariantKind::LongLong},
        {"bytes", PVariantKind::Bytes}};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(reread.value(PString("text"), PVariant()).toStdString(), "\xD0\x9A\xD0\x9A\xD0\xA2");
    EXPECT_EQ(reread.value(PString("unsigned"), PVariant()).toUInt(), 7u);
    EXPECT_EQ(reread.value(PString("negative"), PVariant()).toInt(), -2);
    EXPECT_EQ(reread.value(PString("real"), PVariant()).toInt(), 3);
    EXPECT_EQ(reread.value(PString("big"), PVariant()).toULongLong(), 0x100000005ULL);
    EXPECT_EQ(reread.value(PString("bytes"), PVariant()).toStdString(), std::string("\x00\x01\xFE", 3));
}

TEST_F(RegistryKey, SubKeysBecomePathEntries)
{
    const DWORD big = 0x01020304;
    RegSetKeyValueA(HKEY_CURRENT_USER, (path + "\\Outer\\Inner").c_str(), "deep", REG_SZ, "v", 2);
    // A big-endian DWORD is read byte-swapped, so 0x01020304 comes back as 0x04030201.
    RegSetKeyValueA(HKEY_CURRENT_USER, path.c_str(), "be", REG_DWORD_BIG_ENDIAN, &big, sizeof big);

    PSettings settings(PString(path), SettingsRegistry);
    EXPECT_EQ(settings.value(PString("Outer/Inner/deep"), PVariant()).toStdString(), "v");
    EXPECT_EQ(settings.value(PString("be"), PVariant()).toUInt(), 0x04030201u);
    // Only the value in the nested subkey and the big-endian value exist, so there are two keys.
    EXPECT_EQ(settings.allKeys().size(), 2u);
}

TEST(PSettingsWinRegistry, EmptyPathIsRefused)
{
    PSettingsWinRegistry handler{PString()};
    PSettingsData data;
    EXPECT_EQ(handler.sync(&data, true).toString().toStdString(),
              "NativeAPI/player/PSettingsHandler:sync:682[200]Empty path. Access failed");
}

#endif // _WIN32
