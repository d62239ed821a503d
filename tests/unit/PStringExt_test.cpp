// Further text, byte and error operations of the Linux build.
#ifndef _WIN32

#include "PByteArray.h"
#include "PError.h"
#include "PString.h"

#include "CoreTypesPrinters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Passing size() keeps embedded zero bytes; a null constData() yields an empty string instead of
// building a std::string from a null pointer.
std::string bytesOf(const PByteArray& a)
{
    return a.constData() ? std::string(a.constData(), a.size()) : std::string();
}

TEST(PStringExt, SearchesTable)
{
    // Per row: lastIndexOf gives -1 when the pattern is absent or longer than the text, and the
    // text length for an empty pattern (4 for "abab"); endsWith is false for an empty pattern and
    // for a pattern equal to the whole text.
    const struct {
        const char* text;
        const char* pattern;
        int lastIndex;
        bool endsWith;
    } cases[] = {
        {"abab", "ab", 2, true},
        {"abab", "", 4, false},
        {"abab", "abcde", -1, false},
        {"abc", "bc", 1, true},
        {"abc", "abc", 0, false}, // equal strings do not end with each other
        {"", "a", -1, false},
        {"a-b-c", "x", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(PString(c.text).lastIndexOf(PString(c.pattern)), c.lastIndex);
        EXPECT_EQ(PString(c.text).endsWith(PString(c.pattern)), c.endsWith);
    }
}

TEST(PStringExt, RemoveTable)
{
    // remove(pattern, from, maxCount) removes at most maxCount matches at or after from, where -1
    // means all and 0 none. For example, from 2 in "a-b-c-d" skips the '-' at index 1 and gives
    // "a-bcd"; "aaaa" loses two non-overlapping "aa" and becomes empty.
    const struct {
        const char* text;
        const char* pattern;
        size_t from;
        int maxCount;
        const char* result;
    } cases[] = {
        {"a-b-c-d", "-", 0, 2, "abc-d"},
        {"a-b-c-d", "-", 0, -1, "abcd"},
        {"a-b-c-d", "-", 2, -1, "a-bcd"},
        {"a-b-c-d", "-", 0, 0, "a-b-c-d"},
        {"a-b", "", 0, -1, "a-b"},
        {"aaaa", "aa", 0, -1, ""},
        {"abc", "-", 10, -1, "abc"},
    };
    for (const auto& c : cases) {
        PString s(c.text);
        // The copy shares the text with s, so remove has to detach s before it edits.
        const PString shared = s;
        EXPECT_EQ(s.remove(PString(c.pattern), c.from, c.maxCount), PString(c.result)) << c.text << " " << c.pattern;
        EXPECT_EQ(shared, PString(c.text)) << "a copy keeps its text";
    }
}

TEST(PStringExt, CaseTrimAndOrder)
{
    // Only ASCII letters change case, so the Cyrillic letter stays as it is, and upperFirst leaves
    // a Cyrillic first letter alone.
    EXPECT_EQ(PString("abc-Zя").upper(), PString("ABC-Zя"));
    EXPECT_EQ(PString("abc").upperFirst(), PString("Abc"));
    EXPECT_EQ(PString("яблоко").upperFirst(), PString("яблоко"));
    EXPECT_EQ(PString().upperFirst(), PString());

    const PString padded(" \t a b \r\n");
    EXPECT_EQ(padded.trimmed(), PString("a b"));
    EXPECT_EQ(padded.trimmedLeft(), PString("a b \r\n"));
    EXPECT_EQ(padded.trimmedRight(), PString(" \t a b"));
    EXPECT_EQ(PString(" \n ").trimmedLeft(), PString());
    EXPECT_EQ(PString(" \n ").trimmedRight(), PString());
    EXPECT_EQ(padded, PString(" \t a b \r\n")) << "the copies leave the original alone";

    EXPECT_TRUE(PString("b") > PString("a"));
    EXPECT_TRUE(PString("ab") > PString("a"));
    EXPECT_FALSE(PString("a") > PString("a"));
    // The first Cyrillic unit is above 0x7A, so it orders after 'z'.
    EXPECT_TRUE(PString("я") > PString("z")) << "by unsigned unit value";
}

TEST(PStringExt, UnitAccess)
{
    PString s("abc");
    const PString shared = s;
    const PString& view = s;
    EXPECT_EQ(std::u16string(view.begin(), view.end()), u"abc");
    // Reverse iterators walk the units from the last one back.
    EXPECT_EQ(std::u16string(view.rbegin(), view.rend()), u"cba");
    EXPECT_EQ(view.at(2), u'c');
    EXPECT_THROW(view.at(3), std::out_of_range);
    // -1 is converted to the index type and still lands out of range.
    EXPECT_THROW(view.at(-1), std::out_of_range);
    try {
        view.at(3);
    } catch (const std::out_of_range& e) {
        // The test pins the exact message text of the exception.
        EXPECT_STREQ(e.what(), "basic_string::at");
    }

    *s.begin() = u'x';
    // Non-const begin(), at() and rbegin() hand out writable units, so each has to detach from
    // shared first.
    s.at(1) = u'y';
    *s.rbegin() = u'z';
    EXPECT_EQ(s, PString("xyz"));
    EXPECT_EQ(shared, PString("abc")) << "the writable forms detach first";
    static_assert(std::is_same<decltype(view.begin()), const char16_t*>::value, "the shared view is read-only");
}

TEST(PByteArrayExt, ConstructorsAndEdits)
{
    EXPECT_EQ(bytesOf(PByteArray("abc")), "abc");
    EXPECT_EQ(bytesOf(PByteArray('x', 3)), "xxx");
    // A repeat count of 0 gives an empty array.
    EXPECT_EQ(PByteArray('x', 0).size(), 0u);

    PByteArray a("abc");
    const PByteArray shared = a;
    // setByte returns the array, so calls chain; index 3 equals size() and is ignored.
    a.setByte(1, 'X').setByte(3, 'Q');
    EXPECT_EQ(bytesOf(a), "aXc") << "an index past the end changes nothing";
    a[0] = 'A';
    a.writableData()[2] = 'C';
    EXPECT_EQ(bytesOf(a), "AXC");
    EXPECT_EQ(a.at(1), 'X');
    EXPECT_EQ(bytesOf(shared), "abc");

    a.append("de", 2).append(PByteArray("f")).append(nullptr, 0);
    EXPECT_EQ(bytesOf(a), "AXCdef");
    // One zero byte follows the content, so constData() also works as a C string.
    EXPECT_EQ(a.constData()[a.size()], '\0') << "a trailing 0 after the bytes";
    // Appending the array to itself doubles it, so the source is read before the buffer grows.
    a.append(a);
    EXPECT_EQ(bytesOf(a), "AXCdefAXCdef");
    const int minusOne = -1;
    // -1 cast to size_t is the largest size_t; the expected result is that nothing is appended.
    a.append("gh", static_cast<std::size_t>(minusOne));
    EXPECT_EQ(bytesOf(a), "AXCdefAXCdef") << "a negative length appends nothing";

    PByteArray z("ab");
    // zeroFill keeps the size and sets every byte to 0.
    z.zeroFill();
    EXPECT_EQ(bytesOf(z), std::string(2, '\0'));

    PByteArray cleared = shared;
    cleared.clear();
    EXPECT_EQ(cleared.size(), 0u);
    EXPECT_EQ(bytesOf(shared), "abc");
}

TEST(PByteArrayExt, HexAndBase64)
{
    // Lower-case hex, two digits per byte.
    EXPECT_EQ(bytesOf(PByteArray("\x0a\xff", 2).toHex()), "0aff");
    EXPECT_EQ(bytesOf(PByteArray().toHex()), "");
    const int minusOne = -1;
    EXPECT_EQ(bytesOf(PByteArray(static_cast<std::size_t>(minusOne)).toHex()), "") << "a negative count is empty";
    EXPECT_EQ(bytesOf(PByteArray("Man").toBase64()), "TWFu");
    // Two input bytes encode to three characters plus one '=' pad.
    EXPECT_EQ(bytesOf(PByteArray("Ma").toBase64()), "TWE=");
}

TEST(PErrorExt, LocationAccessors)
{
    // Only the location accessors (file, function, line) are checked; the first two arguments are
    // not examined here.
    const PError e(5, PString("m"), PString("NativeAPI/player/X"), PString("run"), 12);
    EXPECT_EQ(e.file(), PString("NativeAPI/player/X"));
    EXPECT_EQ(e.function(), PString("run"));
    EXPECT_EQ(e.line(), 12);
    const PError none;
    EXPECT_EQ(none.line(), 0);
    EXPECT_TRUE(none.file().isEmpty());
}

} // namespace

#endif
