// In-process stand-ins for the platform's memory manager and connection, for
// unit tests of code that hands values to the platform. (The test host in
// tests/host plays the platform from outside a built library.)
#ifndef KASSIMO_FAKEPLATFORM_H
#define KASSIMO_FAKEPLATFORM_H

#include "PlatformTypes.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A zeroed record of the given type holding the given value bits.
inline tVariant platformRecord(uint16_t type, int64_t bits = 0)
{
    tVariant v;
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.i64Val = bits;
    v.vt = type;
    return v;
}

class FakeMemory : public IMemoryManager
{
public:
    bool PLATFORM_CALL AllocBlock(void** block, unsigned long size) override
    {
        requests.push_back(size);
        if (refuse)
            return false;
        blocks.emplace_back(new char[size ? size : 1]);
        std::memset(blocks.back().get(), 0x5A, size ? size : 1);
        *block = blocks.back().get();
        return true;
    }

    void PLATFORM_CALL FreeBlock(void** block) override
    {
        freed.push_back(*block);
        *block = nullptr;
    }

    std::vector<unsigned long> requests;
    std::vector<void*> freed;
    std::vector<std::unique_ptr<char[]>> blocks;
    bool refuse = false;
};

class FakeConnection : public IHostConnection
{
public:
    struct Posted {
        unsigned short wcode;
        std::u16string source;
        std::u16string description;
        long scode;
    };

    bool PLATFORM_CALL PostError(unsigned short wcode, const WCHAR_T* source, const WCHAR_T* description,
                                 long scode) override
    {
        posted.push_back({wcode, source ? source : u"", description ? description : u"", scode});
        return true;
    }
    bool PLATFORM_CALL ReadProfileValue(const WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return false; }
    bool PLATFORM_CALL WriteProfileValue(const WCHAR_T*, tVariant*) override { return false; }
    bool PLATFORM_CALL RegisterProfileName(const WCHAR_T*) override { return false; }

    std::vector<Posted> posted;
};

#endif // KASSIMO_FAKEPLATFORM_H
