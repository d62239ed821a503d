// "Document": the text document printed on the tape.
#include "FuzzDevice.h"

KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Device& d = fuzz::device();
    d.call(u"PrintTextDocument", {d.id, fuzz::text(data, size)});
    return 0;
}
