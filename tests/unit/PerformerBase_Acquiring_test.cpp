/*
 * Exercises the card-payment operations of PerformerBase through the shared device fixture. Each
 * test opens a device with terminal settings merged into its parameters, calls an acquiring
 * operation with a request bag from cardRequest, and checks the returned PError, the answer bag,
 * the shown tape, the dump files and the log. The settings and the request carry different cards,
 * so a test can tell which one reached the answer, a dump or the log. A PositiveOperation setting,
 * when given, decides whether an amount is accepted or rejected with code 65535.
 */
#include "DeviceOperationFixture.h"

#include <algorithm>
#include <limits>

namespace {

// The card the terminal settings carry. The answer and GetCardParametrs report this one, and the
// log shows it only masked, as ************2222.
const char* const settingCard = "4276000011112222";
// The card a request carries. It must never reach the log or a dump in clear; dumps show it as
// ************5678.
const char* const requestCard = "5469380012345678";

// An invalid (default) PVariant leaves PositiveOperation out entirely, so a test can open the
// device with no threshold at all.
PPropertyBag terminalSettings(const PVariant& positiveOperation = PVariant())
{
    PPropertyBag settings;
    settings.insertValue(PString("CardNumber"), PVariant(settingCard));
    settings.insertValue(PString("CardNumberHash"), PVariant("HASH64VALUE"));
    settings.insertValue(PString("PAR"), PVariant("PARVALUE0001"));
    if (positiveOperation.isValid())
        settings.insertValue(PString("PositiveOperation"), positiveOperation);
    return settings;
}

// The receipt number and the stale RRN and authorization codes are fixed. Tests can then see that
// the answer replaces the two codes while the dump records the request's own values.
PPropertyBag cardRequest(const PVariant& amount, const char* card = requestCard)
{
    PPropertyBag request;
    request.insertValue(PString("MerchantNumber"), PVariant(1));
    request.insertValue(PString("OpAmount"), amount);
    request.insertValue(PString("CardNumber"), PVariant(card));
    request.insertValue(PString("ReceiptNumber"), PVariant("R-17"));
    request.insertValue(PString("RRNCode"), PVariant("old-rrn"));
    request.insertValue(PString("AuthorizationCode"), PVariant("old-auth"));
    return request;
}

// Sorting makes key-set comparisons independent of the order in which the bag returns its keys.
std::vector<std::string> sortedKeys(const PPropertyBag& bag)
{
    std::vector<std::string> keys;
    for (const PString& key : bag.keys())
        keys.push_back(key.toStdString());
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string text(const PPropertyBag& bag, const char* key)
{
    return bag.value(PString(key)).toStdString();
}

} // namespace

class AcquiringTest : public DeviceOperationTest
{
};

// Each case opens a fresh device with window type 0, so only the error, the slip and the last
// error are compared. 500 against 500.0 passes because equal is accepted, while 500.01 is
// rejected. The texts "500" and "499.99" compare as numbers. With no threshold, 200 passes but
// 200.5 is rejected, and a NaN threshold rejects even 1.0.
TEST_F(AcquiringTest, ThresholdDecides)
{
    struct Case
    {
        PVariant threshold;
        PVariant amount;
        int code;
    };
    const Case cases[] = {
        {PVariant(500), PVariant(500.0), 0},
        {PVariant(500), PVariant(500.01), 65535},
        {PVariant("500"), PVariant("499.99"), 0},
        {PVariant(), PVariant(200), 0},
        {PVariant(), PVariant(200.5), 65535},
        {PVariant(std::numeric_limits<double>::quiet_NaN()), PVariant(1.0), 65535},
    };
    for (const Case& c : cases) {
        PerformerBase device;
        // The settings only reach the device because they are merged into the parameters before
        // open.
        PPropertyBag parameters = deviceParameters(scratch.str(), 36, 0);
        const PPropertyBag settings = terminalSettings(c.threshold);
        for (const PString& key : settings.keys())
            parameters.insertValue(key, settings.value(key));
        ASSERT_EQ(device.open(parameters).code(), 0);
        PPropertyBag result;
        const PError error = device.PayByPaymentCard(cardRequest(c.amount), &result);
        // The loop runs every case in one test, so failures are labelled with their threshold and
        // amount.
        SCOPED_TRACE(c.threshold.toStdString() + " / " + c.amount.toStdString());
        EXPECT_EQ(error.code(), c.code);
        // The window is off: the answer carries a rejection, the device does not keep it.
        EXPECT_EQ(device.getLastError().code(), 0);
        const std::string slip = c.code == 0 ? "AQUIRING OPERATION\nOPERATION RESULT - SUCCESS"
                                             : "AQUIRING OPERATION\nOPERATION RESULT - REJECTED";
        EXPECT_EQ(text(result, "Slip"), slip) << "rejected operations fill the answer too";
        if (c.code != 0) {
            // A rejection's text has a fixed format: source location PaymentCardOperation:1720,
            // the code in brackets, then the verdict.
            EXPECT_EQ(error.toString().toStdString(),
                      "NativeAPI/AddIn/PerformerBase:PaymentCardOperation:1720[65535]OPERATION RESULT - REJECTED");
        }
    }
}

// Neither a text that is no number nor an amount of zero or less is an operation.
TEST_F(AcquiringTest, AmountsThatAreNotPositiveNumbersAreRefused)
{
    // Opened with no threshold. Each refused case below must leave the answer bag untouched and
    // print nothing.
    openDevice(1, terminalSettings());
    const std::string notANumber = "NativeAPI/AddIn/PerformerBase:PaymentCardOperation:1702[100]The amount is not a number";
    const std::string notPositive =
        "NativeAPI/AddIn/PerformerBase:PaymentCardOperation:1702[100]The amount is not above zero";
    // Each case holds a reference to one of the two strings above, which outlive the array. An
    // absent amount is refused as not positive, but an empty text is refused as not a number. NaN
    // and infinities, whether as text or as doubles, are not numbers either.
    const struct {
        PVariant amount;
        const std::string& error;
    } cases[] = {
        {PVariant("abc"), notANumber},
        {PVariant(""), notANumber},
        {PVariant("12abc"), notANumber},
        {PVariant("nan"), notANumber},
        {PVariant("inf"), notANumber},
        {PVariant(std::numeric_limits<double>::quiet_NaN()), notANumber},
        {PVariant(-std::numeric_limits<double>::infinity()), notANumber},
        {PVariant(), notPositive},
        {PVariant(0.0), notPositive},
        {PVariant("0"), notPositive},
        {PVariant(-100), notPositive},
        {PVariant(-1e308), notPositive},
        {PVariant("-5"), notPositive},
    };
    // The answer is seeded with a Slip so the test can prove that a refused request never writes
    // into it.
    for (const auto& c : cases) {
        PPropertyBag result;
        result.insertValue(PString("Slip"), PVariant("untouched"));
        const PError error = device.PayByPaymentCard(cardRequest(c.amount), &result);
        EXPECT_EQ(error.toString().toStdString(), c.error) << c.amount.toStdString();
        EXPECT_EQ(text(result, "Slip"), "untouched");
    }
    EXPECT_FALSE(printed());
    // A request that names no "OpAmount" (a certificate operation's) keeps the terminal's answer.
    PPropertyBag certificate;
    certificate.insertValue(PString("ElectronicCertificateAmount"), PVariant(100));
    EXPECT_EQ(device.PayElectronicCertificate(certificate, nullptr).code(), 0);
    // Code 100 matches the refusals above. The certificate call returns success yet leaves that
    // stored error in place.
    EXPECT_EQ(device.getLastError().code(), 100);
}

// The threshold is 500, so 150.5 is accepted. The answer takes the card, hash and PAR (as PARID)
// from the settings, the amount and receipt number from the request, and fresh RRN and
// authorization codes.
TEST_F(AcquiringTest, ResultBag)
{
    openDevice(0, terminalSettings(PVariant(500)));
    PPropertyBag result;
    ASSERT_EQ(device.ReturnPaymentByPaymentCard(cardRequest(PVariant("150.5")), &result).code(), 0);
    EXPECT_EQ(sortedKeys(result), (std::vector<std::string>{"AuthorizationCode", "CardNumber", "CardNumberHash", "OpAmount",
                                                            "PARID", "RRNCode", "ReceiptNumber", "Slip"}));
    EXPECT_EQ(text(result, "CardNumber"), settingCard) << "the terminal answers with its own card";
    EXPECT_EQ(text(result, "CardNumberHash"), "HASH64VALUE");
    // The text amount "150.5" comes back as a number.
    EXPECT_EQ(result.value(PString("OpAmount")).toDouble(), 150.5);
    EXPECT_EQ(text(result, "ReceiptNumber"), "R-17");
    EXPECT_EQ(text(result, "PARID"), "PARVALUE0001");
    const std::string rrn = text(result, "RRNCode");
    // Worked example of the slicing below: for an RRN of 12345678901234, substr(10,4) is 1234 and
    // substr(12,2) is 34, so the authorization code is 123434.
    ASSERT_TRUE(matches(rrn, R"(\d{14})")) << rrn;
    // Minutes, then the seconds twice, of the same instant.
    EXPECT_EQ(text(result, "AuthorizationCode"), rrn.substr(10, 4) + rrn.substr(12, 2));
}

// Every card and certificate operation runs once with 150, above the threshold of 100, so each is
// rejected. The generic PaymentCardOperation then runs with an accepted amount. Each call must
// leave one dump named after its operation, and no card, hash or PAR may appear in clear anywhere.
TEST_F(AcquiringTest, DumpsNameTheOperationAndMaskTheCard)
{
    openDevice(1, terminalSettings(PVariant(100)));
    // Switches the interface language for the rest of the test, so the rejection logged below is
    // worded in Russian.
    InterfaceLanguage russian(2);
    struct Case
    {
        const char* name;
        // A pointer to member lets one loop call each operation on the same device.
        PError (PerformerBase::*operation)(const PPropertyBag&, PPropertyBag*);
    };
    const Case cases[] = {
        {"PayByPaymentCard", &PerformerBase::PayByPaymentCard},
        {"ReturnPaymentByPaymentCard", &PerformerBase::ReturnPaymentByPaymentCard},
        {"CancelPaymentByPaymentCard", &PerformerBase::CancelPaymentByPaymentCard},
        {"AuthorisationByPaymentCard", &PerformerBase::AuthorisationByPaymentCard},
        {"AuthConfirmationByPaymentCard", &PerformerBase::AuthConfirmationByPaymentCard},
        {"CancelAuthorisationByPaymentCard", &PerformerBase::CancelAuthorisationByPaymentCard},
        {"PayByPaymentCardWithCashWithdrawal", &PerformerBase::PayByPaymentCardWithCashWithdrawal},
        {"PayElectronicCertificate", &PerformerBase::PayElectronicCertificate},
        {"ReturnElectronicCertificate", &PerformerBase::ReturnElectronicCertificate},
    };
    for (const Case& c : cases) {
        PPropertyBag result;
        // Rejected (above the threshold): the dump and the log entry are written all the same.
        EXPECT_EQ((device.*c.operation)(cardRequest(PVariant(150)), &result).code(), 65535) << c.name;
    }
    PPropertyBag generic;
    // A three-digit card is masked completely, as "***", while the sixteen-digit card keeps its
    // last four digits.
    ASSERT_EQ(device.PaymentCardOperation(PString("ОПЛАТА"), cardRequest(PVariant(10), "123"), &generic).code(), 0);

    std::vector<std::string> names;
    for (const auto& path : dumpFiles(scratch.path)) {
        const std::string name = path.filename().string();
        // A dump's file name starts with the operation name and ends it at the first underscore.
        names.push_back(name.substr(0, name.find('_')));
        const std::string dump = readTextFile(path);
        if (names.back() == "PaymentCardOperation")
            EXPECT_EQ(dump, "***, 10, R-17, old-auth, old-rrn");
        else
            EXPECT_EQ(dump, "************5678, 150, R-17, old-auth, old-rrn") << name;
    }
    std::vector<std::string> expected = {"PaymentCardOperation"};
    for (const Case& c : cases)
        expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);

    // The log and every dump's text are joined so that one search covers them all.
    const std::string everything = log() + [&] {
        std::string dumps;
        for (const auto& path : dumpFiles(scratch.path))
            dumps += readTextFile(path);
        return dumps;
    }();
    for (const char* secret : {requestCard, settingCard, "HASH64VALUE", "PARVALUE0001"})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    EXPECT_NE(log().find("CardNumber=************2222\n"), std::string::npos) << "the settings are logged masked";
    EXPECT_NE(log().find("CardNumberHash=***********\n"), std::string::npos);
    EXPECT_NE(log().find("PaymentCardOperation:1720[65535]РЕЗУЛЬТАТ ОПЕРАЦИИ - ОТКЛОНЕНА"), std::string::npos);
}

TEST_F(AcquiringTest, CardPrintout)
{
    openDevice(1, terminalSettings());
    PPropertyBag result;
    ASSERT_EQ(device.PayByPaymentCard(cardRequest(PVariant(150)), &result).code(), 0);
    const std::vector<std::string> lines = shownLines();
    ASSERT_EQ(lines.size(), 14u);
    // The first nine shown lines are these seven as laid out by tape(). The amount shows with two
    // decimals and the settings' card appears in full.
    const std::vector<std::string> fixed = tape({dashes, centred("AQUIRING OPERATION"), centred("PAYMENT"), dashes,
                                                 centred("SUMM=150.00"), dashes, centred("Card=4276000011112222")});
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), fixed);
    EXPECT_EQ(lines[9], centred("PRN=" + text(result, "RRNCode")));
    EXPECT_EQ(lines[10], centred("AuthorizationCoder=" + text(result, "AuthorizationCode")));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end()),
              (std::vector<std::string>{dashes, centred("OPERATION RESULT - SUCCESS"), dashes}));
}

// The EmergencyReversal setting decides the outcome: true succeeds, while absent or false fails
// with code 65536. The window type decides whether anything is shown, and no case writes a dump.
TEST_F(AcquiringTest, EmergencyReversal)
{
    struct Case
    {
        PVariant setting;
        int windowShowType;
        const char* error;
        const char* line;
    };
    const Case cases[] = {
        {PVariant(true), 1, "", "Emergensy reversal success"},
        {PVariant(), 1, "NativeAPI/AddIn/PerformerBase:EmergencyReversal:1845[65536]Emergency reversal error",
         "Emergency reversal error"},
        {PVariant(false), 0, "NativeAPI/AddIn/PerformerBase:EmergencyReversal:1845[65536]Emergency reversal error",
         nullptr},
    };
    for (const Case& c : cases) {
        PerformerBase device;
        PPropertyBag parameters = deviceParameters(scratch.str(), 36, c.windowShowType);
        if (c.setting.isValid())
            parameters.insertValue(PString("EmergencyReversal"), c.setting);
        ASSERT_EQ(device.open(parameters).code(), 0);
        // Drops the commands recorded by open, so the checks see only what the reversal showed.
        gui.commands.clear();
        const PError result = device.EmergencyReversal();
        // On success only the empty string is compared, since the text of a zero-code error is not
        // checked.
        EXPECT_EQ(result.code() == 0 ? std::string() : result.toString().toStdString(), c.error);
        EXPECT_EQ(device.getLastError().code(), result.code()) << "a failed reversal is stored either way";
        if (c.line)
            EXPECT_EQ(utf8Lines(gui.lastText()), tape({dashes, centred(c.line), dashes}));
        else
            EXPECT_TRUE(gui.commands.empty());
    }
    EXPECT_TRUE(dumpFiles(scratch.path).empty());
}

// With ElectronicCertificates true and PrintSlipOnTerminal given as the text "true",
// TerminalParameters reports 9. A device opened without these settings reports 0. The card bag
// names the hash CardNumberHash64 and the PAR PARID.
TEST_F(AcquiringTest, CardParametersAndCapabilities)
{
    PPropertyBag settings = terminalSettings();
    settings.insertValue(PString("ElectronicCertificates"), PVariant(true));
    settings.insertValue(PString("PrintSlipOnTerminal"), PVariant("true"));
    settings.insertValue(PString("ShortSlip"), PVariant(false));
    openDevice(1, settings);
    PPropertyBag card;
    ASSERT_EQ(device.GetCardParametrs(PPropertyBag(), &card).code(), 0);
    EXPECT_EQ(sortedKeys(card),
              (std::vector<std::string>{"CardNumber", "CardNumberHash64", "CardType", "IsOwnCard", "PARID"}));
    EXPECT_EQ(text(card, "CardNumber"), settingCard);
    EXPECT_EQ(text(card, "CardNumberHash64"), "HASH64VALUE");
    EXPECT_EQ(text(card, "PARID"), "PARVALUE0001");
    EXPECT_EQ(text(card, "CardType"), "VISA");
    EXPECT_EQ(card.value(PString("IsOwnCard")).toInt(), 0);
    EXPECT_EQ(device.TerminalParameters(), 9);
    EXPECT_FALSE(printed());

    // A second device on the same scratch folder, opened with none of the terminal settings.
    PerformerBase bare;
    ASSERT_EQ(bare.open(deviceParameters(scratch.str(), 36, 1)).code(), 0);
    EXPECT_EQ(bare.TerminalParameters(), 0);
}

// With the window on, the answer is the report title (in English, then in Russian after the
// switch) and the tape shows that title's header followed by dashes. With window type 0 the answer
// keeps its earlier value. No call writes a dump.
TEST_F(AcquiringTest, Settlement)
{
    openDevice();
    PString answer;
    ASSERT_EQ(device.Settlement(&answer).code(), 0);
    EXPECT_EQ(answer.toStdString(), "SETTLEMENT");
    EXPECT_EQ(shownLines(), headerLines("SETTLEMENT") + std::vector<std::string>{dashes});

    InterfaceLanguage russian(2);
    ASSERT_EQ(device.Settlement(&answer).code(), 0);
    EXPECT_EQ(answer.toStdString(), "ИТОГИ ДНЯ ПО КАРТАМ");

    PerformerBase off;
    ASSERT_EQ(off.open(deviceParameters(scratch.str(), 36, 0)).code(), 0);
    answer = PString("untouched");
    ASSERT_EQ(off.Settlement(&answer).code(), 0);
    EXPECT_EQ(answer.toStdString(), "untouched");
    EXPECT_TRUE(dumpFiles(scratch.path).empty());
}
