// The platform's texts handed back through "SetLocalization", then used for an error message.
#include "FuzzDevice.h"

KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Device& d = fuzz::device();
    d.call(u"SetLocalization", {HostValue::wstr(u"ru"), fuzz::text(data, size)});
    d.call(u"Close", {HostValue::wstr(u"ksmo_dev000000000000")});
    d.call(u"CashInOutcome", {d.id, HostValue::empty(), HostValue::wstr(u"x")});
    d.call(u"GetLocalizationPattern", {HostValue::empty()});
    d.driver.object().setLocaleCode(u"en");
    return 0;
}
