// The component's own helpers of its settings form.
#ifndef _WIN32

#include "AddInNative_p.h"
#include "PUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The form proposes a data folder "KKT_<number>" in the shared temporary folder. A name that a
// link or another user's folder takes there already would be refused by "Open": it is passed
// over for the next number drawn. A folder of the user's own is fine.
TEST(KassimoDataFolder, ProposalPassesOverNamesTakenByOthers)
{
    const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path temp(defaultTempFolder());
    const auto folderOf = [&](const std::string& number) { return temp / ("KKT_" + number); };
    std::vector<std::string> taken = {stamp + "1"};
    fs::create_directory_symlink(temp, folderOf(taken.back()));
    if (::geteuid() == 0) {
        taken.push_back(stamp + "2");
        fs::create_directory(folderOf(taken.back()));
        ASSERT_EQ(::chown(folderOf(taken.back()).c_str(), 65534, 65534), 0);
    }
    const std::string own = stamp + "3";
    fs::create_directory(folderOf(own));

    std::vector<std::string> draws = taken;
    draws.push_back(own);
    size_t next = 0;
    const PString proposed = kassimo::proposedDataFolder([&] { return draws.at(next++); });
    EXPECT_EQ(next, draws.size()) << "one draw for each name taken, and one for the name proposed";
    EXPECT_TRUE(fs::equivalent(fs::path(proposed.toStdString()), folderOf(own))) << proposed.toStdString();

    for (const std::string& number : taken)
        fs::remove(folderOf(number));
    fs::remove(folderOf(own));
}

// Why "Open" refuses a folder in the shared temporary folder: a link and another user's folder
// for what they are; one that cannot be examined at all for the system's reason, kept for its
// answer (a folder gone meanwhile here; on a 32-bit system without large-file calls, a folder
// whose number does not fit, say).
TEST(KassimoDataFolder, RefusalsKeepTheSystemsReason)
{
    const fs::path base = fs::temp_directory_path() /
                          ("kassimo-refusals-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(base / "own");
    fs::create_directory_symlink(base / "own", base / "link");
    fs::create_directory(base / "foreign");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((base / "foreign").c_str(), 65534, 65534), 0);
    }
    const struct {
        const char* name;
        bool refused;
        int systemError;
    } cases[] = {
        {"own", false, 0}, {"link", true, 0}, {"foreign", root, 0}, {"missing", true, ENOENT},
    };
    for (const auto& c : cases) {
        int systemError = -1;
        EXPECT_EQ(kassimo::isRefusedFolder(PString((base / c.name).string()), &systemError), c.refused) << c.name;
        EXPECT_EQ(systemError, c.systemError) << c.name;
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

} // namespace

#endif
