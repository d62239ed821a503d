// The platform's bad calls: every one of the driver's methods called with the wrong number of
// parameters, with no parameter array or no result, with values of every wrong type, with huge and
// broken texts and with a device of another object. Each answers with a clear error and leaves
// the device's counters and files as they were; none crashes.
#include "DeviceFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

// The codes a failure may carry.
const std::set<int32_t> kKnownCodes = {1, 2, 100, 101, 102, 103, 104, 105, 111, 112, 113, 114, 200, 65535, 65536};

// Methods whose first parameter names a device: "Close" and every handler but the slip
// setting and the five unsupported registrations.
bool takesDevice(long index)
{
    return index == 9 || (index >= 13 && index != 45 && !(index >= 55 && index <= 59));
}

// A text record that claims units but points nowhere.
HostValue nullText()
{
    HostValue value;
    value.type = 22;
    value.length = 5;
    return value;
}

struct WrongValue
{
    const char* name;
    HostValue value;
};

// Values of every kind that a method may not expect where it gets them.
std::vector<WrongValue> badValues()
{
    return {
        {"empty", HostValue::empty()},
        {"null", HostValue::null()},
        {"int", HostValue::int32(7)},
        {"int64", HostValue::int64(-1)},
        {"real", HostValue::real(1e308)},
        {"bool", HostValue::boolean(true)},
        {"text for a number", textValue("12abc")},
        {"blob", HostValue::blob(std::string("\0\xff<", 3))},
        {"text without units", nullText()},
        {"unknown type", HostValue::raw(0x0fff)},
    };
}

// Texts whose UTF-16 is broken: a lone lead unit, a lone trail unit, a lead unit at the end.
const std::u16string kBrokenTexts[] = {
    std::u16string(u"<CheckPackage>") + char16_t(0xD800) + u"</CheckPackage>",
    std::u16string(u"ksmo_dev") + char16_t(0xDC00) + u"12",
    std::u16string(u"<Document Text=\"a") + char16_t(0xDBFF),
};

class KassimoMisuse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.ready()) << driver.failure();
        folder = device_folder::fresh("misuse");
        const std::u16string id = device_folder::open(driver, folder);
        ASSERT_FALSE(id.empty()) << driver.lastError().second;
        device = HostValue::wstr(id);
    }
    void TearDown() override
    {
        driver.call(u"Close", {device});
        device_folder::remove(folder);
    }

    // The device's counters as its status tells them, without the time of the answer.
    std::string counters()
    {
        const HostCall status = driver.call(u"GetCurrentStatus", {device, textValue(""), HostValue::empty()});
        EXPECT_TRUE(status.result.asBool()) << driver.lastError().second;
        return std::regex_replace(status.params.at(2).utf8(), std::regex("DateTime=\"[^\"]*\""), "");
    }

    // What a refused call must leave alone: the counters and every file of the data folder.
    struct State
    {
        std::string counters;
        std::map<std::string, std::string> files;
        bool operator==(const State& other) const { return counters == other.counters && files == other.files; }
    };
    // Asking for the counters writes to the device's log, so the files are taken after it
    // before the calls and before it after them.
    State before()
    {
        State s;
        s.counters = counters();
        s.files = device_folder::snapshot(folder);
        return s;
    }
    State after()
    {
        State s;
        s.files = device_folder::snapshot(folder);
        s.counters = counters();
        return s;
    }

    // A call answered false (or refused) left a code that the platform can tell apart.
    void expectClearError(const HostCall& call, const std::string& what)
    {
        if (call.ok && (call.result.type != 11 || call.result.asBool()))
            return; // answered
        const auto error = driver.lastError();
        EXPECT_TRUE(kKnownCodes.count(error.first)) << what << ": code " << error.first << " " << error.second;
        if (error.first < 112 || error.first > 114) {
            EXPECT_FALSE(error.second.empty()) << what << ": code " << error.first;
        }
    }

    std::string methodName(long index) { return driver.object().methodName(index, 0).utf8() + "#" + std::to_string(index); }

    // The parameters of a plain call: the device where one belongs, empty values elsewhere.
    std::vector<HostValue> plain(long index)
    {
        std::vector<HostValue> values(static_cast<size_t>(driver.object().nParams(index)), HostValue::empty());
        if (takesDevice(index))
            values[0] = device;
        if (driver.object().methodName(index, 0).text == u"CashInOutcome")
            values[2] = HostValue::real(1); // checked before the device
        return values;
    }

    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    device_folder::fs::path folder;
    HostValue device;
};

// Too few or too many parameters, no parameter array, no result: refused before any handler runs,
// with the dispatcher's code.
TEST_F(KassimoMisuse, CallsOfTheWrongShapeAreRefused)
{
    HostObject& object = driver.object();
    ASSERT_EQ(object.methodCount(), 62);
    const State was = before();
    for (long i = 0; i < 62; ++i) {
        const std::string name = methodName(i);
        const std::vector<HostValue> values = plain(i);
        std::vector<std::vector<HostValue>> shapes;
        if (!values.empty())
            shapes.emplace_back(values.begin(), values.end() - 1);
        shapes.push_back(values);
        shapes.back().push_back(device);
        for (const auto& shape : shapes) {
            EXPECT_FALSE(object.callAsFunc(i, shape).ok) << name << " with " << shape.size();
            EXPECT_EQ(driver.lastError().first, 113) << name << " with " << shape.size();
            // Every method has a result: as a procedure it is never found.
            EXPECT_FALSE(object.callAsProc(i, shape).ok) << name << " with " << shape.size();
            EXPECT_EQ(driver.lastError().first, 2) << name << " with " << shape.size();
        }
        if (!values.empty()) {
            HostCallOptions noArray;
            noArray.nullParams = true;
            EXPECT_FALSE(object.callAsFunc(i, values, noArray).ok) << name;
            EXPECT_EQ(driver.lastError().first, 113) << name;
        }
        HostCallOptions noResult;
        noResult.nullResult = true;
        EXPECT_FALSE(object.callAsFunc(i, values, noResult).ok) << name;
        EXPECT_EQ(driver.lastError().first, 112) << name;
    }
    for (long index : {-1L, 62L, 1L << 20}) {
        EXPECT_FALSE(object.callAsFunc(index, {}).ok);
        EXPECT_EQ(driver.lastError().first, 2);
    }
    EXPECT_TRUE(after() == was) << "a refused call changed the device";
}

// A value of a wrong type in each parameter of each method: an answer or a clear error. In the
// device's place it names no device, and the device stays as it was.
TEST_F(KassimoMisuse, EveryParameterOfTheWrongType)
{
    HostObject& object = driver.object();
    const std::vector<WrongValue> bad = badValues();
    const State was = before();
    for (long i = 0; i < 62; ++i) {
        if (!takesDevice(i))
            continue;
        for (const WrongValue& b : bad) {
            std::vector<HostValue> values = plain(i);
            values[0] = b.value;
            const HostCall call = object.callAsFunc(i, values);
            EXPECT_TRUE(call.ok) << methodName(i) << " " << b.name;
            EXPECT_FALSE(call.result.asBool()) << methodName(i) << " " << b.name;
            expectClearError(call, methodName(i) + " " + b.name);
        }
    }
    EXPECT_TRUE(after() == was) << "a call without a device changed the device";

    for (long i = 0; i < 62; ++i) {
        if (i == 8 || i == 9)
            continue; // "Open" and "Close" make and drop devices; their parameters are checked above
        const size_t count = static_cast<size_t>(object.nParams(i));
        for (size_t p = takesDevice(i) ? 1 : 0; p < count; ++p) {
            for (const WrongValue& b : bad) {
                std::vector<HostValue> values = plain(i);
                values[p] = b.value;
                const std::string what = methodName(i) + " parameter " + std::to_string(p) + " " + b.name;
                expectClearError(object.callAsFunc(i, values), what);
            }
        }
    }
    // The device still works.
    driver.object().setLocaleCode(u"en");
    EXPECT_TRUE(driver.call(u"GetDataKKT", {device, HostValue::empty()}).result.asBool()) << driver.lastError().second;
}

// A 10 MB text and texts of broken UTF-16 in the device's place and in the documents.
TEST_F(KassimoMisuse, HugeAndBrokenTexts)
{
    HostObject& object = driver.object();
    const HostValue huge = HostValue::wstr(std::u16string(10u << 20, u'\x44F'));
    const State was = before();
    for (long i = 0; i < 62; ++i) {
        if (!takesDevice(i))
            continue;
        std::vector<HostValue> values = plain(i);
        values[0] = huge;
        const HostCall call = object.callAsFunc(i, values);
        EXPECT_FALSE(call.result.asBool()) << methodName(i);
        EXPECT_EQ(driver.lastError().first, 2) << methodName(i);
        for (const std::u16string& broken : kBrokenTexts) {
            values[0] = HostValue::wstr(broken);
            EXPECT_FALSE(object.callAsFunc(i, values).result.asBool()) << methodName(i);
            EXPECT_EQ(driver.lastError().first, 2) << methodName(i);
        }
    }
    EXPECT_TRUE(after() == was) << "a call without a device changed the device";

    // The documents: whatever the answer, a clear one.
    const std::vector<std::pair<const char16_t*, size_t>> documents = {
        {u"ProcessCheck", 2}, {u"ProcessCorrectionCheck", 1}, {u"PrintTextDocument", 1},
        {u"OpenShift", 1},    {u"CloseShift", 1},             {u"OperationFN", 2},
        {u"RequestKM", 1},    {u"CashInOutcome", 1},          {u"PrintLabels", 1},
        {u"StringOutputOnCustomerDisplay", 1},                {u"SetLocalization", 1},
        {u"SetParameter", 1}, {u"SetParameter", 0},           {u"DoAdditionalAction", 0},
    };
    std::vector<HostValue> texts = {huge};
    for (const std::u16string& broken : kBrokenTexts)
        texts.push_back(HostValue::wstr(broken));
    for (const auto& document : documents) {
        const long index = object.findMethod(document.first);
        ASSERT_GE(index, 0) << host::toUtf8(document.first);
        for (const HostValue& text : texts) {
            std::vector<HostValue> values = plain(index);
            if (index == object.findMethod(u"OperationFN"))
                values[1] = HostValue::int32(2);
            values[document.second] = text;
            expectClearError(object.callAsFunc(index, values), methodName(index) + " with a text of " + std::to_string(text.text.size()));
        }
    }
    driver.object().setLocaleCode(u"en");
    EXPECT_TRUE(driver.call(u"GetDataKKT", {device, HostValue::empty()}).result.asBool()) << driver.lastError().second;
}

// Another object of the same library does not reach this object's device: every method fails
// with "Fail to get device", even "Close", and the device goes on as it was.
TEST_F(KassimoMisuse, ADeviceOfAnotherObject)
{
    std::unique_ptr<HostObject> other = driver.library().createObject(u"KassimoArdeno4");
    ASSERT_TRUE(other);
    other->setMemoryManager();
    other->init();
    other->setLocaleCode(u"en");
    const State was = before();
    for (long i = 0; i < 62; ++i) {
        if (!takesDevice(i))
            continue;
        const HostCall call = other->callAsFunc(i, plain(i));
        EXPECT_TRUE(call.ok) << methodName(i);
        EXPECT_FALSE(call.result.asBool()) << methodName(i);
        const HostCall error = other->call(u"GetLastError", {HostValue::empty()});
        EXPECT_EQ(error.result.asInt32(), 2) << methodName(i);
        EXPECT_EQ(error.params.at(0).utf8(), "Fail to get device") << methodName(i);
    }
    EXPECT_TRUE(after() == was) << "another object changed the device";
    EXPECT_EQ(other->destroy(), 0);
    EXPECT_TRUE(driver.call(u"GetDataKKT", {device, HostValue::empty()}).result.asBool()) << driver.lastError().second;
}

} // namespace
