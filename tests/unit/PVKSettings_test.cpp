/*
 * Tests the settings form builder: pages, groups and parameters are added in order, toXml() prints
 * them as an indented document after an XML declaration, and values() gives the parameter values
 * by name. A parameter lands in the latest group of the latest page; one added before any page or
 * group stays in values() but is not written. setParameter() turns a platform tVariant into the
 * stored value, either directly or through a converter given when the parameter was added, and on
 * failure records an error that getLastError() reports and keeps the old value. clear() empties
 * the form and the values and resets the error.
 */
#include "FakePlatform.h"
#include "PVKSettings.h"
#include "pconversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every toXml() result starts with this declaration line.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(PVKSettings, FreshDocument)
{
    PVKSettings settings;
    // A fresh object prints an empty Settings root, holds no values and has no error.
    EXPECT_EQ(settings.toXml().toStdString(), std::string(kDeclaration) + "<Settings/>\n");
    EXPECT_EQ(settings.values().size(), 0u);
    EXPECT_EQ(settings.getLastError().code(), 0);
}

TEST(PVKSettings, SmallFormPrintedIndented)
{
    PVKSettings settings;
    settings.clear();
    settings.addPage(PString("Device"));
    settings.addGroup(PString("Connection"));
    // Arguments: name, caption, description, type and default value.
    settings.addParameter(PString("Width"), PString("Width"), PString("Tape width"), PVKSettings::Number,
                          PString("42"));
    // Choice items map a value to a label; the label's ampersand and angle brackets are escaped in
    // the output.
    settings.addParameter(PString("Show"), PString("Show"), PString(""), PVKSettings::String, PString("1"),
                          {{PString("0"), PString("Never")}, {PString("1"), PString("Always & <now>")}});
    // A second "Width" is neither printed nor allowed to change the value: values() still gives
    // 42.
    settings.addParameter(PString("Width"), PString("Again"), PString(""), PVKSettings::String, PString("7"));
    // The trailing true hides the parameter from the document, yet its default still appears in
    // values().
    settings.addParameter(PString("Secret"), PString("S"), PString(""), PVKSettings::Boolean, PString("false"), {},
                          true);
    settings.addGroup(PString("Second"));
    settings.addParameter(PString("Flag"), PString("Flag"), PString("Ф"), PVKSettings::Boolean, PString("true"));
    // Type 9 is none of the named types and prints an empty TypeValue here.
    settings.addParameter(PString("Odd"), PString("Odd"), PString(""), 9, PString(""));
    // A page without groups prints as a self-closing element.
    settings.addPage(PString("Other"));

    const std::string expected = std::string(kDeclaration) +
        "<Settings>\n"
        "    <Page Caption=\"Device\">\n"
        "        <Group Caption=\"Connection\">\n"
        "            <Parameter Name=\"Width\" Caption=\"Width\" Description=\"Tape width\" TypeValue=\"Number\" DefaultValue=\"42\"/>\n"
        "            <Parameter Name=\"Show\" Caption=\"Show\" Description=\"\" TypeValue=\"String\" DefaultValue=\"1\">\n"
        "                <ChoiceList>\n"
        "                    <Item Value=\"0\">Never</Item>\n"
        "                    <Item Value=\"1\">Always &amp; &lt;now&gt;</Item>\n"
        "                </ChoiceList>\n"
        "            </Parameter>\n"
        "        </Group>\n"
        "        <Group Caption=\"Second\">\n"
        "            <Parameter Name=\"Flag\" Caption=\"Flag\" Description=\"Ф\" TypeValue=\"Boolean\" DefaultValue=\"true\"/>\n"
        "            <Parameter Name=\"Odd\" Caption=\"Odd\" Description=\"\" TypeValue=\"\" DefaultValue=\"\"/>\n"
        "        </Group>\n"
        "    </Page>\n"
        "    <Page Caption=\"Other\"/>\n"
        "</Settings>\n";
    EXPECT_EQ(settings.toXml().toStdString(), expected);

    // The first addition of a name wins; hidden parameters have values too.
    const PPropertyBag values = settings.values();
    // Width, Show, Secret, Flag and Odd: the repeated Width adds nothing.
    EXPECT_EQ(values.size(), 5u);
    EXPECT_EQ(values.value(PString("Width")).toStdString(), "42");
    EXPECT_EQ(values.value(PString("Secret")).toStdString(), "false");
    EXPECT_EQ(values.value(PString("Width")).kind(), 0x403);
}

TEST(PVKSettings, ParametersWithoutGroupOrPageAreKeptButNotWritten)
{
    PVKSettings settings;
    settings.addGroup(PString("Orphan group"));
    settings.addParameter(PString("Early"), PString("E"), PString(""), PVKSettings::String, PString("x"));
    settings.addPage(PString("Page"));
    settings.addParameter(PString("NoGroup"), PString("N"), PString(""), PVKSettings::String, PString("y"));
    EXPECT_EQ(settings.toXml().toStdString(),
              std::string(kDeclaration) + "<Settings>\n    <Page Caption=\"Page\"/>\n</Settings>\n");
    // Both orphans, the one before any page and the one with no group, are in values().
    EXPECT_EQ(settings.values().size(), 2u);
    EXPECT_EQ(settings.values().value(PString("Early")).toStdString(), "x");
}

TEST(PVKSettings, SetParameterConvertsThePlatformValue)
{
    PVKSettings settings;
    settings.addPage(PString("P"));
    settings.addGroup(PString("G"));
    settings.addParameter(PString("Flag"), PString("F"), PString(""), PVKSettings::Boolean, PString("false"));
    settings.addParameter(PString("Count"), PString("C"), PString(""), PVKSettings::Number, PString("1"));
    // The converter gets the raw platform value and its result is stored, so 7 becomes 14.
    settings.addParameter(PString("Doubled"), PString("D"), PString(""), PVKSettings::Number, PString("0"), {},
                          false, [](tVariant* v) { return PVariant(var2int(v) * 2); });

    // Builds a platform value of the given type and payload through the test helper.
    tVariant yes = platformRecord(VTYPE_BOOL, 1);
    EXPECT_TRUE(settings.setParameter(PString("Flag"), &yes));
    const PVariant flag = settings.values().value(PString("Flag"));
    EXPECT_EQ(flag.kind(), 0x101);
    EXPECT_TRUE(flag.toBool());

    tVariant seven = platformRecord(VTYPE_I4, 7);
    EXPECT_TRUE(settings.setParameter(PString("Count"), &seven));
    EXPECT_EQ(settings.values().value(PString("Count")).toInt(), 7);
    EXPECT_TRUE(settings.setParameter(PString("Doubled"), &seven));
    EXPECT_EQ(settings.values().value(PString("Doubled")).toInt(), 14);

    // The document keeps showing the default.
    EXPECT_NE(settings.toXml().toStdString().find("DefaultValue=\"false\""), std::string::npos);
}

TEST(PVKSettings, SetParameterFailuresKeepTheValue)
{
    PVKSettings settings;
    settings.addPage(PString("P"));
    settings.addGroup(PString("G"));
    settings.addParameter(PString("Count"), PString("C"), PString(""), PVKSettings::Number, PString("1"));
    // A converter that throws a PError hands over its code and message unchanged; the case with
    // location 0 skips the toString() check.
    settings.addParameter(PString("Strict"), PString("S"), PString(""), PVKSettings::Number, PString("1"), {}, false,
                          [](tVariant*) -> PVariant { throw PError(55, PString("rejected")); });
    // A throw of any other type gives code 2 with an empty message.
    settings.addParameter(PString("Wild"), PString("W"), PString(""), PVKSettings::Number, PString("1"), {}, false,
                          [](tVariant*) -> PVariant { throw 1; });
    tVariant seven = platformRecord(VTYPE_I4, 7);
    ASSERT_TRUE(settings.setParameter(PString("Count"), &seven));

    tVariant empty = platformRecord(VTYPE_EMPTY);
    tVariant null = platformRecord(VTYPE_NULL);
    struct Case {
        const char* name;
        tVariant* value;
        int code;
        const char* message;
        int line;
    };
    // Null pointer gives code 2; an unknown name, or the right name in the wrong case, gives the
    // name error (matching is case-sensitive); empty and null values are rejected for a Number
    // parameter.
    const Case cases[] = {
        {"Count", nullptr, 2, "Parameter value corrupted", 136},
        {"Missing", &seven, 100, "Wrong parameter name", 140},
        {"count", &seven, 100, "Wrong parameter name", 140},
        {"Count", &empty, 100, "Wrong parameter type/value", 199},
        {"Count", &null, 100, "Wrong parameter type/value", 199},
        {"Strict", &seven, 55, "rejected", 0},
        {"Wild", &seven, 2, "", 209},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Cleared first, so each check sees only the error of its own case.
        settings.clearError();
        EXPECT_FALSE(settings.setParameter(PString(c.name), c.value));
        const PError error = settings.getLastError();
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message().toStdString(), c.message);
        if (c.line) {
            EXPECT_EQ(error.toString().toStdString(), "NativeAPI/player/PVKSettings:setParameter:"
                                                          + std::to_string(c.line) + "[" + std::to_string(c.code)
                                                          + "]" + c.message);
        }
        // After every failure Count keeps 7 and Strict keeps its default.
        EXPECT_EQ(settings.values().value(PString("Count")).toInt(), 7);
        EXPECT_EQ(settings.values().value(PString("Strict")).toStdString(), "1");
    }
    // A later success does not clear the last error.
    EXPECT_TRUE(settings.setParameter(PString("Count"), &seven));
    // Code 2 comes from the Wild case, the last failure in the loop.
    EXPECT_EQ(settings.getLastError().code(), 2);
}

TEST(PVKSettings, ClearStartsAgain)
{
    PVKSettings settings;
    settings.addPage(PString("P"));
    settings.addGroup(PString("G"));
    settings.addParameter(PString("Count"), PString("C"), PString(""), PVKSettings::Number, PString("1"));
    tVariant seven = platformRecord(VTYPE_I4, 7);
    // Sets an error so the check after clear() proves that clear() resets it.
    EXPECT_FALSE(settings.setParameter(PString("Other"), &seven));
    settings.clear();
    EXPECT_EQ(settings.getLastError().code(), 0);
    // After clear() the parameter no longer exists, so its name is refused.
    EXPECT_FALSE(settings.setParameter(PString("Count"), &seven));
    EXPECT_EQ(settings.getLastError().message().toStdString(), "Wrong parameter name");
    EXPECT_EQ(settings.toXml().toStdString(), std::string(kDeclaration) + "<Settings/>\n");
    // After a clear a page goes first again.
    settings.addPage(PString("Q"));
    // The new page is written at once, with no group needed.
    EXPECT_EQ(settings.toXml().toStdString(),
              std::string(kDeclaration) + "<Settings>\n    <Page Caption=\"Q\"/>\n</Settings>\n");
}

#ifndef _WIN32
TEST(PVKSettings, ReadOnlyParameters)
{
    PVKSettings settings;
    settings.addPage(PString("P"));
    settings.addGroup(PString("G"));
    // With a PVKReadOnly argument the ReadOnly attribute is written as "True" or "False", and type
    // 9 prints as "String", where the overload in SmallFormPrintedIndented printed it empty.
    settings.addParameter(PString("Serial"), PString("S"), PString(""), 9, PString("x"), PVKReadOnly(true), false);
    settings.addParameter(PString("Count"), PString("C"), PString(""), PVKSettings::Number, PString("1"),
                          PVKReadOnly(false), false);
    const std::string xml = settings.toXml().toStdString();
    EXPECT_NE(xml.find("<Parameter Name=\"Serial\" Caption=\"S\" Description=\"\" TypeValue=\"String\" "
                       "DefaultValue=\"x\" ReadOnly=\"True\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("TypeValue=\"Number\" DefaultValue=\"1\" ReadOnly=\"False\"/>"), std::string::npos);
}
#endif

} // namespace
