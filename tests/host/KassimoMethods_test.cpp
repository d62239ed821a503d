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

class KassimoMethods : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(driver.ready()) << driver.failure(); }
    void TearDown() override
    {
        driver.object().setLocaleCode(u"en");
        if (!dataFolder.empty()) {
            std::error_code ignored;
            fs::remove_all(dataFolder, ignored);
        }
    }

    // A device on a fresh data folder with the receipt window off.
    HostValue openDevice()
    {
        static std::atomic<int> serial{0};
        dataFolder = fs::temp_directory_path() /
                     ("kassimo-methods-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                      "-" + std::to_string(serial++));
        driver.call(u"GetParameters", {HostValue::empty()});
        driver.setParameter(u"KKTFolder", HostValue::wstr(dataFolder.u16string()));
        driver.setParameter(u"WindowShowType", HostValue::int32(0));
        const std::u16string device = driver.open();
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

    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    fs::path dataFolder;
};

TEST_F(KassimoMethods, EveryMethodByBothNames)
{
    HostObject& object = driver.object();
    ASSERT_EQ(object.methodCount(), 62);
    for (long i = 0; i < 62; ++i) {
        const Row& row = kTable[i];
        EXPECT_EQ(object.methodName(i, 0).text, row.english) << i;
        EXPECT_EQ(object.methodName(i, 1).text, row.russian) << i;
        EXPECT_EQ(object.nParams(i), row.params) << i;
        EXPECT_TRUE(object.hasRetVal(i)) << i;
        // A name registered twice is found at its later row.
        long last = i;
        for (long j = i + 1; j < 62; ++j)
            if (std::u16string(kTable[j].english) == row.english)
                last = j;
        EXPECT_EQ(object.findMethod(row.english), last) << host::toUtf8(row.english);
        EXPECT_EQ(object.findMethod(row.russian), last) << host::toUtf8(row.russian);
    }
    EXPECT_EQ(object.findMethod(u"НапечататьТекстовыйДокумент"), 59);
    EXPECT_EQ(object.findMethod(u"ОткрытьДенежныйЯщик"), 60);
    EXPECT_EQ(object.findMethod(u"ПолучитьШиринуСтроки"), 61);
    EXPECT_EQ(object.findMethod(u"ИнициализацияПринтера"), -1);
    EXPECT_EQ(object.findMethod(u"ОплатитьПлатежнойКартойСВыдачейНаличных"), -1) << "Cyrillic Es in place of C";
    EXPECT_EQ(object.findMethod(u"getdescription"), -1);
}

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
    const HostValue unknown = textValue("ksmo_dev000000000000");
    const HostValue marker = textValue("as passed");
    for (const auto& language : {std::make_pair(u"en", "Fail to get device"),
                                 std::make_pair(u"ru", "Не удалось получить устройство")}) {
        driver.object().setLocaleCode(language.first);
        for (long i = 13; i < 62; ++i) {
            const Row& row = kTable[i];
            const std::u16string name = row.english;
            if (name == u"PrintSlipOnTerminal" || (i >= 55 && i <= 58))
                continue; // needs no device / unsupported
            std::vector<HostValue> values(static_cast<size_t>(row.params), marker);
            values[0] = unknown;
            if (name == u"CashInOutcome")
                values[2] = HostValue::real(100.0);
            const HostCall call = driver.object().callAsFunc(i, values);
            ASSERT_TRUE(call.ok) << host::toUtf8(name);
            EXPECT_EQ(call.result.type, 11) << host::toUtf8(name);
            EXPECT_FALSE(call.result.asBool()) << host::toUtf8(name);
            EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string(language.second)))
                << host::toUtf8(name);

            // What the failure leaves in the outputs.
            if (name == u"GetLineLength") {
                EXPECT_EQ(call.params[1].type, 3);
                EXPECT_EQ(call.params[1].asInt32(), 0);
            } else if (name == u"OpenShift" || name == u"CloseShift") {
                EXPECT_EQ(call.params[2].type, 0) << host::toUtf8(name);
            } else if (name == u"GetDataKKT" || name == u"Settlement") {
                EXPECT_EQ(call.params[1].type, 0) << host::toUtf8(name);
            } else if (name == u"GetOutputOptions" || name == u"GetCustomerDisplayOptions") {
                EXPECT_EQ(call.params[1].type, 22) << host::toUtf8(name);
                EXPECT_EQ(call.params[1].length, 0u) << host::toUtf8(name);
            } else {
                for (size_t p = 1; p < call.params.size(); ++p) {
                    if (!(name == u"CashInOutcome" && p == 2)) {
                        EXPECT_EQ(call.params[p].utf8(), "as passed") << host::toUtf8(name) << " " << p;
                    }
                }
            }
        }
    }
    // A number where the identifier belongs names no device either.
    driver.object().setLocaleCode(u"en");
    const HostCall numeric = driver.call(u"PrintXReport", {HostValue::int32(5), HostValue::empty()});
    EXPECT_FALSE(numeric.result.asBool());
    EXPECT_EQ(driver.lastError().second, "Fail to get device");
}

TEST_F(KassimoMethods, NumbersAreCheckedWhereTheHandlerChecksThem)
{
    const HostValue unknown = textValue("ksmo_dev000000000000");
    // The amount of a cash operation is checked before the device...
    EXPECT_FALSE(driver.call(u"CashInOutcome", {unknown, textValue(""), textValue("100")}).result.asBool());
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string("bad parameter type")));
    // ...the operation code of "OperationFN" after it.
    EXPECT_FALSE(driver.call(u"OperationFN", {unknown, textValue("2"), textValue("")}).result.asBool());
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string("Fail to get device")));
}

TEST_F(KassimoMethods, UnsupportedMethodsStoreTheirError)
{
    for (const auto& language : {std::make_pair(u"en", "Method unsupported"),
                                 std::make_pair(u"ru", "Метод не поддерживается")}) {
        driver.object().setLocaleCode(language.first);
        for (long index = 55; index <= 58; ++index) {
            driver.call(u"Close", {textValue("ksmo_dev000000000000")}); // an earlier, unrelated error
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
    driver.call(u"GetParameters", {HostValue::empty()});
    driver.call(u"Close", {textValue("ksmo_dev000000000000")});
    EXPECT_FALSE(driver.call(u"PrintSlipOnTerminal", {}).result.asBool());
    ASSERT_TRUE(driver.setParameter(u"PrintSlipOnTerminal", HostValue::boolean(true)));
    driver.object().setLocaleCode(u"ru"); // a rebuild of the form keeps the value
    const HostCall call = driver.call(u"PrintSlipOnTerminal", {});
    EXPECT_EQ(call.result.type, 11);
    EXPECT_TRUE(call.result.asBool());
    EXPECT_EQ(driver.lastError().second, "Fail to get device") << "the last error stays";
}

TEST_F(KassimoMethods, ReceiptsOnARealDevice)
{
    const HostValue device = openDevice();
    const std::string answer = "<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?><DocumentOutputParameters><Parameters"
                               " ShiftNumber=\"0\" CheckNumber=\"%1\" ShiftClosingCheckNumber=\"%1\""
                               " AddressSiteInspections=\"[^\"]*\" FiscalSign=\"[0-9]{10}\""
                               " DateTime=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\"/>"
                               "</DocumentOutputParameters>";
    auto expected = [&](int number) { return std::regex(std::regex_replace(answer, std::regex("%1"), std::to_string(number))); };

    const HostCall receipt =
        driver.call(u"ProcessCheck", {device, HostValue::boolean(true), textValue(kassimo_day::cashReceipt()), textValue("")});
    EXPECT_TRUE(receipt.result.asBool());
    EXPECT_TRUE(std::regex_match(receipt.params[3].utf8(), expected(1))) << receipt.params[3].utf8();

    const HostCall correction = driver.call(u"ProcessCorrectionCheck", {device, textValue(kassimo_day::cashReceipt()), HostValue::empty()});
    EXPECT_TRUE(correction.result.asBool());
    EXPECT_TRUE(std::regex_match(correction.params[2].utf8(), expected(2))) << correction.params[2].utf8();

    for (long index : {26L, 61L}) {
        const HostCall width = driver.object().callAsFunc(index, {device, HostValue::empty()});
        EXPECT_TRUE(width.result.asBool());
        EXPECT_EQ(width.params[1].type, 3);
        EXPECT_EQ(width.params[1].asInt32(), 36);
    }
}

} // namespace
