/*
 * Tests ProcessCheck, which reads a receipt package as XML, shows it as a tape, counts it, dumps
 * the package and answers with output parameters as XML. ReceiptTest owns a device opened with a
 * chosen tape width and window type, plus a recorder of the window's commands. fullPackage uses
 * every kind of position line and must render as fullReceipt36 or fullReceipt32. The counter
 * behind CheckNumber advances only for receipts that succeed. With window type 0 the package text
 * is not checked, yet the receipt still counts.
 */
#include "DeviceTestSupport.h"
#include "PerformerBase.h"
#include "PXmlNodes.h"
#include "ProcessLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace {

// A receipt with every kind of position line, customer data and change.
const char* const fullPackage = R"(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
  <Parameters CashierName="Иванов И.И." CashierINN="123456789012" OperationType="1" TaxationSystem="0"
      CustomerEmail="buyer@example.com" CustomerPhone="+70000000000" CustomerINN="7700000000" SenderEmail=""
      SaleAddress=" ул. Ленина д.1 " SaleLocation="Магазин &quot;Центр&quot;"/>
  <Positions>
    <FiscalString Name="Молоко 3,2%" Quantity="2" PriceWithDiscount="50" AmountWithDiscount="100"
        DiscountAmount="0" VATRate="20" PaymentMethod="4" CalculationSubject="1" MeasurementUnit=" шт "/>
    <TextString Text="Спасибо за покупку"/>
    <Unknown Text="skipped"/>
    <FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="30.1" AmountWithDiscount="30.1"
        DiscountAmount="-5" VATRate="none" PaymentMethod="1" CalculationSubject="4">
      <GoodCodeData StampType="05" GTIN=" 04600000000000 " MarkingCode="010460000000000021abc"/>
      <Other Stamp="skipped"/>
    </FiscalString>
    <Barcode Type="EAN13" Value="4600000000000"/>
  </Positions>
  <Payments Cash="150" ElectronicPayment="0" AdvancePayment="0" PostPayment="0" Barter="0"/>
</CheckPackage>)";

// Expected tape at width 36. Quantities print with three decimals and amounts with two, and the
// trimmed address, unit and GTIN lose their spaces. Unknown and Other elements print nothing.
// DiscountAmount -5 prints as "ADD PAY = 5.00". The total 100 + 30.10 = 130.10 against cash of 150
// gives change 19.90.
const std::vector<std::string> fullReceipt36 = {
        "              FFD 1.2              ",
        "------------------------------------",
        "                                    ",
        "           ул. Ленина д.1           ",
        "          Магазин \"Центр\"          ",
        "ИНН:0000000000000РН ККТ:000000000000",
        "KKT:0000000000000   FN:0000000000000",
        "          KKT CHECKINCOME          ",
        "CASHIER:Иванов И.И.                 ",
        "CASHIER INN0123456789012            ",
        "           ул. Ленина д.1           ",
        "          Магазин \"Центр\"          ",
        "------------------------------------",
        "  Client E-mail: buyer@example.com  ",
        "  Client phone.: +70000000000       ",
        "    Client VATIN:7700000000         ",
        "            SNO: GENERAL            ",
        "------------------------------------",
        "Молоко 3,2%                         ",
        "              2.000 x 50.00 = 100.00",
        "                               NDS20",
        "FULL PAY                     Product",
        "                             UNIT:шт",
        "------------------------------------",
        "         Спасибо за покупку         ",
        "Хлеб                                ",
        "               1.000 x 30.10 = 30.10",
        "ADD PAY = 5.00                NO NDS",
        "PREPAY 100%                  SERVICE",
        "                        Mark type:05",
        "                 GTIN:04600000000000",
        "               010460000000000021abc",
        "------------------------------------",
        "        EAN13 4600000000000        ",
        "------------------------------------",
        "ИТОГ: 130.10                        ",
        "------------------------------------",
        "CASH: 150.00                        ",
        "NOCASH: 0.00                        ",
        "PREPAY: 0.00                        ",
        "AFTERPAY: 0.00                      ",
        "OTHER FORM: 0.00                    ",
        "------------------------------------",
        "CHANGE:19.90                        ",
        "------------------------------------",
};

// At width 32, each position's amount moves to its own right-aligned line below quantity times
// price. Lines longer than the width are cut, as the e-mail is.
const std::vector<std::string> fullReceipt32 = {
        "            FFD 1.2            ",
        "--------------------------------",
        "                                ",
        "         ул. Ленина д.1         ",
        "        Магазин \"Центр\"        ",
        "ИНН:0000000000000РН ККТ:00000000",
        "KKT:0000000000000FN:000000000000",
        "        KKT CHECKINCOME        ",
        "CASHIER:Иванов И.И.             ",
        "CASHIER INN0123456789012        ",
        "         ул. Ленина д.1         ",
        "        Магазин \"Центр\"        ",
        "--------------------------------",
        "  Client E-mail: buyer@example.c",
        "  Client phone.: +70000000000   ",
        "    Client VATIN:7700000000     ",
        "          SNO: GENERAL          ",
        "--------------------------------",
        "Молоко 3,2%                     ",
        "2.000 x 50.00                   ",
        "                          100.00",
        "                           NDS20",
        "FULL PAY                 Product",
        "                         UNIT:шт",
        "--------------------------------",
        "       Спасибо за покупку       ",
        "Хлеб                            ",
        "1.000 x 30.10                   ",
        "                           30.10",
        "ADD PAY = 5.00            NO NDS",
        "PREPAY 100%              SERVICE",
        "                    Mark type:05",
        "             GTIN:04600000000000",
        "           010460000000000021abc",
        "--------------------------------",
        "      EAN13 4600000000000      ",
        "--------------------------------",
        "ИТОГ: 130.10                    ",
        "--------------------------------",
        "CASH: 150.00                    ",
        "NOCASH: 0.00                    ",
        "PREPAY: 0.00                    ",
        "AFTERPAY: 0.00                  ",
        "OTHER FORM: 0.00                ",
        "--------------------------------",
        "CHANGE:19.90                    ",
        "--------------------------------",
};

// Builds a regex for the whole answer: shift number 0, both check numbers equal to the count of
// good receipts, the site, a ten-digit fiscal sign and an ISO-style date-time. The site is
// inserted as regex text, so callers escape its dots when exact matching matters.
std::string answerPattern(int checkNumber, const std::string& site)
{
    return R"(<\?xml version="1\.0" encoding="UTF-8"\?><DocumentOutputParameters><Parameters ShiftNumber="0" CheckNumber=")"
           + std::to_string(checkNumber) + R"(" ShiftClosingCheckNumber=")" + std::to_string(checkNumber)
           + R"(" AddressSiteInspections=")" + site
           + R"(" FiscalSign="\d{10}" DateTime="\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}"/></DocumentOutputParameters>)";
}

} // namespace

// The members are built in declaration order, so the language, recorder and scratch folder exist
// before the device is built and are destroyed after it.
class ReceiptTest : public ::testing::Test
{
protected:
    void openDevice(int size = 36, int windowShowType = 1)
    {
        ASSERT_EQ(device.open(deviceParameters(scratch.str(), size, windowShowType)).code(), 0);
        // Commands recorded while opening are dropped, so checks see only what the receipt sent.
        gui.commands.clear();
    }

    std::vector<std::string> shownLines() const { return utf8Lines(gui.lastText()); }

    // Every test starts with language 1; a test switches with a nested InterfaceLanguage.
    InterfaceLanguage english{1};
    TapeGuiRecorder gui;
    ScratchFolder scratch;
    PerformerBase device;
};

TEST_F(ReceiptTest, FullReceiptAt36)
{
    openDevice(36);
    PString answer;
    const PError result = device.ProcessCheck(true, PString(fullPackage), &answer, false);
    ASSERT_EQ(result.code(), 0) << result.toString().toStdString();
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{7, 5, 6, 3}));
    EXPECT_EQ(shownLines(), fullReceipt36);
    EXPECT_TRUE(std::regex_match(answer.toStdString(), std::regex(answerPattern(1, "https://tax.example"))))
        << answer.toStdString();
}

// The tape's numbers keep their '.' in a process whose locale writes a decimal comma.
TEST_F(ReceiptTest, FullReceiptInARussianLocale)
{
    // Sets the process locale for this test only; the test is skipped when the machine lacks that
    // locale.
    ProcessLocale russian(ProcessLocale::russian());
    if (!russian.isSet())
        GTEST_SKIP() << "no locale " << ProcessLocale::russian() << " on this machine";
    openDevice(36);
    ASSERT_EQ(device.ProcessCheck(false, PString(fullPackage), nullptr, false).code(), 0);
    EXPECT_EQ(shownLines(), fullReceipt36);
}

TEST_F(ReceiptTest, FullReceiptAt32)
{
    openDevice(32);
    ASSERT_EQ(device.ProcessCheck(false, PString(fullPackage), nullptr, false).code(), 0);
    EXPECT_EQ(shownLines(), fullReceipt32);
}

// A KKT.ini in the scratch folder sets the site, and the answer takes FNSWebSite rather than
// FNSURL. Two good receipts answer CheckNumber 1 and then 2, and each leaves a dump holding the
// whole package.
TEST_F(ReceiptTest, AnswerCountsEveryGoodReceipt)
{
    boost::filesystem::create_directories(scratch.path);
    writeFile(scratch.file("KKT.ini"), "FNSWebSite=https://site.example\nFNSURL=https://url.example\n");
    openDevice(36);
    PString answer;
    ASSERT_EQ(device.ProcessCheck(false, PString(fullPackage), &answer, false).code(), 0);
    EXPECT_TRUE(std::regex_match(answer.toStdString(), std::regex(answerPattern(1, "https://site\\.example"))))
        << answer.toStdString();
    ASSERT_EQ(device.ProcessCheck(false, PString(fullPackage), &answer, false).code(), 0);
    EXPECT_TRUE(std::regex_match(answer.toStdString(), std::regex(answerPattern(2, "https://site\\.example"))))
        << answer.toStdString();

    // Both packages went to one dump per counter state.
    std::size_t dumps = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(scratch.path)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ProcessCheck_", 0) == 0) {
            ++dumps;
            // Only the name's shape is checked: fourteen digits, then _1_0_, then 0 or 1.
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(ProcessCheck_\d{14}_1_0_[01]\.txt)"))) << name;
            EXPECT_EQ(readTextFile(entry.path()), fullPackage);
        }
    }
    EXPECT_EQ(dumps, 2u);
}

// The site holds every XML-special character. The expected escaping is taken from PXmlDocument's
// own printed output rather than written out, so the test follows that printer's rules. Window
// type 0 means the package "x" is not read.
TEST_F(ReceiptTest, AnswerEscapesTheSiteAsTheXmlPrinterDoes)
{
    const std::string site = "https://s.example/?a=1&b=<2>'x'\"q\"";
    boost::filesystem::create_directories(scratch.path);
    writeFile(scratch.file("KKT.ini"), "FNSWebSite=" + site + "\n");
    openDevice(36, 0);
    PString answer;
    ASSERT_EQ(device.ProcessCheck(false, PString("x"), &answer, false).code(), 0);

    PXmlDocument document;
    PXmlElement element = document.createElement(PString("P"));
    document.appendChild(element);
    element.setAttribute(PString("A"), PVariant(PString(site)));
    const std::string printed = document.toString().toStdString();
    // Cuts out the attribute value between A=" and the closing "/> of the printed element.
    const std::size_t from = printed.find("A=\"") + 3;
    const std::string escaped = printed.substr(from, printed.rfind("\"/>") - from);
    EXPECT_NE(escaped.find("&amp;"), std::string::npos) << printed;
    EXPECT_NE(answer.toStdString().find("AddressSiteInspections=\"" + escaped + "\" FiscalSign="), std::string::npos)
        << answer.toStdString();
}

// With window type 0, neither a text that is not XML nor an empty correction package is read, yet
// both count, so the second answer reports 2.
TEST_F(ReceiptTest, WindowOffCountsWithoutReadingThePackage)
{
    openDevice(36, 0);
    PString answer;
    ASSERT_EQ(device.ProcessCheck(false, PString("not xml at all"), &answer, false).code(), 0);
    ASSERT_EQ(device.ProcessCheck(false, PString(""), &answer, true).code(), 0);
    EXPECT_TRUE(std::regex_match(answer.toStdString(), std::regex(answerPattern(2, "https://tax\\.example"))))
        << answer.toStdString();
    EXPECT_TRUE(gui.commands.empty());
}

// Parse failures report location 756. A missing Parameters, Positions or Payments, or a wrong
// root, reports 763. A correction with no CorrectionData reports 785, and a bad number reports 800
// with the attribute's name. Each failure becomes the last error, leaves the answer as it was and
// is not shown.
TEST_F(ReceiptTest, BadPackagesFailAndCountNothing)
{
    openDevice(36);
    struct Case
    {
        const char* package;
        bool correction;
        const char* error;
    };
    const Case cases[] = {
        {"<CheckPackage><Parameters/>", false, "NativeAPI/AddIn/PerformerBase:ProcessCheck:756[2]Bad xml format"},
        {"", false, "NativeAPI/AddIn/PerformerBase:ProcessCheck:756[2]Bad xml format"},
        {"<CheckPackage><Parameters/><Positions/></CheckPackage>", false,
         "NativeAPI/AddIn/PerformerBase:ProcessCheck:763[100]Check data package error"},
        {"<CheckPackage><Positions/><Payments/></CheckPackage>", false,
         "NativeAPI/AddIn/PerformerBase:ProcessCheck:763[100]Check data package error"},
        {"<Other><Parameters/><Positions/><Payments/></Other>", false,
         "NativeAPI/AddIn/PerformerBase:ProcessCheck:763[100]Check data package error"},
        {"<CheckPackage><Parameters><Other/></Parameters><Positions/><Payments/></CheckPackage>", true,
         "NativeAPI/AddIn/PerformerBase:ProcessCheck:785[100]parameter description for corrention check error"},
        // Numbers that are no amounts: counted, they would be printed and answered as a sale.
        {"<CheckPackage><Parameters/><Positions><FiscalString Quantity=\"nan\"/></Positions><Payments/></CheckPackage>",
         false, "NativeAPI/AddIn/PerformerBase:ProcessCheck:800[100]Wrong number in attribute Quantity"},
        {"<CheckPackage><Parameters/><Positions/><Payments Cash=\"-1\"/></CheckPackage>", false,
         "NativeAPI/AddIn/PerformerBase:ProcessCheck:800[100]Wrong number in attribute Cash"},
        {"<CheckPackage><Parameters><CorrectionData/></Parameters><Positions>"
         "<FiscalString AmountWithDiscount=\"abc\"/></Positions><Payments/></CheckPackage>",
         true, "NativeAPI/AddIn/PerformerBase:ProcessCheck:800[100]Wrong number in attribute AmountWithDiscount"},
    };
    for (const Case& c : cases) {
        gui.commands.clear();
        PString answer("untouched");
        const PError result = device.ProcessCheck(false, PString(c.package), &answer, c.correction);
        EXPECT_EQ(result.toString().toStdString(), c.error) << c.package;
        EXPECT_EQ(device.getLastError().toString().toStdString(), c.error);
        EXPECT_EQ(answer.toStdString(), "untouched");
        // Command 6 belongs to a shown receipt's sequence, and a failed receipt must not send it.
        for (unsigned number : gui.numbers())
            EXPECT_NE(number, 6u) << "a failed receipt is not shown";
    }

    // The next good receipt is the first one counted; the earlier failure stays the last error.
    PString answer;
    // None of the failures advanced the counter, so this answer still reports CheckNumber 1.
    ASSERT_EQ(device.ProcessCheck(false, PString(fullPackage), &answer, false).code(), 0);
    EXPECT_TRUE(std::regex_match(answer.toStdString(), std::regex(answerPattern(1, "https://tax\\.example"))))
        << answer.toStdString();
    // The success does not clear the stored error, so code 100 from the last failed case remains.
    EXPECT_EQ(device.getLastError().code(), 100);

    const std::string log = readTextFile(scratch.file("log.txt"));
    EXPECT_NE(log.find("ProcessCheck:763[100]Check data package error\n"), std::string::npos);
}

// Only the message texts change with the language. The third call is a correction package with no
// CorrectionData.
TEST_F(ReceiptTest, RussianErrorTexts)
{
    openDevice(36);
    InterfaceLanguage russian(2);
    EXPECT_EQ(device.ProcessCheck(false, PString("<"), nullptr, false).message().toStdString(), "Не верный формат xml");
    EXPECT_EQ(device.ProcessCheck(false, PString("<CheckPackage/>"), nullptr, false).message().toStdString(),
              "Ошибка данных чека");
    EXPECT_EQ(device
                  .ProcessCheck(false, PString("<CheckPackage><Parameters/><Positions/><Payments/></CheckPackage>"),
                                nullptr, true)
                  .message()
                  .toStdString(),
              "Отсутствуют данные для чека коррекции");
}

// OperationType 3 with the correction flag prints the correction title and a CORRECTION block.
// That block lists the type, date and number, each prefixed with an asterisk. The empty
// Description adds no line before the customer block.
TEST_F(ReceiptTest, CorrectionReceipt)
{
    openDevice(36);
    const char* package = R"(<CheckPackage>
  <Parameters OperationType="3" CashierName="Петров">
    <CorrectionData Type="1" Description="" Date="2024-01-31" Number="42"/>
  </Parameters>
  <Positions/>
  <Payments Cash="0.3"/>
</CheckPackage>)";
    ASSERT_EQ(device.ProcessCheck(false, PString(package), nullptr, true).code(), 0);
    const std::vector<std::string> lines = shownLines();
    ASSERT_GE(lines.size(), 19u);
    EXPECT_EQ(lines[7], "      CORRECTION CHECKOUTCOME      ");
    EXPECT_EQ(lines[13], "             CORRECTION             ");
    EXPECT_EQ(lines[14], "*      correction type: 1           ");
    EXPECT_EQ(lines[15], "*      pay date: 2024-01-31         ");
    EXPECT_EQ(lines[16], "*      Number: 42                   ");
    EXPECT_EQ(lines[17], "  Client E-mail:                    ");
}

TEST_F(ReceiptTest, RussianTitleAndPositionLines)
{
    openDevice(36);
    InterfaceLanguage russian(2);
    const char* package = R"(<CheckPackage>
  <Parameters OperationType="3" TaxationSystem="1"/>
  <Positions>
    <FiscalString Name="A" Quantity="1" PriceWithDiscount="0.1" AmountWithDiscount="0.1" PaymentMethod="4"
        CalculationSubject="1"/>
    <FiscalString Name="B" Quantity="1" PriceWithDiscount="0.2" AmountWithDiscount="0.2" DiscountAmount="5"
        PaymentMethod="4" CalculationSubject="1"/>
  </Positions>
  <Payments Cash="0.3"/>
</CheckPackage>)";
    ASSERT_EQ(device.ProcessCheck(false, PString(package), nullptr, false).code(), 0);
    const std::vector<std::string> lines = shownLines();
    EXPECT_EQ(lines[0], "              ФФД 1.2              ");
    EXPECT_EQ(lines[7], "          ЧЕК ККТ - РАСХОД          ");
    // 37 lines in all: fifteen before the block checked here, nineteen in it, then the other-form
    // line and two dashes.
    ASSERT_EQ(lines.size(), 37u);
    const std::vector<std::string> positions(lines.begin() + 15, lines.begin() + 34);
    const std::vector<std::string> expectedPositions = {
        "           СНО: УПР.ДОХОД           ",
        "------------------------------------",
        "A                                   ",
        "                 1.000 x 0.10 = 0.10",
        "                                    ", // no discount, no VAT: a blank line
        "ПОЛНЫЙ РАСЧЕТ                  ТОВАР",
        "------------------------------------",
        "B                                   ",
        "                 1.000 x 0.20 = 0.20",
        "НАЦЕНКА = 5.00                      ",
        "ПОЛНЫЙ РАСЧЕТ                  ТОВАР",
        "------------------------------------",
        "------------------------------------",
        "ИТОГ: 0.30                          ",
        "------------------------------------",
        "НАЛИЧНЫМИ: 0.30                     ",
        "БЕЗНАЛИЧНЫМИ: 0.00                  ",
        "ПРЕДВАРИТЕЛЬНАЯ: 0.00               ",
        "ПОСЛЕДУЮЩАЯ: 0.00                   ",
    };
    EXPECT_EQ(positions, expectedPositions);
    // 0.1 + 0.2 paid with 0.3: no change line, whatever the binary sum says.
    const std::vector<std::string> end(lines.end() - 3, lines.end());
    const std::vector<std::string> expectedEnd = {
        "ИНАЯ ФОРМА: 0.00                    ",
        std::string(36, '-'),
        std::string(36, '-'),
    };
    EXPECT_EQ(end, expectedEnd);
}

// A change line appears only when cash exceeds the total. 150 against 100 gives CHANGE:50.00.
// Equal amounts give none, leaving dashes in that place. Cash of 1e300 still prints a change, as a
// long run of digits.
TEST_F(ReceiptTest, ChangeOfAmountsThatAreNotOrdinaryNumbers)
{
    openDevice(36);
    struct Case
    {
        const char* cash;
        const char* amount;
        const char* change; // the change line's start, or empty for none
    };
    const Case cases[] = {
        {"150", "100", "CHANGE:50.00"},
        {"100", "100", ""},
        {"1e300", "100", "CHANGE:10000000000000000"},
    };
    for (const Case& c : cases) {
        const std::string package = std::string("<CheckPackage><Parameters/><Positions><FiscalString Name=\"A\" "
                                                "Quantity=\"1\" PriceWithDiscount=\"1\" AmountWithDiscount=\"")
                                    + c.amount + "\"/></Positions><Payments Cash=\"" + c.cash
                                    + "\"/></CheckPackage>";
        ASSERT_EQ(device.ProcessCheck(false, PString(package), nullptr, false).code(), 0) << c.cash;
        const std::vector<std::string> lines = shownLines();
        ASSERT_GE(lines.size(), 3u);
        // The change line, when there is one, is the second to last line; otherwise that line is
        // dashes.
        const std::string& beforeLast = lines[lines.size() - 2];
        if (*c.change == 0)
            EXPECT_EQ(beforeLast, std::string(36, '-')) << c.cash << " against " << c.amount;
        else
            EXPECT_EQ(beforeLast.rfind(c.change, 0), 0u) << beforeLast;
    }
}

TEST_F(ReceiptTest, OptionalAndMarkingLinesOfAPosition)
{
    openDevice(36);
    // The country's attribute name starts with a Cyrillic letter; its all-Latin twin is not read.
    const char* package = R"(<CheckPackage><Parameters/><Positions>
  <FiscalString Name="P" Quantity="1" PriceWithDiscount="1" AmountWithDiscount="1" PaymentMethod="4"
      CalculationSubject="1" MeasurementUnit="kg" СountryOfOrigin=" 643 " CountryOfOrigin="999"
      CustomsDeclaration=" D1 " ExciseAmount=" 5 ">
    <GoodCodeData Stamp=" K1 " SerialNumber="S1"/>
    <GoodCodeData MarkingCode="M"/>
  </FiscalString>
  <FiscalString Name="Q" Quantity="1" PriceWithDiscount="1" AmountWithDiscount="1" PaymentMethod="4"
      CalculationSubject="1"/>
</Positions><Payments/></CheckPackage>)";
    // After the payment line, optional lines follow in a fixed order: unit, country, declaration,
    // excise, then for each GoodCodeData the stamp, serial number and marking code. Each value is
    // trimmed except the excise amount. Position Q, which has none of them, gets only the basic
    // lines.
    ASSERT_EQ(device.ProcessCheck(false, PString(package), nullptr, false).code(), 0);
    const std::vector<std::string> lines = shownLines();
    // Pads a text on the left to the 36-character width.
    const auto right = [](const std::string& text) { return std::string(36 - PString(text).size(), ' ') + text; };
    // Finds the first position's name line, padded to the width, and compares the following lines
    // from there.
    const auto first = std::find(lines.begin(), lines.end(), "P" + std::string(35, ' '));
    ASSERT_NE(first, lines.end());
    const std::vector<std::string> expected = {
        "P" + std::string(35, ' '),
        right("1.000 x 1.00 = 1.00"),
        std::string(36, ' '),
        "FULL PAY                     Product",
        right("UNIT:kg"),
        right("COUNTRY CODE:643"),
        right("DECLARATIOND1"),
        right("ACSIZ: 5 "), // the excise amount is not trimmed
        right("KiZ:K1"),
        right("Serial number:S1"),
        right("M"),
        std::string(36, '-'),
        "Q" + std::string(35, ' '),
        right("1.000 x 1.00 = 1.00"),
        std::string(36, ' '),
        "FULL PAY                     Product",
        std::string(36, '-'),
    };
    ASSERT_GE(static_cast<std::size_t>(lines.end() - first), expected.size());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
}
