// "InputParameters": the cashier's record of shifts, cash operations and reports.
#include "FuzzDevice.h"

// The last byte, modulo 6, picks which of six methods gets the whole input as its text, and that
// byte stays part of the text. An empty input picks OpenShift; a last byte of 11 gives 11 % 6 = 5,
// the default branch.
KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Device& d = fuzz::device();
    const HostValue input = fuzz::text(data, size);
    switch (size > 0 ? data[size - 1] % 6 : 0) {
    case 0: d.call(u"OpenShift", {d.id, input, HostValue::empty()}); break;
    case 1: d.call(u"CloseShift", {d.id, input, HostValue::empty()}); break;
    // The amount is fixed at -12.5, so only the text varies between runs.
    case 2: d.call(u"CashInOutcome", {d.id, input, HostValue::real(-12.5)}); break;
    case 3: d.call(u"PrintXReport", {d.id, input}); break;
    case 4: d.call(u"GetCurrentStatus", {d.id, input, HostValue::empty()}); break;
    default: d.call(u"ReportCurrentStatusOfSettlements", {d.id, input, HostValue::empty()}); break;
    }
    return 0;
}
