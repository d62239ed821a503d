/*
 * Checks PString from several sides: copy-on-write sharing, where a copy shares units until one
 * side writes; decoding from UTF-8, wide and UTF-16 input, including how invalid input is dropped;
 * and encoding back. It also covers ordering, the per-build hash and map use, and split, trim,
 * substr, replace, removePrefix and %N substitution. The narrow helpers splitString and trimmed
 * are tested too, the latter under a changed process locale. Most tests are tables of cases looped
 * under SCOPED_TRACE, so a failure names its row.
 */
#include "PString.h"

#include "CoreTypesPrinters.h"
#include "ProcessLocale.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <unordered_map>

namespace {

// Turns each part into std::u16string, keeping order, so split results compare with literal tables
// and print readably.
std::vector<std::u16string> unitsOf(const std::vector<PString> &parts)
{
    std::vector<std::u16string> out;
    for (const PString &p : parts)
        out.push_back(p.toStdU16String());
    return out;
}

} // namespace

TEST(PStringSharing, WritingACopyLeavesTheOriginal)
{
    PString original("abc");
    PString copy = original;
    copy += PString("d");
    EXPECT_EQ(original, PString("abc"));
    EXPECT_EQ(copy, PString("abcd"));

    PString indexed = original;
    // A writable operator[] on a shared text detaches it before handing out the unit.
    indexed[0] = u'x';
    EXPECT_EQ(original, PString("abc"));
    EXPECT_EQ(indexed, PString("xbc"));

    // An empty text that is appended another shares it until either is written.
    PString appended;
    appended += original;
    appended[0] = u'x';
    EXPECT_EQ(original, PString("abc"));
    EXPECT_EQ(appended, PString("xbc"));

    // trim() on the copy must not reach the shared original.
    PString trimmedCopy(" a ");
    PString other = trimmedCopy;
    other.trim();
    EXPECT_EQ(trimmedCopy, PString(" a "));
}

TEST(PStringSharing, SoleOwnerIsWrittenInPlace)
{
    PString s("abc");
    // With a single owner, writing through operator[] reuses the buffer, so the address of unit 0
    // does not change.
    char16_t *first = &s[0];
    s[1] = u'X';
    EXPECT_EQ(&s[0], first);
    EXPECT_EQ(s, PString("aXc"));

    PString shared = s;
    // Taking &shared[0] through the non-const operator detaches one side, so the two addresses
    // differ.
    EXPECT_NE(&shared[0], &s[0]);
}

TEST(PStringSharing, AppendingToItself)
{
    PString s("ab");
    // s is both target and source, so the source units must survive the growth of the buffer.
    s += s;
    EXPECT_EQ(s, PString("abab"));
    PString t("aXa");
    // The whole text is its own pattern, so one match replaces everything by "y".
    t.replace(t, PString("y"));
    EXPECT_EQ(t, PString("y"));
}

TEST(PStringSharing, MovedFromIsEmptyAndUsable)
{
    PString a("abc");
    PString b(std::move(a));
    // The moved-from text reads as empty and still accepts appends.
    EXPECT_EQ(a.size(), 0u);
    a += PString("x");
    EXPECT_EQ(a, PString("x"));

    PString c;
    c = std::move(b);
    EXPECT_EQ(c, PString("abc"));
    EXPECT_TRUE(b.isEmpty());
    b += PString("y");
    EXPECT_EQ(b, PString("y"));
}

TEST(PStringConstruction, FromNarrowText)
{
    struct Case
    {
        const char *name;
        PString value;
        std::u16string units;
    };
    // Bytes that form no valid UTF-8 sequence are dropped, not replaced. A cut sequence drops its
    // lead byte and resumes decoding at the next byte ("\xC3" "A" gives "A"). A repeated high byte
    // is decoded like any other single such byte and gives nothing. Overlong forms, encoded
    // surrogates and values above U+10FFFF are rejected as well.
    const Case cases[] = {
        {"default", PString(), u""},
        {"null pointer", PString(static_cast<const char *>(nullptr)), u""},
        {"null pointer with length", PString(static_cast<const char *>(nullptr), 3), u""},
        {"empty", PString(""), u""},
        {"empty std::string", PString(std::string()), u""},
        {"length cuts", PString("abc", 2), u"ab"},
        {"length keeps inner zero", PString(std::string("a\0b", 3)), std::u16string(u"a\0b", 3)},
        {"two-byte form", PString("\xC3\xA9t\xC3\xA9"), u"\u00E9t\u00E9"},
        {"cyrillic", PString("\xD0\x9A\xD0\x9A\xD0\xA2"), u"\u041A\u041A\u0422"},
        {"four-byte form gives a pair", PString("\xF0\x9F\x98\x80"), u"\U0001F600"},
        {"invalid byte in the middle", PString("a\xFF" "b"), u"ab"},
        {"lone continuation byte", PString("a\x80" "b"), u"ab"},
        {"cut sequence resumes at the next byte", PString("\xC3" "A"), u"A"},
        {"truncated at the end", PString("a\xE2\x82"), u"a"},
        {"overlong form", PString("\xC0\xAF" "x"), u"x"},
        {"encoded surrogate", PString("\xED\xA0\x80" "x"), u"x"},
        {"above U+10FFFF", PString("\xF4\x90\x80\x80" "x"), u"x"},
        {"repeated ASCII", PString(3, 'x'), u"xxx"},
        {"repeated high byte", PString(2, '\x80'), u""},
        {"no repeats", PString(0, 'x'), u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toStdU16String(), c.units);
        // size() counts UTF-16 units, so the four-byte row has size 2.
        EXPECT_EQ(c.value.size(), c.units.size());
    }
}

TEST(PStringConstruction, FromWideAndUtf16Text)
{
    struct Case
    {
        const char *name;
        PString value;
        std::u16string units;
    };
    // Wide input above U+FFFF becomes a surrogate pair, while UTF-16 input is stored as given,
    // even with an unpaired surrogate.
    const Case cases[] = {
        {"null wide pointer", PString(static_cast<const wchar_t *>(nullptr)), u""},
        {"wide with length", PString(L"abc", 2), u"ab"},
        {"wide up to the terminator", PString(L"\u041A\u0430"), u"\u041A\u0430"},
        {"std::wstring", PString(std::wstring(L"x\u00E9")), u"x\u00E9"},
        {"above U+FFFF becomes a pair", PString(std::wstring(L"a\U0001F600b")), u"a\U0001F600b"},
        {"repeated wide unit", PString(2, L'y'), u"yy"},
        {"no wide repeats", PString(0, L'y'), u""},
        {"repeated wide letter", PString(2, L'\u00E9'), u"\u00E9\u00E9"},
        {"repeated unit above the surrogates", PString(2, L'\uFF0D'), u"\uFF0D\uFF0D"},
        {"u16 string", PString(std::u16string(u"\xD800x")), u"\xD800x"},
        {"u16 pointer with length", PString(u"abc", 1), u"a"},
        {"null u16 pointer", PString(static_cast<const char16_t *>(nullptr)), u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toStdU16String(), c.units);
    }
}

TEST(PStringConversion, ToUtf8)
{
    struct Case
    {
        std::u16string units;
        std::string utf8;
    };
    // When encoding, unpaired surrogates and halves in the wrong order produce no bytes, and an
    // embedded zero unit is kept.
    const Case cases[] = {
        {u"abc", "abc"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800" u"b", "ab"},         // unpaired high surrogate skipped
        {u"a\xDC00" u"b", "ab"},         // unpaired low surrogate skipped
        {u"\xDE00\xD83D", ""},          // halves in the wrong order
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        // Runs of four and more ASCII units next to others, across the runs' edges.
        {u"abcd\u00E9fghij", "abcd\xC3\xA9" "fghij"},
        {u"abc\U0001F600defgh", "abc\xF0\x9F\x98\x80" "defgh"},
        {u"abcde\xD800" u"fghi\u20AC", "abcdefghi\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(PString(c.units).toStdString(), c.utf8);
    }
}

// ASCII goes by blocks: one other character at every position of a longer ASCII text, on
// both sides of each block's edge, converts as it does alone, both ways.
TEST(PStringConversion, Utf8BothWaysAroundAsciiBlocks)
{
    // 42 ASCII units, enough for several blocks on either side of the inserted character.
    const std::u16string ascii = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
    const std::string asciiUtf8 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
    struct Case
    {
        std::u16string units;
        std::string utf8;
    };
    const Case others[] = {
        {u"\u00E9", "\xC3\xA9"}, {u"\u20AC", "\xE2\x82\xAC"}, {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xD800", ""}, {u"\u0080", "\xC2\x80"}, {u"\u00FF", "\xC3\xBF"}, {u"\uFF80", "\xEF\xBE\x80"},
    };
    for (const Case &other : others) {
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            // With length == at the other character ends the text; with the full length it sits
            // inside it, at position at.
            for (const std::size_t length : {at, ascii.size()}) {
                SCOPED_TRACE(other.utf8 + " at " + std::to_string(at) + " of " + std::to_string(length));
                const std::u16string units = ascii.substr(0, at) + other.units + ascii.substr(at, length - at);
                const std::string utf8 = asciiUtf8.substr(0, at) + other.utf8 + asciiUtf8.substr(at, length - at);
                EXPECT_EQ(PString(units).toStdString(), utf8);
                // An unpaired surrogate encodes to nothing, so it cannot come back and only the
                // forward way is checked.
                if (!other.utf8.empty()) { // and back, by the blocks of bytes
                    EXPECT_EQ(PString(utf8).toStdU16String(), units);
                }
            }
        }
    }
}

// Characters above U+FFFF survive the trip through wide text in every build.
TEST(PStringConversion, WideRoundTripKeepsSupplementaryCharacters)
{
    const std::wstring wide = L"\u041A\U0001F600\U0010FFFF!";
    const PString text(wide);
    // One BMP unit, two surrogate pairs and '!' make 1 + 2 + 2 + 1 = 6 units.
    EXPECT_EQ(text.size(), 6u);
    EXPECT_EQ(text.toStdWString(), wide);
    EXPECT_EQ(PString(text.toStdWString()), text);
    EXPECT_EQ(PString(text.toStdString()), text);
    EXPECT_EQ(toU16String(wide.c_str()), text.toStdU16String());
}

TEST(PStringConversion, WideFormOfUnitsPerBuild)
{
    const PString pair(u"\U0001F600");
    const PString lone(u"\xD800");
    // A 2-byte wchar_t holds UTF-16 units directly; a wider wchar_t holds one code point per
    // element.
    if constexpr (sizeof(wchar_t) == 2) {
        EXPECT_EQ(pair.toStdWString(), std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)}));
    } else {
        EXPECT_EQ(pair.toStdWString(), std::wstring(1, wchar_t(0x1F600)));
        // Halves that arrive widened one unit per character pair up again.
        EXPECT_EQ(PString(std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)})), pair);
        // Values beyond Unicode are dropped rather than cut to 16 bits.
        EXPECT_EQ(PString(std::wstring({wchar_t(0x110041), L'b'})), PString("b"));
    }
    // An unpaired surrogate is kept as one character.
    EXPECT_EQ(lone.toStdWString(), std::wstring(1, wchar_t(0xD800)));
    // The lone surrogate comes back through the wide form unchanged.
    EXPECT_EQ(PString(lone.toStdWString()), lone);
}

TEST(PStringConversion, ToU16String)
{
    EXPECT_EQ(toU16String(L"abc"), u"abc");
    EXPECT_EQ(toU16String(L"abc", 2), u"ab");
    // "%1" is copied as plain text, with nothing substituted.
    EXPECT_EQ(toU16String(L"%1"), u"%1");
    EXPECT_EQ(toU16String(nullptr), u"");
    // A length of 0 reads up to the terminator, so the whole text is returned.
    EXPECT_EQ(toU16String(L"\U0001F600x", 0), u"\U0001F600x");
}

TEST(PStringCompare, EqualityAndOrder)
{
    struct Case
    {
        PString a, b;
        bool equal, less;
    };
    // Order is by unsigned units, left to right, with a proper prefix less than the longer text:
    // "b" is not less than "abcd", an empty text equals a default one, and 'A' (0x41) is less than
    // 'a' (0x61).
    const Case cases[] = {
        {PString("abc"), PString("abc"), true, false},
        {PString("abc"), PString("abcd"), false, true},
        {PString("abcd"), PString("abc"), false, false},
        {PString("b"), PString("abcd"), false, false},
        {PString(""), PString("a"), false, true},
        {PString(""), PString(), true, false},
        {PString("a"), PString(u"\uFFFF"), false, true}, // units compare unsigned
        {PString(u"\xD83D"), PString(u"\uFFFF"), false, true},
        {PString("A"), PString("a"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.a < c.b, c.less);
        // std::less<PString> has to agree with operator<, since std::map relies on it.
        EXPECT_EQ(std::less<PString>()(c.a, c.b), c.less);
    }
}

TEST(PStringCompare, MixedOperands)
{
    EXPECT_TRUE(PString("abc") == "abc");
    EXPECT_TRUE("abc" == PString("abc"));
    EXPECT_EQ(PString("ab") + "cd", PString("abcd"));
    EXPECT_EQ("ab" + PString("cd"), PString("abcd"));
}

TEST(PStringHash, PerBuild)
{
#ifdef _WIN32
    // 64-bit FNV-1a over the bytes of the units, low byte first.
    EXPECT_EQ(PString().hash(), static_cast<std::size_t>(0xcbf29ce484222325ULL));
    // The expected value is worked by hand: units 0x0061 and 0x041A give the bytes 61 00 1A 04,
    // each folded in as h = (h ^ byte) * prime.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char byte : {0x61, 0x00, 0x1A, 0x04}) // "a", U+041A
        h = (h ^ byte) * 0x100000001b3ULL;
    EXPECT_EQ(PString(u"a\u041A").hash(), static_cast<std::size_t>(h));
#else
    EXPECT_EQ(PString().hash(), std::hash<std::wstring>()(std::wstring()));
    // Outside Windows the hash equals std::hash of the wide form. The cases include a character
    // above U+FFFF, which is one wide element but two PString units.
    EXPECT_EQ(PString("key").hash(), std::hash<std::wstring>()(L"key"));
    // Short, long and with characters above U+FFFF: the hash of the wide form every time.
    for (const std::wstring &wide : {std::wstring(L"\u041A\u0430\u0441\u0441\u0430"), std::wstring(64, L'x'),
                                     std::wstring(65, L'y'), std::wstring(L"a\U0001F600b")})
        EXPECT_EQ(PString(wide).hash(), std::hash<std::wstring>()(wide));
#endif
    // The std::hash specialization forwards to hash(), which unordered containers use.
    EXPECT_EQ(std::hash<PString>()(PString("key")), PString("key").hash());
    EXPECT_NE(PString("key").hash(), PString("kez").hash());
}

TEST(PStringHash, UsableAsMapKey)
{
    std::unordered_map<PString, int> hashed;
    hashed[PString("one")] = 1;
    // Narrow, wide and UTF-16 spellings of "one" are equal and hash alike, so they hit one key: 1
    // is incremented to 2, with 2 keys in total.
    hashed[PString(L"one")] += 1;
    hashed[PString(u"two")] = 2;
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(hashed[PString("one")], 2);

    std::map<PString, int> ordered{{PString("b"), 2}, {PString("abcd"), 1}, {PString("abc"), 0}};
    std::vector<PString> keys;
    for (const auto &kv : ordered)
        keys.push_back(kv.first);
    // std::map iterates in operator< order, so "abc" comes before "abcd", which comes before "b".
    EXPECT_EQ(keys, (std::vector<PString>{PString("abc"), PString("abcd"), PString("b")}));
}

TEST(PStringOperations, ContainsAndLower)
{
    EXPECT_TRUE(PString("abcdef").contains(PString("cde")));
    EXPECT_FALSE(PString("abc").contains(PString("abcd")));
    EXPECT_TRUE(PString("abc").contains(PString()));
    EXPECT_TRUE(PString().contains(PString()));
    // lower() changes only A–Z: '@' and '[' just outside that range stay, and so do the non-ASCII
    // capitals.
    EXPECT_EQ(PString(u"AbZ@[\u0410\u00C9").lower(), PString(u"abz@[\u0410\u00C9"));
}

TEST(PStringOperations, Split)
{
    struct Case
    {
        const char *text, *sep;
        bool keepTail;
        std::vector<std::u16string> parts;
    };
    // split(sep, keepTail) drops one trailing empty part ("a,b," gives 2 parts). With keepTail
    // false the text after the last separator is dropped ("a,b" gives "a"; "abc" gives nothing).
    // An empty text gives no parts, and "," alone gives one empty part. A multi-unit separator
    // matches whole, and an empty separator leaves the text in one part.
    const Case cases[] = {
        {"a,,b", ",", true, {u"a", u"", u"b"}},
        {"a,b,", ",", true, {u"a", u"b"}},
        {"a,b", ",", false, {u"a"}},
        {",a", ",", true, {u"", u"a"}},
        {",", ",", true, {u""}},
        {"", ",", true, {}},
        {"abc", ",", true, {u"abc"}},
        {"abc", ",", false, {}},
        {"1.2.3", ".", true, {u"1", u"2", u"3"}},
        {"l1\nl2\n", "\n", true, {u"l1", u"l2"}},
        {"a::b:c", "::", true, {u"a", u"b:c"}},
        {"abc", "", true, {u"abc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + c.sep);
        EXPECT_EQ(unitsOf(PString(c.text).split(PString(c.sep), c.keepTail)), c.parts);
    }
}

TEST(PStringOperations, SplitAtOneUnitKeepsTheTail)
{
    // The one-unit form keeps the tail, as keepTail true does.
    EXPECT_EQ(unitsOf(PString("a,,b").split(L',')), (std::vector<std::u16string>{u"a", u"", u"b"}));
    EXPECT_EQ(unitsOf(PString("a,b,").split(L',')), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_TRUE(PString().split(L',').empty());
}

TEST(PStringOperations, SplitNarrowString)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> parts;
    };
    // splitString follows the same rules on std::string.
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
        {",", {""}},
        {"", {}},
        {"abc", {"abc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitString(c.text, ','), c.parts);
    }
}

TEST(PStringOperations, Trim)
{
    struct Case
    {
        std::u16string text, result;
    };
    // trim() works in place and returns *this. It removes space, tab, CR, LF and NUL, but not the
    // no-break space, vertical tab or form feed.
    const Case cases[] = {
        {u"\t\r\n  ", u""},
        {u"  a b \n", u"a b"},
        {std::u16string(u"\0x\0", 3), u"x"},
        {u"\u00A0a\u00A0", u"\u00A0a\u00A0"}, // no-break space is not white space
        {u"\va\f", u"\va\f"},                 // nor are vertical tab and form feed
        {u"", u""},
    };
    for (const Case &c : cases) {
        PString s(c.text);
        PString &same = s.trim();
        EXPECT_EQ(&same, &s);
        EXPECT_EQ(s.toStdU16String(), c.result);
    }
}

TEST(PStringOperations, TrimmedNarrowString)
{
    EXPECT_EQ(trimmed(" \t a b \r\n"), "a b");
    // Unlike PString::trim, the narrow trimmed() also removes the vertical tab.
    EXPECT_EQ(trimmed(std::string("\0\va\0", 4)), "a");
    EXPECT_EQ(trimmed("   "), "");
    // A lone byte 0xA0 is not treated as white space.
    EXPECT_EQ(trimmed("\xA0x"), "\xA0x");
}

TEST(PStringOperations, Substr)
{
    const PString abc("abc");
    EXPECT_EQ(abc.substr(0, 2), PString("ab"));
    EXPECT_EQ(abc.substr(1), PString("bc"));
    // A start equal to the size gives an empty text, and a count past the end is clipped.
    EXPECT_EQ(abc.substr(3, 10), PString());
    EXPECT_EQ(abc.substr(2, 0), PString());
    try {
        // A start past the size throws; the test pins the message.
        abc.substr(4, 1);
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "invalid string position");
    }
}

TEST(PStringOperations, Replace)
{
    struct Case
    {
        const char *text, *before, *after, *result;
    };
    // Matches are found left to right, without overlap, and the inserted text is not searched
    // again: in "aaa", the first "aa" becomes "a" and the last 'a' alone no longer matches, giving
    // "aa". An empty pattern changes nothing.
    const Case cases[] = {
        {"aa", "a", "ba", "baba"},
        {"aaa", "aa", "a", "aa"}, // no match across the inserted text
        {"&quot;x&quot;", "&quot;", "\"", "\"x\""},
        {"C:\\a\\b", "\\", "/", "C:/a/b"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"abcabc", "bc", "", "aa"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PString s(c.text);
        const PString copy = s;
        PString &same = s.replace(PString(c.before), PString(c.after));
        EXPECT_EQ(&same, &s);
        EXPECT_EQ(s, PString(c.result));
        EXPECT_EQ(copy, PString(c.text));
    }
}

TEST(PStringOperations, RemovePrefix)
{
    struct Case
    {
        const char *text, *prefix, *result;
    };
    // For "a" less "ab", one unit matches and removing the prefix's length of 2 clears the whole
    // text.
    const Case cases[] = {
        {"/abc", "/", "abc"},
        {"abc", "/", "abc"},
        {"", "/", ""},
        {"abc", "", "abc"},
        {"bcd", "ab", "d"}, // any unit of the prefix matches, its length is removed
        {"a", "ab", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " less " + c.prefix);
        PString s(c.text);
        s.removePrefix(PString(c.prefix));
        EXPECT_EQ(s, PString(c.result));
    }
}

TEST(PStringArg, Substitution)
{
    struct Case
    {
        const char *text;
        std::vector<PVariant> values;
        const char *result;
    };
    // %N takes the one-based Nth value and only one digit ("%10" gives "a0"). Placeholders without
    // a value stay. Substituted text is not scanned again ("%2" stays in the result), and "%%"
    // gives "%". With no values at all the text comes back unchanged, "%%" included. "%0", "%a"
    // and a trailing '%' stay as they are. Numbers and booleans print as 7, 2.5, true, -3.
    const Case cases[] = {
        {"total %1 of %2", {"5"}, "total 5 of %2"},
        {"total %1 of %2", {"5", "7"}, "total 5 of 7"},
        {"100%%", {1}, "100%"},
        {"%%1", {"x"}, "%1"},
        {"%1%2", {"%2", "x"}, "%2x"},
        {"%1%2", {"", "x"}, "x"},
        {"%2 %1", {"a", "b"}, "b a"},
        {"%1 %1", {"a"}, "a a"},
        {"%10", {"a"}, "a0"},
        {"%0 %a %", {"a"}, "%0 %a %"},
        {"50%", {1}, "50%"},
        {"%1%", {"%"}, "%%"},
        {"%1 %%", {}, "%1 %%"},
        {"%1/%2/%3/%4", {7, 2.5, true, -3}, "7/2.5/true/-3"},
        {"%1", {PString(u"\u041A")}, "\xD0\x9A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const PString pattern(c.text);
        EXPECT_EQ(pattern.arg(c.values), PString(c.result));
        // arg() returns a new text and leaves the pattern unchanged.
        EXPECT_EQ(pattern, PString(c.text));
    }
}

TEST(PStringArg, OneValueAndSeveralValues)
{
    EXPECT_EQ(PString("n=%1").arg(42), PString("n=42"));
    // The variadic form numbers its arguments %1, %2, %3 in order.
    EXPECT_EQ(PString("%1:%2:%3").arg("a", 2, PString("c")), PString("a:2:c"));
    // A second call sees the first value's text, not the next placeholder.
    EXPECT_EQ(PString("%1 %2").arg("a").arg("b"), PString("a %2"));
}

// Only the "C" locale's white space is trimmed: no byte of a UTF-8 sequence, whatever a
// process's locale (a single-byte Cyrillic one among them) makes of it.
TEST(PStringTrimmed, KeepsEveryByteOfUtf8InEveryLocale)
{
    // The same checks run before and after the locale change, so any difference comes from the
    // locale.
    const auto check = [] {
        EXPECT_EQ(trimmed(" \t\xD0\xA0\r\n"), "\xD0\xA0");
        EXPECT_EQ(trimmed("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
        // NUL counts as white space here, as does the space around "1.5".
        EXPECT_EQ(trimmed(std::string("\0 1.5 \0", 7)), "1.5");
    };
    check();
    ProcessLocale russian(ProcessLocale::russian());
    // If the locale cannot be set, the test skips after the checks in the current locale have run.
    if (!russian.isSet())
        GTEST_SKIP() << "no locale " << ProcessLocale::russian() << " on this machine";
    check();
}
