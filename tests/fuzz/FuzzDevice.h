// The common ground of the fuzz targets that go through the driver library as the platform does:
// one library, one object and one device opened with its receipt window on, so that every
// document is read; the device moves to a fresh data folder now and then, so that its dumps stay
// small. A call that breaks the driver's promises (a refused dispatch, a failure without a code
// the platform knows) stops the fuzzer like a crash.
#ifndef KASSIMO_FUZZDEVICE_H
#define KASSIMO_FUZZDEVICE_H

#include "DeviceFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

class Device
{
public:
    Device()
        : driver(KASSIMO_COMPONENT_LIBRARY)
    {
        if (!driver.ready())
            fail(driver.failure().c_str());
        reopen();
    }
    ~Device()
    {
        driver.call(u"Close", {id});
        device_folder::remove(folder);
    }

    KassimoDriver driver;
    HostValue id;

    // Calls a method and checks the answer; every few hundred calls the device starts afresh.
    HostCall call(const std::u16string& method, const std::vector<HostValue>& params)
    {
        const HostCall answer = driver.call(method, params);
        check(answer, method);
        if (++calls % 256 == 0)
            reopen();
        return answer;
    }

    void check(const HostCall& answer, const std::u16string& method)
    {
        if (!answer.ok)
            fail(("the dispatch refused " + host::toUtf8(method)).c_str());
        if (answer.result.type == 11 && !answer.result.asBool()) {
            const auto error = driver.lastError();
            if (error.first == 0 || error.second.empty())
                fail(("a failure without an error: " + host::toUtf8(method)).c_str());
        }
    }

    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }

private:
    void reopen()
    {
        if (!folder.empty()) {
            driver.call(u"Close", {id});
            device_folder::remove(folder);
        }
        folder = device_folder::fresh("fuzz");
        const std::u16string opened = device_folder::open(driver, folder, 1);
        if (opened.empty())
            fail(("cannot open a device: " + driver.lastError().second).c_str());
        id = HostValue::wstr(opened);
    }

    device_folder::fs::path folder;
    unsigned calls = 0;
};

inline Device& device()
{
    static Device instance;
    return instance;
}

// The fuzzer's bytes as the platform's text: UTF-8 in general; after a leading 0xFF byte, raw
// 16-bit units, lone surrogates and all.
inline HostValue text(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0xFF) {
        std::u16string units;
        for (size_t i = 1; i + 1 < size; i += 2)
            units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        return HostValue::wstr(units);
    }
    return HostValue::wstr(utf16(std::string(reinterpret_cast<const char*>(data), size)));
}

} // namespace fuzz

#define KASSIMO_FUZZ_INITIALIZE                                                                                        \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        fuzz::device();                                                                                                \
        return 0;                                                                                                      \
    }

#endif // KASSIMO_FUZZDEVICE_H
