// Method signatures such as "BOOL(WSTR,REF)" as the method registry parses them.
#include "PSemanticEntry.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const PMethodSemantic semantic = PMethodSemantic::fromString(std::string(reinterpret_cast<const char*>(data), size));
        (void)semantic;
    } catch (const PError&) {
        // A signature it cannot read is refused with an error: that is the answer.
    }
    return 0;
}
