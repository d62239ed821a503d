/*
 * Tests the ini backend of PSettings and the handler factory. A PSettings reads its file on
 * construction, holds values in memory, writes them on sync and again on destruction, and records
 * each outcome in lastError. The tests fix the parsing rules, the exact bytes written and the
 * refusal of line breaks. They also check a failed write: the old file stays, no extra file
 * remains, and the change stays pending for a later sync but is not written by the destructor.
 */
#include "PSettings.h"
#include "PSettingsHandler.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace {

// Reads every key as text into an ordered map, so comparisons do not depend on the store's order.
std::map<std::string, std::string> contentOf(const PSettings& settings)
{
    std::map<std::string, std::string> result;
    for (const PString& key : settings.allKeys())
        result[key.toStdString()] = settings.value(key, PVariant()).toStdString();
    return result;
}

// The bytes the ini writer must produce for the keys in the store's order.
std::string expectedIni(const PSettings& settings)
{
    // Each line is key, equals sign, value and a trailing space, and the file ends with an empty
    // line; the key order comes from the store because it is not fixed, as ExactBytesOfTwoKeys
    // accepts both orders.
    std::string bytes;
    for (const PString& key : settings.allKeys())
        bytes += key.toStdString() + "=" + settings.value(key, PVariant()).toString().toStdString() + " \n";
    return bytes + "\n";
}

class IniFile : public ::testing::Test
{
protected:
    TempDir dir;
    const std::string path = dir.file("KKT.ini");
};

} // namespace

TEST_F(IniFile, ReadingRules)
{
    TempDir::write(path,
                   "a=1\n"
                   " b = two ; note\n"
                   ";x=y\n"
                   "c=\n"
                   "d==e\n"
                   "f=g=h\n"
                   "=z\n"
                   "\n"
                   "no equals sign\n"
                   "crlf=v\r\n"
                   "blank= \n"
                   "url=http://host/?q=1;comment\n"
                   "dup=first\n"
                   "dup=last\n"
                   "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87=\xD0\x97\xD0\xBD\xD0\xB0\xD1\x87\n"
                   "tail=no line feed");
    PSettings settings(PString(path), SettingsIni);
    EXPECT_EQ(settings.lastError().code(), 0);
    // Spaces around key and value are trimmed, a semicolon starts a comment even in mid-value,
    // lines without a key or an equals sign and comment lines are dropped, and a repeated key
    // keeps its last value.
    const std::map<std::string, std::string> expected = {
        {"a", "1"},
        {"b", "two"},
        {"d", "=e"},   // the value is everything after the first "="
        {"f", "g=h"},
        {"crlf", "v"}, // the carriage return is trimmed
        {"blank", ""},
        {"url", "http://host/?q=1"},
        {"dup", "last"},
        {"\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87", "\xD0\x97\xD0\xBD\xD0\xB0\xD1\x87"},
        {"tail", "no line feed"},
    };
    EXPECT_EQ(contentOf(settings), expected);
    // Every value read from the file is UTF-8 text.
    EXPECT_EQ(settings.value(PString("a"), PVariant()).kind(), PVariantKind::Utf8String);
}

TEST_F(IniFile, WrittenAndReadBack)
{
    {
        PSettings settings(PString(path), SettingsIni);
        EXPECT_TRUE(settings.allKeys().empty());
        settings.setValue(PString("a"), PVariant("1"));
        settings.setValue(PString("b"), PVariant(""));
        settings.setValue(PString("number"), PVariant(42));
        settings.setValue(PString("flag"), PVariant(false));
        settings.setValue(PString("eq"), PVariant("x=y"));
        EXPECT_EQ(settings.sync().code(), 0);
        EXPECT_EQ(TempDir::read(path), expectedIni(settings));
    }
    PSettings reread(PString(path), SettingsIni);
    const std::map<std::string, std::string> expected = {
        {"a", "1"}, {"b", ""}, {"number", "42"}, {"flag", "false"}, {"eq", "x=y"}};
    EXPECT_EQ(contentOf(reread), expected);
    // 42 and false are written as their text and come back only as text.
    EXPECT_EQ(reread.value(PString("number"), PVariant()).kind(), PVariantKind::Utf8String)
        << "every value comes back as text";
}

TEST_F(IniFile, ExactBytesOfTwoKeys)
{
    PSettings settings(PString(path), SettingsIni);
    settings.setValue(PString("a"), PVariant("1"));
    settings.setValue(PString("b"), PVariant(""));
    ASSERT_EQ(settings.sync().code(), 0);
    const std::string bytes = TempDir::read(path);
    EXPECT_TRUE(bytes == "a=1 \nb= \n\n" || bytes == "b= \na=1 \n\n") << bytes;
}

TEST_F(IniFile, MissingFileStartsEmptyAndIsWrittenOnDestruction)
{
    {
        PSettings settings(PString(path), SettingsIni);
        EXPECT_TRUE(settings.allKeys().empty());
        const PError error = settings.lastError();
        // A missing file gives code 2 from readIni, yet the object stays usable: a sync without
        // changes creates no file, and the destructor writes the pending Size.
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.toString().toStdString(),
                  "NativeAPI/player/PSettingsHandler:readIni:122[2]failed to open file " + path);
        EXPECT_EQ(settings.sync().code(), 0) << "nothing to write";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path)));
        settings.setValue(PString("Size"), PVariant(48));
    }
    EXPECT_EQ(TempDir::read(path), "Size=48 \n\n");
}

TEST_F(IniFile, AFolderOfTheFileNameCannotBeRead)
{
    // A folder at the file's path fails to open just as a missing file does.
    std::filesystem::create_directory(std::filesystem::u8path(path));
    PSettings settings(PString(path), SettingsIni);
    EXPECT_TRUE(settings.allKeys().empty());
    EXPECT_EQ(settings.lastError().toString().toStdString(),
              "NativeAPI/player/PSettingsHandler:readIni:122[2]failed to open file " + path);
}

TEST_F(IniFile, ReadReplacesTheDataInMemory)
{
    TempDir::write(path, "; only comments\n\n");
    PSettings settings(PString(path), SettingsIni);
    EXPECT_EQ(settings.lastError().code(), 0) << "a file without keys is no error";
    EXPECT_TRUE(settings.allKeys().empty());

    // A sync with true reads the file, replacing the data in memory entirely, so stale disappears.
    PSettingsIniHandler handler{PString(path)};
    PSettingsData data;
    data.setValue(PString("stale"), PVariant("1"));
    TempDir::write(path, "fresh=2\n");
    EXPECT_EQ(handler.sync(&data, true).code(), 0);
    EXPECT_EQ(data.keys(), std::vector<PString>{PString("fresh")});
}

TEST_F(IniFile, LineBreaksAreRefusedAndNothingIsWritten)
{
    TempDir::write(path, "kept=1 \n\n");
    struct Case
    {
        const char* key;
        const char* value;
    };
    // A line feed or carriage return in a key or value would put a line of its own into the file;
    // each sync refuses with 100 and the file keeps its bytes.
    const Case cases[] = {
        {"a", "1\nKKTNumber=0"},
        {"a\nKKTNumber", "0"},
        {"a", "1\r"},
        {"\r\n", ""},
    };
    for (const Case& c : cases) {
        PSettings settings(PString(path), SettingsIni);
        settings.setValue(PString(c.key), PVariant(c.value));
        const PError error = settings.sync();
        EXPECT_EQ(error.code(), 100) << c.key << "=" << c.value;
        EXPECT_EQ(settings.lastError().code(), 100);
        EXPECT_EQ(TempDir::read(path), "kept=1 \n\n") << c.key << "=" << c.value;
    }
    EXPECT_EQ(TempDir::read(path), "kept=1 \n\n") << "nor by the destructor's last try";
}

namespace {

// While it lives, the ini file cannot be written: on Linux no file may grow (the signal that
// would end the process is ignored), on Windows the file is held open by a reader that lets
// nobody replace it.
class BlockedWrites
{
public:
    // On Linux a file-size limit of 0 makes any write that grows a file fail; SIGXFSZ is ignored
    // first so that exceeding the limit does not end the test process.
    explicit BlockedWrites(const std::string& path)
    {
#ifdef _WIN32
        // Sharing read and write but not delete keeps other openers from renaming, replacing or
        // deleting the file while this handle is open.
        reader = CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        (void)path;
        previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previousLimit);
        rlimit none = previousLimit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
#endif
    }
    ~BlockedWrites()
    {
#ifdef _WIN32
        CloseHandle(reader);
#else
        // The limit is restored before the signal, the reverse of the setup order.
        setrlimit(RLIMIT_FSIZE, &previousLimit);
        std::signal(SIGXFSZ, previousSignal);
#endif
    }

private:
#ifdef _WIN32
    HANDLE reader;
#else
    rlimit previousLimit{};
    void (*previousSignal)(int) = SIG_DFL;
#endif
};

// Every file of the folder but the given one.
std::vector<std::string> othersIn(const std::filesystem::path& folder, const std::string& kept)
{
    std::vector<std::string> names;
    // Lists what else is in the folder, so a leftover temporary file from a failed write would
    // show.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() != std::filesystem::u8path(kept))
            names.push_back(entry.path().filename().u8string());
    }
    return names;
}

} // namespace

TEST_F(IniFile, FailedWriteKeepsTheOldFile)
{
    TempDir::write(path, "kept=1 \n\n");
    PSettings settings(PString(path), SettingsIni);
    settings.setValue(PString("new"), PVariant("2"));
    {
        const BlockedWrites blocked(path);
        // While writes are blocked, sync fails with code 2.
        const PError error = settings.sync();
        EXPECT_EQ(error.code(), 2);
    }
    EXPECT_EQ(TempDir::read(path), "kept=1 \n\n");
    EXPECT_EQ(othersIn(dir.path(), path), std::vector<std::string>()) << "no half-written file is left";

    // The same object syncs successfully once unblocked, which shows the change stayed pending.
    EXPECT_EQ(settings.sync().code(), 0) << "a failed write stays pending";
    EXPECT_EQ(TempDir::read(path), expectedIni(settings));
    EXPECT_EQ(othersIn(dir.path(), path), std::vector<std::string>());
}

// A failed sync has told its caller that the changes were not stored: the destructor does not
// store them after all once whatever kept them out has let go. A change made after the failure
// is written by the destructor as usual, with the rest.
TEST_F(IniFile, AFailedSyncIsNotStoredByTheDestructor)
{
    const struct
    {
        const char* name;
        bool changedAfterTheFailure;
        std::map<std::string, std::string> stored;
    } cases[] = {
        {"the failed change alone", false, {{"kept", "1"}}},
        {"a change after the failure", true, {{"kept", "1"}, {"refused", "2"}, {"later", "3"}}},
    };
    // In the second case the later change makes the destructor write everything pending, including
    // the refused key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write(path, "kept=1 \n\n");
        {
            PSettings settings(PString(path), SettingsIni);
            settings.setValue(PString("refused"), PVariant("2"));
            {
                const BlockedWrites blocked(path);
                EXPECT_EQ(settings.sync().code(), 2);
            }
            if (c.changedAfterTheFailure)
                settings.setValue(PString("later"), PVariant("3"));
        }
        const PSettings reread(PString(path), SettingsIni);
        EXPECT_EQ(contentOf(reread), c.stored);
    }
}

TEST_F(IniFile, MissingFolderFailsToWrite)
{
    // A missing parent folder makes writeIni fail to open the file.
    const std::string nowhere = dir.file("missing/KKT.ini");
    PSettings settings(PString(nowhere), SettingsIni);
    settings.setValue(PString("a"), PVariant("1"));
    EXPECT_EQ(settings.sync().toString().toStdString(),
              "NativeAPI/player/PSettingsHandler:writeIni:165[2]failed to open file " + nowhere);
}

TEST(PSettingsIniHandler, ErrorsOfSync)
{
    // A handler with an empty path still reports itself valid, but its sync fails with 200; with
    // both a null data pointer and an empty path the data error wins, so the null check comes
    // first.
    PSettingsIniHandler empty{PString()};
    PSettingsData data;
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.sync(&data, true).toString().toStdString(),
              "NativeAPI/player/PSettingsHandler:sync:187[200]Empty path. Access failed");
    EXPECT_EQ(empty.sync(nullptr, true).toString().toStdString(),
              "NativeAPI/player/PSettingsHandler:sync:184[200]Data corrupted");
    EXPECT_EQ(empty.lastError().code(), 200);
}

TEST(PSettingsHandlerDull, StoresNothing)
{
    // Type 5 matches no known format and gets a handler that stores nothing: code 1 at
    // construction and on every sync, while values stay readable in memory.
    PSettings settings(PString("ignored"), 5);
    EXPECT_EQ(settings.lastError().toString().toStdString(),
              "NativeAPI/player/PSettingsHandler:PSettingsHandlerDull:46[1]");
    settings.setValue(PString("a"), PVariant(1));
    EXPECT_EQ(settings.sync().toString().toStdString(), "NativeAPI/player/PSettingsHandler:sync:59[1]");
    EXPECT_EQ(settings.sync().code(), 1) << "the change stays pending";
    EXPECT_EQ(settings.value(PString("a"), PVariant()).toInt(), 1);
    EXPECT_EQ(settings.lastError().code(), 1);
}

TEST(PSettings, HandlerOfEachType)
{
    struct Case
    {
        int type;
        bool valid;
        int lastErrorCode; // of the first read of an empty path
    };
#ifdef _WIN32
    // -1 and 3 are invalid on both platforms and 1 is valid only on Windows; valid handlers refuse
    // the empty path with 200 and invalid ones give 1.
    const Case cases[] = {{-1, false, 1}, {0, true, 200}, {1, true, 200}, {2, true, 200}, {3, false, 1}};
#else
    const Case cases[] = {{-1, false, 1}, {0, true, 200}, {1, false, 1}, {2, true, 200}, {3, false, 1}};
#endif
    for (const Case& c : cases) {
        std::unique_ptr<PAbstractSettingsFormatHandler> handler(createSettingsHandler(c.type, PString()));
        EXPECT_EQ(handler->isValid(), c.valid) << c.type;
        PSettings settings(PString(), c.type);
        EXPECT_EQ(settings.lastError().code(), c.lastErrorCode) << c.type;
    }
}
