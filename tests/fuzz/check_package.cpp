// "CheckPackage": receipts and correction receipts, laid out on the tape with the window on.
#include "FuzzDevice.h"

KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Device& d = fuzz::device();
    const bool correction = size > 0 && (data[size - 1] & 1);
    const HostValue package = fuzz::text(data, size);
    if (correction)
        d.call(u"ProcessCorrectionCheck", {d.id, package, HostValue::empty()});
    else
        d.call(u"ProcessCheck", {d.id, HostValue::boolean(false), package, HostValue::empty()});
    return 0;
}
