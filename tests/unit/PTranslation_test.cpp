/*
 * Exercises the translation table: loading the built-in locale document and other XML, looking
 * texts up by identifier and language with a fallback default, merging repeated loads, and
 * reporting malformed documents through PError. Some tests use a table of their own, and others
 * use the process-wide instance that tr() reads together with the current language. TearDown
 * clears that instance and sets English again, so a test that loads it or switches language leaves
 * nothing behind for the next one. Languages 1 and 2 are the English and Russian locales, and
 * kOther is a language that the built-in document gives no texts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BuiltinTranslations.h"
#include "PTranslation.h"
#include "PXmlNodes.h"

namespace {

// Language numbers passed to lookups: locale names such as "us" load into 1, names such as "ru"
// into 2, and any other name into kOther, as LocaleTextChoosesTheLocale shows.
const int kEnglish = 1;
const int kRussian = 2;
const int kOther = 0x10000;

// Converts to std::string so gtest can compare and print the text.
std::string str(const PString& s)
{
    return s.toStdString();
}

// Order-free view of an identifier list, so two locales compare whatever order their texts come
// in; repeated identifiers collapse into one.
std::set<std::string> idSet(const std::vector<PString>& ids)
{
    std::set<std::string> result;
    for (const PString& id : ids)
        result.insert(str(id));
    return result;
}

// Restores the process-wide translator and language a test changed.
class TranslationTest : public ::testing::Test
{
protected:
    // Must reset the singleton rather than the fixture's table, because tr() and
    // russianOrEnglish() read the instance and the current language, which outlive the test.
    void TearDown() override
    {
        PTranslation::instance().clear();
        PTranslation::setCurrentLanguage(kEnglish);
    }

    // A table for one test, gone with the fixture, so tests that use only it need no cleanup.
    PTranslation table;
};

// The built-in table

struct QuotedText
{
    // Each row pairs an identifier with its exact English and Russian texts, compared as
    // std::string with what translate() returns.
    const char* id;
    const char* english;
    const char* russian;
};

// Every text that a receipt, the settings form or an error message prints for
// an identifier; the table must give each one unchanged.
const QuotedText kQuotedTexts[] = {
#include "PTranslation_quoted.inc"
};

TEST_F(TranslationTest, BuiltinTableHoldsEveryIdentifierInBothLanguages)
{
    // The error starts non-zero, so the code-0 check below proves a successful load overwrites it
    // rather than leaving it as it was.
    PError error(5, PString("stale"));
    ASSERT_TRUE(table.load(builtinTranslations(), &error)) << str(error.toString());
    EXPECT_EQ(0, error.code());
    EXPECT_FALSE(table.isEmpty());

    std::vector<PString> english = table.stringIds(kEnglish);
    std::vector<PString> russian = table.stringIds(kRussian);
    // Equal counts plus equal identifier sets mean a text added to only one locale fails here.
    EXPECT_EQ(216u, english.size());
    EXPECT_EQ(216u, russian.size());
    EXPECT_EQ(idSet(english), idSet(russian));
    EXPECT_TRUE(table.stringIds(kOther).empty());

    EXPECT_EQ("bad dev id", str(table.translate(PString("SID_EXC_ERROR_BAD_DEVICE_ID"), PString("x"), kEnglish)));
    // Every identifier has a text of its own in both languages.
    for (const PString& id : english) {
        // With an empty default, a non-empty result can only come from the table itself.
        EXPECT_NE("", str(table.translate(id, PString(), kEnglish))) << str(id);
        EXPECT_NE("", str(table.translate(id, PString(), kRussian))) << str(id);
    }
}

TEST_F(TranslationTest, BuiltinTableHasTheQuotedTexts)
{
    ASSERT_TRUE(table.load(builtinTranslations()));
    // A marker default that no quoted text equals, so an identifier absent from the table fails
    // visibly instead of matching.
    const PString missing("<missing>");
    for (const QuotedText& quoted : kQuotedTexts) {
        EXPECT_EQ(quoted.english, str(table.translate(PString(quoted.id), missing, kEnglish))) << quoted.id;
        EXPECT_EQ(quoted.russian, str(table.translate(PString(quoted.id), missing, kRussian))) << quoted.id;
    }
}

// The "Strings" list names the identifiers in the order both locales give them.
TEST_F(TranslationTest, BuiltinTableListsIdentifiersInLocaleOrder)
{
    // Parses the built-in document directly, without PTranslation, to check its raw layout.
    PXmlDocument document;
    ASSERT_TRUE(document.setContent(builtinTranslations()));
    std::vector<std::string> listed;
    for (PXmlElement id = document.getElementByPath(PString("Settings/Strings")).firstChildElement(PString("StringId"));
         id.isValid(); id = id.nextSiblingElement())
        listed.push_back(str(id.text()));
    // Exactly 216 entries and 216 distinct ones, so no identifier is listed twice.
    ASSERT_EQ(216u, listed.size());
    EXPECT_EQ(216u, std::set<std::string>(listed.begin(), listed.end()).size());

    std::vector<std::string> localeNames;
    for (PXmlElement locale = document.getElementByPath(PString("Settings/Locales")).firstChildElement(PString("Locale"));
         locale.isValid(); locale = locale.nextSiblingElement()) {
        localeNames.push_back(locale.attribute(PString("id"), PVariant()).toStdString());
        std::vector<std::string> ids;
        for (PXmlElement s = locale.firstChildElement(PString("String")); s.isValid(); s = s.nextSiblingElement())
            ids.push_back(s.attribute(PString("id"), PVariant()).toStdString());
        // Each locale must give the identifiers in the listed order, not merely the same set.
        EXPECT_EQ(listed, ids) << localeNames.back();
    }
    // Exactly two locales, "us" first.
    EXPECT_EQ((std::vector<std::string>{"us", "ru"}), localeNames);
}

// Lookups

TEST_F(TranslationTest, MissingIdentifierGivesTheDefaultInEveryLanguage)
{
    // Loads the instance because tr() reads it; TearDown clears it again.
    ASSERT_TRUE(PTranslation::instance().load(builtinTranslations()));
    // kOther has no locale at all here, so the default must come back whether the locale exists or
    // not.
    for (int language : {kEnglish, kRussian, kOther}) {
        PTranslation::setCurrentLanguage(language);
        EXPECT_EQ("fallback", str(tr(PString("SID_NO_SUCH_MESSAGE"), PString("fallback")))) << language;
    }
}

TEST_F(TranslationTest, TrLooksUpInTheCurrentLanguage)
{
    ASSERT_TRUE(PTranslation::instance().load(builtinTranslations()));
    const PString id("SID_EXC_ERROR_METHOD_NOT_SUPPORTED");

    // Switching language changes what tr() looks up, and currentLanguage() reports the value just
    // set.
    PTranslation::setCurrentLanguage(kRussian);
    EXPECT_EQ(kRussian, PTranslation::currentLanguage());
    EXPECT_EQ("Метод не поддерживается", str(tr(id, PString("x"))));
    PTranslation::setCurrentLanguage(kEnglish);
    EXPECT_EQ("Method unsupported", str(tr(id, PString("x"))));
    // After the platform's own texts were set, only locale 0x10000 counts.
    PTranslation::setCurrentLanguage(kOther);
    EXPECT_EQ("x", str(tr(id, PString("x"))));
}

TEST_F(TranslationTest, RussianOrEnglishFollowsTheCurrentLanguage)
{
    const PString russian("Папка ККТ не задана"), english("KKT Folder not set");
    // No table is loaded: only language 2 picks the first argument, while 1, kOther and 0 all give
    // the second.
    const struct { int language; const char* expected; } cases[] = {
        {kRussian, "Папка ККТ не задана"}, {kEnglish, "KKT Folder not set"}, {kOther, "KKT Folder not set"}, {0, "KKT Folder not set"}};
    for (const auto& c : cases) {
        PTranslation::setCurrentLanguage(c.language);
        EXPECT_EQ(c.expected, str(russianOrEnglish(russian, english))) << c.language;
    }
}

TEST_F(TranslationTest, LookupInAnAbsentLocaleAddsNothing)
{
    ASSERT_TRUE(table.load(builtinTranslations()));
    // A lookup in a locale that was never loaded returns the default and does not create an empty
    // entry for it, so stringIds stays empty.
    EXPECT_EQ("dflt", str(table.translate(PString("SID_EXC_ERROR_BAD_DEVICE_ID"), PString("dflt"), kOther)));
    EXPECT_TRUE(table.stringIds(kOther).empty());
    EXPECT_FALSE(table.isEmpty());

    PTranslation empty;
    // A table that was never loaded answers with the default for any identifier.
    EXPECT_EQ("dflt", str(empty.translate(PString("SID_EXC_ERROR_BAD_DEVICE_ID"), PString("dflt"), kEnglish)));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.stringIds(kEnglish).empty());
}

TEST_F(TranslationTest, ClearRemovesEveryLocale)
{
    ASSERT_TRUE(table.load(builtinTranslations()));
    // clear() drops every locale; the lookups below then fall back to the default.
    table.clear();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.stringIds(kEnglish).empty());
    EXPECT_EQ("d", str(table.translate(PString("SID_EXC_ERROR_BAD_DEVICE_ID"), PString("d"), kEnglish)));
    // A cleared table loads again.
    ASSERT_TRUE(table.load(builtinTranslations()));
    // The reload gives back the full 216 texts.
    EXPECT_EQ(216u, table.stringIds(kRussian).size());
}

// Loading documents

TEST_F(TranslationTest, LocaleTextChoosesTheLocale)
{
    // As the cases show, the id is matched case-sensitively ("US" goes to kOther), a missing id
    // also goes to kOther, and a name that fits both forms, such as "us-ru" or "rus", goes to
    // Russian.
    const struct { const char* attribute; int locale; } cases[] = {
        {"id=\"us\"", kEnglish}, {"id=\"en-us\"", kEnglish}, {"id=\"ru\"", kRussian}, {"id=\"ru-RU\"", kRussian},
        {"id=\"rus\"", kRussian}, {"id=\"us-ru\"", kRussian}, {"id=\"de\"", kOther}, {"id=\"US\"", kOther}, {"", kOther}};
    for (const auto& c : cases) {
        // A fresh table for each case, so each case sees only its own single text.
        PTranslation t;
        std::string xml = std::string("<Settings><Locales><Locale ") + c.attribute +
                          "><String id=\"A\">text</String></Locale></Locales></Settings>";
        ASSERT_TRUE(t.load(xml)) << c.attribute;
        EXPECT_EQ("text", str(t.translate(PString("A"), PString(), c.locale))) << c.attribute;
        // The locale holds exactly the one identifier, with nothing spilled into another.
        EXPECT_EQ(std::set<std::string>{"A"}, idSet(t.stringIds(c.locale))) << c.attribute;
    }
}

TEST_F(TranslationTest, LoadReadsFromTheFirstMatchingElementOnThroughEverySibling)
{
    // Elements before the first Locale are not read, while every later sibling is read whatever
    // its name. Inside a locale, reading starts at the first String and then takes every sibling
    // whatever its tag.
    const std::string xml =
        "<Settings><Strings/><Locales>"
        "<Other id=\"ru\"><String id=\"skipped\">no</String></Other>"
        "<Locale id=\"us\">"
        "<Note id=\"before\">no</Note>"
        "<String id=\"A\">  padded  </String>"
        "<Note id=\"B\">any name</Note>"
        "<String id=\"C\"><b>element first</b>tail</String>"
        "<String id=\"D\"/>"
        "<String>no id</String>"
        "<String id=\"E\">a &amp; &lt;b&gt;</String>"
        "</Locale>"
        "<Anything id=\"ru\"><String id=\"A\">русский</String></Anything>"
        "</Locales></Settings>";
    ASSERT_TRUE(table.load(xml));

    const PString none("<none>");
    // The Note before the first String is not read, so the default comes back.
    EXPECT_EQ("<none>", str(table.translate(PString("before"), none, kEnglish)));
    // Leading and trailing spaces of a text are kept.
    EXPECT_EQ("  padded  ", str(table.translate(PString("A"), none, kEnglish)));
    EXPECT_EQ("any name", str(table.translate(PString("B"), none, kEnglish)));
    // When content starts with a child element the stored text is empty, and the trailing "tail"
    // does not get in.
    EXPECT_EQ("", str(table.translate(PString("C"), none, kEnglish)));
    EXPECT_EQ("", str(table.translate(PString("D"), none, kEnglish)));
    // A String with no id is stored under the empty identifier.
    EXPECT_EQ("no id", str(table.translate(PString(), none, kEnglish)));
    // Entities are decoded when the text is stored.
    EXPECT_EQ("a & <b>", str(table.translate(PString("E"), none, kEnglish)));
    // Elements after the first "Locale" count whatever their name; the one before does not.
    EXPECT_EQ("русский", str(table.translate(PString("A"), none, kRussian)));
    // The element before the first Locale was skipped, so its text is absent.
    EXPECT_EQ("<none>", str(table.translate(PString("skipped"), none, kRussian)));
}

TEST_F(TranslationTest, LoadMergesIntoWhatIsStored)
{
    // Texts inserted before the load show that load() merges rather than replacing the table.
    table.insert(PString("KEEP"), kEnglish, PString("kept"));
    table.insert(PString("A"), kEnglish, PString("old"));
    table.insert(PString("X"), kOther, PString("other"));
    ASSERT_TRUE(table.load("<Settings><Locales><Locale id=\"us\"><String id=\"A\">first</String>"
                           "<String id=\"A\">second</String></Locale></Locales></Settings>"));
    // An identifier given twice in one document keeps the later text.
    EXPECT_EQ("second", str(table.translate(PString("A"), PString(), kEnglish)));
    EXPECT_EQ("kept", str(table.translate(PString("KEEP"), PString(), kEnglish)));
    EXPECT_EQ("other", str(table.translate(PString("X"), PString(), kOther)));
    // KEEP and A only; X lives in kOther and is counted there.
    EXPECT_EQ(2u, table.stringIds(kEnglish).size());
}

TEST_F(TranslationTest, LoadReportsBadDocuments)
{
    const std::string notXml = "<Settings><Locales>";
    PString parserText, emptyText;
    // Gets the parser's own messages for broken and empty input, so the cases can check that
    // load() passes them through unchanged.
    ASSERT_FALSE(PXmlDocument().setContent(notXml, &parserText));
    ASSERT_FALSE(PXmlDocument().setContent(std::string(), &emptyText));
    EXPECT_NE(std::string::npos, str(parserText).find("[100]xml format error"));

    // Parse failures carry the parser's message; a document that parses but lacks Settings/Locales
    // gives the format message from a different place in load(). Each case checks the location
    // number inside toString().
    const struct { std::string xml; std::string message; int line; } cases[] = {
        {notXml, str(parserText), 87},
        {"", str(emptyText), 87},
        {"<Settings><Strings/></Settings>", "Invalid localization xml fromat", 91},
        {"<Locales><Locale id=\"us\"/></Locales>", "Invalid localization xml fromat", 91},
    };
    for (const auto& c : cases) {
        PTranslation t;
        PError error;
        EXPECT_FALSE(t.load(c.xml, &error)) << c.xml;
        EXPECT_EQ(100, error.code()) << c.xml;
        EXPECT_EQ(c.message, str(error.message())) << c.xml;
        // toString() joins the source path, the function name and the location, then the code in
        // brackets, then the message.
        EXPECT_EQ("NativeAPI/player/PTranslation:load:" + std::to_string(c.line) + "[100]" + c.message,
                  str(error.toString()));
        // A failed load leaves a fresh table empty.
        EXPECT_TRUE(t.isEmpty()) << c.xml;
    }
    // Without an error out-parameter only the result tells.
    EXPECT_FALSE(table.load(notXml));
}

TEST_F(TranslationTest, FailedLoadKeepsEarlierTexts)
{
    table.insert(PString("A"), kRussian, PString("а"));
    // A parse failure leaves texts inserted earlier in place.
    EXPECT_FALSE(table.load("<broken"));
    EXPECT_EQ("а", str(table.translate(PString("A"), PString(), kRussian)));
}

// Texts the platform hands over

TEST_F(TranslationTest, LoadTrForLocaleReadsTheStringsUnderTheRootsFirstElement)
{
    // Texts are read from the root's first child element only, whatever the root is named. Items
    // count whatever their tag, and the second Strings element is not read.
    const PString pattern(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<ExtCompT progId=\"KassimoArdeno4\"><Strings>"
        "<String id=\"SID_EXC_ERROR_BAD_DEVICE_ID\">Gerät unbekannt</String>"
        "<Item id=\"B\">b</Item>"
        "</Strings><Strings><String id=\"C\">not read</String></Strings></ExtCompT>");
    ASSERT_TRUE(table.load(builtinTranslations()));
    // Returns a PError rather than a bool; code 0 means success.
    PError error = table.loadTrForLocale(kOther, pattern);
    EXPECT_EQ(0, error.code()) << str(error.toString());
    EXPECT_EQ("Gerät unbekannt", str(table.translate(PString("SID_EXC_ERROR_BAD_DEVICE_ID"), PString(), kOther)));
    EXPECT_EQ("b", str(table.translate(PString("B"), PString(), kOther)));
    // Two texts: the item from the second Strings element was not taken.
    EXPECT_EQ(2u, table.stringIds(kOther).size());
    // The other locales are untouched; the locale comes from the caller, not the document.
    EXPECT_EQ("bad dev id", str(table.translate(PString("SID_EXC_ERROR_BAD_DEVICE_ID"), PString(), kEnglish)));

    // A second document replaces texts of the same locale and keeps the rest.
    EXPECT_EQ(0, table.loadTrForLocale(kOther, PString("<r><s><String id=\"B\">new</String></s></r>")).code());
    // B is replaced in place, and the identifier from the first document stays, so the count is
    // still two.
    EXPECT_EQ("new", str(table.translate(PString("B"), PString(), kOther)));
    EXPECT_EQ(2u, table.stringIds(kOther).size());
}

TEST_F(TranslationTest, LoadTrForLocaleReportsBadDocuments)
{
    PString parserText;
    ASSERT_FALSE(PXmlDocument().setContent(std::string("<a><b>"), &parserText));

    // A parse error passes the parser's message through; a root with no child element, whether
    // empty or holding only text, gives the format message.
    const struct { const char* xml; std::string message; int line; } cases[] = {
        {"<a><b>", str(parserText), 135},
        {"<ExtCompT/>", "Invalid localization xml fromat", 139},
        {"<ExtCompT>text only</ExtCompT>", "Invalid localization xml fromat", 139},
    };
    for (const auto& c : cases) {
        PTranslation t;
        PError error = t.loadTrForLocale(kOther, PString(c.xml));
        EXPECT_EQ(100, error.code()) << c.xml;
        EXPECT_EQ(c.message, str(error.message())) << c.xml;
        EXPECT_EQ("NativeAPI/player/PTranslation:loadTrForLocale:" + std::to_string(c.line) + "[100]" + c.message,
                  str(error.toString()));
        // A failed load leaves the table empty.
        EXPECT_TRUE(t.isEmpty()) << c.xml;
    }
}

} // namespace
