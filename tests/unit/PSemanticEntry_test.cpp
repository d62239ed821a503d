/*
 * Tests the semantic keywords and method signatures. fromString turns text such as BOOL(WSTR,REF)
 * into a return entry and parameter entries. PSemanticEntry::check validates a platform variant
 * against an entry's type group, length bounds and optional extra check, and
 * PMethodSemantic::check applies the entries to an argument array and reports the first failing
 * index. Errors come back either as false plus an out PError or, without an error pointer, as a
 * thrown PError.
 */
#include "FakePlatform.h"
#include "PSemanticEntry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a variant of the given type code through the fake platform and sets strLen, which the
// length rules read.
tVariant value(uint16_t type, uint32_t length = 0)
{
    tVariant v = platformRecord(type);
    v.strLen = length;
    return v;
}

TEST(SemanticTypes, KeywordTable)
{
    // Aliases share a code, INT with INT4, UINT with UINT4 and FLOAT with REAL; lower case, a
    // trailing space or an unknown word give -1, and the table's 19 entries include the aliases.
    const std::pair<const char*, int> rows[] = {
        {"VOID", 0},  {"BOOL", 11},  {"INT2", 2},  {"INT4", 3},    {"INT", 3},    {"INT8", 17},  {"UINT2", 15},
        {"UINT4", 16}, {"UINT", 16}, {"UINT8", 18}, {"FLOAT", 4},  {"REAL", 4},   {"DOUBLE", 5}, {"STR", 8},
        {"WSTR", 22}, {"BLOB", 23},  {"RESULT", 21}, {"VARIANT", 12}, {"REF", 1}, {"", 0},      {"bool", -1},
        {"BOOL ", -1}, {"POINTER", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(semanticTypeCode(row.first), row.second) << row.first;
    EXPECT_EQ(semanticTypeTable().size(), 19u);
}

TEST(MethodSemantic, Parse)
{
    struct Case {
        const char* signature;
        int returnType;
        std::vector<int> params;
    };
    // Spaces and tabs around names are skipped, a missing return type gives 0 and so no return
    // value, an empty slot before a comma becomes type 0 while a trailing comma adds nothing, and
    // text after the closing parenthesis is ignored.
    const Case cases[] = {
        {"BOOL()", 11, {}},
        {"REF()", 1, {}},
        {"BOOL(WSTR,REF,REF)", 11, {22, 1, 1}},
        {" BOOL ( WSTR , REF ) ", 11, {22, 1}},
        {"(WSTR)", 0, {22}},
        {"BOOL(WSTR,)", 11, {22}},
        {"BOOL(,REF)", 11, {0, 1}},
        {"BOOL(WSTR)tail", 11, {22}},
        {"VOID(\tINT8\n)", 0, {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        const PMethodSemantic semantic = PMethodSemantic::fromString(c.signature);
        EXPECT_EQ(semantic.returnEntry().type(), c.returnType);
        // A parsed return entry is strict, while parsed parameters are not strict and carry no
        // default.
        EXPECT_TRUE(semantic.returnEntry().isStrict());
        EXPECT_EQ(semantic.hasRetVal(), c.returnType > 0);
        ASSERT_EQ(semantic.paramCount(), c.params.size());
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(semantic.param(i).type(), c.params[i]);
            EXPECT_FALSE(semantic.param(i).isStrict());
            EXPECT_FALSE(semantic.defaultValue(i).isValid());
        }
    }
}

// A signature that does not parse is an error, never a method without parameters.
TEST(MethodSemantic, MalformedSignaturesRaise)
{
    struct Case {
        const char* signature;
        int code;
        int line;
    };
    // An empty signature fails with code 2, and the other malformed forms (missing or misplaced
    // parentheses, a lower-case keyword, an unknown one, a missing comma) fail with code 100; the
    // expected text also fixes the file and function prefix of PError::toString.
    const Case cases[] = {
        {"", 2, 248},          {"BOOLWSTR", 100, 257}, {"BOOL(WSTR", 100, 264}, {")BOOL(", 100, 264},
        {"bool(WSTR)", 100, 272}, {"BOOL(WSTR,ref)", 100, 281}, {"BOOL(WSTR REF)", 100, 281},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        try {
            PMethodSemantic::fromString(c.signature);
            ADD_FAILURE() << "no error";
        } catch (const PError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message().toStdString(), "bad semantic");
            EXPECT_EQ(e.toString().toStdString(),
                      "NativeAPI/player/PMethod:fromString:" + std::to_string(c.line) + "[" + std::to_string(c.code)
                          + "]bad semantic");
        }
    }
}

TEST(SemanticEntry, Defaults)
{
    const PSemanticEntry entry;
    EXPECT_EQ(entry.type(), 0);
    EXPECT_FALSE(entry.isValid());
    EXPECT_FALSE(entry.isStrict());
    EXPECT_FALSE(PMethodSemantic().hasRetVal());
    EXPECT_EQ(PMethodSemantic().paramCount(), 0u);
    EXPECT_FALSE(PMethodSemantic::fromString("BOOL(WSTR,REF)").defaultValue(5).isValid());

    // Move assignment carries over the type and default and resets the source to type 0.
    PSemanticEntry moved(3, true, PVariant(7));
    PSemanticEntry target;
    target = std::move(moved);
    EXPECT_EQ(target.type(), 3);
    EXPECT_EQ(target.defaultValue().toInt(), 7);
    EXPECT_EQ(moved.type(), 0);
}

TEST(SemanticEntry, StrictChecks)
{
    struct Case {
        const char* what;
        PSemanticEntry entry;
        tVariant value;
        int code;
    };
    // Strict checks compare groups: the integer codes (21 included), the two bool codes, the two
    // real codes and the two byte-string codes each accept one another. A type outside these
    // groups accepts only itself, and UTF-16 text refuses byte text. In the five-argument form the
    // second and third values bound strLen, so a minimum of 1 refuses 0 and a maximum of 3 refuses
    // 4.
    const Case cases[] = {
        {"same type", PSemanticEntry(3, true), value(3), 0},
        {"integer group", PSemanticEntry(3, true), value(17), 0},
        {"result code in the integer group", PSemanticEntry(2, true), value(21), 0},
        {"bool group", PSemanticEntry(11, true), value(14), 0},
        {"real group", PSemanticEntry(5, true), value(4), 0},
        {"byte strings", PSemanticEntry(8, true), value(23, 4), 0},
        {"text for an integer", PSemanticEntry(3, true), value(22), 103},
        {"integer for a bool", PSemanticEntry(11, true), value(3), 103},
        {"a type outside the groups takes itself", PSemanticEntry(7, true), value(7), 0},
        {"and no other type outside the groups", PSemanticEntry(7, true), value(12), 103},
        {"byte text for UTF-16 text", PSemanticEntry(22, true), value(8, 2), 103},
        {"not strict takes anything", PSemanticEntry(3, false), value(22), 0},
        {"text too short", PSemanticEntry(22, 1, 0, true, PVariant()), value(22, 0), 104},
        {"text long enough", PSemanticEntry(22, 1, 0, true, PVariant()), value(22, 1), 0},
        {"blob too long", PSemanticEntry(23, 1, 3, true, PVariant()), value(23, 4), 104},
        {"blob within", PSemanticEntry(23, 1, 3, true, PVariant()), value(23, 3), 0},
        {"no length rule for REF", PSemanticEntry(1, true), value(1), 102},
        {"no length rule for empty", PSemanticEntry(0, true), value(0), 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error starts non-zero, so each check must overwrite it, resetting it to 0 on
        // success.
        PError error(9, PString("stale"));
        EXPECT_EQ(c.entry.check(&c.value, &error), c.code == 0);
        EXPECT_EQ(error.code(), c.code);
        if (c.code) {
            EXPECT_THROW(c.entry.check(&c.value), PError);
        } else {
            EXPECT_TRUE(c.entry.check(&c.value));
        }
    }
    PError error;
    // A null value fails even against a non-strict entry.
    EXPECT_FALSE(PSemanticEntry(3, false).check(nullptr, &error));
    EXPECT_EQ(error.code(), 102);
}

TEST(SemanticEntry, ExtraCheckDecides)
{
    const tVariant v = value(3);
    // The extra check's verdict decides the result: an error it sets is returned as is, and an
    // exception it throws becomes code 2 with an empty message.
    const PSemanticEntry setsError(3, [](const tVariant*, PError* e) { *e = PError(7, PString("set")); }, true,
                                   PVariant());
    const PSemanticEntry throws(3, [](const tVariant*, PError*) { throw std::runtime_error("x"); }, true,
                                PVariant());
    PError error;
    EXPECT_FALSE(setsError.check(&v, &error));
    EXPECT_EQ(error.code(), 7);
    EXPECT_FALSE(throws.check(&v, &error));
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.message().size(), 0u);
}

TEST(MethodSemantic, ChecksWrapTheFirstFailureWithItsIndex)
{
    // The first parameter is not strict, so text passes there, while the second and third must be
    // in the integer group; the wrapped error keeps the inner code and names the failing index.
    const PMethodSemantic semantic({PSemanticEntry(22, false), PSemanticEntry(3, true), PSemanticEntry(3, true)},
                                   PSemanticEntry(11, true));
    tVariant params[3] = {value(22), value(22), value(5)};
    PError error;
    EXPECT_FALSE(semantic.check(params, &error));
    EXPECT_EQ(error.code(), 103);
    EXPECT_EQ(error.message().toStdString(), "Parameter failed with error: [index = 1] ");

    // Once index 1 holds an integer, the real value at index 2 fails; type 16 then passes, which
    // clears the error to 0.
    params[1] = value(3);
    EXPECT_FALSE(semantic.check(params, &error));
    EXPECT_EQ(error.message().toStdString(), "Parameter failed with error: [index = 2] ");
    params[2] = value(16);
    EXPECT_TRUE(semantic.check(params, &error));
    EXPECT_EQ(error.code(), 0);

    // The overload with an explicit count gives 111 here, a null array gives 102, and a null array
    // without an error pointer throws.
    EXPECT_FALSE(semantic.check(3, &params[0], &error));
    EXPECT_EQ(error.code(), 111);
    EXPECT_FALSE(semantic.check(nullptr, &error));
    EXPECT_EQ(error.code(), 102);
    EXPECT_THROW(semantic.check(static_cast<const tVariant*>(nullptr)), PError);
}

} // namespace
