// The INI reader of the Linux build and the merge of property bags.
#ifndef _WIN32

#include "PINIReader.h"

#include "CoreTypesPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

typedef std::map<std::string, std::string> Entries;

// Turns a bag into a sorted map of plain strings so a whole result can be compared at once. It
// also checks that every value the parser stores is a UTF-8 string, so "5" stays text and is not
// made a number.
Entries entriesOf(const PPropertyBag& bag)
{
    Entries entries;
    for (const PString& key : bag.keys()) {
        const PVariant value = bag.value(key);
        EXPECT_EQ(value.kind(), PVariantKind::Utf8String) << key.toStdString();
        entries[key.toStdString()] = value.toStdString();
    }
    return entries;
}

// One parse case: the text, the entries expected, and for a failure the error code, message and
// the source line the error records. A section header gives code 1 with an empty message.
struct ParseCase {
    const char* name;
    std::string text;
    Entries entries;
    int code;
    const char* message;
    int line;
};

TEST(PINIReaderParse, ParseTable)
{
    const std::string russian = "\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0"; // "Касса"
    // The cases show the parser's rules. It splits on line feeds, trims blanks at the ends of key
    // and value, and treats a semicolon as the start of a comment. The first of two equal keys
    // wins, and an empty key or value is dropped without an error. Any failure returns an empty
    // bag, even when good lines came before it.
    const ParseCase cases[] = {
        {"empty text", "", {}, 0, "", 0},
        {"one entry", "key=value\n", {{"key", "value"}}, 0, "", 0},
        {"last line without line feed", "a=1\nkey=value", {{"a", "1"}, {"key", "value"}}, 0, "", 0},
        {"first of two equal keys wins", "a=1\na=2\n", {{"a", "1"}}, 0, "", 0},
        {"blanks around, inner blank kept", " key = some value \n", {{"key", "some value"}}, 0, "", 0},
        {"carriage return dropped", "k=v\r\n", {{"k", "v"}}, 0, "", 0},
        {"tab inside a key dropped", "a\tb=1\n", {{"ab", "1"}}, 0, "", 0},
        {"comment after a value", "rate=5;note\n", {{"rate", "5"}}, 0, "", 0},
        {"brackets inside a comment", "a=1;[x]=y\n; [section]\n", {{"a", "1"}}, 0, "", 0},
        {"key with a comment only", "key;comment\n", {}, 0, "", 0},
        {"empty key or value skipped", "=value\nkey=\n\n   \n", {}, 0, "", 0},
        {"UTF-8 bytes kept", "name=" + russian + "\n", {{"name", russian}}, 0, "", 0},
        {"walk stops at a zero byte", std::string("a=1\n\0b=2\n", 9), {{"a", "1"}}, 0, "", 0},
        {"section header", "[main]\na=1\n", {}, 1, "", 77},
        {"bracket in a value", "a=[1\n", {}, 100, "wrong ini format", 82},
        {"closing bracket in a key", "a]=1\n", {}, 100, "wrong ini format", 97},
        {"closing bracket in a value", "a=1]\n", {}, 100, "wrong ini format", 97},
        {"second equals sign", "a=b=c\n", {}, 100, "wrong ini format", 114},
        {"key without equals sign", "a=1\nkey\n", {}, 100, "wrong ini format", 148},
        {"key without equals sign at the end", "a=1\nkey", {}, 100, "wrong ini format", 148},
        // A file in another code page: its keys would lose their letters and fall together.
        {"keys that are not UTF-8", "\xCA\xE0\xF1\xF1\xE0=1\n\xD7\xE5\xEA=2\n", {}, 100, "not UTF-8 text", 150},
        {"value that is not UTF-8", "a=1\nname=\xCA\xE0\xF1\xF1\xE0\n", {}, 100, "not UTF-8 text", 150},
        {"cut UTF-8 sequence", "name=\xD0\n", {}, 100, "not UTF-8 text", 150},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The error starts with a stale code so each case shows whether the parser wrote it. A
        // successful parse sets code 0 over the stale 7.
        PError error(7, PString("stale"));
        const PPropertyBag bag = PINIReader::parseIniData(c.text, &error);
        EXPECT_EQ(entriesOf(bag), c.entries);
        // Only an empty text leaves the stale 7; every other text sets the code, including 0.
        EXPECT_EQ(error.code(), c.text.empty() ? 7 : c.code) << "an empty text leaves the error alone";
        if (c.code != 0) {
            EXPECT_EQ(error.message(), PString(c.message));
            EXPECT_EQ(error.line(), c.line);
            EXPECT_EQ(error.function(), PString("parseIniData"));
            EXPECT_EQ(error.file(), PString("NativeAPI/player/PINIReader"));
        }
    }
    // A null error pointer is accepted, and the entries still come back.
    EXPECT_TRUE(PINIReader::parseIniData("a=1\n", nullptr).contains(PString("a")));
}

TEST(PINIReaderFile, ReadsOnceAndAnswersFromItsCache)
{
    TempDir dir;
    const std::string path = dir.file("set.ini");
    TempDir::write(path, "port=COM1\n");
    // The reader reads the file on the first getSettings and keeps the bag. Rewriting the file
    // changes nothing until setFilePath is called, even with the same path.
    PINIReader reader{PString(path)};
    EXPECT_EQ(entriesOf(reader.getSettings()), (Entries{{"port", "COM1"}}));
    TempDir::write(path, "port=COM2\n");
    EXPECT_EQ(entriesOf(reader.getSettings()), (Entries{{"port", "COM1"}}));
    reader.setFilePath(PString(path));
    EXPECT_EQ(entriesOf(reader.getSettings()), (Entries{{"port", "COM2"}}));
}

TEST(PINIReaderFile, FileFailures)
{
    TempDir dir;
    TempDir::write(dir.file("empty.ini"), "");
    TempDir::write(dir.file("bad.ini"), "[x]\n");
    // Each failing file gives an empty bag and its own code, message and line. A file that fails
    // to parse passes on the parser's error unchanged.
    const struct {
        std::string path;
        int code;
        const char* message;
        int line;
    } cases[] = {
        {"", 2, "bad file path", 220},
        {dir.file("missing.ini"), 200, "cant access file", 231},
        {dir.file("empty.ini"), 2, "failed to read, or file is empty", 237},
        {dir.file("bad.ini"), 1, "", 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PError error;
        EXPECT_TRUE(PINIReader::readFile(PString(c.path), &error).isEmpty());
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), PString(c.message));
        EXPECT_EQ(error.line(), c.line);
    }
}

TEST(PINIReaderFile, CommentsOnlyFileIsReadAgainWithoutError)
{
    TempDir dir;
    const std::string path = dir.file("c.ini");
    TempDir::write(path, "; nothing yet\n");
    PINIReader reader{PString(path)};
    EXPECT_TRUE(reader.getSettings().isEmpty());
    EXPECT_EQ(reader.lastError().code(), 0);
    // A file holding only comments gave an empty bag with no error, and that empty result was not
    // kept: the next getSettings reads the file again.
    TempDir::write(path, "a=1\n");
    EXPECT_EQ(entriesOf(reader.getSettings()), (Entries{{"a", "1"}}));
}

TEST(PINIReaderFile, MendedFileClearsAnEarlierError)
{
    TempDir dir;
    const std::string path = dir.file("m.ini");
    TempDir::write(path, "a=b=c\n");
    PINIReader reader{PString(path)};
    EXPECT_TRUE(reader.getSettings().isEmpty());
    EXPECT_EQ(reader.lastError().code(), 100);
    // After a failed parse the reader reads the file again on the next call, and the good result
    // resets lastError to code 0.
    TempDir::write(path, "a=b\n");
    EXPECT_EQ(entriesOf(reader.getSettings()), (Entries{{"a", "b"}}));
    EXPECT_EQ(reader.lastError().code(), 0);
}

TEST(PPropertyBagMerge, OtherBagsValuesWinAndOwnKeysStay)
{
    PPropertyBag mine;
    mine.insertValue(PString("b"), PVariant(1));
    mine.insertValue(PString("c"), PVariant(2));
    // shared is copied before the merge, so the checks at the end show the merge changed mine
    // only.
    const PPropertyBag shared = mine;
    PPropertyBag other;
    other.insertValue(PString("a"), PVariant("x"));
    other.insertValue(PString("b"), PVariant("y"));

    // merge returns the bag it was called on. Values from other replace those of equal keys, and
    // keys found only in mine remain.
    EXPECT_EQ(&mine.merge(other), &mine);
    EXPECT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine.value(PString("a")).toStdString(), "x");
    EXPECT_EQ(mine.value(PString("b")).toStdString(), "y");
    EXPECT_EQ(mine.value(PString("c")).toInt(), 2);
    EXPECT_EQ(shared.size(), 2u) << "a copy made before the merge keeps its values";
    EXPECT_EQ(shared.value(PString("b")).toInt(), 1);
}

} // namespace

#endif
