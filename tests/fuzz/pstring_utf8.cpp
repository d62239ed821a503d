// PString's UTF-8 decoding: any bytes make a text, and the text's own UTF-8 reads back the same.
#include "PString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PString text(std::string(reinterpret_cast<const char*>(data), size));
    const std::string utf8 = text.toStdString();
    const PString again(utf8);
    if (again.toStdString() != utf8) {
        std::fprintf(stderr, "fuzz: the UTF-8 of a text does not read back as itself\n");
        std::abort();
    }
    return 0;
}
