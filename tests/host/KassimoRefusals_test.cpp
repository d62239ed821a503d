// What the driver must refuse rather than accept and fail to keep: data folders where nothing
// can be written, values its settings file cannot give back, amounts that are no amounts and
// documents that would hold the caller for seconds. Each refusal answers false with a clear
// code and text, counts nothing and writes nothing outside the device's folder.
#include "DeviceFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <regex>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

using device_folder::attributeOf;
using device_folder::utf8;

class KassimoRefusals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.ready()) << driver.failure();
        fs::create_directories(base);
    }
    void TearDown() override
    {
        for (const HostValue& device : devices)
            driver.call(u"Close", {device});
        device_folder::remove(base);
    }

    // A device on a folder of its own below the test's base folder, the window on or off.
    HostValue openDevice(bool window)
    {
        const fs::path folder = base / ("device" + std::to_string(devices.size()));
        const std::u16string id = device_folder::open(driver, folder, window ? 1 : 0);
        EXPECT_FALSE(id.empty()) << driver.lastError().second;
        devices.push_back(HostValue::wstr(id));
        return devices.back();
    }

    // Every entry below the base folder but those inside the given folder (its log may tell
    // why it was refused).
    std::vector<std::string> entriesOutside(const fs::path& inside)
    {
        std::vector<std::string> entries;
        const std::string prefix = inside.empty() ? std::string() : inside.generic_string() + "/";
        for (const auto& entry : fs::recursive_directory_iterator(base)) {
            const std::string path = entry.path().generic_string();
            if (prefix.empty() || path.rfind(prefix, 0) != 0)
                entries.push_back(path);
        }
        return entries;
    }

    // "Open" with the data folder given as this value must answer false with the code and a
    // text holding the part given; outside the folder named inside, nothing may be made.
    void expectOpenRefused(const std::string& what, const HostValue& folder, int32_t code, const std::string& text,
                           const fs::path& inside = fs::path())
    {
        expectOpenRefused(what, folder, code, std::regex(".*" + text + ".*"), inside);
    }
    // The same for a folder that cannot be written: the text names it, and the system's reason
    // where the system gave one.
    void expectUnusable(const std::string& what, const fs::path& folder, const fs::path& inside = fs::path(),
                        const std::string& reason = std::string())
    {
        std::smatch named;
        const std::regex unusable("The data folder (.*) cannot be written" + (reason.empty() ? "" : ": " + reason));
        const std::string text = expectOpenRefused(what, HostValue::wstr(folder.u16string()), 200, unusable, inside);
        ASSERT_TRUE(std::regex_match(text, named, unusable)) << what;
        std::error_code ignored;
        EXPECT_TRUE(fs::equivalent(fs::u8path(named[1].str()), folder, ignored)) << what << ": " << text;
    }
    // The error's text.
    std::string expectOpenRefused(const std::string& what, const HostValue& folder, int32_t code,
                                  const std::regex& text, const fs::path& inside)
    {
        SCOPED_TRACE(what);
        const std::vector<std::string> entriesBefore = entriesOutside(inside);
        driver.call(u"GetParameters", {HostValue::empty()});
        driver.setParameter(u"KKTFolder", folder);
        driver.setParameter(u"WindowShowType", HostValue::int32(0));
        const HostCall open = driver.call(u"Open", {HostValue::empty()});
        EXPECT_TRUE(open.ok);
        EXPECT_FALSE(open.result.asBool());
        EXPECT_EQ(open.params.at(0).type, 0) << "no device identifier";
        const auto error = driver.lastError();
        EXPECT_EQ(error.first, code) << error.second;
        EXPECT_TRUE(std::regex_match(error.second, text)) << error.second;
        EXPECT_EQ(entriesOutside(inside), entriesBefore) << "nothing made outside the folder";
        return error.second;
    }

    // The receipts the device has counted, as its status tells.
    int checkNumber(const HostValue& device)
    {
        const HostCall status = driver.call(u"GetCurrentStatus", {device, textValue(""), HostValue::empty()});
        EXPECT_TRUE(status.result.asBool()) << driver.lastError().second;
        return std::stoi("0" + attributeOf(status.params.at(2).utf8(), "CheckNumber"));
    }

    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    const fs::path base = device_folder::fresh("refusals");
    std::vector<HostValue> devices;
};

// A folder where neither "KKT.ini" nor "log.txt" can be kept, a name the system would cut at a
// zero character, and a value that is no text: refused, with no device and nothing made.
TEST_F(KassimoRefusals, DataFoldersThatCannotBeUsed)
{
    const fs::path iniIsAFolder = base / "ini";
    fs::create_directories(iniIsAFolder / "KKT.ini");
    const fs::path logIsAFolder = base / "log";
    fs::create_directories(logIsAFolder / "log.txt");
    std::u16string cut = (base / "a").u16string();
    cut += u'\0';
    cut += u"/b";

    expectUnusable("KKT.ini is a folder", iniIsAFolder, iniIsAFolder);
    expectUnusable("log.txt is a folder", logIsAFolder);
    expectOpenRefused("a zero character", HostValue::wstr(cut), 100, "The data folder's name holds a zero character");

    // A number or a boolean would name a folder in the working folder.
    const struct {
        const char* name;
        HostValue value;
        const char* folder;
    } values[] = {
        {"number", HostValue::int32(5), "5"},
        {"boolean", HostValue::boolean(true), "true"},
        {"huge number", HostValue::real(1e300), "1e+300"},
    };
    for (const auto& v : values) {
        expectOpenRefused(v.name, v.value, 100, "KKTFolder is not a text");
        EXPECT_FALSE(fs::exists(fs::current_path() / v.folder)) << v.name;
    }

#ifndef _WIN32
    expectUnusable("a folder of the process file system", "/proc/self/fdinfo", fs::path(), "No such file or directory");
#endif
}

#ifndef _WIN32
// A folder where nothing can be made, not even by root: refused like the others.
TEST_F(KassimoRefusals, AnImmutableDataFolder)
{
    const fs::path immutable = base / "immutable";
    fs::create_directories(immutable);
    if (!device_folder::setImmutable(immutable, true))
        GTEST_SKIP() << "the immutable flag cannot be set here (it needs root and a file system that keeps it): "
                     << std::strerror(errno);
    expectUnusable("an immutable folder", immutable, fs::path(), "Operation not permitted");
    device_folder::setImmutable(immutable, false);
}
#endif

// "x/.." is resolved before any folder is made: the device's folder is made alone, for its
// owner.
TEST_F(KassimoRefusals, DotsAreResolvedBeforeFoldersAreMade)
{
    const fs::path given = base / "new" / "x" / ".." / "." / "Folder";
    const std::u16string device = device_folder::open(driver, given);
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    devices.push_back(HostValue::wstr(device));
    EXPECT_TRUE(fs::is_regular_file(base / "new" / "Folder" / "KKT.ini"));
    EXPECT_FALSE(fs::exists(base / "new" / "x"));
#ifndef _WIN32
    for (const fs::path& made : {base / "new", base / "new" / "Folder"}) {
        struct stat info;
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
#endif
}

// "KKT.ini" gives back a value up to a ';' and without blanks at either end: a ';' is refused,
// and the blanks are gone before the value is used, so that the device reads the same value
// after it is opened again.
TEST_F(KassimoRefusals, ValuesTheSettingsFileCannotKeep)
{
    const HostValue device = openDevice(false);
    const fs::path ini = base / "device0" / "KKT.ini";
    const auto companyName = [&](const HostValue& on) {
        const HostCall data = driver.call(u"GetDataKKT", {on, HostValue::empty()});
        EXPECT_TRUE(data.result.asBool()) << driver.lastError().second;
        return attributeOf(data.params.at(1).utf8(), "CompanyName");
    };
    const std::string original = companyName(device);
    const auto operationFN = [&](const std::string& value) {
        return driver.call(u"OperationFN",
                           {device, HostValue::int32(1), textValue("<Parameters CompanyName=\"" + value + "\"/>")});
    };

    const struct {
        const char* value;
        const char* error;
    } refused[] = {
        {"ООО Рога; и копыта", "A value holds a ';': CompanyName"},
        {";", "A value holds a ';': CompanyName"},
        {"ООО&#10;Рога", "A value holds a line break: CompanyName"},
    };
    for (const auto& r : refused) {
        const auto before = device_folder::snapshot(base / "device0");
        const HostCall call = operationFN(r.value);
        EXPECT_FALSE(call.result.asBool()) << r.value;
        EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string(r.error)));
        EXPECT_EQ(companyName(device), original) << r.value;
        auto after = device_folder::snapshot(base / "device0");
        EXPECT_EQ(after["KKT.ini"], before.at("KKT.ini")) << r.value;
    }

    const struct {
        const char* value;
        const char* kept;
    } trimmed[] = {
        {"  ООО Рога  ", "ООО Рога"},
        {"&#9;ООО Рога и копыта&#9; ", "ООО Рога и копыта"},
        {"   ", ""},
    };
    for (const auto& t : trimmed) {
        ASSERT_TRUE(operationFN(t.value).result.asBool()) << driver.lastError().second;
        EXPECT_EQ(companyName(device), t.kept) << t.value;
        const HostValue reopened = HostValue::wstr(driver.open()); // on the same folder
        EXPECT_EQ(companyName(reopened), t.kept) << "read back from " << utf8(ini);
        driver.call(u"Close", {reopened});
    }
}

// With the window on, a receipt (and a correction receipt) whose quantity, price, amount or
// payment is no finite number, or is negative, is refused naming the attribute and counted
// nowhere. A negative discount is a surcharge; an empty number is an absent one; amounts have
// fractions.
TEST_F(KassimoRefusals, ReceiptNumbersThatAreNoAmounts)
{
    const HostValue device = openDevice(true);
    const auto receipt = [&](bool correction, const std::string& position, const std::string& payments) {
        const std::string package = "<CheckPackage><Parameters><CorrectionData Type=\"0\"/></Parameters><Positions>"
                                    "<FiscalString Name=\"A\" " + position + "/></Positions><Payments " + payments +
                                    "/></CheckPackage>";
        if (correction)
            return driver.call(u"ProcessCorrectionCheck", {device, textValue(package), HostValue::empty()});
        return driver.call(u"ProcessCheck", {device, HostValue::boolean(false), textValue(package), HostValue::empty()});
    };
    const std::string good = "Quantity=\"1\" PriceWithDiscount=\"10\" AmountWithDiscount=\"10\" DiscountAmount=\"0\"";
    const std::vector<std::string> positionAttributes = {"Quantity", "PriceWithDiscount", "AmountWithDiscount"};
    const std::vector<std::string> paymentAttributes = {"Cash", "ElectronicPayment", "AdvancePayment", "PostPayment",
                                                        "Barter"};
    const std::vector<std::string> notNumbers = {"nan", "NaN", "inf", "-inf", "1e999", "abc", "12abc", "1,5"};
    const std::vector<std::string> negatives = {"-1", "-0.01", "-1e308"};

    const auto expectRefused = [&](const HostCall& call, const std::string& attribute, const std::string& what) {
        EXPECT_TRUE(call.ok) << what;
        EXPECT_FALSE(call.result.asBool()) << what;
        EXPECT_EQ(driver.lastError(),
                  std::make_pair(int32_t(100), "Wrong number in attribute " + attribute))
            << what;
    };
    for (bool correction : {false, true}) {
        for (const std::string& attribute : positionAttributes) {
            for (const std::string& value : notNumbers) {
                const std::string position = std::regex_replace(good, std::regex(attribute + "=\"[^\"]*\""),
                                                                attribute + "=\"" + value + "\"");
                expectRefused(receipt(correction, position, "Cash=\"10\""), attribute, position);
            }
            for (const std::string& value : negatives) {
                const std::string position = std::regex_replace(good, std::regex(attribute + "=\"[^\"]*\""),
                                                                attribute + "=\"" + value + "\"");
                expectRefused(receipt(correction, position, "Cash=\"10\""), attribute, position);
            }
        }
        for (const std::string& value : notNumbers) {
            const std::string position = std::regex_replace(good, std::regex("DiscountAmount=\"[^\"]*\""),
                                                            "DiscountAmount=\"" + value + "\"");
            expectRefused(receipt(correction, position, "Cash=\"10\""), "DiscountAmount", position);
        }
        for (const std::string& attribute : paymentAttributes) {
            for (const std::string& value : notNumbers)
                expectRefused(receipt(correction, good, attribute + "=\"" + value + "\""), attribute, value);
            for (const std::string& value : negatives)
                expectRefused(receipt(correction, good, attribute + "=\"" + value + "\""), attribute, value);
        }
    }
    EXPECT_EQ(checkNumber(device), 0) << "a refused receipt is not counted";

    const struct {
        bool correction;
        std::string position;
        std::string payments;
    } accepted[] = {
        {false, std::regex_replace(good, std::regex("DiscountAmount=\"0\""), "DiscountAmount=\"-5\""), "Cash=\"15\""},
        {true, "Quantity=\"2\" PriceWithDiscount=\"5\" AmountWithDiscount=\"10\"", ""},
        {false, std::regex_replace(good, std::regex("DiscountAmount=\"0\""), "DiscountAmount=\"\""),
         "Cash=\"10\" ElectronicPayment=\"\" Barter=\" \""},
        {true, "Quantity=\"\" PriceWithDiscount=\"10\" AmountWithDiscount=\"\"", "Cash=\"\""},
        {false, "Quantity=\"1.5\" PriceWithDiscount=\"10.2\" AmountWithDiscount=\"15.3\" DiscountAmount=\"0.45\"",
         "Cash=\"5.3\" ElectronicPayment=\"10.00\""},
        {true, "Quantity=\"1\" PriceWithDiscount=\"99999999999.99\" AmountWithDiscount=\"99999999999.99\"",
         "ElectronicPayment=\"99999999999.99\""},
        {false, "Quantity=\" 0.001 \" PriceWithDiscount=\"1e3\" AmountWithDiscount=\"1\"", "Cash=\"1.\""},
    };
    for (const auto& a : accepted) {
        EXPECT_TRUE(receipt(a.correction, a.position, a.payments).result.asBool())
            << a.position << " " << a.payments << ": " << driver.lastError().second;
    }
    EXPECT_EQ(checkNumber(device), static_cast<int>(std::size(accepted)));
}

// A card operation of zero or less is no payment, whatever form the amount takes.
TEST_F(KassimoRefusals, CardAmountsOfZeroOrLess)
{
    const HostValue device = openDevice(false);
    const struct {
        HostValue amount;
        const char* error;
    } cases[] = {
        {HostValue::real(-100), "The amount is not above zero"},
        {HostValue::real(-1e308), "The amount is not above zero"},
        {HostValue::real(0), "The amount is not above zero"},
        {HostValue::int32(-1), "The amount is not above zero"},
        {textValue("-5"), "The amount is not above zero"},
        {textValue("0"), "The amount is not above zero"},
        {textValue("abc"), "The amount is not a number"},
        {textValue(""), "The amount is not a number"},
        {textValue("1,5"), "The amount is not a number"},
    };
    for (const char16_t* method : {u"PayByPaymentCard", u"ReturnPaymentByPaymentCard", u"AuthorisationByPaymentCard"}) {
        for (const auto& c : cases) {
            const HostCall call = driver.call(method, {device, textValue("1"), c.amount, textValue(""), textValue(""),
                                                       textValue(""), textValue(""), HostValue::empty()});
            EXPECT_TRUE(call.ok);
            EXPECT_FALSE(call.result.asBool()) << host::toUtf8(method) << " " << c.error;
            EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string(c.error))) << host::toUtf8(method);
            EXPECT_EQ(call.params.at(7).utf8().find("SUCCESS"), std::string::npos) << "no slip of an approval";
        }
    }
}

// An element of more attributes than any document has is refused before it is parsed, with
// each method's own format error; a receipt is not counted, nothing is stored.
TEST_F(KassimoRefusals, DocumentsOfTooManyAttributes)
{
    const HostValue device = openDevice(true);
    std::string attributes;
    for (int i = 0; i < 1001; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    const auto ini = [&] { return device_folder::snapshot(base / "device0")["KKT.ini"]; };
    const std::string iniBefore = ini();

    const HostCall receipt = driver.call(
        u"ProcessCheck", {device, HostValue::boolean(false),
                          textValue("<CheckPackage><Parameters" + attributes + "/><Positions/><Payments/></CheckPackage>"),
                          HostValue::empty()});
    EXPECT_FALSE(receipt.result.asBool());
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string("Bad xml format")));
    EXPECT_EQ(checkNumber(device), 0);

    const HostCall fn = driver.call(u"OperationFN", {device, HostValue::int32(1), textValue("<Parameters" + attributes + "/>")});
    EXPECT_FALSE(fn.result.asBool());
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string("xml format error")));
    EXPECT_EQ(ini(), iniBefore);
}

} // namespace
