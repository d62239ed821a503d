// "KKT.ini" as a device reads it when it opens on its data folder.
#include "FuzzDevice.h"

#include <fstream>

KASSIMO_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Device& d = fuzz::device();
    // The path is chosen once per process. Each run empties and recreates the folder, so no file
    // from an earlier input is still there.
    static const device_folder::fs::path folder = device_folder::fresh("fuzz-ini");
    device_folder::remove(folder);
    device_folder::fs::create_directories(folder);
    {
        // Binary mode writes the bytes unchanged. The inner scope closes the file before the
        // device reads it.
        std::ofstream ini(folder / "KKT.ini", std::ios::binary);
        ini.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::u16string opened = device_folder::open(d.driver, folder, 1);
    // A device that will not open on this file is an expected outcome, so nothing else is called.
    if (opened.empty())
        return 0;
    const HostValue id = HostValue::wstr(opened);
    d.call(u"GetDataKKT", {id, HostValue::empty()});
    d.call(u"GetLineLength", {id, HostValue::empty()});
    d.call(u"OperationFN", {id, HostValue::int32(3), HostValue::wstr(u"<ParametersFiscal INN=\"7700000000\"/>")});
    // Each device opened here is closed before the run ends.
    d.call(u"Close", {id});
    return 0;
}
