// The Linux build's INI reader: any bytes give a bag of values or an error with an empty bag, and
// every value read can be looked up by its key.
#include "PINIReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PError error;
    const PPropertyBag bag = PINIReader::parseIniData(std::string(reinterpret_cast<const char*>(data), size), &error);
    if (error.code() != 0 && !bag.isEmpty()) {
        std::fprintf(stderr, "fuzz: a failed read kept values\n");
        std::abort();
    }
    for (const PString& key : bag.keys()) {
        if (!bag.contains(key)) {
            std::fprintf(stderr, "fuzz: a key read cannot be found\n");
            std::abort();
        }
        (void)bag.value(key).toString().toStdString();
    }
    return 0;
}
