// "Parameters" / "ParametersFiscal": the fiscal storage operations, which write "KKT.ini".
#include "FuzzDevice.h"

KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last byte, modulo 8, picks one of eight operation codes. A last byte of 10 gives 10 % 8
    // = 2, so code 10; an empty input uses code 2.
    static const int codes[] = {2, 3, 10, 14, 4, 5, 0, 1};
    fuzz::Device& d = fuzz::device();
    const int code = codes[size > 0 ? data[size - 1] % 8 : 0];
    d.call(u"OperationFN", {d.id, HostValue::int32(code), fuzz::text(data, size)});
    d.call(u"GetDataKKT", {d.id, HostValue::empty()});
    return 0;
}
