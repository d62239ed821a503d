/*
 * Tests text document printing and the X report on a device opened by the DeviceOperationTest
 * fixture. Each test checks what the tape window shows, which dump files are written, and which
 * error a malformed document returns. A TextString or Barcode element becomes a tape line, while
 * FiscalString and unknown elements are skipped. With the window turned off, both operations only
 * write their dumps, even for input that is not XML.
 */
#include "DeviceOperationFixture.h"

class TextDocumentTest : public DeviceOperationTest
{
};

TEST_F(TextDocumentTest, TextLinesAndBarcodes)
{
    openDevice();
    // The empty TextString still takes a tape row, and the FiscalString and Other elements produce
    // none.
    const char* document = R"(<Document><Positions>
        <TextString Text="Hello"/>
        <FiscalString Name="skipped"/>
        <Barcode Type="EAN" Value="123"/>
        <TextString/>
        <Other Text="skipped"/>
    </Positions></Document>)";
    ASSERT_EQ(device.PrintTextDocument(PString(document)).code(), 0);
    // A TextString without Text becomes a blank row as wide as the default 36-column tape, and the
    // barcode is shown as its type and value.
    EXPECT_EQ(shownLines(), tape({centred("Hello"), centred("EAN 123"), std::string(36, ' ')}));
    const std::vector<boost::filesystem::path> dumps = dumpFiles(scratch.path);
    ASSERT_EQ(dumps.size(), 1u);
    // Each dump is named after the operation, followed by fourteen digits and the fixed _1_0_0
    // suffix.
    EXPECT_TRUE(matches(dumps[0].filename().string(), R"(PrintTextDocument_\d{14}_1_0_0\.txt)"));
    // The dump holds the document exactly as it was passed in.
    EXPECT_EQ(readTextFile(dumps[0]), document);
}

TEST_F(TextDocumentTest, OnlyFiscalStringsShowAnEmptyTape)
{
    openDevice();
    ASSERT_EQ(device.PrintTextDocument(PString("<Document><Positions><FiscalString/></Positions></Document>")).code(), 0);
    // The window commands are still sent for a document with nothing printable, and the last text
    // they carry is empty.
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{7, 5, 6, 3}));
    EXPECT_EQ(gui.lastText(), "");
}

TEST_F(TextDocumentTest, DocumentsThatDoNotParse)
{
    openDevice();
    // Printing a copy first puts content on the tape, and clearing the commands lets the test show
    // that failed parses send nothing that would replace it.
    ASSERT_EQ(device.PrintCheckCopy().code(), 0);
    gui.commands.clear();
    struct Case
    {
        const char* document;
        const char* error;
    };
    // Empty and unclosed input fail while parsing, while well-formed XML without
    // Document/Positions fails at a later check, so the location inside the message differs.
    const Case cases[] = {
        {"", "NativeAPI/AddIn/PerformerBase:PrintTextDocument:1349[100]xml format error"},
        {"<Document><Positions>", "NativeAPI/AddIn/PerformerBase:PrintTextDocument:1349[100]xml format error"},
        {"<Document/>", "NativeAPI/AddIn/PerformerBase:PrintTextDocument:1354[100]xml format error"},
        {"<Positions><TextString Text=\"a\"/></Positions>",
         "NativeAPI/AddIn/PerformerBase:PrintTextDocument:1354[100]xml format error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device.PrintTextDocument(PString(c.document)).toString().toStdString(), c.error) << c.document;
        // A failed call also becomes the device's last error, with the same text.
        EXPECT_EQ(device.getLastError().toString().toStdString(), c.error);
    }
    EXPECT_TRUE(gui.commands.empty()) << "the tape keeps the copy printed before";

    // For this object's lifetime messages come in Russian, so the same parse failure reads
    // differently.
    InterfaceLanguage russian(2);
    EXPECT_EQ(device.PrintTextDocument(PString("<")).message().toStdString(), "Ошибка разбора xml");
}

TEST_F(TextDocumentTest, XReport)
{
    openDevice();
    ASSERT_EQ(device.PrintXReport(PString()).code(), 0);
    EXPECT_EQ(shownLines(), headerLines("X-REPORT") + std::vector<std::string>{dashes});

    ASSERT_EQ(device.PrintXReport(PString(R"(<InputParameters><Parameters CashierName="Петров"/></InputParameters>)"))
                  .code(),
              0);
    EXPECT_EQ(shownLines(), (headerLines("X-REPORT", "Петров", "0000000000000", false)
                             + std::vector<std::string>{dashes}));

    InterfaceLanguage russian(2);
    ASSERT_EQ(device.PrintXReport(PString()).code(), 0);
    // Switching the language also translates the report title on row 7.
    EXPECT_EQ(shownLines()[7], centred("Х-ОТЧЕТ"));
}

TEST_F(TextDocumentTest, WindowOffOnlyDumps)
{
    // Show type 0 means the tape posts nothing, so the operations below only dump their input.
    openDevice(0);
    EXPECT_EQ(device.PrintTextDocument(PString("not xml")).code(), 0);
    EXPECT_EQ(device.PrintXReport(PString("not xml")).code(), 0);
    EXPECT_TRUE(gui.commands.empty());
    const std::vector<std::string> names = dumpNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(matches(names[0], R"(PrintTextDocument_\d{14}_1_0_0\.txt)"));
    EXPECT_TRUE(matches(names[1], R"(PrintXReport_\d{14}_1_0_0\.txt)"));
}
