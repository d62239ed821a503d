/*
 * Tests the marking-code (KM) operations of PerformerBase: opening and closing a registration
 * session, answering a KM request, building the processing result from settings, and confirming a
 * KM. Each test opens a device through the shared fixture, calls the operation and checks the
 * answered text, the tape the window shows, the log's warnings and that no dumps appear. The
 * session test depends on call order, because the device remembers between calls whether a session
 * is open.
 */
#include "DeviceOperationFixture.h"

namespace {

// A well-formed request with a single RequestKM root, used where only a successful parse matters.
const char* const requestKM = R"(<?xml version="1.0" encoding="UTF-8"?>
<RequestKM GUID="1" MarkingCode="010460000000000021abc" PlannedStatus="1" Quantity="1"/>)";

// Overlapping occurrences are counted too, because each search restarts one character past the
// previous match.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

class MarkingTest : public DeviceOperationTest
{
};

// The steps run in order on one device. Closing before any open warns that no session is open, a
// second open warns that one already is, and a second close warns again. Every call still succeeds
// and shows its tape, and the warning counts are running totals over the whole log.
TEST_F(MarkingTest, SessionPrintoutsAndWarnings)
{
    openDevice();
    const std::vector<std::string> opened = tape({dashes, centred("KM REGISTRATION"), centred("SESSION OPEN"), dashes});
    const std::vector<std::string> closed = tape({dashes, centred("KM REGISTRATION"), centred("SESSION CLOSE"), dashes});
    const std::string alreadyOpen =
        "NativeAPI/AddIn/PerformerBase:OpenSessionRegistrationKM:1410[200]KM Session is already opened\n";
    const std::string notOpen =
        "NativeAPI/AddIn/PerformerBase:CloseSessionRegistrationKM:1440[200]KM registration sesiion not opened\n";

    struct Step
    {
        bool open;
        // Holds a reference to opened or closed, which outlive the array.
        const std::vector<std::string>& lines;
        std::size_t alreadyOpenWarnings;
        std::size_t notOpenWarnings;
    };
    const Step steps[] = {
        {false, closed, 0, 1}, {true, opened, 0, 1}, {true, opened, 1, 1},
        {false, closed, 1, 1}, {false, closed, 1, 2},
    };
    for (const Step& step : steps) {
        const PError result = step.open ? device.OpenSessionRegistrationKM() : device.CloseSessionRegistrationKM();
        ASSERT_EQ(result.code(), 0);
        EXPECT_EQ(shownLines(), step.lines);
        EXPECT_EQ(occurrences(log(), alreadyOpen), step.alreadyOpenWarnings);
        EXPECT_EQ(occurrences(log(), notOpen), step.notOpenWarnings);
    }
    EXPECT_EQ(device.getLastError().code(), 0) << "a warning is no failure";
    EXPECT_TRUE(dumpNames().empty());
}

// The answer is fixed, with both checks false whatever the request holds. With the window on the
// tape shows the local check result; with window type 0 nothing is shown.
TEST_F(MarkingTest, RequestAnsweredAsTheLocalCheck)
{
    const std::string answer = R"(<?xml version="1.0" encoding="UTF-8"?><RequestKMResult Checking="false" CheckingResult="false"/>)";
    for (int windowShowType : {1, 0}) {
        SCOPED_TRACE(windowShowType);
        PerformerBase device;
        boost::filesystem::create_directories(scratch.path);
        ASSERT_EQ(device.open(deviceParameters(scratch.str(), 36, windowShowType)).code(), 0);
        gui.commands.clear();
        PString output;
        ASSERT_EQ(device.RequestKM(PString(requestKM), &output).code(), 0);
        EXPECT_EQ(output.toStdString(), answer);
        if (windowShowType == 1) {
            EXPECT_EQ(utf8Lines(gui.lastText()),
                      tape({dashes, centred("KM REQUEST"), dashes, leftAligned("Result of local FN check"),
                            leftAligned("KM checked by FN: false"), leftAligned("KM checked is positive: false"), dashes}));
        } else {
            EXPECT_TRUE(gui.commands.empty());
        }
    }
    EXPECT_TRUE(dumpNames().empty());
}

// An empty or unterminated text fails to parse (location 1478). Well-formed XML whose root is not
// RequestKM fails as a bad format (location 1483), even with RequestKM nested inside. Every
// failure empties the output and prints nothing.
TEST_F(MarkingTest, RequestErrors)
{
    openDevice();
    struct Case
    {
        const char* request;
        const char* error;
    };
    // The request's own default texts; the built-in table, when loaded, words the first one otherwise.
    const Case cases[] = {
        {"", "NativeAPI/AddIn/PerformerBase:RequestKM:1478[2]fail to read xml"},
        {"<RequestKM", "NativeAPI/AddIn/PerformerBase:RequestKM:1478[2]fail to read xml"},
        {"<Other/>", "NativeAPI/AddIn/PerformerBase:RequestKM:1483[2]Bad xml format"},
        {"<Other><RequestKM/></Other>", "NativeAPI/AddIn/PerformerBase:RequestKM:1483[2]Bad xml format"},
    };
    for (const Case& c : cases) {
        PString output("untouched");
        EXPECT_EQ(device.RequestKM(PString(c.request), &output).toString().toStdString(), c.error) << c.request;
        EXPECT_EQ(output.toStdString(), "") << "a failed request answers an empty text";
    }
    EXPECT_FALSE(printed());
}

// Result, StatusInfo and HandleCode are echoed from the FFD12 settings. ResultCode follows from
// the flags and the handle code as the cases list; for example, all three flags true with handle
// code 0 give 7. The GUID is the same in every answer, and the window shows the three numbers.
TEST_F(MarkingTest, ProcessingResultFromTheSettings)
{
    struct Case
    {
        bool checking;
        bool checkingResult;
        bool serviceResult;
        int statusInfo;
        int handleCode;
        int resultCode;
    };
    const Case cases[] = {
        {true, true, true, 3, 0, 7}, {false, false, false, 0, 0, 4}, {false, false, false, 0, 1, 0},
        {false, true, false, 0, 0, 4}, {true, false, true, 2, 5, 2}, {false, true, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        PerformerBase device;
        PPropertyBag parameters = deviceParameters(scratch.str(), 36, 1);
        parameters.insertValue(PString("FFD12_Checking"), PVariant(c.checking));
        parameters.insertValue(PString("FFD12_CheckingResult"), PVariant(c.checkingResult));
        parameters.insertValue(PString("FFD12_OISM_Result"), PVariant(c.serviceResult));
        parameters.insertValue(PString("FFD12_OISM_StatusInfo"), PVariant(c.statusInfo));
        parameters.insertValue(PString("FFD12_OISM_HandleCode"), PVariant(c.handleCode));
        ASSERT_EQ(device.open(parameters).code(), 0);
        PString output;
        ASSERT_EQ(device.GetProcessingKMResult(&output).code(), 0);
        const std::string result = c.serviceResult ? "true" : "false";
        EXPECT_EQ(output.toStdString(),
                  R"(<?xml version="1.0" encoding="UTF-8"?><ProcessingKMResult GUID="193DDFC8-15DF-4B14-AE84-1D5B741BC0AC" Result=")"
                      + result + R"(" ResultCode=")" + std::to_string(c.resultCode) + R"(" StatusInfo=")"
                      + std::to_string(c.statusInfo) + R"(" HandleCode=")" + std::to_string(c.handleCode) + R"("/>)");
        EXPECT_EQ(utf8Lines(gui.lastText()),
                  tape({centred("KM REQUEST"), centred("OISM check"),
                        leftAligned("Check result: " + std::to_string(c.resultCode)),
                        leftAligned("Product status info: " + std::to_string(c.statusInfo)),
                        leftAligned("Request handle code: " + std::to_string(c.handleCode))}));
    }
}

// Without the FFD12 settings, the answer falls back to Result false, ResultCode 4 and zero status
// and handle codes. Nothing is shown.
TEST_F(MarkingTest, ProcessingResultWithoutSettings)
{
    openDevice(0);
    PString output;
    ASSERT_EQ(device.GetProcessingKMResult(&output).code(), 0);
    EXPECT_NE(output.toStdString().find(R"(Result="false" ResultCode="4" StatusInfo="0" HandleCode="0")"),
              std::string::npos)
        << output.toStdString();
    EXPECT_TRUE(gui.commands.empty());
}

// Type 0 confirms, and types 1 and 2 both reject; the GUID is echoed on the tape. After the switch
// to Russian, the title and verdict change and tape() is given a Russian header text.
TEST_F(MarkingTest, Confirmation)
{
    openDevice();
    struct Case
    {
        unsigned type;
        const char* verdict;
    };
    for (const Case& c : {Case{0, "KM CONFIRMED"}, Case{1, "KM REJECTED"}, Case{2, "KM REJECTED"}}) {
        ASSERT_EQ(device.ConfirmKM(PString("abc-123"), c.type).code(), 0);
        EXPECT_EQ(shownLines(), tape({centred("CONFIRM KM REQUEST"), centred("GUID: abc-123"), centred(c.verdict)}));
    }
    InterfaceLanguage russian(2);
    ASSERT_EQ(device.ConfirmKM(PString("x"), 0).code(), 0);
    EXPECT_EQ(shownLines(),
              tape({centred("ПОДТВЕРДИТЬ КМ ЗАПРОСА"), centred("GUID: x"), centred("КМ - ПОДТВЕРЖДЕНА")}, "ФФД 1.2"));
}
