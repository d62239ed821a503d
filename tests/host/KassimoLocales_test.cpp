// The driver reads and writes numbers in the "C" form whatever locale the platform's process has
// set or its environment names: one day of a register with fractional amounts, run in child
// processes of this program, answers and leaves its data folder byte for byte as under "C".
#include "ChildProcess.h"
#include "DeviceFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using device_folder::utf8;

const char kDayFolder[] = "KASSIMO_TEST_DAY_FOLDER";
// The locale the child sets (setlocale(LC_ALL, ...)) before it loads the library.
const char kDayLocale[] = "KASSIMO_TEST_LOCALE";

#ifdef _WIN32
const char kRussian[] = "Russian_Russia.1251";
#else
const char kRussian[] = "ru_RU.UTF-8";
#endif

std::string sale(const std::string& positions, const std::string& payments)
{
    return "<CheckPackage><Parameters OperationType=\"1\" CashierName=\"Cashier\" TaxationSystem=\"0\">"
           "<CorrectionData Type=\"0\" Description=\"fix\" Date=\"2024-01-02T00:00:00\" Number=\"7\"/></Parameters>"
           "<Positions>" + positions + "</Positions><Payments " + payments + "/></CheckPackage>";
}

// A value as read back: a text as it is, anything else by its type and bytes (a real exactly,
// and in no locale's form).
std::string shown(const HostValue& value)
{
    if (value.type == 22)
        return value.utf8();
    std::string text = "(" + std::to_string(value.type) + ")";
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : value.value)
        text += std::string(1, digits[byte >> 4]) + digits[byte & 15];
    return text;
}

// The day: every answer, the error after it and each output value, one line each.
std::string numbersDay(KassimoDriver& driver, const fs::path& folder)
{
    std::string transcript;
    const auto record = [&](const char* method, const HostCall& call) {
        transcript += std::string(method) + ": " + (call.ok && call.result.asBool() ? "true" : "false");
        const auto error = driver.lastError();
        transcript += " [" + std::to_string(error.first) + "] " + error.second + "\n";
        for (size_t i = 0; i < call.params.size(); ++i)
            transcript += "  " + std::to_string(i) + ": " + shown(call.params[i]) + "\n";
        return call;
    };
    record("GetParameters", driver.call(u"GetParameters", {HostValue::empty()}));
    driver.setParameter(u"KKTFolder", HostValue::wstr(folder.u16string()));
    driver.setParameter(u"WindowShowType", HostValue::int32(0));
    driver.setParameter(u"PositiveOperation", textValue("1000.5"));
    record("SetParameter Size", driver.call(u"SetParameter", {HostValue::wstr(u"Size"), textValue("40")}));
    const HostCall open = record("Open", driver.call(u"Open", {HostValue::empty()}));
    const HostValue device = open.params.at(0);
    const HostValue cashier = textValue(kassimo_day::inputParameters());

    record("OpenShift", driver.call(u"OpenShift", {device, cashier, HostValue::empty()}));
    record("ProcessCheck", driver.call(u"ProcessCheck", {device, HostValue::boolean(false),
                                                         textValue(kassimo_day::cashReceipt()), HostValue::empty()}));
    const std::string fractions =
        "<FiscalString Name=\"A\" Quantity=\"1.5\" PriceWithDiscount=\"10.2\" AmountWithDiscount=\"15.3\" "
        "DiscountAmount=\"0.45\" VATRate=\"20\"/>"
        "<FiscalString Name=\"B\" Quantity=\"0.125\" PriceWithDiscount=\"99999999999.99\" "
        "AmountWithDiscount=\"12499999999.99\" DiscountAmount=\"\" VATRate=\"10\"/>";
    record("ProcessCheck", driver.call(u"ProcessCheck", {device, HostValue::boolean(false),
                                                         textValue(sale(fractions, "Cash=\"12500000000.5\" "
                                                                                   "ElectronicPayment=\"14.79\"")),
                                                         HostValue::empty()}));
    record("ProcessCorrectionCheck",
           driver.call(u"ProcessCorrectionCheck",
                       {device, textValue(sale(fractions, "Cash=\"0.01\" ElectronicPayment=\"12499999999.99\"")),
                        HostValue::empty()}));
    for (const HostValue& amount : {textValue("100.5"), HostValue::real(349.75), textValue(" 1e2 ")}) {
        record("PayByPaymentCard", driver.call(u"PayByPaymentCard", {device, textValue("1"), amount, textValue(""),
                                                                     textValue(""), textValue(""), textValue(""),
                                                                     HostValue::empty()}));
    }
    record("ReturnPaymentByPaymentCard",
           driver.call(u"ReturnPaymentByPaymentCard", {device, textValue("1"), textValue("0.5"), textValue(""),
                                                      textValue(""), textValue(""), textValue(""), HostValue::empty()}));
    record("PayByPaymentCard over the threshold",
           driver.call(u"PayByPaymentCard", {device, textValue("1"), textValue("1000.51"), textValue(""), textValue(""),
                                             textValue(""), textValue(""), HostValue::empty()}));
    record("CashInOutcome", driver.call(u"CashInOutcome", {device, cashier, HostValue::real(100.25)}));
    record("CashInOutcome", driver.call(u"CashInOutcome", {device, cashier, HostValue::real(-0.75)}));
    record("PrintTextDocument",
           driver.call(u"PrintTextDocument",
                       {device, textValue("<Document><Positions><TextString Text=\"1.5 x 10.2 = 15.3\"/>"
                                          "<Barcode Type=\"EAN13\" Value=\"4600000000008\"/></Positions></Document>")}));
    record("GetCurrentStatus", driver.call(u"GetCurrentStatus", {device, cashier, HostValue::empty()}));
    record("ReportCurrentStatusOfSettlements",
           driver.call(u"ReportCurrentStatusOfSettlements", {device, cashier, HostValue::empty()}));
    record("GetDataKKT", driver.call(u"GetDataKKT", {device, HostValue::empty()}));
    record("GetLineLength", driver.call(u"GetLineLength", {device, HostValue::empty()}));
    record("PrintXReport", driver.call(u"PrintXReport", {device, cashier}));
    record("CloseShift", driver.call(u"CloseShift", {device, cashier, HostValue::empty()}));
    record("Close", driver.call(u"Close", {device}));
    return transcript;
}

// What differs between two days that are alike: times, drawn numbers, thread and device
// identifiers, the data folder's own name.
std::string comparable(std::string text, const fs::path& folder)
{
    for (const fs::path& form : {folder, fs::path(folder).make_preferred()}) {
        for (const std::string& name : {utf8(form), form.string()}) {
            for (size_t at = text.find(name); !name.empty() && at != std::string::npos; at = text.find(name, at))
                text.replace(at, name.size(), "<folder>");
        }
    }
    const std::pair<const char*, const char*> masks[] = {
        {R"(\d{4}-\d{2}-\d{2}(T|::| )\d{2}:\d{2}:\d{2})", "<time>"},
        {R"(\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}(:\d{2})?)", "<time>"},
        {R"(_\d{14}_)", "_<time>_"},
        {R"(\{\d+\})", "{<thread>}"},
        {R"(ksmo_dev\d{12})", "ksmo_dev<id>"},
        {R"((FiscalSign|KKTNumber|RRNCode|AuthorizationCode|ReceiptNumber)(=\"?)[0-9A-Za-z]+)", "$1$2<drawn>"},
        {R"(KKT_\d+)", "KKT_<drawn>"},
    };
    for (const auto& mask : masks)
        text = std::regex_replace(text, std::regex(mask.first), mask.second);
    return text;
}

// Every file of the folder, by name, made comparable. A device appends the calls of one second
// to one dump; the dumps that only their times tell apart are joined in the order of their names
// (of their times) to match.
std::map<std::string, std::string> comparableFolder(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& file : device_folder::snapshot(folder))
        files[comparable(file.first, folder)] += comparable(file.second, folder);
    return files;
}

// Runs the day in a child process with the variables given; false when it did not end well.
bool runChild(const fs::path& folder, const ChildProcess::Environment& variables, std::string* failure)
{
    ChildProcess::Environment environment = variables;
    environment.emplace_back(kDayFolder, utf8(folder));
    ChildProcess child;
    if (!child.start("KassimoLocalesChild.*", environment)) {
        *failure = "the child could not be started";
        return false;
    }
    int status = -1;
    if (!child.wait(std::chrono::seconds(300), &status)) {
        *failure = "the child did not end in five minutes";
        return false;
    }
    if (status != 0)
        *failure = "the child ended with " + std::to_string(status);
    return status == 0;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(KassimoLocalesChild, NumbersDay)
{
    const char* folder = std::getenv(kDayFolder);
    if (!folder)
        GTEST_SKIP() << "runs only as a child of the KassimoLocales tests";
    const fs::path data = fs::u8path(folder);
    if (const char* locale = std::getenv(kDayLocale)) {
        if (!std::setlocale(LC_ALL, locale)) {
            std::ofstream(data.string() + ".missing") << locale;
            GTEST_SKIP() << "no locale " << locale << " on this machine";
        }
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << locale;
    }
    KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
    ASSERT_TRUE(driver.ready()) << driver.failure();
    const std::string transcript = numbersDay(driver, data);
    std::ofstream(data.string() + ".answers", std::ios::binary) << transcript;
}

class KassimoLocales : public ::testing::Test
{
protected:
    void TearDown() override { device_folder::remove(base); }

    // The day under "C" and under the variables given, each in a child; the comparable answers
    // and folders of both.
    void compareWithC(const ChildProcess::Environment& variables, bool* skipped)
    {
        *skipped = false;
        const fs::path plain = base / "C";
        const fs::path other = base / "X";
        fs::create_directories(base);
        std::string failure;
        ASSERT_TRUE(runChild(plain, {}, &failure)) << failure;
        ASSERT_TRUE(runChild(other, variables, &failure)) << failure;
        if (fs::exists(other.string() + ".missing")) {
            *skipped = true;
            return;
        }
        const std::string answers = comparable(readAll(plain.string() + ".answers"), plain);
        ASSERT_NE(answers.find("ProcessCheck: true"), std::string::npos) << answers;
        // Every call but the payment over the threshold succeeds.
        EXPECT_FALSE(std::regex_search(answers, std::regex(R"((^|\n)(?!PayByPaymentCard over)[A-Za-z ]+: false)")))
            << answers;
        EXPECT_NE(answers.find("PayByPaymentCard over the threshold: false"), std::string::npos) << answers;
        EXPECT_EQ(comparable(readAll(other.string() + ".answers"), other), answers);
        const std::map<std::string, std::string> files = comparableFolder(plain);
        EXPECT_NE(files.count("KKT.ini"), 0u);
        std::map<std::string, std::string> others = comparableFolder(other);
        for (const auto& file : files) {
            EXPECT_EQ(others[file.first], file.second) << file.first;
            others.erase(file.first);
        }
        for (const auto& file : others)
            ADD_FAILURE() << "only under the other locale: " << file.first;
    }

    const fs::path base = device_folder::fresh("locales");
};

// A host process that set the Russian locale (a decimal comma) before it loaded the library.
TEST_F(KassimoLocales, ProcessLocaleWithADecimalComma)
{
    bool skipped = false;
    compareWithC({{kDayLocale, kRussian}}, &skipped);
    if (skipped)
        GTEST_SKIP() << "the locale " << kRussian << " is missing on this machine";
}

#ifndef _WIN32
// An environment that names locales the machine lacks.
TEST_F(KassimoLocales, EnvironmentNamingMissingLocales)
{
    const ChildProcess::Environment environments[] = {
        {{"LC_ALL", "xx_XX.UTF-8"}},
        {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}, {"LC_CTYPE", "UTF-8"}},
    };
    for (const auto& environment : environments) {
        bool skipped = false;
        compareWithC(environment, &skipped);
        device_folder::remove(base);
    }
}
#endif
