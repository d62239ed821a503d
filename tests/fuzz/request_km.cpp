// "RequestKM": a marking code's check, inside and outside a registration session.
#include "FuzzDevice.h"

KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Device& d = fuzz::device();
    // An odd last byte wraps the check in a registration session; an even byte or an empty input
    // checks it outside one.
    const bool session = size > 0 && (data[size - 1] & 1);
    if (session)
        d.call(u"OpenSessionRegistrationKM", {d.id});
    d.call(u"RequestKM", {d.id, fuzz::text(data, size), HostValue::empty()});
    d.call(u"GetProcessingKMResult", {d.id, HostValue::empty(), HostValue::empty()});
    // The same flag decides the close, so every session opened in a run is also closed in it.
    if (session)
        d.call(u"CloseSessionRegistrationKM", {d.id});
    return 0;
}
