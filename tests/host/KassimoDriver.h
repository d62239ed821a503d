// Drives the driver library as the platform does: one loaded library, one object with the
// host's memory manager and connection, its methods called by name; and one working day of an
// emulated register (parameters, open, shift, receipts, card payment, X report, close).
#ifndef KASSIMO_DRIVER_H
#define KASSIMO_DRIVER_H

#include "TestHost.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KassimoDriver
{
public:
    // Loads the library and makes one object with the host's manager and connection.
    explicit KassimoDriver(const std::string& library, const std::u16string& locale = u"en");

    bool ready() const { return m_object != nullptr; }
    std::string failure() const { return m_failure; }
    HostLibrary& library() { return m_library; }
    HostObject& object() { return *m_object; }

    // Calls the method found by name (CallAsFunc with its index).
    HostCall call(const std::u16string& name, const std::vector<HostValue>& params);
    // "GetLastError": the stored code and message.
    std::pair<int32_t, std::string> lastError();
    // "SetParameter" with a text, a number or a boolean value; its result.
    bool setParameter(const std::u16string& name, const HostValue& value);
    // "Open"; the device identifier, empty when it failed.
    std::u16string open();

private:
    HostLibrary m_library;
    std::unique_ptr<HostObject> m_object;
    std::string m_failure;
};

// A UTF-16 text value made from UTF-8.
HostValue textValue(const std::string& utf8);
std::u16string utf16(const std::string& utf8);

namespace kassimo_day {

// One call of the day and what came back.
struct Step
{
    std::string method;
    bool result = false;           // the method's BOOL result
    std::string answer;            // the answered document or text, UTF-8; empty when none
};

struct Options
{
    bool showWindow = false;       // "WindowShowType" 1 (always shown) instead of 0
    std::u16string locale = u"en";
    std::string dataFolder;        // empty: the folder the settings form proposes
    int holdSeconds = 0;           // pause before the device is closed (to look at the window)
    // Called after every step, e.g. to print it.
    std::function<void(const Step&)> onStep;
};

struct Day
{
    std::string dataFolder;        // the register's data folder, as the form proposed it
    std::vector<Step> steps;
    bool completed = false;        // every step answered true
};

// The sample documents of the day (the platform's "InputParameters" and two "CheckPackage"s).
std::string inputParameters();
std::string cashReceipt();
std::string cardReceipt();

// Runs the day on the driver's object.
Day run(KassimoDriver& driver, const Options& options);

} // namespace kassimo_day

#endif // KASSIMO_DRIVER_H
