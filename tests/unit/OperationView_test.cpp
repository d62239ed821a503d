/*
 * Tests the receipt tape view: padding and column layout of text, the format line that opens each
 * document, the header block, and the commands the view posts when shown, cleared or hidden. The
 * fixture installs a TapeGuiRecorder, so commands are recorded instead of reaching a window. As
 * the tests bear out, command 5 carries the show timeout, 6 the tape text, 3 shows, 4 hides and 7
 * clears.
 */
#include "DeviceTestSupport.h"
#include "OperationView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each line of the view as UTF-8; this overload is the one chosen when the argument is a view
// rather than a text.
std::vector<std::string> utf8Lines(const OperationView& view)
{
    std::vector<std::string> result;
    for (const PString& line : view.lines())
        result.push_back(line.toStdString());
    return result;
}

struct PadCase
{
    const char* text;
    int width;
    int flags;
    const char* expected;
};

} // namespace

TEST(OperationViewText, PadTextAlignsAndCuts)
{
    // With flags 4 (centre), the missing count is halved and rounded down on each side: width 7
    // leaves 5 missing, 2 on each side, for 6 units. Flags 0 only cut, and a width of zero or
    // below gives an empty text.
    const PadCase cases[] = {
        {"ab", 6, 1, "ab...."},
        {"ab", 6, 2, "....ab"},
        {"ab", 6, 4, "..ab.."},
        {"ab", 7, 4, "..ab.."},    // odd missing count: one short of the width
        {"ab", 6, 3, "ab...."},    // left wins over right
        {"ab", 6, 6, "....ab"},    // right wins over centre
        {"ab", 6, 0, "ab"},        // no alignment: only cut
        {"abcdef", 4, 1, "abcd"},
        {"abcdef", 0, 1, ""},
        {"abc", -3, 1, ""},
        {"ИНН", 5, 2, "..ИНН"},    // widths count 16-bit units, not bytes
    };
    for (const PadCase& c : cases) {
        EXPECT_EQ(padText(PString(c.text), c.width, c.flags, L'.').toStdString(), c.expected)
            << c.text << " width " << c.width << " flags " << c.flags;
    }
}

TEST(OperationViewText, FormatColumnsSpreadsTheGap)
{
    // The free width is shared among the gaps and the remainder dropped: width 11 with three
    // columns of 2 leaves 5 over two gaps, 2 each, for 10 units. Columns wider than the width are
    // joined with no gap and cut to it.
    EXPECT_EQ(formatColumns(10, L' ', {PString("ab"), PString("cd")}).toStdString(), "ab      cd");
    EXPECT_EQ(formatColumns(11, L'.', {PString("ab"), PString("cd"), PString("ef")}).toStdString(), "ab..cd..ef");
    EXPECT_EQ(formatColumns(10, L'.', {PString("ab")}).toStdString(), "ab        "); // one column pads with blanks
    EXPECT_EQ(formatColumns(8, L' ', {PString("abcdef"), PString("ghijk")}).toStdString(), "abcdefgh");
    EXPECT_EQ(formatColumns(4, L' ', {PString("ab"), PString("cd")}).toStdString(), "abcd");
    EXPECT_EQ(formatColumns(5, L' ', {PString("abcdef"), PString("x"), PString("y")}).toStdString(), "abcde");
}

class OperationViewTest : public ::testing::Test
{
protected:
    // gui's constructor makes it the views' window for each test; english is built first, so it is
    // destroyed last.
    InterfaceLanguage english{1};
    TapeGuiRecorder gui;
};

TEST_F(OperationViewTest, EveryDocumentStartsWithTheFormatLine)
{
    OperationView view;
    view.addLine(PString("ABC"), OperationView::AlignCentre);
    // The default width is 36: "FFD 1.2" has 7 units, which leaves 29, so 14 blanks go on each
    // side and the line is 35 long; "ABC" gets 16 on each side.
    const std::vector<std::string> expected = {
        std::string(14, ' ') + "FFD 1.2" + std::string(14, ' '),
        std::string(36, '-'),
        std::string(16, ' ') + "ABC" + std::string(16, ' '),
    };
    EXPECT_EQ(utf8Lines(view), expected);

    view.addLine(PString("0123456789012345678901234567890123456789"), OperationView::AlignRight);
    // A right-aligned line longer than the width keeps its first 36 units.
    EXPECT_EQ(utf8Lines(view).back(), "012345678901234567890123456789012345");

    view.clear();
    // After clear, the format line comes back at the new width: 10 - 7 leaves 3, so one blank goes
    // on each side.
    view.setLineLength(10);
    view.addSeparator(L'=');
    const std::vector<std::string> afterClear = {" FFD 1.2 ", "----------", "=========="};
    EXPECT_EQ(utf8Lines(view), afterClear);
}

TEST_F(OperationViewTest, RussianFormatLine)
{
    InterfaceLanguage russian(2);
    OperationView view;
    view.setLineLength(11);
    view.addLine(PString("x"), OperationView::AlignLeft);
    EXPECT_EQ(utf8Lines(view).front(), "  ФФД 1.2  ");
}

TEST_F(OperationViewTest, HeaderLayout)
{
    OperationView view;
    OperationView::HeaderRecord record;
    record.setValue(PString("CompanyName"), PVariant(PString("  ООО &quot;Рога&quot;  ")));
    record.setValue(PString("SaleAddress"), PVariant(PString("ул. Продажная д.1")));
    record.setValue(PString("SaleLocation"), PVariant(PString("Зал")));
    record.setValue(PString("INN"), PVariant(PString("0123456789")));
    record.setValue(PString("KKTNumber"), PVariant(PString("1234567")));
    record.setValue(PString("KKTSerialNumber"), PVariant(PString("1234567890123456")));
    record.setValue(PString("FNSerialNumber"), PVariant(PString("9999078900012345")));
    record.setValue(PString("CashierName"), PVariant(PString(" Иванов ")));
    record.setValue(PString("CashierINN"), PVariant(PString("500100732259")));
    view.setLineLength(40);
    view.addHeader(PString("TITLE"), record);

    // Numbers are zero-padded: the INN to 13 digits, the registration number to 12 and the cashier
    // INN to 13. The number pairs are spread as columns, so at width 40 the INN line has a gap of
    // 4. The address and place are printed again after the cashier lines.
    const std::vector<std::string> expected = {
        "                FFD 1.2                ",
        "----------------------------------------",
        "               ООО \"Рога\"               ",
        "           ул. Продажная д.1           ",
        "                  Зал                  ",
        "ИНН:0000123456789    РН ККТ:000001234567",
        "KKT:1234567890123456 FN:9999078900012345",
        "                 TITLE                 ",
        "CASHIER:Иванов                          ",
        "CASHIER INN0500100732259                ",
        "           ул. Продажная д.1           ",
        "                  Зал                  ",
        "----------------------------------------",
    };
    EXPECT_EQ(utf8Lines(view), expected);
}

TEST_F(OperationViewTest, HeaderWithoutNumbersPrintsZeros)
{
    OperationView view;
    view.addHeader(PString("T"), OperationView::HeaderRecord());
    // Empty fields still give all 13 lines, with missing numbers printed as zeros; at width 36 the
    // INN pair fills the line and leaves no gap.
    const std::vector<std::string> lines = utf8Lines(view);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[5], "ИНН:0000000000000РН ККТ:000000000000");
    EXPECT_EQ(lines[6], "KKT:0000000000000   FN:0000000000000");
    EXPECT_EQ(lines[9], "CASHIER INN0000000000000            ");
}

TEST_F(OperationViewTest, ShowPostsTimeoutTextAndShow)
{
    OperationView view;
    view.setShowTimeout(15000);
    view.addLine(PString("a"), OperationView::AlignLeft);
    // The recorder is not running, so show starts it once before posting; each command goes to
    // frame 1, the recorder's frame id.
    view.show();

    EXPECT_EQ(gui.starts, 1);
    ASSERT_EQ(gui.numbers(), (std::vector<unsigned>{5, 6, 3}));
    for (const auto& command : gui.commands)
        EXPECT_EQ(command.frameId, 1);
    EXPECT_EQ(gui.commands[0].data.toInt(), 15000);
    EXPECT_EQ(gui.lastText(), "              FFD 1.2              \n" + std::string(36, '-') + "\n" + "a"
                                  + std::string(35, ' ') + "\n");
    EXPECT_FALSE(gui.commands[2].data.isValid());

    // The lines stay after showing; clear drops them and tells the window.
    EXPECT_EQ(view.lines().size(), 3u);
    view.clear();
    EXPECT_TRUE(view.lines().empty());
    EXPECT_EQ(gui.numbers().back(), 7u);
}

TEST_F(OperationViewTest, ShowOfAnEmptyTapeSendsAnEmptyText)
{
    OperationView view;
    gui.running = true;
    view.show();
    EXPECT_EQ(gui.starts, 0);
    ASSERT_EQ(gui.numbers(), (std::vector<unsigned>{5, 6, 3}));
    // Without setShowTimeout the timeout sent is -1, and an empty tape still sends a valid but
    // empty text, with no format line.
    EXPECT_EQ(gui.commands[0].data.toInt(), -1);
    EXPECT_TRUE(gui.commands[1].data.isValid());
    EXPECT_EQ(gui.lastText(), "");
}

TEST_F(OperationViewTest, ShowGivesUpWithoutWindow)
{
    OperationView view;
    // When start fails, or the running thread reports frame 0, show posts nothing; once the frame
    // is 7, commands are addressed to it.
    gui.startSucceeds = false;
    view.show();
    EXPECT_TRUE(gui.commands.empty());

    gui.startSucceeds = true;
    gui.frameId = 0; // the thread runs but has no frame yet
    view.show();
    EXPECT_TRUE(gui.commands.empty());

    gui.frameId = 7;
    view.show();
    view.hide();
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{5, 6, 3, 4}));
    EXPECT_EQ(gui.commands.back().frameId, 7);
}

TEST_F(OperationViewTest, InactiveTapeOnlyClearsAndHides)
{
    {
        OperationView view;
        // A show timeout of 0 makes the view inactive: adding and showing do nothing and keep no
        // lines, while clear and hide still post 7 and 4 without starting the window.
        view.setShowTimeout(0);
        EXPECT_FALSE(view.isActive());
        view.addLine(PString("x"), OperationView::AlignLeft);
        view.addSeparator(L'-');
        view.addHeader(PString("T"), OperationView::HeaderRecord());
        view.show();
        EXPECT_TRUE(view.lines().empty());
        view.clear();
        view.hide();
        EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{7, 4}));
        EXPECT_EQ(gui.starts, 0);
    }
    // The destructor hides the window too.
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{7, 4, 4}));
}
