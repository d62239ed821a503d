/*
 * Tests of PerformerBase's shift work: opening and closing shifts, the status counters, the dumps
 * of each operation's input, the lines shown on the simulated window, refused input, and the
 * register data that OperationFN stores in "KKT.ini". Each test builds on DeviceOperationTest,
 * which opens a device in a scratch folder. The tests call the operations and check the answers
 * against patterns from statusPattern, the lines in gui, the dump files, the log and the text of
 * "KKT.ini". The later tests also simulate lock, flush and permission failures and check that a
 * refused change leaves the file and the device's values unchanged.
 */
#include "DeviceOperationFixture.h"
#include "FailingFlushes.h"
#include "PFileLock.h"
#include "ProcessLocale.h"
#include "SimulatedLockError.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Cashier input whose address and location replace the register's own in the printed header.
// ShiftPrintouts shows each value printed twice.
const char* const cashierInput = R"(<?xml version="1.0" encoding="UTF-8"?>
<InputParameters><Parameters CashierName="Иванов И.И." CashierINN="123456789012"
    SaleAddress="ул. Ленина д.1" SaleLocation="Магазин"/></InputParameters>)";

// A receipt with no positions or payments. ProcessCheck still counts it as a check, as the
// counters in CountersAcrossADay show.
const char* const emptyReceipt = "<CheckPackage><Parameters/><Positions/><Payments/></CheckPackage>";

// Builds a regular expression, not a literal: '?' and '.' are escaped, and DateTime matches any
// timestamp of that shape. The cash and backlog fields are fixed. For example, statusPattern(3, 2,
// 1, 2) expects CheckNumber="3" ShiftClosingCheckNumber="2" ShiftNumber="1" ShiftState="2", and
// ShiftState reads 1 before an open and after a close, and 2 while a shift is open.
std::string statusPattern(int checkNumber, int checksInShift, int shiftNumber, int shiftState)
{
    return R"(<\?xml version="1\.0" encoding="UTF-8"\?><OutputParameters><Parameters CheckNumber=")"
           + std::to_string(checkNumber) + R"(" ShiftClosingCheckNumber=")" + std::to_string(checksInShift)
           + R"(" ShiftNumber=")" + std::to_string(shiftNumber)
           + R"(" DateTime="\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}" ShiftState=")" + std::to_string(shiftState)
           + R"(" CashBalance="1000" FNError="false" FNOverflow="false" FNFail="false" BacklogDocumentsCounter="1")"
             R"( BacklogDocumentFirstNumber="999" BacklogDocumentFirstDateTime="2018-11-09T16:13:42"/></OutputParameters>)";
}

// Uses EXPECT, not ASSERT, so a failing status call marks the test failed but still returns the
// text, which the caller then matches.
std::string currentStatus(PerformerBase& device)
{
    PString status;
    EXPECT_EQ(device.GetCurrentStatus(PString(), &status).code(), 0);
    return status.toStdString();
}

} // namespace

// Adds nothing to DeviceOperationTest. The device, scratch folder, gui and helpers all come from
// there; this class only groups the tests under one name.
class ShiftTest : public DeviceOperationTest
{
};

TEST_F(ShiftTest, CountersAcrossADay)
{
    // The same day with the window shown and off: the answers do not depend on it.
    for (int windowShowType : {1, 0}) {
        // Both runs use the same step table, so the trace is what tells the two runs apart in a
        // failure.
        SCOPED_TRACE(windowShowType);
        // A device of its own, not the fixture's. Each run rewrites "KKT.ini" from
        // registerSettings, and the table expects the counters to start at zero both times.
        PerformerBase day;
        boost::filesystem::create_directories(scratch.path);
        writeFile(scratch.file("KKT.ini"), registerSettings);
        // The window show type from the loop is passed here; the assertions below are the same for
        // both values.
        ASSERT_EQ(day.open(deviceParameters(scratch.str(), 36, windowShowType)).code(), 0);

        struct Step
        {
            const char* operation;
            std::string answer;
        };
        // CheckNumber rises by one for each open, receipt and close, but not for status or report.
        // Traced: open gives 1, two receipts give 3 with two checks in the shift, close gives 4
        // with zero checks and shift 1 closed. The next open gives 5 and shift 2. A close on a
        // shift that is already closed still succeeds and counts a document (7 then 8).
        const Step steps[] = {
            {"status", statusPattern(0, 0, 0, 1)},   {"open", statusPattern(1, 0, 1, 2)},
            {"receipt", ""},                         {"receipt", ""},
            {"status", statusPattern(3, 2, 1, 2)},   {"report", statusPattern(3, 2, 1, 2)},
            {"close", statusPattern(4, 0, 1, 1)},    {"report", statusPattern(4, 0, 1, 1)},
            {"open", statusPattern(5, 0, 2, 2)},     {"receipt", ""},
            {"status", statusPattern(6, 1, 2, 2)},   {"close", statusPattern(7, 0, 2, 1)},
            {"close", statusPattern(8, 0, 2, 1)},
        };
        for (const Step& step : steps) {
            const std::string operation = step.operation;
            PString answer;
            PError result;
            // Any operation name not listed falls through to ProcessCheck with no output, which is
            // why receipt steps carry an empty answer.
            if (operation == "status")
                result = day.GetCurrentStatus(PString(), &answer);
            else if (operation == "report")
                result = day.ReportCurrentStatus(PString(), &answer);
            else if (operation == "open")
                result = day.OpenShift(PString(cashierInput), &answer);
            else if (operation == "close")
                result = day.CloseShift(PString(cashierInput), &answer);
            else
                result = day.ProcessCheck(false, PString(emptyReceipt), nullptr, false);
            // ASSERT, not EXPECT, because every later step's counters depend on this one having
            // worked.
            ASSERT_EQ(result.code(), 0) << operation << ": " << result.toString().toStdString();
            // An empty expected answer marks a step whose output is not checked.
            if (!step.answer.empty()) {
                EXPECT_TRUE(matches(answer.toStdString(), step.answer)) << operation << ": " << answer.toStdString();
            }
        }
    }
}

TEST_F(ShiftTest, ShiftDumpsCarryTheCountersAfterTheOperation)
{
    openDevice();
    // With no output holder, OpenShift fails with code 2, does not open the shift and leaves no
    // dump. Only one OpenShift dump is found below, and it has the counters of the successful
    // open.
    ASSERT_EQ(device.OpenShift(PString(cashierInput), nullptr).code(), 2);
    PString answer;
    ASSERT_EQ(device.OpenShift(PString(cashierInput), &answer).code(), 0);
    // An empty input is dumped as an empty file, as the expected CloseShift entry shows.
    ASSERT_EQ(device.CloseShift(PString(""), nullptr).code(), 0);
    ASSERT_EQ(device.GetCurrentStatus(PString("status input"), &answer).code(), 0);
    ASSERT_EQ(device.ReportCurrentStatus(PString("report input"), &answer).code(), 0);

    // The expected list is in name order, not call order, so this comparison relies on dumpFiles
    // returning the files sorted by name.
    const std::vector<boost::filesystem::path> dumps = dumpFiles(scratch.path);
    // Each name ends with shift state, shift number and check number after the operation. The open
    // gives 2_1_1 (open, shift 1, check 1); the close and the two status calls give 1_1_2. Each
    // file holds the operation's input text.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {R"(CloseShift_\d{14}_1_1_2\.txt)", ""},
        {R"(GetCurrentStatus_\d{14}_1_1_2\.txt)", "status input"},
        {R"(OpenShift_\d{14}_2_1_1\.txt)", cashierInput},
        {R"(ReportCurrentStatus_\d{14}_1_1_2\.txt)", "report input"},
    };
    ASSERT_EQ(dumps.size(), expected.size());
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        EXPECT_TRUE(matches(dumps[i].filename().string(), expected[i].first)) << dumps[i].filename().string();
        EXPECT_EQ(readTextFile(dumps[i]), expected[i].second);
    }
}

TEST_F(ShiftTest, ShiftPrintouts)
{
    openDevice();
    PString answer;
    ASSERT_EQ(device.OpenShift(PString(cashierInput), &answer).code(), 0);
    // The input's address and location appear both in the header and again after the cashier
    // lines. Index 7 is the title line, which later checks read directly.
    const std::vector<std::string> withCashier = {centred("FFD 1.2"),
                                                  dashes,
                                                  centred("Рога и копыта"),
                                                  centred("ул. Ленина д.1"),
                                                  centred("Магазин"),
                                                  "ИНН:0000123456789РН ККТ:000001234567",
                                                  "KKT:0000100000001   FN:0000200000002",
                                                  centred("SHIFT OPENED"),
                                                  leftAligned("CASHIER:Иванов И.И."),
                                                  leftAligned("CASHIER INN0123456789012"),
                                                  centred("ул. Ленина д.1"),
                                                  centred("Магазин"),
                                                  dashes,
                                                  dashes};
    EXPECT_EQ(shownLines(), withCashier);

    // Without an input the header keeps the register's own addresses.
    ASSERT_EQ(device.CloseShift(PString(), &answer).code(), 0);
    // With no cashier input, the closing printout is the register's own header with the title,
    // then one line of dashes and no cashier lines.
    EXPECT_EQ(shownLines(), headerLines("Shift closed") + std::vector<std::string>{dashes});

    // Switches the interface language to Russian for the rest of the test. The title stays at
    // index 7.
    InterfaceLanguage russian(2);
    ASSERT_EQ(device.OpenShift(PString(), &answer).code(), 0);
    EXPECT_EQ(utf8Lines(gui.lastText())[7], centred("СМЕНА ОТКРЫТА"));
    ASSERT_EQ(device.CloseShift(PString(), &answer).code(), 0);
    EXPECT_EQ(utf8Lines(gui.lastText())[7], centred("СМЕНА ЗАКРЫТА"));
}

TEST_F(ShiftTest, InputThatDoesNotParseChangesNothing)
{
    openDevice();
    PString answer;
    // Opening a shift first lets the status check below prove that each refused call left the
    // shift open and the counters as they were.
    ASSERT_EQ(device.OpenShift(PString(), &answer).code(), 0);
    // Clears what the open showed, so that printed() sees only output from the refused calls.
    gui.commands.clear();

    // All four operations fail with the same error from getCashier. The cashier input is parsed
    // before anything is answered, printed, counted or dumped.
    const std::string headerError = "NativeAPI/AddIn/PerformerBase:getCashier:1085[200]xml format error";
    struct Case
    {
        const char* operation;
        bool answers; // the operation has an output text
        // Wraps each operation in one signature, with the answer and amount bound where the
        // operation needs them.
        std::function<PError(const PString&)> call;
    };
    const Case cases[] = {
        {"OpenShift", true, [&](const PString& input) { return device.OpenShift(input, &answer); }},
        {"CloseShift", true, [&](const PString& input) { return device.CloseShift(input, &answer); }},
        {"CashInOutcome", false, [&](const PString& input) { return device.CashInOutcome(input, 10.0); }},
        {"PrintXReport", false, [&](const PString& input) { return device.PrintXReport(input); }},
    };
    for (const Case& c : cases) {
        // A marker value, so that any write to the output by a refused call is caught.
        answer = PString("untouched");
        const PError result = c.call(PString("<InputParameters>"));
        EXPECT_EQ(result.toString().toStdString(), headerError) << c.operation;
        if (c.answers) {
            EXPECT_EQ(answer.toStdString(), "untouched") << c.operation;
        }
        EXPECT_FALSE(printed()) << c.operation;
        // The device also keeps the same error as its last error.
        EXPECT_EQ(device.getLastError().toString().toStdString(), headerError);
        EXPECT_TRUE(matches(currentStatus(device), statusPattern(1, 0, 1, 2))) << c.operation;
    }

    InterfaceLanguage russian(2);
    // message() is the text without the location prefix, and it follows the interface language. A
    // bare "<" fails parsing the same way.
    EXPECT_EQ(device.OpenShift(PString("<"), &answer).message().toStdString(), "Ошибка разбора xml");
}

TEST_F(ShiftTest, MissingOutputs)
{
    openDevice();
    struct Case
    {
        const char* name;
        PError result;
        const char* expected;
    };
    // Each call runs as the array is built, in the listed order, before any of the checks below.
    const Case cases[] = {
        {"OpenShift", device.OpenShift(PString(cashierInput), nullptr),
         "NativeAPI/AddIn/PerformerBase:OpenShift:1127[2]out parameters corrupted"},
        {"GetCurrentStatus", device.GetCurrentStatus(PString(), nullptr),
         "NativeAPI/AddIn/PerformerBase:GetCurrentStatus:1240[2]"},
        {"ReportCurrentStatus", device.ReportCurrentStatus(PString(), nullptr),
         "NativeAPI/AddIn/PerformerBase:ReportCurrentStatus:1262[2]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.toString().toStdString(), c.expected) << c.name;
    EXPECT_FALSE(printed());
    // No dump is written when the output holder is missing, so the output check comes before
    // dumping.
    EXPECT_TRUE(dumpNames().empty());
    // Only a shift that answers is opened.
    EXPECT_TRUE(matches(currentStatus(device), statusPattern(0, 0, 0, 1)));
}

TEST_F(ShiftTest, RegisterData)
{
    // Extra properties handed to openDevice. Both values below show up in the register data, and
    // flags not given come back as empty strings.
    PPropertyBag extra;
    extra.insertValue(PString("IsMarking"), PVariant(true));
    extra.insertValue(PString("FFDVersionKKT"), PVariant("1.1"));
    openDevice(1, extra);
    PString answer;
    ASSERT_EQ(device.OpenShift(PString(), &answer).code(), 0);
    // DocumentNumber is 1 because the shift open above counted one document.
    EXPECT_EQ(device.getDataKKT().toStdString(),
              R"(<?xml version="1.0" encoding="UTF-8"?><Parameters KKTNumber="1234567" KKTSerialNumber="100000001")"
              R"( FirmwareVersion="5.0.1.2" Fiscal="false" FFDVersionFN="1.2" FFDVersionKKT="1.1" FNSerialNumber="200000002")"
              R"( DocumentNumber="1" CompanyName="Рога и копыта" INN="0123456789" SaleAddress="ул. Продажная д.1")"
              R"( SaleLocation="ул. Расчетная д.1" TaxationSystems="0" IsOffline="" IsEncrypted="" IsService="")"
              R"( IsExcisable="" IsGambling="" IsLottery="" BSOSing="" IsOnline="" IsAutomaticPrinter="" IsAutomatic="")"
              R"( IsMarking="true" IsPawnshop="" IsAssurance="" AgentTypes="" AutomaticNumber="" OFDCompany="")"
              R"( OFDCompanyINN="" SenderEmail="" FNSURL=""/>)");
    // The log records the data that getDataKKT returned.
    EXPECT_NE(log().find("getDataKKT: <?xml"), std::string::npos);
}

TEST_F(ShiftTest, RegisterDataDefaultsTheTaxationSystems)
{
    boost::filesystem::create_directories(scratch.path);
    // A settings file with no TaxationSystems key. The fixture's full settings yield "0" in
    // RegisterData, so the full list checked below is the default for a missing key.
    writeFile(scratch.file("KKT.ini"), "KKTNumber=1\n");
    openDevice();
    EXPECT_NE(device.getDataKKT().toStdString().find(R"(TaxationSystems="0,1,2,3,4,5")"), std::string::npos);
}

TEST_F(ShiftTest, OperationFNStoresFiscalParameters)
{
    openDevice();
    // The entities are decoded before storing: &quot; becomes a quote, and the tab from &#9; is
    // trimmed along with the leading blanks. KKTFolder is accepted in the input but never stored.
    const std::string document = R"(<ParametersFiscal INN="7700000001" IsMarking="true" KKTFolder="/elsewhere"
        CompanyName="ООО &quot;Новая&quot;" SaleAddress="  ул. Новая д.2&#9;"/>)";
    ASSERT_EQ(device.OperationFN(1, PString(document), PString(), nullptr, nullptr).code(), 0);
    EXPECT_EQ(shownLines(), tape({dashes, centred("OPERATION WITH FM"), dashes}));

    const std::string ini = readTextFile(scratch.file("KKT.ini"));
    // Each stored line has the form "Key=value " followed by a newline, with one blank before the
    // line break.
    EXPECT_NE(ini.find("INN=7700000001 \n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("IsMarking=true \n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CompanyName=ООО \"Новая\" \n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SaleAddress=ул. Новая д.2 \n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("KKTFolder"), std::string::npos) << "the data folder is never stored";

    // A key the device has changes at once; a new one waits for the next open.
    std::string data = device.getDataKKT().toStdString();
    EXPECT_NE(data.find(R"(INN="7700000001")"), std::string::npos);
    // Blanks at either end are gone at once, as the file gives the value back.
    EXPECT_NE(data.find(R"(SaleAddress="ул. Новая д.2")"), std::string::npos) << data;
    // IsMarking is not yet among the device's values; only keys the device already had change at
    // once.
    EXPECT_NE(data.find(R"(IsMarking="")"), std::string::npos);
    // A second device on the same folder reads the file, so every stored key, including IsMarking,
    // now takes effect. CompanyName's quotes come back escaped as &quot;.
    PerformerBase reopened;
    ASSERT_EQ(reopened.open(deviceParameters(scratch.str(), 36, 0)).code(), 0);
    data = reopened.getDataKKT().toStdString();
    EXPECT_NE(data.find(R"(IsMarking="true")"), std::string::npos);
    EXPECT_NE(data.find(R"(CompanyName="ООО &quot;Новая&quot;")"), std::string::npos);
    EXPECT_NE(data.find(R"(SaleAddress="ул. Новая д.2")"), std::string::npos) << data;

    // The operation's dump is written, and the dumps stay in the device's own folder.
    bool dumped = false;
    // The suffix 1_0_0 reads as shift closed, shift 0, check 0: this test opened no shift.
    for (const std::string& name : dumpNames())
        dumped = dumped || matches(name, R"(OperationFN_\d{14}_1_0_0\.txt)");
    EXPECT_TRUE(dumped);
}

TEST_F(ShiftTest, OperationFNRefusals)
{
    openDevice();
    const std::string before = readTextFile(scratch.file("KKT.ini"));
    struct Case
    {
        const char* document;
        const char* error;
    };
    // Three kinds of refusal. Input that does not parse, or whose root is not Parameters, gives
    // the same xml error. A value with a CR or LF is refused, naming the attribute; in the file
    // "a" then "Fiscal=true" would become a line of its own. A ';' is refused, as the existing
    // comment says.
    const Case cases[] = {
        {"", "NativeAPI/AddIn/PerformerBase:OperationFN:1279[100]xml format error"},
        {"<Parameters", "NativeAPI/AddIn/PerformerBase:OperationFN:1279[100]xml format error"},
        {"<Settings INN=\"1\"/>", "NativeAPI/AddIn/PerformerBase:OperationFN:1279[100]xml format error"},
        {"<Parameters INN=\"1\" SaleAddress=\"a&#10;Fiscal=true\"/>",
         "NativeAPI/AddIn/PerformerBase:OperationFN:1286[100]A value holds a line break: SaleAddress"},
        {"<Parameters INN=\"1\" SaleAddress=\"a&#13;b\"/>",
         "NativeAPI/AddIn/PerformerBase:OperationFN:1286[100]A value holds a line break: SaleAddress"},
        // ';' starts a comment in the file: the rest of the value would be lost.
        {"<Parameters INN=\"1\" CompanyName=\"ООО Рога; и копыта\"/>",
         "NativeAPI/AddIn/PerformerBase:OperationFN:1287[100]A value holds a ';': CompanyName"},
        {"<Parameters INN=\";\"/>", "NativeAPI/AddIn/PerformerBase:OperationFN:1287[100]A value holds a ';': INN"},
    };
    for (const Case& c : cases) {
        const PError result = device.OperationFN(0, PString(c.document), PString(), nullptr, nullptr);
        EXPECT_EQ(result.toString().toStdString(), c.error) << c.document;
        // The file must stay byte for byte as it was before the refused call.
        EXPECT_EQ(readTextFile(scratch.file("KKT.ini")), before) << c.document;
    }
    EXPECT_FALSE(printed());
    EXPECT_NE(device.getDataKKT().toStdString().find(R"(INN="0123456789")"), std::string::npos);
    std::string dumped;
    for (const auto& path : dumpFiles(scratch.path))
        dumped += readTextFile(path);
    std::string documents;
    for (const Case& c : cases)
        documents += c.document;
    // The concatenated dumps equal the concatenated documents, so each refusal still dumped its
    // input, the empty one as an empty file. The check relies on dumpFiles giving them in call
    // order.
    EXPECT_EQ(dumped, documents) << "every refused document was dumped";
}

TEST_F(ShiftTest, OperationFNReportsASettingsFileThatCannotBeWritten)
{
    openDevice();
    boost::filesystem::remove(scratch.file("KKT.ini"));
    // A folder in place of the file makes the write fail.
    boost::filesystem::create_directory(scratch.file("KKT.ini"));
    const PError result = device.OperationFN(0, PString("<Parameters INN=\"1\"/>"), PString(), nullptr, nullptr);
    EXPECT_NE(result.code(), 0);
    // Only the prefix is checked (rfind at 0 tests "starts with"), because the rest carries the
    // system's text.
    EXPECT_EQ(result.toString().toStdString().rfind("NativeAPI/AddIn/PerformerBase:OperationFN:1296[", 0), 0u)
        << result.toString().toStdString();
    EXPECT_FALSE(printed());
    // A value that did not reach the file does not change the device either.
    EXPECT_NE(device.getDataKKT().toStdString().find(R"(INN="0123456789")"), std::string::npos);
}

// A change that "KKT.ini" could not take (here its flush to disk failed once) is answered as not
// made, and is never made afterwards: not as the operation ends, nor when the device goes. The
// answer, the device's values and the file agree.
TEST_F(ShiftTest, AChangeAnsweredAsNotStoredIsNeverStored)
{
    boost::filesystem::create_directories(scratch.path);
    writeFile(scratch.file("KKT.ini"), registerSettings);
    {
        PerformerBase held;
        ASSERT_EQ(held.open(deviceParameters(scratch.str(), 36, 0)).code(), 0);
        {
            // One flush fails while this object lives. left() reaching 0 below shows the failure
            // was used by this very call.
            const FailingFlushes failing(1);
            const PError refused = held.OperationFN(0, PString("<Parameters INN=\"7700000001\"/>"), PString(), nullptr,
                                                    nullptr);
            EXPECT_EQ(failing.left(), 0);
            // The failed flush is answered with code 2 and a message starting "failed to write
            // file ".
            EXPECT_EQ(refused.code(), 2);
            EXPECT_EQ(refused.message().toStdString().rfind("failed to write file ", 0), 0u)
                << refused.toString().toStdString();
        }
        // The device's values stay at the old INN, in agreement with the refused answer and the
        // unchanged file.
        EXPECT_EQ(readFile(scratch.file("KKT.ini")), registerSettings);
        EXPECT_NE(held.getDataKKT().toStdString().find(R"(INN="0123456789")"), std::string::npos);
    }
    // The held device is destroyed at the closing brace above, and the file must still be as
    // written at the start.
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), registerSettings) << "nor when the device goes";
    // The failed write leaves no temporary file behind.
    for (const auto& path : dumpFiles(scratch.path))
        EXPECT_NE(path.extension().string(), ".tmp") << path;
}

// A writer of "KKT.ini" ended midway (a process killed) leaves its temporary file beside it.
// While the folder's lock is held no other writer can be midway: the next change, or the next
// device to open, removes such files, and only such: regular files named as the writer names
// them; a link is not followed, a folder not entered. Where the file system gives no locks,
// another writer may be midway: nothing is removed.
TEST_F(ShiftTest, LeftoversOfWritersEndedMidwayGoUnderTheLock)
{
    // Only "KKT.ini." followed by exactly twelve digits and ".tmp" counts as left by a writer. The
    // name with no digits, the one with letters, the thirteen-digit one, the one with an extra
    // ".bak" and the one based on "log.txt" must all stay.
    const struct
    {
        const char* name;
        bool left; // by a writer ended midway
    } files[] = {
        {"KKT.ini.123456789012.tmp", true},
        {"KKT.ini.000000000000.tmp", true},
        {"KKT.ini.tmp", false},
        {"KKT.ini.12ab.tmp", false},
        {"KKT.ini.12345678901a.tmp", false},
        {"KKT.ini.1234567890123.tmp", false},
        {"KKT.ini.123456789012.tmp.bak", false},
        {"log.txt.123456789012.tmp", false},
    };
    // A folder with a matching name, which must not be entered or removed; its inner file is
    // checked after each writer.
    const boost::filesystem::path folderOfTheName = scratch.file("KKT.ini.222222222222.tmp");
    // A symbolic link with a matching name, pointing at linked.txt. Only its existence and the
    // target's content are checked, not the link's removal.
    const boost::filesystem::path linkOfTheName = scratch.file("KKT.ini.333333333333.tmp");
    const boost::filesystem::path linked = scratch.file("linked.txt");
    openDevice();
    // Recreates every file before each writer, since a locked writer removed some of them in the
    // previous round.
    const auto leave = [&] {
        for (const auto& file : files)
            writeFile(scratch.file(file.name), "left");
        boost::filesystem::create_directories(folderOfTheName);
        writeFile(folderOfTheName / "inside", "inside");
        writeFile(linked, "linked");
#ifndef _WIN32
        boost::system::error_code ignored;
        // Creating the link may fail; the error is ignored here and checked only through
        // is_symlink below.
        boost::filesystem::create_symlink(linked, linkOfTheName, ignored);
#endif
    };
    const auto change = [&] {
        return device.OperationFN(0, PString("<Parameters INN=\"7700000001\"/>"), PString(), nullptr, nullptr).code();
    };
    const auto openAnother = [&] {
        PerformerBase another;
        return another.open(deviceParameters(scratch.str(), 36, 0)).code();
    };
#ifdef _WIN32
    // The error the lock call is made to give, which the code treats as a file system with no
    // locks.
    const int noLocks = ERROR_NOT_SUPPORTED;
#else
    const int noLocks = ENOLCK;
#endif
    const struct
    {
        const char* name;
        std::function<int()> write;
        bool locked;
    } writers[] = {
        {"the next change", change, true},
        {"the next device to open", openAnother, true},
        {"a change where the file system gives no locks", change, false},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        leave();
        {
            std::unique_ptr<SimulatedLockError> unlocked;
            // The simulated lock error lives only inside this block, so it affects the write
            // alone.
            if (!writer.locked)
                unlocked.reset(new SimulatedLockError(noLocks));
            ASSERT_EQ(writer.write(), 0);
        }
        for (const auto& file : files)
            EXPECT_EQ(boost::filesystem::exists(scratch.file(file.name)), !(file.left && writer.locked)) << file.name;
        EXPECT_EQ(readFile(folderOfTheName / "inside"), "inside");
        EXPECT_EQ(readFile(linked), "linked");
#ifndef _WIN32
        EXPECT_TRUE(boost::filesystem::is_symlink(linkOfTheName));
#endif
    }
}

// Where the data folder's file system gives no locks (some network file systems answer so),
// "KKT.ini" is read and changed unlocked, as before there was a lock, and each time the log says
// so in one line.
TEST_F(ShiftTest, SettingsOnAFileSystemThatGivesNoLocks)
{
#ifdef _WIN32
    // Each of these answers from the lock call counts as "no locks" on its platform.
    const int answers[] = {ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION};
#else
    const int answers[] = {ENOLCK, EOPNOTSUPP, EINVAL};
#endif
    // Counts the log lines that report an unlocked change.
    const auto unlockedLines = [&] {
        const std::vector<std::string> lines = utf8Lines(log());
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("KKT.ini is changed unlocked") != std::string::npos; });
    };
    {
        // Opening under a simulated no-lock answer reads the file unlocked, which logs the first
        // line.
        const SimulatedLockError noLocks(answers[0]);
        openDevice();
    }
    EXPECT_EQ(unlockedLines(), 1);
    int changes = 0;
    for (const int answer : answers) {
        SCOPED_TRACE(answer);
        const SimulatedLockError noLocks(answer);
        // Each answer stores a different INN (7700000001, 7700000002, ...), so each write can be
        // told apart in the file. After n changes the log holds 1 + n lines.
        const std::string inn = "770000000" + std::to_string(++changes);
        ASSERT_EQ(device.OperationFN(0, PString("<Parameters INN=\"" + inn + "\"/>"), PString(), nullptr, nullptr).code(), 0);
        EXPECT_NE(readFile(scratch.file("KKT.ini")).find("INN=" + inn + " "), std::string::npos);
        EXPECT_EQ(unlockedLines(), 1 + changes);
    }
}

// A lock of "KKT.ini" that cannot be had refuses the change with code 200 and changes nothing:
// with the system's reason, in English whatever the process's locale, when the system failed;
// without one when another holder kept the lock past the limit (five seconds). Once let go, the
// next change is made.
TEST_F(ShiftTest, SettingsLockThatCannotBeHad)
{
    openDevice();
    const std::string before = readFile(scratch.file("KKT.ini"));
    const auto change = [&](const char* inn) {
        return device.OperationFN(0, PString(std::string("<Parameters INN=\"") + inn + "\"/>"), PString(), nullptr,
                                  nullptr);
    };
    {
        // The process locale is Russian, yet the POSIX reason must still read "Input/output
        // error". On Windows any reason text is accepted.
        const ProcessLocale russian(ProcessLocale::russian());
#ifdef _WIN32
        const SimulatedLockError failing(ERROR_ACCESS_DENIED);
        const char* const reason = ": .+";
#else
        const SimulatedLockError failing(EIO);
        const char* const reason = ": Input/output error";
#endif
        const PError refused = change("7700000001");
        EXPECT_EQ(refused.code(), 200);
        EXPECT_TRUE(matches(refused.message().toStdString(), std::string("The data folder .* cannot be written") + reason))
            << refused.message().toStdString();
    }
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), before);

    // Another holder takes the lock file beside "KKT.ini" without waiting. The change below must
    // give up after the limit, not wait forever; the sixty-second bound is only a loose check on
    // that.
    PFileLock other(scratch.file("KKT.ini.lock").string());
    ASSERT_TRUE(other.lock(std::chrono::milliseconds(0)));
    const auto start = std::chrono::steady_clock::now();
    const PError waited = change("7700000002");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the holder is not waited for without end";
    EXPECT_EQ(waited.code(), 200);
    EXPECT_TRUE(matches(waited.message().toStdString(), "The data folder .* cannot be written"))
        << waited.message().toStdString();
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), before);
    // Once the other holder lets go, the next change is made with code 0.
    other.unlock();
    EXPECT_EQ(change("7700000003").code(), 0);
}

#ifndef _WIN32
// A "KKT.ini" that is there but cannot be read is not written over, and the answer says why, in
// the system's words. Run as another user where the test runs as root (who reads any file): the
// file system's user of this thread only.
TEST_F(ShiftTest, ASettingsFileThatCannotBeReadSaysWhy)
{
    openDevice();
    ::chmod(scratch.str().c_str(), 0777);
    ::chmod(scratch.file("KKT.ini").c_str(), 0);
    // Above, the folder was opened to all and the file given mode 0. Root reads any file, so the
    // file system's user id of this thread is switched to 65534 for the call and back to 0 after
    // it.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        ::setfsuid(65534);
    const PError refused = device.OperationFN(0, PString("<Parameters INN=\"7700000001\"/>"), PString(), nullptr, nullptr);
    if (asRoot)
        ::setfsuid(0);
    ::chmod(scratch.file("KKT.ini").c_str(), 0644);
    // The mode is restored before these checks, so that readFile can read the file again.
    EXPECT_EQ(refused.code(), 200);
    EXPECT_TRUE(matches(refused.message().toStdString(), "The data folder .* cannot be written: Permission denied"))
        << refused.message().toStdString();
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), registerSettings);
}
#endif

TEST_F(ShiftTest, CashInOutcome)
{
    openDevice();
    ASSERT_EQ(device.CashInOutcome(PString(cashierInput), 150.0).code(), 0);
    std::vector<std::string> lines = shownLines();
    // Fifteen lines: the title is at index 7, the cashier at 8 and the amount at 13. Amounts are
    // printed with two decimals.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[7], centred("INCASSATION INCOME"));
    EXPECT_EQ(lines[8], leftAligned("CASHIER:Иванов И.И."));
    EXPECT_EQ(lines[13], centred("SUMM = 150.00"));

    // A negative amount prints as an outcome, keeping its sign: -50.0 gives "SUMM = -50.00" under
    // "INCASSATION OUTCOME".
    ASSERT_EQ(device.CashInOutcome(PString(), -50.0).code(), 0);
    EXPECT_EQ(shownLines(), (headerLines("INCASSATION OUTCOME")
                             + std::vector<std::string>{centred("SUMM = -50.00"), dashes}));

    InterfaceLanguage russian(2);
    ASSERT_EQ(device.CashInOutcome(PString(), 0.5).code(), 0);
    lines = shownLines();
    EXPECT_EQ(lines[7], centred("ИНКАССАЦИЯ ВНЕСЕНИЕ"));
    EXPECT_EQ(lines[13], centred("СУММА = 0.50"));
    // None of the three cash operations moved any counter.
    EXPECT_TRUE(matches(currentStatus(device), statusPattern(0, 0, 0, 1))) << "cash counts no document";
}

TEST_F(ShiftTest, CashAmountsRefused)
{
    openDevice();
    // Zero of either sign, NaN and both infinities are all refused with code 100.
    const double amounts[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double amount : amounts) {
        const PError result = device.CashInOutcome(PString(cashierInput), amount);
        EXPECT_EQ(result.toString().toStdString(), "NativeAPI/AddIn/PerformerBase:CashInOutcome:1315[100]Сумма не верна")
            << amount;
    }
    // A refused amount prints nothing and is not dumped.
    EXPECT_FALSE(printed());
    EXPECT_TRUE(dumpNames().empty());
}

TEST_F(ShiftTest, WindowOff)
{
    // The window is off. The same unparsable input that CashInOutcome refuses with the window on
    // is accepted here, and nothing reaches gui.
    openDevice(0);
    PString answer;
    ASSERT_EQ(device.CashInOutcome(PString("<not xml"), 10.0).code(), 0);
    ASSERT_EQ(device.PrintCheckCopy().code(), 0);
    ASSERT_EQ(device.OperationFN(0, PString("<Parameters INN=\"1\"/>"), PString(), nullptr, nullptr).code(), 0);
    EXPECT_TRUE(gui.commands.empty());
    EXPECT_NE(readTextFile(scratch.file("KKT.ini")).find("INN=1 \n"), std::string::npos);
    const std::vector<std::string> names = dumpNames();
    // Only two dumps: PrintCheckCopy writes none, as CheckCopy also shows.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(matches(names[0], R"(CashInOutcome_\d{14}_1_0_0\.txt)"));
    EXPECT_TRUE(matches(names[1], R"(OperationFN_\d{14}_1_0_0\.txt)"));
}

TEST_F(ShiftTest, CheckCopy)
{
    openDevice();
    ASSERT_EQ(device.PrintCheckCopy().code(), 0);
    EXPECT_EQ(shownLines(),
              tape({centred("PRINT CHECK COPY"), centred("Kassimo check text"), centred("don't show on screen")}));
    InterfaceLanguage russian(2);
    ASSERT_EQ(device.PrintCheckCopy().code(), 0);
    EXPECT_EQ(shownLines(), tape({centred("ПЕЧАТЬ КОПИИ ЧЕКА"), centred("Кассимо тест чека"),
                                  centred("на экран не выводит")},
                                 "ФФД 1.2"));
    EXPECT_TRUE(dumpNames().empty());
}
