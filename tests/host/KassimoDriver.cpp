/*
 * Loads the driver library, makes one "KassimoArdeno4" object from it and prepares that object
 * with the host's memory manager, init and a locale; every later method is reached by name through
 * call(). The run in kassimo_day plays one working day on that object: it reads the settings form,
 * sets the data folder, window mode and size, and opens the device. It then uses the returned
 * identifier for the shift, two receipts, a card payment, the X report and the closings. Each call
 * becomes a Step, so a caller sees the whole day even when a step fails. The sample documents are
 * byte arrays linked in from elsewhere, copied out as strings.
 */
#include "KassimoDriver.h"

#include <tinyxml2.h>

#include <chrono>
#include <cstddef>
#include <thread>

extern const unsigned char kassimoSampleInputParameters[];
extern const std::size_t kassimoSampleInputParameters_size;
extern const unsigned char kassimoSampleCashReceipt[];
extern const std::size_t kassimoSampleCashReceipt_size;
extern const unsigned char kassimoSampleCardReceipt[];
extern const std::size_t kassimoSampleCardReceipt_size;

// Decodes UTF-8 without validation, taking the sequence length from the lead byte alone; for
// example "é" (C3 A9) gives one extra byte, so (0x03 << 6) | 0x29 = U+00E9.
std::u16string utf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        // The bound stops a truncated sequence at the end of the input; i still jumps past the
        // end, which ends the outer loop.
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += extra + 1;
        // A code point above the BMP becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

HostValue textValue(const std::string& utf8)
{
    return HostValue::wstr(utf16(utf8));
}

KassimoDriver::KassimoDriver(const std::string& library, const std::u16string& locale)
{
    // On either failure m_object stays null, so ready() reports false and failure() holds the
    // reason.
    if (!m_library.load(library)) {
        m_failure = "cannot load " + library + ": " + m_library.error();
        return;
    }
    m_object = m_library.createObject(u"KassimoArdeno4");
    if (!m_object) {
        m_failure = "GetClassObject made no object";
        return;
    }
    m_object->setMemoryManager();
    m_object->init();
    m_object->setLocaleCode(locale);
}

HostCall KassimoDriver::call(const std::u16string& name, const std::vector<HostValue>& params)
{
    return m_object->call(name, params);
}

std::pair<int32_t, std::string> KassimoDriver::lastError()
{
    const HostCall c = call(u"GetLastError", {HostValue::empty()});
    // The code comes from the return value and the message from the single out parameter, empty if
    // none came back.
    return {c.result.asInt32(), c.params.empty() ? std::string() : c.params[0].utf8()};
}

bool KassimoDriver::setParameter(const std::u16string& name, const HostValue& value)
{
    const HostCall c = call(u"SetParameter", {HostValue::wstr(name), value});
    return c.ok && c.result.asBool();
}

std::u16string KassimoDriver::open()
{
    const HostCall c = call(u"Open", {HostValue::empty()});
    // The identifier is the first out parameter, read only when the call succeeded and answered
    // true.
    return c.ok && c.result.asBool() ? c.params[0].text : std::u16string();
}

namespace {

std::string bytes(const unsigned char* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The "DefaultValue" of one parameter of the settings form.
std::string proposedValue(const std::string& form, const char* name)
{
    tinyxml2::XMLDocument document;
    // Unparsable or unexpected XML yields an empty string; otherwise the first Parameter with that
    // Name, in Page, Group, Parameter order, wins, and one without DefaultValue gives "".
    if (document.Parse(form.c_str()) != tinyxml2::XML_SUCCESS)
        return std::string();
    const tinyxml2::XMLElement* root = document.FirstChildElement("Settings");
    for (auto* page = root ? root->FirstChildElement("Page") : nullptr; page; page = page->NextSiblingElement("Page"))
        for (auto* group = page->FirstChildElement("Group"); group; group = group->NextSiblingElement("Group"))
            for (auto* p = group->FirstChildElement("Parameter"); p; p = p->NextSiblingElement("Parameter"))
                if (p->Attribute("Name", name))
                    return p->Attribute("DefaultValue") ? p->Attribute("DefaultValue") : "";
    return std::string();
}

} // namespace

std::string kassimo_day::inputParameters()
{
    return bytes(kassimoSampleInputParameters, kassimoSampleInputParameters_size);
}

std::string kassimo_day::cashReceipt()
{
    return bytes(kassimoSampleCashReceipt, kassimoSampleCashReceipt_size);
}

std::string kassimo_day::cardReceipt()
{
    return bytes(kassimoSampleCardReceipt, kassimoSampleCardReceipt_size);
}

kassimo_day::Day kassimo_day::run(KassimoDriver& driver, const Options& options)
{
    Day day;
    day.completed = true;
    // answerIndex names the out parameter that holds the answer; -1, or an index past the returned
    // parameters, leaves the answer empty.
    auto record = [&](const char* method, const HostCall& call, int answerIndex) {
        Step step;
        step.method = method;
        step.result = call.ok && call.result.asBool();
        if (answerIndex >= 0 && answerIndex < static_cast<int>(call.params.size()))
            step.answer = call.params[answerIndex].utf8();
        // One false step makes the day incomplete, but later steps still run and are recorded.
        day.completed = day.completed && step.result;
        if (options.onStep)
            options.onStep(step);
        day.steps.push_back(step);
        return step;
    };

    driver.object().setLocaleCode(options.locale);
    const Step form = record("GetParameters", driver.call(u"GetParameters", {HostValue::empty()}), 0);
    // A data folder given in the options takes the place of the one the form proposes.
    day.dataFolder = options.dataFolder.empty() ? proposedValue(form.answer, "KKTFolder") : options.dataFolder;
    const std::vector<std::pair<std::u16string, HostValue>> parameters = {
        {u"KKTFolder", textValue(day.dataFolder)},
        {u"WindowShowType", HostValue::int32(options.showWindow ? 1 : 0)},
        {u"Size", HostValue::int32(36)},
    };
    for (const auto& parameter : parameters)
        record("SetParameter", driver.call(u"SetParameter", {HostValue::wstr(parameter.first), parameter.second}), -1);

    const Step open = record("Open", driver.call(u"Open", {HostValue::empty()}), 0);
    // If Open failed its answer is empty, and every later call receives that empty identifier.
    const HostValue device = textValue(open.answer);
    const HostValue cashier = textValue(inputParameters());

    // Each answer index is the position of the call's last parameter, the out parameter.
    record("OpenShift", driver.call(u"OpenShift", {device, cashier, HostValue::empty()}), 2);
    record("ProcessCheck",
           driver.call(u"ProcessCheck", {device, HostValue::boolean(false), textValue(cashReceipt()), HostValue::empty()}),
           3);
    record("PayByPaymentCard",
           driver.call(u"PayByPaymentCard", {device, textValue("1"), HostValue::real(349.0), textValue(""),
                                             textValue(""), textValue(""), textValue(""), HostValue::empty()}),
           7);
    record("ProcessCheck",
           driver.call(u"ProcessCheck", {device, HostValue::boolean(false), textValue(cardReceipt()), HostValue::empty()}),
           3);
    record("PrintXReport", driver.call(u"PrintXReport", {device, cashier}), -1);
    record("CloseShift", driver.call(u"CloseShift", {device, cashier, HostValue::empty()}), 2);
    // The pause comes before Close, while the device is still open.
    if (options.holdSeconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(options.holdSeconds));
    record("Close", driver.call(u"Close", {device}), -1);
    return day;
}
