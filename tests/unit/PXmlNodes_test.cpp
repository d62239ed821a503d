/*
 * Unit tests cover building, printing and parsing XML through PXmlDocument and PXmlElement
 * handles. A built document prints the UTF-8 declaration and then compact markup, while a parsed
 * one prints as parsed with no declaration added; setContent replaces earlier content, and on
 * failure reports one fixed error text and leaves the document empty. Elements are reached by
 * slash-separated paths or by firstChildElement and nextSiblingElement, and a handle that found
 * nothing is invalid yet answers each call with an empty or default result. text and texts turn
 * PString results into std::string so gtest can compare and print them.
 */
#include "PXmlNodes.h"

#include <gtest/gtest.h>

namespace {

// A new document prints only this, and a built document prints it directly ahead of its elements
// with no newline.
const std::string kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string text(const PString& s)
{
    return s.toStdString();
}

std::vector<std::string> texts(const std::vector<PString>& list)
{
    std::vector<std::string> result;
    for (const PString& s : list)
        result.push_back(s.toStdString());
    return result;
}

} // namespace

TEST(PXmlDocument, NewDocumentPrintsItsDeclarationOnly)
{
    PXmlDocument doc;
    EXPECT_EQ(text(doc.toString()), kXmlDeclaration);
    EXPECT_TRUE(doc.isValid());
    EXPECT_EQ(text(doc.name()), "");
}

TEST(PXmlDocument, BuiltDocumentPrintsCompactly)
{
    PXmlDocument doc;
    PXmlElement root = doc.createElement(PString("DocumentOutputParameters"));
    // appendChild returns a valid handle when the child was attached; the null-handle test shows
    // an invalid one otherwise.
    EXPECT_TRUE(doc.appendChild(root).isValid());
    PXmlElement params = doc.createElement(PString("Parameters"));
    // params gets its attributes after it is attached, and the printed text still shows them, so
    // handles refer to nodes inside the document.
    root.appendChild(params);
    params.setAttribute(PString("ShiftNumber"), PVariant(3));
    params.setAttribute(PString("ShiftClosed"), PVariant(false));
    params.setAttribute(PString("CashierName"), PVariant(PString(u"Иванов \"И\" & Ко")));
    params.setAttribute(PString("Amount"), PVariant(100.5));

    // Attributes print in insertion order, values in their variant's text form, 3, false and
    // 100.5, with quotes and ampersands escaped as &quot; and &amp;.
    EXPECT_EQ(text(doc.toString()),
              kXmlDeclaration + "<DocumentOutputParameters><Parameters ShiftNumber=\"3\" ShiftClosed=\"false\" "
                             "CashierName=\"Иванов &quot;И&quot; &amp; Ко\" Amount=\"100.5\"/>"
                             "</DocumentOutputParameters>");
    EXPECT_EQ(texts(params.attributeNames()),
              (std::vector<std::string>{"ShiftNumber", "ShiftClosed", "CashierName", "Amount"}));
}

TEST(PXmlDocument, EmptySettingsElementFollowsTheDeclaration)
{
    PXmlDocument doc;
    doc.appendChild(doc.createElement(PString("Settings")));
    // A childless element prints self-closed.
    EXPECT_EQ(text(doc.toString()), kXmlDeclaration + "<Settings/>");
}

TEST(PXmlDocument, BuildingOnInvalidHandlesDoesNothing)
{
    PXmlDocument doc;
    PXmlElement null;
    EXPECT_FALSE(null.isValid());
    EXPECT_FALSE(doc.appendChild(null).isValid());
    EXPECT_FALSE(null.appendChild(doc.createElement(PString("x"))).isValid());
    // setAttribute on a null handle is expected to do nothing, leaving no names and the document
    // unchanged.
    null.setAttribute(PString("a"), PVariant(1));
    EXPECT_TRUE(null.attributeNames().empty());
    EXPECT_EQ(text(doc.toString()), kXmlDeclaration);
}

TEST(PXmlDocument, ParsedDocumentIsWalkedByPath)
{
    PXmlDocument doc;
    PString error;
    ASSERT_TRUE(doc.setContent(std::string("<a><b x=\"1\" e=\"\"/><c/></a>"), &error));
    EXPECT_EQ(text(error), "");

    PXmlElement b = doc.getElementByPath(PString("a/b"));
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(text(b.name()), "b");

    const PVariant x = b.attribute(PString("x"), PVariant());
    // Parsed attribute values come back as the String kind even when they look like numbers.
    EXPECT_EQ(x.kind(), PVariantKind::String);
    EXPECT_EQ(x.toStdString(), "1");
    // A missing attribute returns the passed default unchanged, kind included, and with no default
    // the result is invalid.
    EXPECT_EQ(b.attribute(PString("y"), PVariant(5)).kind(), PVariantKind::Int);
    EXPECT_EQ(b.attribute(PString("y"), PVariant(5)).toInt(), 5);
    EXPECT_FALSE(b.attribute(PString("y"), PVariant()).isValid());
    const PVariant empty = b.attribute(PString("e"), PVariant(5));
    EXPECT_TRUE(empty.isValid()) << "an empty attribute is present";
    EXPECT_EQ(empty.toStdString(), "");
    EXPECT_EQ(texts(b.attributeNames()), (std::vector<std::string>{"x", "e"}));

    EXPECT_EQ(text(b.nextSiblingElement().name()), "c");
    // The last child has no next sibling, so the chain ends in an invalid handle.
    EXPECT_FALSE(b.nextSiblingElement().nextSiblingElement().isValid());

    // The printed form is the parsed one; a parsed text brings no declaration of its own.
    EXPECT_EQ(text(doc.toString()), "<a><b x=\"1\" e=\"\"/><c/></a>");
}

TEST(PXmlDocument, ElementPaths)
{
    PXmlDocument doc;
    ASSERT_TRUE(doc.setContent(PString("<Settings><Page><Group n=\"1\"/><Group n=\"2\"/></Page></Settings>")));
    struct Case
    {
        const char* path;
        bool found;
        const char* n;
    };
    const Case cases[] = {
        {"Settings/Page/Group", true, "1"}, // the first of several
        {"Settings/Page/Group/", true, "1"}, // a trailing "/" is ignored
        {"/Page/Group", true, "1"},         // an empty part matches any element
        {"Settings//Group", true, "1"},
        {"Settings/Group", false, ""},
        {"Other/Page", false, ""},
        {"settings/Page", false, ""},       // names compare exactly
        {"", false, ""},
    };
    for (const Case& c : cases) {
        PXmlElement e = doc.getElementByPath(PString(c.path));
        EXPECT_EQ(e.isValid(), c.found) << c.path;
        // An invalid handle answers attribute with the default, so rows that find nothing expect n
        // to be empty.
        EXPECT_EQ(e.attribute(PString("n"), PVariant("")).toStdString(), c.n) << c.path;
    }
    PXmlElement missing = doc.getElementByPath(PString("Settings/Missing"));
    // Calls on a handle that found nothing return invalid handles and an empty name instead of
    // failing.
    EXPECT_FALSE(missing.firstChildElement(PString("Group")).isValid());
    EXPECT_FALSE(missing.nextSiblingElement().isValid());
    EXPECT_EQ(text(missing.name()), "");
}

TEST(PXmlDocument, FirstChildElementByNameOrAny)
{
    PXmlDocument doc;
    ASSERT_TRUE(doc.setContent(std::string("<r><!--note--><p/><q/></r>")));
    PXmlElement r = doc.firstChildElement();
    EXPECT_EQ(text(r.name()), "r");
    EXPECT_EQ(text(r.firstChildElement().name()), "p") << "comments are no elements";
    EXPECT_EQ(text(r.firstChildElement(PString("q")).name()), "q");
    EXPECT_FALSE(r.firstChildElement(PString("z")).isValid());
}

TEST(PXmlDocument, ParseFailuresGiveTheFormatError)
{
    // Each input fails differently, being empty, unclosed, mismatched, with an unquoted value, a
    // repeated attribute or an unterminated comment, yet all give the same error text.
    const char* const bad[] = {"", "<a>", "<a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<!-- open"};
    for (const char* input : bad) {
        PXmlDocument doc;
        PString error;
        EXPECT_FALSE(doc.setContent(std::string(input), &error)) << input;
        EXPECT_EQ(text(error), "NativeAPI/player/PXmlNodes:setContent:361[100]xml format error") << input;
        // After a failed parse nothing prints, not even the declaration a new document has.
        EXPECT_EQ(text(doc.toString()), "") << "a failed parse leaves the document cleared: " << input;
        EXPECT_FALSE(doc.getElementByPath(PString("a")).isValid());
    }
    PXmlDocument doc;
    EXPECT_FALSE(doc.setContent(PString(""))) << "the error text is optional";
}

// An element of more than 1,000 attributes is refused before it is parsed (parsing it would
// take a time that grows with the square of their number); quoted values, comments and
// CDATA sections hold no attributes, and each element counts its own.
TEST(PXmlDocument, ElementsOfTooManyAttributesAreRefused)
{
    // Builds count attributes named and valued by their index, " a0='0'" for index 0, starting at
    // from.
    const auto attributes = [](int from, int count) {
        std::string list;
        for (int i = from; i < from + count; ++i)
            list += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
        return list;
    };
    // 2,002 '=' signs, far past the limit, so this row would be refused if '=' inside quoted
    // values were counted as attributes.
    const std::string manyEquals(1001 * 2, '=');
    const struct {
        const char* name;
        std::string xml;
        // A child of 1,001 after a sibling with one shows each element is checked on its own, and
        // two elements of 1,000 each still pass.
        bool parses;
    } cases[] = {
        {"1,000 on one element", "<r" + attributes(0, 1000) + "/>", true},
        {"1,001 on one element", "<r" + attributes(0, 1001) + "/>", false},
        {"1,001 on a child", "<r><c x=\"1\"/><c" + attributes(0, 1001) + "></c></r>", false},
        {"1,000 on each of two elements", "<r" + attributes(0, 1000) + "><c" + attributes(0, 1000) + "/></r>", true},
        {"'=' and '>' inside values", "<r a=\"" + manyEquals + ">\" b='" + manyEquals + "'/>", true},
        {"inside a comment", "<r><!--<c" + attributes(0, 1001) + "/>--></r>", true},
        {"inside a CDATA section", "<r><![CDATA[<c" + attributes(0, 1001) + "/>]]></r>", true},
        {"inside a declaration", "<?x" + attributes(0, 1001) + "?><r/>", true},
    };
    for (const auto& c : cases) {
        PXmlDocument doc;
        PString error;
        EXPECT_EQ(doc.setContent(c.xml, &error), c.parses) << c.name;
        if (!c.parses) {
            EXPECT_EQ(text(error), "NativeAPI/player/PXmlNodes:setContent:361[100]xml format error") << c.name;
        }
    }
}

TEST(PXmlDocument, ParsingStopsAtTheFirstZeroByte)
{
    PXmlDocument doc;
    // The 12-byte input holds a zero at index 4; parsing stops there, so "<a/>" is the whole
    // document and the rest is never read.
    ASSERT_TRUE(doc.setContent(std::string("<a/>\0<broken", 12)));
    EXPECT_EQ(text(doc.toString()), "<a/>");
    // A leading zero leaves nothing to parse, so it fails like empty input.
    EXPECT_FALSE(doc.setContent(std::string("\0<a/>", 5)));
}

TEST(PXmlDocument, ReparsingReplacesTheContent)
{
    PXmlDocument doc;
    ASSERT_TRUE(doc.setContent(std::string("<first/>")));
    ASSERT_TRUE(doc.setContent(std::string("<second>  two  blanks\n</second>")));
    // The second parse replaces the first, so the old root can no longer be found.
    EXPECT_FALSE(doc.getElementByPath(PString("first")).isValid());
    EXPECT_EQ(text(doc.toString()), "<second>  two  blanks\n</second>") << "white space in text is preserved";
}

TEST(PXmlDocument, TextRoundTripsAsUtf8)
{
    PXmlDocument doc;
    // The entity &amp; is decoded on reading, giving "&" in the attribute, and encoded again on
    // printing, so the non-ASCII text round-trips through UTF-8 unchanged.
    ASSERT_TRUE(doc.setContent(PString(u"<Чек Кассир=\"Петров &amp; сын\"/>")));
    PXmlElement root = doc.getElementByPath(PString(u"Чек"));
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(root.attribute(PString(u"Кассир")).toString(), PString(u"Петров & сын"));
    EXPECT_EQ(doc.toString(), PString(u"<Чек Кассир=\"Петров &amp; сын\"/>"));
}

TEST(PXmlDocument, CopiesKeepTheDocumentAlive)
{
    PXmlDocument* original = new PXmlDocument;
    original->appendChild(original->createElement(PString("kept")));
    // The copy still prints the element after the original object is deleted, so it does not
    // depend on that object's lifetime.
    PXmlDocument copy = *original;
    delete original;
    EXPECT_EQ(text(copy.toString()), kXmlDeclaration + "<kept/>");
}
