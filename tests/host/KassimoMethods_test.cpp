// The driver's 62 methods as the platform finds and calls them: names, parameter counts, and
// every handler with an unknown device, on a real device, and through a whole working day.
#include "KassimoDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// One registered method as the test expects it: its Russian name, its English name and its
// parameter count, the value `nParams` must report.
struct Row
{
    const char16_t* russian;
    const char16_t* english;
    long params;
};

// The method table as the platform sees it, in registration order (row N has index N - 1).
const Row kTable[] = {
    {u"ПолучитьОписание", u"GetDescription", 1},
    {u"ПолучитьПараметры", u"GetParameters", 1},
    {u"УстановитьПараметр", u"SetParameter", 2},
    {u"ПолучитьРевизиюИнтерфейса", u"GetInterfaceRevision", 0},
    {u"ПолучитьОшибку", u"GetLastError", 1},
    {u"ПолучитьНомерВерсии", u"Version", 0},
    {u"ПолучитьШаблонЛокализации", u"GetLocalizationPattern", 1},
    {u"УстановитьЛокализацию", u"SetLocalization", 2},
    {u"Подключить", u"Open", 1},
    {u"Отключить", u"Close", 1},
    {u"ТестУстройства", u"DeviceTest", 2},
    {u"ПолучитьДополнительныеДействия", u"GetAdditionalActions", 1},
    {u"ВыполнитьДополнительноеДействие", u"DoAdditionalAction", 1},
    {u"ПолучитьПараметрыККТ", u"GetDataKKT", 2},
    {u"ОперацияФН", u"OperationFN", 3},
    {u"ОткрытьСмену", u"OpenShift", 3},
    {u"ЗакрытьСмену", u"CloseShift", 3},
    {u"СформироватьЧек", u"ProcessCheck", 4},
    {u"НапечататьТекстовыйДокумент", u"PrintTextDocument", 2},
    {u"СформироватьЧекКоррекции", u"ProcessCorrectionCheck", 3},
    {u"НапечататьКопиюЧека", u"PrintCheckCopy", 2},
    {u"НапечататьЧекВнесенияВыемки", u"CashInOutcome", 3},
    {u"ПолучитьТекущееСостояние", u"GetCurrentStatus", 3},
    {u"ОтчетОТекущемСостоянииРасчетов", u"ReportCurrentStatusOfSettlements", 3},
    {u"НапечататьОтчетБезГашения", u"PrintXReport", 2},
    {u"ОткрытьДенежныйЯщик", u"OpenCashDrawer", 1},
    {u"ПолучитьШиринуСтроки", u"GetLineLength", 2},
    {u"ОткрытьСессиюРегистрацииКМ", u"OpenSessionRegistrationKM", 1},
    {u"ЗакрытьСессиюРегистрацииКМ", u"CloseSessionRegistrationKM", 1},
    {u"ЗапросКМ", u"RequestKM", 3},
    {u"ПолучитьРезультатыЗапросаКМ", u"GetProcessingKMResult", 3},
    {u"ПодтвердитьКМ", u"ConfirmKM", 3},
    {u"ПараметрыТерминала", u"TerminalParamters", 2},
    {u"ОплатитьПлатежнойКартой", u"PayByPaymentCard", 8},
    {u"ВернутьПлатежПоПлатежнойКарте", u"ReturnPaymentByPaymentCard", 8},
    {u"ОтменитьПлатежПоПлатежнойКарте", u"CancelPaymentByPaymentCard", 8},
    {u"ПреавторизацияПоПлатежнойКарте", u"AuthorisationByPaymentCard", 8},
    {u"ЗавершитьПреавторизациюПоПлатежнойКарте", u"AuthConfirmationByPaymentCard", 8},
    {u"ОтменитьПреавторизациюПоПлатежнойКарте", u"CancelAuthorisationByPaymentCard", 8},
    {u"ОплатитьПлатежнойКартой\u0043ВыдачейНаличных", u"PayByPaymentCardWithCashWithdrawal", 9},
    {u"ПолучитьПараметрыКарты", u"GetCardParametrs", 7},
    {u"ОплатитьЭлектроннымСертификатом", u"PayElectronicCertificate", 11},
    {u"ВернутьЭлектроннымСертификатом", u"ReturnElectronicCertificate", 11},
    {u"АварийнаяОтменаОперации", u"EmergencyReversal", 1},
    {u"ИтогиДняПоКартам", u"Settlement", 2},
    {u"ПечатьКвитанцийНаТерминале", u"PrintSlipOnTerminal", 0},
    {u"Инициализаци\u041F\u0455ринтера", u"InitializePrinter", 1},
    {u"ПечатьЭтикеток", u"PrintLabels", 3},
    {u"ВывестиСтрокуНаДисплейПокупателя", u"StringOutputOnCustomerDisplay", 2},
    {u"ОчиститьДисплейПокупателя", u"ClearCustomerDisplay", 1},
    {u"ПолучитьПараметрыВывода", u"GetOutputOptions", 3},
    {u"ВывестиQRКодНаДисплейПокупателя", u"QRCodeOutputOnCustomerDisplay", 3},
    {u"ПолучитьПараметрыДисплеяПокупателя", u"GetCustomerDisplayOptions", 2},
    {u"ПолучитьВес", u"GetWeight", 2},
    {u"УстановитьВесТары", u"Calibrate", 2},
    {u"ОткрытьДокумент", u"OpenDocument", 1},
    {u"ЗакрытьДокумент", u"CloseDocument", 1},
    {u"НапечататьСтроку", u"PrintString", 2},
    {u"НапечататьШтрихКод", u"PrintBarCode", 3},
    {u"НапечататьТекстовыйДокумент", u"PrintTextDocument", 2},
    {u"ОткрытьДенежныйЯщик", u"OpenCashDrawer", 1},
    {u"ПолучитьШиринуСтроки", u"GetLineLength", 2},
};

// Fixture that loads the driver library anew for each test and removes any data folder the test
// created. `openDevice` sets `dataFolder`, and so does `AWholeDay` directly; `TearDown` deletes
// whatever path it holds.
class KassimoMethods : public ::testing::Test
{
protected:
    // A fatal assertion here ends the test before its body runs, printing the driver's own
    // explanation of why it failed to load.
    void SetUp() override { ASSERT_TRUE(driver.ready()) << driver.failure(); }
    // Runs after every test, including those that switched the object to Russian, and puts the
    // locale code back to English.
    void TearDown() override
    {
        driver.object().setLocaleCode(u"en");
        // The folder is empty unless the test opened a device or ran the day, so tests without
        // files skip the removal.
        if (!dataFolder.empty()) {
            // The error code swallows any failure to delete, so cleanup never throws or fails a
            // test that already passed.
            std::error_code ignored;
            fs::remove_all(dataFolder, ignored);
        }
    }

    // A device on a fresh data folder with the receipt window off.
    HostValue openDevice()
    {
        // A static counter shared by every call in the process. Together with the clock value it
        // keeps two devices opened in the same test, or in quick succession, from sharing a
        // folder.
        static std::atomic<int> serial{0};
        dataFolder = fs::temp_directory_path() /
                     ("kassimo-methods-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                      "-" + std::to_string(serial++));
        // The settings form is requested before any parameter is set;
        // `PrintSlipOnTerminalAnswersTheCurrentSetting` keeps the same order.
        driver.call(u"GetParameters", {HostValue::empty()});
        driver.setParameter(u"KKTFolder", HostValue::wstr(dataFolder.u16string()));
        // Zero is the setting the comment above calls the receipt window off; `Settlement` in
        // `HandlersOnARealDevice` relies on it to answer empty.
        driver.setParameter(u"WindowShowType", HostValue::int32(0));
        const std::u16string device = driver.open();
        // A non-fatal check: on failure the test goes on with an empty identifier, and the
        // driver's last error message is printed.
        EXPECT_FALSE(device.empty()) << driver.lastError().second;
        return HostValue::wstr(device);
    }

    // The values of a call: the device first, then empty values up to the count.
    static std::vector<HostValue> withDevice(const HostValue& device, long count)
    {
        std::vector<HostValue> values(static_cast<size_t>(count), HostValue::empty());
        if (count > 0)
            values[0] = device;
        return values;
    }

    // Each test gets its own driver built from the library the build names, so method state and
    // the last error start fresh.
    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    fs::path dataFolder;
};

// Checks the whole registration table through the host object: both names, the parameter count and
// a return value for every index, then lookups by name.
TEST_F(KassimoMethods, EveryMethodByBothNames)
{
    HostObject& object = driver.object();
    // Fatal, so the loop below never reads past the 62 rows of `kTable` when the object registers
    // a different number.
    ASSERT_EQ(object.methodCount(), 62);
    for (long i = 0; i < 62; ++i) {
        const Row& row = kTable[i];
        // The second argument picks the language of the name: 0 gives the English column and 1 the
        // Russian one.
        EXPECT_EQ(object.methodName(i, 0).text, row.english) << i;
        EXPECT_EQ(object.methodName(i, 1).text, row.russian) << i;
        EXPECT_EQ(object.nParams(i), row.params) << i;
        EXPECT_TRUE(object.hasRetVal(i)) << i;
        // A name registered twice is found at its later row.
        long last = i;
        // `findMethod` answers the last registration of a repeated name. For i = 18
        // (`PrintTextDocument`), the scan finds the same English name at j = 59, so both lookups
        // must return 59.
        for (long j = i + 1; j < 62; ++j)
            if (std::u16string(kTable[j].english) == row.english)
                last = j;
        EXPECT_EQ(object.findMethod(row.english), last) << host::toUtf8(row.english);
        // The Russian lookup must land on the same index as the English one, so a repeated method
        // is found at its later row in both languages.
        EXPECT_EQ(object.findMethod(row.russian), last) << host::toUtf8(row.russian);
    }
    // The plain Russian names of the three repeated methods resolve to their second registrations:
    // 59, 60 and 61, not 18, 25 and 26.
    EXPECT_EQ(object.findMethod(u"НапечататьТекстовыйДокумент"), 59);
    EXPECT_EQ(object.findMethod(u"ОткрытьДенежныйЯщик"), 60);
    EXPECT_EQ(object.findMethod(u"ПолучитьШиринуСтроки"), 61);
    // The registered Russian name at row 47 is spelled with escaped characters, so this ordinary
    // spelling finds nothing.
    EXPECT_EQ(object.findMethod(u"ИнициализацияПринтера"), -1);
    // Row 40 embeds an escaped letter in its name, so the spelling written here does not match it.
    EXPECT_EQ(object.findMethod(u"ОплатитьПлатежнойКартойСВыдачейНаличных"), -1) << "Cyrillic Es in place of C";
    // The English name written in lower case finds nothing, so lookup keeps the registered case
    // for this name.
    EXPECT_EQ(object.findMethod(u"getdescription"), -1);
}

// `ProcessCheck` is registered with 4 parameters. Calling it with 3 makes the call itself fail and
// leaves error 113, without any handler answer.
TEST_F(KassimoMethods, WrongParameterCountIsRefusedBeforeTheHandler)
{
    const HostValue device = openDevice();
    const HostCall call = driver.object().callAsFunc(driver.object().findMethod(u"ProcessCheck"),
                                                     {device, HostValue::boolean(false), textValue("")});
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(driver.lastError().first, 113);
}

// Every handler that works on a device answers false for an identifier that names none, with
// the same looked-up message, and resets exactly the outputs it resets on failure.
TEST_F(KassimoMethods, UnknownDeviceFailsEveryHandler)
{
    // Shaped like the identifiers `Open` returns (`ksmo_dev` and twelve digits, see `AWholeDay`),
    // but naming no opened device.
    const HostValue unknown = textValue("ksmo_dev000000000000");
    // Every value after the identifier starts as this text, so an output the handler leaves alone
    // still reads "as passed".
    const HostValue marker = textValue("as passed");
    // Each locale code is paired with the message the last error must carry in that language.
    for (const auto& language : {std::make_pair(u"en", "Fail to get device"),
                                 std::make_pair(u"ru", "Не удалось получить устройство")}) {
        driver.object().setLocaleCode(language.first);
        // Starts at index 13 (`GetDataKKT`), the first registered method that takes a device, and
        // runs to the last index, 61.
        for (long i = 13; i < 62; ++i) {
            const Row& row = kTable[i];
            const std::u16string name = row.english;
            // Index 45 is `PrintSlipOnTerminal`, which has zero parameters, so `values[0]` would
            // not exist. Indices 55 to 58 are the methods `UnsupportedMethodsStoreTheirError`
            // covers.
            if (name == u"PrintSlipOnTerminal" || (i >= 55 && i <= 58))
                continue; // needs no device / unsupported
            std::vector<HostValue> values(static_cast<size_t>(row.params), marker);
            values[0] = unknown;
            // The amount of `CashInOutcome` is checked before the device lookup. Left as the text
            // marker, it would fail with error 100 instead of the device error 2 this loop
            // expects.
            if (name == u"CashInOutcome")
                values[2] = HostValue::real(100.0);
            const HostCall call = driver.object().callAsFunc(i, values);
            // The call itself succeeds: the failure is reported as the handler's false answer and
            // the stored error, not as a failed call.
            ASSERT_TRUE(call.ok) << host::toUtf8(name);
            EXPECT_EQ(call.result.type, 11) << host::toUtf8(name);
            EXPECT_FALSE(call.result.asBool()) << host::toUtf8(name);
            // Error 2 with the localized message, the same for every handler, so the message comes
            // from one lookup by locale.
            EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string(language.second)))
                << host::toUtf8(name);

            // What the failure leaves in the outputs.
            if (name == u"GetLineLength") {
                EXPECT_EQ(call.params[1].type, 3);
                EXPECT_EQ(call.params[1].asInt32(), 0);
            } else if (name == u"OpenShift" || name == u"CloseShift") {
                // The shift methods leave their status output with type code 0, clearing the
                // marker.
                EXPECT_EQ(call.params[2].type, 0) << host::toUtf8(name);
            } else if (name == u"GetDataKKT" || name == u"Settlement") {
                EXPECT_EQ(call.params[1].type, 0) << host::toUtf8(name);
            } else if (name == u"GetOutputOptions" || name == u"GetCustomerDisplayOptions") {
                // The display option methods leave a value of type code 22 with length 0 in their
                // output.
                EXPECT_EQ(call.params[1].type, 22) << host::toUtf8(name);
                EXPECT_EQ(call.params[1].length, 0u) << host::toUtf8(name);
            } else {
                // Any method not listed above must leave every value after the identifier exactly
                // as passed.
                for (size_t p = 1; p < call.params.size(); ++p) {
                    // Index 2 of `CashInOutcome` holds the real amount set above, not the marker,
                    // so it is not compared.
                    if (!(name == u"CashInOutcome" && p == 2)) {
                        EXPECT_EQ(call.params[p].utf8(), "as passed") << host::toUtf8(name) << " " << p;
                    }
                }
            }
        }
    }
    // A number where the identifier belongs names no device either.
    driver.object().setLocaleCode(u"en");
    // An integer where the identifier text belongs fails the same way as an unknown identifier.
    const HostCall numeric = driver.call(u"PrintXReport", {HostValue::int32(5), HostValue::empty()});
    EXPECT_FALSE(numeric.result.asBool());
    EXPECT_EQ(driver.lastError().second, "Fail to get device");
}

// Handlers validate numeric inputs at different points, so which error is stored depends on the
// method.
TEST_F(KassimoMethods, NumbersAreCheckedWhereTheHandlerChecksThem)
{
    const HostValue unknown = textValue("ksmo_dev000000000000");
    // The amount of a cash operation is checked before the device...
    EXPECT_FALSE(driver.call(u"CashInOutcome", {unknown, textValue(""), textValue("100")}).result.asBool());
    // Text "100" as the amount is refused with code 100 even though the identifier names no
    // device, so this check comes first.
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string("bad parameter type")));
    // ...the operation code of "OperationFN" after it.
    EXPECT_FALSE(driver.call(u"OperationFN", {unknown, textValue("2"), textValue("")}).result.asBool());
    // The text operation code "2" would be refused too (see
    // `FailuresOfTheDeviceBecomeTheLastError`), but with an unknown device the lookup fails first
    // with code 2.
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string("Fail to get device")));
}

TEST_F(KassimoMethods, UnsupportedMethodsStoreTheirError)
{
    for (const auto& language : {std::make_pair(u"en", "Method unsupported"),
                                 std::make_pair(u"ru", "Метод не поддерживается")}) {
        driver.object().setLocaleCode(language.first);
        // Indices 55 to 58 are `OpenDocument`, `CloseDocument`, `PrintString` and `PrintBarCode`.
        for (long index = 55; index <= 58; ++index) {
            // Leaves "Fail to get device" as the last error, so the check below proves each
            // unsupported call replaces it with its own code 1.
            driver.call(u"Close", {textValue("ksmo_dev000000000000")}); // an earlier, unrelated error
            // The values are all empty and sized by the table, so only the method's own refusal is
            // exercised.
            const HostCall call =
                driver.object().callAsFunc(index, std::vector<HostValue>(kTable[index].params, HostValue::empty()));
            ASSERT_TRUE(call.ok);
            EXPECT_FALSE(call.result.asBool());
            EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(1), std::string(language.second))) << index;
        }
    }
}

TEST_F(KassimoMethods, PrintSlipOnTerminalAnswersTheCurrentSetting)
{
    // The settings form is requested before setting a parameter, the order `openDevice` keeps as
    // well.
    driver.call(u"GetParameters", {HostValue::empty()});
    // Stores a device error that must survive the calls below.
    driver.call(u"Close", {textValue("ksmo_dev000000000000")});
    // With the default setting the method answers false and needs no device.
    EXPECT_FALSE(driver.call(u"PrintSlipOnTerminal", {}).result.asBool());
    ASSERT_TRUE(driver.setParameter(u"PrintSlipOnTerminal", HostValue::boolean(true)));
    // Switching the locale rebuilds the form; the value set just before must still be answered
    // afterwards.
    driver.object().setLocaleCode(u"ru"); // a rebuild of the form keeps the value
    const HostCall call = driver.call(u"PrintSlipOnTerminal", {});
    // The answer has type code 11, read through `asBool`.
    EXPECT_EQ(call.result.type, 11);
    EXPECT_TRUE(call.result.asBool());
    // `PrintSlipOnTerminal` only reads the setting, so the error stored at the start is still
    // there.
    EXPECT_EQ(driver.lastError().second, "Fail to get device") << "the last error stays";
}

TEST_F(KassimoMethods, ReceiptsOnARealDevice)
{
    const HostValue device = openDevice();
    // A regular expression: `\\?` matches the literal question marks of the XML declaration, and
    // `%1` stands for the expected check number. `ShiftNumber` is 0 because no shift is opened in
    // this test.
    const std::string answer = "<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?><DocumentOutputParameters><Parameters"
                               " ShiftNumber=\"0\" CheckNumber=\"%1\" ShiftClosingCheckNumber=\"%1\""
                               " AddressSiteInspections=\"[^\"]*\" FiscalSign=\"[0-9]{10}\""
                               " DateTime=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\"/>"
                               "</DocumentOutputParameters>";
    // Every "%1" is replaced. For number 2, both `CheckNumber` and `ShiftClosingCheckNumber` must
    // read "2".
    auto expected = [&](int number) { return std::regex(std::regex_replace(answer, std::regex("%1"), std::to_string(number))); };

    // Values: the device, the flag, the receipt text and an output at index 3, where the answer
    // comes back.
    const HostCall receipt =
        driver.call(u"ProcessCheck", {device, HostValue::boolean(true), textValue(kassimo_day::cashReceipt()), textValue("")});
    EXPECT_TRUE(receipt.result.asBool());
    EXPECT_TRUE(std::regex_match(receipt.params[3].utf8(), expected(1))) << receipt.params[3].utf8();

    const HostCall correction = driver.call(u"ProcessCorrectionCheck", {device, textValue(kassimo_day::cashReceipt()), HostValue::empty()});
    EXPECT_TRUE(correction.result.asBool());
    // The correction check takes number 2 after the receipt's 1, so both document kinds advance
    // one counter.
    EXPECT_TRUE(std::regex_match(correction.params[2].utf8(), expected(2))) << correction.params[2].utf8();

    // Indices 26 and 61 are the two registrations of `GetLineLength`; both must answer a width of
    // 36 as an integer.
    for (long index : {26L, 61L}) {
        const HostCall width = driver.object().callAsFunc(index, {device, HostValue::empty()});
        EXPECT_TRUE(width.result.asBool());
        EXPECT_EQ(width.params[1].type, 3);
        EXPECT_EQ(width.params[1].asInt32(), 36);
    }
}

} // namespace

namespace {

// The exact declaration that precedes the answers compared verbatim below.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// `std::regex_match` must cover the whole text, so a pattern that should allow more text needs a
// trailing `.*`. The pattern is compiled anew on each call.
bool matches(const std::string& text, const std::string& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

// Every handler on an opened device (receipt window off), with its answer.
TEST_F(KassimoMethods, HandlersOnARealDevice)
{
    driver.object().setLocaleCode(u"en");
    const HostValue device = openDevice();
    const HostValue keep = textValue("as passed");
    // `%` marks the shift state. `CashBalance` must read 1000 in every status below, including the
    // one after the cash operation of 150.5, and `.*` allows further attributes.
    const std::string status = std::string("<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?><OutputParameters><Parameters "
                                           "CheckNumber=\"[0-9]+\" ShiftClosingCheckNumber=\"[0-9]+\" ShiftNumber=\"[0-9]+\" "
                                           "DateTime=\"[-0-9T:]{19}\" ShiftState=\"%\" CashBalance=\"1000\".*");
    // `shift("2")` gives `ShiftState="2"`, the state after `OpenShift`; `CloseShift` is expected
    // to answer "1".
    auto shift = [&](const char* state) { return std::regex_replace(status, std::regex("%"), state); };
    // The masked card number the card handlers answer.
    const std::string card = "************1234";

    // One handler call: the method name, the values after the device, and an optional check run on
    // the answer.
    struct Case
    {
        const char16_t* method;
        std::vector<HostValue> params; // after the device
        // When null, the case only requires a true answer.
        std::function<void(const HostCall&)> check;
    };
    const std::vector<Case> cases = {
        {u"GetDataKKT", {HostValue::empty()}, [&](const HostCall& c) {
             EXPECT_TRUE(matches(c.params[1].utf8(), std::string("<\\?xml.*\\?><Parameters .*KKTSerialNumber=\"100000001\".*")))
                 << c.params[1].utf8();
         }},
        {u"OperationFN", {HostValue::int32(2), textValue("<ParametersFiscal INN=\"7700000000\"/>")}, [&](const HostCall&) {
             // The effect of operation code 2 is checked through a second call, which reads the
             // INN back from the device parameters.
             const HostCall data = driver.call(u"GetDataKKT", {device, HostValue::empty()});
             EXPECT_NE(data.params[1].utf8().find("INN=\"7700000000\""), std::string::npos) << data.params[1].utf8();
         }},
        {u"OpenShift", {textValue(kassimo_day::inputParameters()), HostValue::empty()},
         [&](const HostCall& c) { EXPECT_TRUE(matches(c.params[2].utf8(), shift("2"))) << c.params[2].utf8(); }},
        {u"GetCurrentStatus", {textValue(""), HostValue::empty()},
         [&](const HostCall& c) { EXPECT_TRUE(matches(c.params[2].utf8(), shift("2"))) << c.params[2].utf8(); }},
        {u"ReportCurrentStatusOfSettlements", {textValue(""), HostValue::empty()},
         [&](const HostCall& c) { EXPECT_TRUE(matches(c.params[2].utf8(), shift("2"))) << c.params[2].utf8(); }},
        {u"CashInOutcome", {textValue(kassimo_day::inputParameters()), HostValue::real(150.5)}, nullptr},
        {u"PrintCheckCopy", {keep}, nullptr},
        {u"PrintXReport", {textValue(kassimo_day::inputParameters())}, nullptr},
        {u"CloseShift", {textValue(kassimo_day::inputParameters()), HostValue::empty()},
         [&](const HostCall& c) { EXPECT_TRUE(matches(c.params[2].utf8(), shift("1"))) << c.params[2].utf8(); }},
        {u"OpenSessionRegistrationKM", {}, nullptr},
        {u"OpenSessionRegistrationKM", {}, nullptr},
        {u"RequestKM", {textValue("<RequestKM GUID=\"1\" MarkingCode=\"010460\"/>"), keep}, [&](const HostCall& c) {
             // The `keep` output is replaced by this fixed answer, compared exactly.
             EXPECT_EQ(c.params[2].utf8(), std::string(kDeclaration) + "<RequestKMResult Checking=\"false\" CheckingResult=\"false\"/>");
         }},
        {u"GetProcessingKMResult", {HostValue::empty(), textValue("9")}, [&](const HostCall& c) {
             EXPECT_EQ(c.params[1].utf8(), std::string(kDeclaration) +
                                               "<ProcessingKMResult GUID=\"193DDFC8-15DF-4B14-AE84-1D5B741BC0AC\" "
                                               "Result=\"false\" ResultCode=\"4\" StatusInfo=\"1\" HandleCode=\"0\"/>");
             // The "9" passed in comes back as the integer 0.
             EXPECT_EQ(c.params[2].type, 3);
             EXPECT_EQ(c.params[2].asInt32(), 0);
         }},
        {u"ConfirmKM", {textValue("193DDFC8"), textValue("1")}, nullptr},
        {u"CloseSessionRegistrationKM", {}, nullptr},
        {u"TerminalParamters", {HostValue::empty()}, [&](const HostCall& c) {
             // All four flags are false for a device opened with only the folder and the window
             // setting changed.
             EXPECT_EQ(c.params[1].utf8(), std::string(kDeclaration) +
                                               "<TerminalParameters PrintSlipOnTerminal=\"false\" ShortSlip=\"false\" "
                                               "CashWithdrawal=\"false\" ElectronicCertificates=\"false\"/>");
         }},
        {u"GetCardParametrs", {HostValue::boolean(true), keep, keep, keep, keep, keep}, [&](const HostCall& c) {
             EXPECT_EQ(c.params[2].utf8(), card);
             // Fixed strings compared verbatim, like the two below.
             EXPECT_EQ(c.params[3].utf8(), "94330A673933C8CE4B4D621D3CE358E2DA4A7C8BC5F554638A8085810AA20062");
             EXPECT_EQ(c.params[4].utf8(), "011DDF21A3818103CCAEA6D8E8D24C37CFD6A6C3");
             EXPECT_EQ(c.params[5].utf8(), "VISA");
             // The last output comes back as the integer 0 in place of the text passed.
             EXPECT_EQ(c.params[6].type, 3);
             EXPECT_EQ(c.params[6].asInt32(), 0);
         }},
        {u"PayByPaymentCardWithCashWithdrawal",
         {textValue("1"), HostValue::real(100), HostValue::real(50), keep, keep, keep, keep, HostValue::empty()},
         [&](const HostCall& c) {
             EXPECT_EQ(c.params[4].utf8(), card);
             EXPECT_EQ(c.params[5].utf8(), "as passed"); // the receipt number comes back as given
             // Index 6 must be exactly 14 digits and index 7 exactly 6 digits.
             EXPECT_TRUE(matches(c.params[6].utf8(), "[0-9]{14}")) << c.params[6].utf8();
             EXPECT_TRUE(matches(c.params[7].utf8(), "[0-9]{6}")) << c.params[7].utf8();
             EXPECT_NE(c.params[8].utf8().find("SUCCESS"), std::string::npos) << c.params[8].utf8();
         }},
        {u"EmergencyReversal", {}, nullptr},
        {u"Settlement", {textValue("x")}, [&](const HostCall& c) {
             // Type code 22 with length 0 is the empty answer the comment describes.
             EXPECT_EQ(c.params[1].type, 22); // the window is off: no printout, an empty answer
             EXPECT_EQ(c.params[1].length, 0u);
         }},
        {u"InitializePrinter", {}, nullptr},
        {u"PrintLabels", {textValue("<Labels/>"), keep}, nullptr},
        {u"StringOutputOnCustomerDisplay", {textValue("Hello\nworld")}, nullptr},
        {u"ClearCustomerDisplay", {}, nullptr},
        {u"QRCodeOutputOnCustomerDisplay", {textValue("https://example.com"), HostValue::int32(7)}, nullptr},
        {u"GetOutputOptions", {HostValue::empty(), keep}, [&](const HostCall& c) {
             EXPECT_EQ(c.params[1].utf8(), std::string(kDeclaration) +
                                               "<CustomerDisplayOptions Columns=\"22\" Rows=\"2\" DisplayText=\"true\" "
                                               "DisplayGraphics=\"true\" DisplayQR\xD0\xA1ode=\"true\"/>");
             // The second output is not touched.
             EXPECT_EQ(c.params[2].utf8(), "as passed");
         }},
        {u"GetCustomerDisplayOptions", {HostValue::empty()}, [&](const HostCall& c) {
             EXPECT_NE(c.params[1].utf8().find("<CustomerDisplayOptions Columns=\"22\""), std::string::npos);
         }},
        {u"GetWeight", {HostValue::empty()}, [&](const HostCall& c) {
             // The weight comes back as type code 5 read as a double, anywhere from 1 up to, but
             // not including, 3000.
             EXPECT_EQ(c.params[1].type, 5);
             EXPECT_GE(c.params[1].asDouble(), 1.0);
             EXPECT_LT(c.params[1].asDouble(), 3000.0);
         }},
        {u"Calibrate", {textValue("0.5")}, nullptr},
    };
    // Cases run in list order on the same device, so the list order is part of the test.
    for (const Case& c : cases) {
        std::vector<HostValue> values{device};
        values.insert(values.end(), c.params.begin(), c.params.end());
        const HostCall call = driver.call(c.method, values);
        // Fatal: a refused call would make the check read answers that were never filled.
        ASSERT_TRUE(call.ok) << host::toUtf8(c.method);
        EXPECT_TRUE(call.result.asBool()) << host::toUtf8(c.method) << ": " << driver.lastError().second;
        if (c.check)
            c.check(call);
    }

    // The card methods keep their card data as passed and answer the slip.
    for (const char16_t* method : {u"PayByPaymentCard", u"ReturnPaymentByPaymentCard", u"CancelPaymentByPaymentCard",
                                   u"AuthorisationByPaymentCard", u"AuthConfirmationByPaymentCard",
                                   u"CancelAuthorisationByPaymentCard"}) {
        // Eight values: the device, "1", an amount of 100, four kept card fields and an empty
        // output at index 7 for the slip.
        const HostCall call = driver.call(method, {device, textValue("1"), HostValue::real(100), keep, keep, keep, keep,
                                                   HostValue::empty()});
        EXPECT_TRUE(call.result.asBool()) << host::toUtf8(method);
        // Indices 3 to 6 must come back as passed after a successful operation.
        for (int p = 3; p <= 6; ++p)
            EXPECT_EQ(call.params[p].utf8(), "as passed") << host::toUtf8(method) << " " << p;
        EXPECT_NE(call.params[7].utf8().find("SUCCESS"), std::string::npos) << host::toUtf8(method);
    }
    // An amount above the terminal's threshold is rejected with the device's own error.
    const HostCall rejected = driver.call(u"PayByPaymentCard", {device, textValue("1"), HostValue::real(501), keep, keep,
                                                                keep, keep, keep});
    EXPECT_FALSE(rejected.result.asBool());
    // Code 65535 with the slip's result line as the message, passed through from the device.
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(65535), std::string("OPERATION RESULT - REJECTED")));
    // On refusal the slip output at index 7 keeps what was passed.
    EXPECT_EQ(rejected.params[7].utf8(), "as passed");

    // Both registrations of the text document, of the cash drawer and of the line length work.
    for (long index : {18L, 59L}) {
        const HostCall text = driver.object().callAsFunc(
            index, {device, textValue("<Document><Positions><TextString Text=\"Hi\"/></Positions></Document>")});
        EXPECT_TRUE(text.result.asBool()) << index;
    }
    EXPECT_EQ(driver.object().findMethod(u"PrintTextDocument"), 59);
    // Indices 25 and 60 are both `OpenCashDrawer`, each taking only the device.
    for (long index : {25L, 60L})
        EXPECT_TRUE(driver.object().callAsFunc(index, {device}).result.asBool()) << index;
}

// Electronic certificate operations depend on the setting in force when the device was opened, not
// the current one.
TEST_F(KassimoMethods, ElectronicCertificatesFollowTheDevicesSetting)
{
    const HostValue off = openDevice();
    // Eleven values, all "as passed" except the device at 0 and the real amount at 3.
    std::vector<HostValue> values(11, textValue("as passed"));
    values[0] = off;
    values[3] = HostValue::real(100);
    const HostCall refused = driver.call(u"PayElectronicCertificate", values);
    EXPECT_FALSE(refused.result.asBool());
    // With the default setting the handler refuses with code 1 and this message.
    EXPECT_EQ(driver.lastError(),
              std::make_pair(int32_t(1), std::string("Operations with electronic sertificates not supported")));

    ASSERT_TRUE(driver.setParameter(u"ElectronicCertificates", HostValue::boolean(true)));
    ASSERT_TRUE(driver.setParameter(u"ShortSlip", HostValue::boolean(true)));
    const HostCall terminal = driver.call(u"TerminalParamters", {off, HostValue::empty()});
    // The device opened earlier reports `ShortSlip` as now set, but `ElectronicCertificates` stays
    // false, as when it was opened.
    EXPECT_NE(terminal.params[1].utf8().find("ShortSlip=\"true\" CashWithdrawal=\"false\" ElectronicCertificates=\"false\""),
              std::string::npos)
        << "the device keeps what it was opened with: " << terminal.params[1].utf8();

    // A second device opened after the setting changed. The same eleven values serve both methods
    // below.
    values[0] = textValue(host::toUtf8(driver.open()));
    for (const char16_t* method : {u"PayElectronicCertificate", u"ReturnElectronicCertificate"}) {
        const HostCall call = driver.call(method, values);
        EXPECT_TRUE(call.result.asBool()) << host::toUtf8(method) << ": " << driver.lastError().second;
        // The masked card number comes back at index 4; indices 9 and 10 stay as passed.
        EXPECT_EQ(call.params[4].utf8(), "************1234");
        EXPECT_EQ(call.params[9].utf8(), "as passed");
        EXPECT_EQ(call.params[10].utf8(), "as passed");
    }
}

TEST_F(KassimoMethods, FailuresOfTheDeviceBecomeTheLastError)
{
    const HostValue device = openDevice();
    // Text that is not XML makes the handler fail on a real device, and its output stays as
    // passed.
    const HostCall request = driver.call(u"RequestKM", {device, textValue("not xml"), textValue("as passed")});
    EXPECT_FALSE(request.result.asBool());
    EXPECT_EQ(request.params[2].utf8(), "as passed");
    // Code 2 is also the code of "Fail to get device", so only the code is compared here.
    EXPECT_EQ(driver.lastError().first, 2);

    const HostCall operation = driver.call(u"OperationFN", {device, textValue("2"), textValue("")});
    EXPECT_FALSE(operation.result.asBool());
    // On a real device the text operation code "2" fails the numeric check with code 100, after
    // the device lookup has passed.
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string("bad parameter type")));
}

// The README's day, its answers compared exactly (times and generated numbers by pattern).
TEST_F(KassimoMethods, AWholeDay)
{
    // A counter of its own, plus the clock, keeps day folders distinct; `TearDown` removes the
    // folder afterwards.
    static std::atomic<int> serial{0};
    dataFolder = fs::temp_directory_path() / ("kassimo-day-" + std::to_string(serial++) + "-" +
                                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    kassimo_day::Options options;
    options.dataFolder = host::toUtf8(dataFolder.u16string());
    // Runs the whole scripted day on this driver and collects each step's method, result and
    // answer in `steps`.
    const kassimo_day::Day day = kassimo_day::run(driver, options);
    EXPECT_TRUE(day.completed) << driver.lastError().second;

    const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}";
    // Unlike `kDeclaration`, this is a pattern, so the question marks and the dot are escaped.
    const std::string declaration = "<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?>";
    // Builds an exact status pattern with a fixed `ShiftNumber` of 1, balance and backlog; only
    // the time is matched loosely.
    auto status = [&](int check, int closing, int state) {
        return declaration + "<OutputParameters><Parameters CheckNumber=\"" + std::to_string(check) +
               "\" ShiftClosingCheckNumber=\"" + std::to_string(closing) + "\" ShiftNumber=\"1\" DateTime=\"" + time +
               "\" ShiftState=\"" + std::to_string(state) +
               "\" CashBalance=\"1000\" FNError=\"false\" FNOverflow=\"false\" FNFail=\"false\" "
               "BacklogDocumentsCounter=\"1\" BacklogDocumentFirstNumber=\"999\" "
               "BacklogDocumentFirstDateTime=\"2018-11-09T16:13:42\"/></OutputParameters>";
    };
    // Builds an exact receipt pattern for a check number and its shift closing check number, with
    // the fiscal sign and time matched by shape.
    auto receipt = [&](int check, int closing) {
        return declaration + "<DocumentOutputParameters><Parameters ShiftNumber=\"1\" CheckNumber=\"" +
               std::to_string(check) + "\" ShiftClosingCheckNumber=\"" + std::to_string(closing) +
               "\" AddressSiteInspections=\"[^\"]*\" FiscalSign=\"[0-9]{10}\" DateTime=\"" + time +
               "\"/></DocumentOutputParameters>";
    };
    // Twelve steps in order. An empty pattern matches only an empty answer, so `SetParameter`,
    // `PrintXReport` and `Close` must answer nothing. Check numbers run 1 at `OpenShift`, then 2
    // and 3 for the receipts, then 4 at `CloseShift`.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"GetParameters", ""}, // the form, checked below
        {"SetParameter", ""},
        {"SetParameter", ""},
        {"SetParameter", ""},
        {"Open", "ksmo_dev[0-9]{12}"},
        {"OpenShift", status(1, 0, 2)},
        {"ProcessCheck", receipt(2, 1)},
        {"PayByPaymentCard", "AQUIRING OPERATION\nOPERATION RESULT - SUCCESS"},
        {"ProcessCheck", receipt(3, 2)},
        {"PrintXReport", ""},
        {"CloseShift", status(4, 0, 1)},
        {"Close", ""},
    };
    // Fatal, so the indexed comparisons below never read past the steps taken.
    ASSERT_EQ(day.steps.size(), expected.size());
    const std::string& form = day.steps[0].answer;
    // `rfind` from position 0 tests for a prefix: the form must begin with the declaration, a
    // newline and `<Settings>`.
    EXPECT_EQ(form.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n", 0), 0u) << form;
    // "</Settings>" is 11 characters plus the newline, so the last 12 characters of the form must
    // be exactly that.
    EXPECT_EQ(form.substr(form.size() - 12), "</Settings>\n");
    size_t parameters = 0;
    // Each search resumes one past the last match, so each `<Parameter ` is counted once; 23 must
    // be found.
    for (size_t at = form.find("<Parameter "); at != std::string::npos; at = form.find("<Parameter ", at + 1))
        ++parameters;
    EXPECT_EQ(parameters, 23u);
    // Starts at 1 because step 0, the form, was checked above.
    for (size_t i = 1; i < expected.size(); ++i) {
        EXPECT_EQ(day.steps[i].method, expected[i].first) << i;
        EXPECT_TRUE(day.steps[i].result) << day.steps[i].method;
        EXPECT_TRUE(matches(day.steps[i].answer, expected[i].second)) << day.steps[i].method << ":\n" << day.steps[i].answer;
    }
    // After the day the device has written these two files into the data folder it was given.
    EXPECT_TRUE(fs::is_regular_file(dataFolder / "KKT.ini"));
    EXPECT_TRUE(fs::is_regular_file(dataFolder / "log.txt"));
}

} // namespace
