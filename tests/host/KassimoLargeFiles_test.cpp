// Files of a data folder that have grown past what 32-bit file offsets reach: "log.txt" and an
// operation's dump go on growing, on the 32-bit builds as on the 64-bit ones. The files are made
// sparse here, so that they take next to no room on disk.
#include "DeviceFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Past 4 GiB: beyond what a 32-bit offset reaches, signed or not.
constexpr std::uintmax_t kLarge = (std::uintmax_t(1) << 32) + 4093;

// The bytes of a file from an offset on.
std::string bytesFrom(const fs::path& file, std::uintmax_t offset)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A moment as the device stamps its dumps with it: local time, to the second. (Only this thread
// asks for std::localtime's shared result; the library takes local times of its own.)
std::string stampOf(std::time_t time)
{
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&time)));
}

} // namespace

TEST(KassimoLargeFiles, LogAndDumpPast4GiBKeepGrowing)
{
    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    ASSERT_TRUE(driver.ready()) << driver.failure();
    const fs::path folder = device_folder::fresh("large");
    const struct Removed
    {
        fs::path folder;
        ~Removed() { device_folder::remove(folder); }
    } removed{folder};
    const std::u16string device = device_folder::open(driver, folder);
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    const auto show = [&](const std::string& text) {
        const HostCall call = driver.call(u"StringOutputOnCustomerDisplay", {HostValue::wstr(device), textValue(text)});
        return call.ok && call.result.asBool();
    };

    // The first dump shows what follows the time in the names of the next ones (the shift's state
    // and number and the document's number).
    ASSERT_TRUE(show("first")) << driver.lastError().second;
    const std::regex dumpName("StringOutputOnCustomerDisplay_[0-9]{14}(_.*\\.txt)");
    std::string rest;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::smatch found;
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, found, dumpName))
            rest = found[1].str();
    }
    ASSERT_FALSE(rest.empty()) << "no dump in " << folder;

    // "log.txt", and the dump of each second of the next five minutes, past 4 GiB.
    const fs::path log = folder / "log.txt";
    std::error_code error;
    fs::resize_file(log, kLarge, error);
    if (error)
        GTEST_SKIP() << "no file of " << kLarge << " bytes in " << folder << ": " << error.message();
    const std::time_t start = std::time(nullptr);
    std::vector<fs::path> dumps;
    for (int second = 0; second < 300; ++second) {
        dumps.push_back(folder / ("StringOutputOnCustomerDisplay_" + stampOf(start + second) + rest));
        std::ofstream(dumps.back(), std::ios::binary | std::ios::app).close();
        fs::resize_file(dumps.back(), kLarge, error);
        ASSERT_FALSE(error) << dumps.back() << ": " << error.message();
    }

    const std::string text = "past four gibibytes";
    EXPECT_TRUE(show(text)) << driver.lastError().second;
    driver.call(u"Close", {HostValue::wstr(device)});

    int grown = 0;
    for (const fs::path& dump : dumps) {
        if (fs::file_size(dump) == kLarge)
            continue;
        ++grown;
        EXPECT_EQ(bytesFrom(dump, kLarge), text) << dump;
    }
    EXPECT_EQ(grown, 1) << "dumps made for the five minutes after " << stampOf(start) << " that grew";
    const std::string logged = bytesFrom(log, kLarge);
    EXPECT_TRUE(logged.find("StringOutputOnCustomerDisplay_") != std::string::npos) << "the log took on: " << logged;
}
