/*
 * Tests PError's text form, its accessors, copy and move behaviour, and its use as a thrown
 * exception. In the cases below, toString writes file, function and line, each followed by a colon
 * only when present, then the code in brackets and the message. A line of 0 or -1 is left out.
 */
#include "PError.h"

#include "CoreTypesPrinters.h"

#include <gtest/gtest.h>

TEST(PError, ToString)
{
    struct Case
    {
        const char *name;
        PError error;
        const char *text;
    };
    // For example PError(2, "x", "", "var2int", 0) gives "var2int:" for the function alone, then
    // "[2]x".
    const Case cases[] = {
        {"default", PError(), "[0]"},
        {"code and message", PError(2, "Unexpected error"), "[2]Unexpected error"},
        {"full location", PError(100, "xml format error", "NativeAPI/player/PXmlNodes", "setContent", 361),
         "NativeAPI/player/PXmlNodes:setContent:361[100]xml format error"},
        {"function only", PError(2, "x", "", "var2int", 0), "var2int:[2]x"},
        {"file and line", PError(2, "x", "f", "", 7), "f:7[2]x"},
        {"negative line left out", PError(2, "x", "", "", -1), "[2]x"},
        {"negative code", PError(-5, ""), "[-5]"},
        {"large code", PError(65536, "reversal"), "[65536]reversal"},
        {"non-ASCII message", PError(100, PString(u"\u041E\u0448")), "[100]\xD0\x9E\xD1\x88"},
    };
    for (const Case &c : cases) {
        // Names the failing case in the output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.toString(), PString(c.text));
    }
}

TEST(PError, Accessors)
{
    const PError none;
    EXPECT_EQ(none.code(), 0);
    EXPECT_EQ(none.message(), PString());

    const PError e(103, "bad type", "file", "fn", 12);
    EXPECT_EQ(e.code(), 103);
    EXPECT_EQ(e.message(), PString("bad type"));
}

TEST(PError, ChangingACopyLeavesTheOriginal)
{
    const PError original(2, "first");
    // The copy gets a location and, below, a new error; the original must keep its own text, code
    // and message.
    PError located = original;
    located.setLocation("NativeAPI/player/pconversion", "var2int", 10);
    EXPECT_EQ(original.toString(), PString("[2]first"));
    EXPECT_EQ(located.toString(), PString("NativeAPI/player/pconversion:var2int:10[2]first"));

    PError changed = original;
    changed.setError(200, "second");
    EXPECT_EQ(original.code(), 2);
    EXPECT_EQ(original.message(), PString("first"));
    EXPECT_EQ(changed.code(), 200);
    EXPECT_EQ(changed.message(), PString("second"));
}

TEST(PError, ThrownByValueCaughtByReference)
{
    try {
        // Thrown by value and caught by const reference; code and message must survive the throw.
        throw PError(100, "Check data package error", "NativeAPI/AddIn/PerformerBase", "processCheck", 5);
    } catch (const PError &e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_EQ(e.message(), PString("Check data package error"));
        return;
    }
    FAIL() << "not caught";
}

TEST(PError, MovedFromCanBeAssignedAgain)
{
    PError a(2, "x");
    PError b;
    // The moved-from a is assigned again below, and b again after being moved from, so a
    // moved-from PError must accept assignment.
    b = std::move(a);
    EXPECT_EQ(b.code(), 2);
    a = PError(100, "y");
    EXPECT_EQ(a.toString(), PString("[100]y"));
    PError c(std::move(b));
    b = c;
    EXPECT_EQ(b.toString(), PString("[2]x"));
}
