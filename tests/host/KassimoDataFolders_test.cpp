// The data folder as users keep it and share it: folders on a drive that maps the root and on a
// share, chosen folders made as the user's other folders are, links followed before "..",
// names of any letters whatever the environment's locale, two platform processes on one
// folder, named pipes in the folder's place, and a disk that fills or fails under a device.
#ifndef _WIN32
// Before <linux/fs.h> (DeviceFolder.h): glibc before 2.36 cannot take it after that header.
#include <sys/mount.h>
#endif
#include "ChildProcess.h"
#include "DeviceFolder.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

using device_folder::attributeOf;
using device_folder::utf8;

// The bytes of a file, read so that nobody is kept from replacing it meanwhile (on Windows a
// reader that does not share deletion would make the replacing writer fail).
bool readShared(const fs::path& file, std::string* bytes)
{
    bytes->clear();
#ifdef _WIN32
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    char buffer[65536];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) && read > 0)
        bytes->append(buffer, read);
    CloseHandle(handle);
    return ok;
#else
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    *bytes = content.str();
    return !in.bad();
#endif
}

// Opens a device on the folder given as text, with the window off; the identifier, empty when
// "Open" answered false.
std::u16string openOn(KassimoDriver& driver, const std::u16string& folder)
{
    driver.call(u"GetParameters", {HostValue::empty()});
    driver.setParameter(u"KKTFolder", HostValue::wstr(folder));
    driver.setParameter(u"WindowShowType", HostValue::int32(0));
    return driver.open();
}

HostCall receipt(KassimoDriver& driver, const std::u16string& device, const std::string& package)
{
    return driver.call(u"ProcessCheck",
                       {HostValue::wstr(device), HostValue::boolean(false), textValue(package), HostValue::empty()});
}

// The operation dumps of a folder: every file whose name starts with the operation's.
std::vector<fs::path> dumpsOf(const fs::path& folder, const std::string& operation)
{
    std::vector<fs::path> dumps;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind(operation + "_", 0) == 0)
            dumps.push_back(it->path());
    }
    return dumps;
}

class KassimoDataFolders : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(driver.ready()) << driver.failure(); }
    void TearDown() override
    {
        for (const std::u16string& device : devices)
            driver.call(u"Close", {HostValue::wstr(device)});
        for (const fs::path& folder : folders)
            device_folder::remove(folder);
    }

    // A fresh folder below the temporary folder, removed after the test.
    fs::path fresh(const std::string& tag)
    {
        folders.push_back(device_folder::fresh(tag));
        return folders.back();
    }

    // "Open" on the folder must answer true; the device is closed after the test.
    std::u16string mustOpen(const std::u16string& folder)
    {
        const std::u16string device = openOn(driver, folder);
        EXPECT_FALSE(device.empty()) << host::toUtf8(folder) << ": " << driver.lastError().second;
        if (!device.empty())
            devices.push_back(device);
        return device;
    }

    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    std::vector<std::u16string> devices;
    std::vector<fs::path> folders;
};

#ifndef _WIN32
// A chosen folder outside the shared temporary folder: only its missing levels are made, with
// the process's usual permissions, as the user's other folders are.
TEST_F(KassimoDataFolders, AChosenFolderIsMadeAsTheUsersOtherFolders)
{
    const fs::path base = fs::current_path() / device_folder::fresh("chosen").filename();
    const fs::path inTemp = base.lexically_relative("/tmp");
    if (!inTemp.empty() && *inTemp.begin() != "..")
        GTEST_SKIP() << "the working folder " << base.parent_path() << " lies in the shared temporary folder";
    folders.push_back(base);
    fs::create_directories(base);
    ::chmod(base.c_str(), 0751);
    const mode_t was = ::umask(022);
    const std::u16string device = mustOpen((base / "a" / "b").u16string());
    ::umask(was);
    ASSERT_FALSE(device.empty());
    const struct {
        fs::path folder;
        mode_t mode;
    } levels[] = {{base, 0751}, {base / "a", 0755}, {base / "a" / "b", 0755}};
    for (const auto& level : levels) {
        struct stat info;
        ASSERT_EQ(::stat(level.folder.c_str(), &info), 0) << level.folder;
        EXPECT_EQ(info.st_mode & 0777, level.mode) << level.folder;
    }
    EXPECT_TRUE(fs::is_regular_file(base / "a" / "b" / "KKT.ini"));
}
#endif

// "link/../kkt" is the folder beside the link's target, as the system walks the path: a device
// that was kept there is found again, and nothing is made beside the link.
TEST_F(KassimoDataFolders, ALinkIsFollowedBeforeDotDot)
{
    const fs::path base = fresh("link");
    fs::create_directories(base / "target" / "sub");
    fs::create_directories(base / "target" / "kkt");
    std::ofstream(base / "target" / "kkt" / "KKT.ini", std::ios::binary) << "INN=7700000005 \n\n";
    std::error_code linked;
    fs::create_directory_symlink(base / "target" / "sub", base / "link", linked);
    if (linked)
        GTEST_SKIP() << "no folder link can be made here: " << linked.message();

    const std::u16string device = mustOpen((base / "link" / ".." / "kkt").u16string());
    ASSERT_FALSE(device.empty());
    const HostCall data = driver.call(u"GetDataKKT", {HostValue::wstr(device), HostValue::empty()});
    ASSERT_TRUE(data.result.asBool()) << driver.lastError().second;
    EXPECT_EQ(attributeOf(data.params.at(1).utf8(), "INN"), "7700000005");
    EXPECT_FALSE(fs::exists(base / "kkt"));
}

#ifndef _WIN32
// Sets environment variables (a null value unsets one) and puts them back as they were.
class EnvironmentSetting
{
public:
    explicit EnvironmentSetting(const std::vector<std::pair<const char*, const char*>>& variables)
    {
        for (const auto& variable : variables) {
            const char* was = std::getenv(variable.first);
            previous.emplace_back(variable.first, was ? std::make_unique<std::string>(was) : nullptr);
            if (variable.second)
                ::setenv(variable.first, variable.second, 1);
            else
                ::unsetenv(variable.first);
        }
    }
    ~EnvironmentSetting()
    {
        for (const auto& variable : previous) {
            if (variable.second)
                ::setenv(variable.first.c_str(), variable.second->c_str(), 1);
            else
                ::unsetenv(variable.first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> previous;
};
#endif

// Cyrillic letters and letters beyond the first plane name the folder whatever locale the
// environment names: one the machine lacks, a language that is no locale name, or none at all
// (a service's "C" locale). The driver works the same in each. The library is loaded afresh in
// each environment, by nothing else of this test.
TEST(KassimoDataFolderNames, AnyLettersWhateverTheEnvironmentsLocale)
{
    struct Setting
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
    };
    const std::vector<Setting> settings = {
#ifndef _WIN32
        {"a locale the machine lacks", {{"LC_ALL", "xx_XX.UTF-8"}}},
        {"a language that is no locale", {{"LC_ALL", nullptr}, {"LANG", "C.UTF-8"}, {"LC_CTYPE", "UTF-8"}}},
        {"no locale at all", {{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", nullptr}, {"LANGUAGE", nullptr}}},
#endif
        {"as the test runs", {}},
    };
    const char* const names[] = {"plain", "Папка ККТ", "\xF0\x9F\x93\x81 folder"};
    const fs::path base = device_folder::fresh("letters");
    struct Removal
    {
        fs::path folder;
        ~Removal() { device_folder::remove(folder); }
    } removal{base};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
#ifndef _WIN32
        const EnvironmentSetting environment(setting.variables);
#endif
        KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
        ASSERT_TRUE(driver.ready()) << driver.failure();
        const HostCall form = driver.call(u"GetParameters", {HostValue::empty()});
        EXPECT_TRUE(form.result.asBool()) << driver.lastError().second;
        EXPECT_NE(form.params.at(0).utf8().find("KKT_"), std::string::npos) << "a folder is proposed";
        for (const char* name : names) {
            const fs::path folder = base / setting.name / fs::u8path(name);
            EXPECT_TRUE(driver.setParameter(u"KKTFolder", textValue(utf8(folder)))) << driver.lastError().second;
            driver.setParameter(u"WindowShowType", HostValue::int32(0));
            const std::u16string device = driver.open();
            ASSERT_FALSE(device.empty()) << name << ": " << driver.lastError().second;
            EXPECT_TRUE(receipt(driver, device, kassimo_day::cashReceipt()).result.asBool()) << name;
            EXPECT_TRUE(driver.call(u"Close", {HostValue::wstr(device)}).result.asBool());
            EXPECT_TRUE(fs::is_regular_file(folder / "KKT.ini")) << name;
            EXPECT_EQ(dumpsOf(folder, "ProcessCheck").size(), 1u) << name;
        }
    }
}

// A folder name holding half of a UTF-16 pair alone is no text: the system would name another
// folder ("sur<D800>x" would write into "surx", the half alone into the parent folder). Refused
// with code 100 and nothing made; a whole pair names its folder.
TEST_F(KassimoDataFolders, HalfAPairIsNoFolderName)
{
    const fs::path base = fresh("halves");
    fs::create_directories(base);
    const std::u16string halves[] = {
        std::u16string(u"sur") + char16_t(0xD800) + u"x",
        std::u16string(1, char16_t(0xD800)),
        std::u16string(1, char16_t(0xDC00)) + u"x",
        std::u16string(u"end") + char16_t(0xDBFF),
        std::u16string(u"swapped") + char16_t(0xDC00) + char16_t(0xD800),
    };
    for (const std::u16string& name : halves) {
        const std::u16string device = openOn(driver, (base / "").u16string() + name);
        EXPECT_TRUE(device.empty());
        EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(100), std::string("KKTFolder is not a text")));
        EXPECT_TRUE(fs::is_empty(base)) << "nothing made for " << host::toUtf8(name);
    }
    const std::u16string pair = std::u16string(u"pair") + char16_t(0xD83D) + char16_t(0xDCC1);
    ASSERT_FALSE(mustOpen((base / "").u16string() + pair).empty());
    EXPECT_TRUE(fs::is_regular_file(base / fs::u8path("pair\xF0\x9F\x93\x81") / "KKT.ini"));
}

// A "log.txt" that cannot be written is no reason to refuse the folder: the device's state is
// in "KKT.ini", and the log is kept as far as it can be. The device opens and keeps its
// documents; the log stays as it was.
TEST_F(KassimoDataFolders, ALogThatCannotBeWritten)
{
    const fs::path folder = fresh("log");
    fs::create_directories(folder);
    const fs::path log = folder / "log.txt";
    std::ofstream(log, std::ios::binary) << "kept\n";
    struct Unwritable
    {
        fs::path file;
        std::string reason; // empty when the file cannot be written now
        explicit Unwritable(const fs::path& file)
            : file(file)
        {
#ifdef _WIN32
            SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
#else
            if (::geteuid() != 0)
                ::chmod(file.c_str(), 0444);
            else if (!device_folder::setImmutable(file, true))
                reason = "root writes any file that is not immutable, and the immutable flag cannot be set here: "
                         + std::string(std::strerror(errno));
#endif
            if (reason.empty() && std::ofstream(file, std::ios::app))
                reason = "the file stays writable here";
        }
        ~Unwritable()
        {
#ifdef _WIN32
            SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
            device_folder::setImmutable(file, false);
            ::chmod(file.c_str(), 0644);
#endif
        }
    } unwritable(log);
    if (!unwritable.reason.empty())
        GTEST_SKIP() << unwritable.reason;

    const std::u16string device = mustOpen(folder.u16string());
    ASSERT_FALSE(device.empty());
    const HostCall kept = receipt(driver, device, kassimo_day::cashReceipt());
    EXPECT_TRUE(kept.result.asBool()) << driver.lastError().second;
    EXPECT_EQ(dumpsOf(folder, "ProcessCheck").size(), 1u);
    std::string content;
    ASSERT_TRUE(readShared(log, &content));
    EXPECT_EQ(content, "kept\n");
}

#ifdef _WIN32
// Under Wine: a whole working day on a folder of the drive that maps the file system's root
// ("Z:\tmp\...") and on a share-style path ("\\server\share\..."), which Wine serves from a
// folder of its prefix. Only the missing levels are made, so neither the drive's root nor the
// share's server needs to show as a folder.
TEST_F(KassimoDataFolders, AWholeDayOnTheRootDriveAndOnAShare)
{
    const char* prefix = std::getenv("WINEPREFIX");
    if (!prefix)
        GTEST_SKIP() << "not under Wine: no drive maps the root and no share is served here";
    const std::string stamp = device_folder::fresh("day").filename().string();
    std::string unixRoot = std::string("Z:") + prefix;
    for (char& c : unixRoot)
        if (c == '/')
            c = '\\';
    // The share "\\kassimo-host\<stamp>" is the prefix's folder dosdevices\unc\kassimo-host\<stamp>.
    const fs::path shareFolder = fs::path(unixRoot) / "dosdevices" / "unc" / "kassimo-host" / stamp;
    fs::create_directories(shareFolder);
    folders.push_back(shareFolder);
    folders.push_back(fs::path("Z:\\tmp") / stamp);

    const struct {
        const char* name;
        std::string folder;
        fs::path seenAs;
    } places[] = {
        {"root drive", "Z:\\tmp\\" + stamp + "\\work\\folder", fs::path("Z:\\tmp") / stamp / "work" / "folder"},
        {"share", "\\\\kassimo-host\\" + stamp + "\\KKT", shareFolder / "KKT"},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        kassimo_day::Options options;
        options.dataFolder = place.folder;
        options.onStep = [&](const kassimo_day::Step& step) {
            EXPECT_TRUE(step.result) << step.method << ": " << driver.lastError().second;
        };
        EXPECT_TRUE(kassimo_day::run(driver, options).completed);
        EXPECT_TRUE(fs::is_regular_file(place.seenAs / "KKT.ini"));
        EXPECT_FALSE(dumpsOf(place.seenAs, "ProcessCheck").empty());
    }
}
#endif

// Two platform processes on one data folder: copies of this test program, each running one child
// case with the folder and its own tag in its environment.
const char* const kSharedFolder = "KASSIMO_SHARED_FOLDER";
const char* const kSharedTag = "KASSIMO_SHARED_TAG";
// Where the processes meet: each says it is ready by a file of its tag, and all start their
// calls together once the file "go" is there.
const char* const kSharedStart = "KASSIMO_SHARED_START";
const char* const kSharedTags[] = {"A", "B"};
const int kChanges = 200;
// Enough that two processes' appends to one file meet often, few enough for 32-bit Wine under
// emulation.
const int kSharedReceipts = 1000;

// Waits for the file, at most the limit (generous: emulators are slow to start a process).
bool waitForFile(const fs::path& file, std::chrono::seconds limit)
{
    return testwait::waitFor([&] { return fs::exists(file); }, limit);
}

// One child's side: a device opened on the shared folder, ready and let go together with the
// other's.
struct SharedChild
{
    // Whether this process runs as such a child.
    static bool asked() { return std::getenv(kSharedFolder) && std::getenv(kSharedTag) && std::getenv(kSharedStart); }

    // False (with the failure recorded) when the device could not be had or never let go.
    bool join()
    {
        tag = std::getenv(kSharedTag);
        start = fs::u8path(std::getenv(kSharedStart));
        EXPECT_TRUE(driver.ready()) << driver.failure();
        if (!driver.ready())
            return false;
        device = openOn(driver, utf16(std::getenv(kSharedFolder)));
        EXPECT_FALSE(device.empty()) << driver.lastError().second;
        if (device.empty())
            return false;
        std::ofstream(start / tag) << "ready";
        const bool go = waitForFile(start / "go", std::chrono::seconds(300));
        EXPECT_TRUE(go) << "never let go";
        return go;
    }

    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    std::string tag;
    fs::path start;
    std::u16string device;
};

const char* const kNotAChild = "runs only as a child of a KassimoDataFolders test of two processes";

// Starts the child case in two processes on the folder, waits until both are ready and lets
// them go together.
void startOnSharedFolder(ChildProcess (&children)[2], const std::string& childCase, const fs::path& folder,
                         const fs::path& start)
{
    fs::create_directories(start);
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(children[c].start("KassimoDataFoldersChild." + childCase,
                                      {{kSharedFolder, utf8(folder)}, {kSharedTag, kSharedTags[c]}, {kSharedStart, utf8(start)}}));
    }
    for (const char* tag : kSharedTags)
        ASSERT_TRUE(waitForFile(start / tag, std::chrono::seconds(300))) << "process " << tag << " never got ready";
    std::ofstream(start / "go") << "go";
}

// Waits for both children to end, at most five minutes (emulators are slow), looking at the
// folder meanwhile.
void bothEndWell(ChildProcess (&children)[2], const std::function<void()>& meanwhile)
{
    int statuses[2] = {-1, -1};
    bool ended[2] = {false, false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!(ended[0] && ended[1]) && std::chrono::steady_clock::now() < deadline) {
        meanwhile();
        for (int c = 0; c < 2; ++c)
            if (!ended[c])
                ended[c] = children[c].wait(std::chrono::seconds(0), &statuses[c]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended[0] && ended[1]) << "the processes did not end in five minutes";
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
}

// One platform process changing the settings of a device on the shared folder, a key of its own
// at each call.
TEST(KassimoDataFoldersChild, ChangesTheSettingsOfASharedFolder)
{
    if (!SharedChild::asked())
        GTEST_SKIP() << kNotAChild;
    SharedChild child;
    ASSERT_TRUE(child.join());
    int refused = 0;
    std::string firstError;
    for (int i = 0; i < kChanges; ++i) {
        const std::string key = child.tag + std::to_string(i);
        const HostCall call = child.driver.call(
            u"OperationFN", {HostValue::wstr(child.device), HostValue::int32(1), textValue("<Parameters " + key + "=\"" + key + "\"/>")});
        if (!call.result.asBool() && refused++ == 0)
            firstError = child.driver.lastError().second;
    }
    EXPECT_EQ(refused, 0) << firstError;
    EXPECT_TRUE(child.driver.call(u"Close", {HostValue::wstr(child.device)}).result.asBool());
}

// Two platform processes on one new data folder, each changing the settings again and again:
// "KKT.ini" is one whole file with every key whenever it is read, and in the end it holds every
// change of both.
TEST_F(KassimoDataFolders, TwoProcessesOnOneFolder)
{
    // The keys a new folder gets, from a folder of its own.
    std::map<std::string, std::string> defaults;
    {
        const fs::path alone = fresh("alone");
        ASSERT_FALSE(mustOpen(alone.u16string()).empty());
        std::string ini;
        ASSERT_TRUE(readShared(alone / "KKT.ini", &ini));
        ASSERT_TRUE(device_folder::iniKeys(ini, &defaults)) << ini;
    }

    const fs::path shared = fresh("shared");
    ChildProcess children[2];
    startOnSharedFolder(children, "ChangesTheSettingsOfASharedFolder", shared, fresh("start"));
    if (HasFatalFailure())
        return;

    // Read while they write, until both have ended; the first fault seen is kept.
    int reads = 0;
    std::string torn;
    bothEndWell(children, [&] {
        std::string ini;
        if (!torn.empty() || !readShared(shared / "KKT.ini", &ini))
            return;
        std::map<std::string, std::string> keys;
        if (!device_folder::iniKeys(ini, &keys))
            torn = "a torn file of " + std::to_string(ini.size()) + " bytes";
        for (const auto& key : defaults)
            if (torn.empty() && keys.count(key.first) == 0)
                torn = key.first + " is missing";
        if (torn.empty())
            ++reads;
        else
            torn = "read " + std::to_string(reads) + ": " + torn;
    });
    EXPECT_EQ(torn, "");
    EXPECT_GT(reads, 0);

    std::string ini;
    ASSERT_TRUE(readShared(shared / "KKT.ini", &ini));
    std::map<std::string, std::string> keys;
    ASSERT_TRUE(device_folder::iniKeys(ini, &keys));
    std::vector<std::string> lost;
    for (const auto& key : defaults)
        if (keys.count(key.first) == 0)
            lost.push_back(key.first);
    for (const char* tag : kSharedTags) {
        for (int i = 0; i < kChanges; ++i) {
            const std::string key = std::string(tag) + std::to_string(i);
            if (keys[key] != key)
                lost.push_back(key);
        }
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " keys lost by the other process's writes, the first " << lost[0];
    EXPECT_EQ(keys.size(), defaults.size() + 2 * kChanges);
}

// A receipt package that names itself, in a comment the device keeps in its dump (the window is
// off: the text is not read).
std::string namedReceipt(const std::string& name)
{
    return kassimo_day::cashReceipt() + "<!--receipt " + name + "-->";
}

// One platform process making receipts on a device of the shared folder, each named by the tag
// and its number; the numbers of those answered true go to a file of the tag's.
TEST(KassimoDataFoldersChild, MakesReceiptsOnASharedFolder)
{
    if (!SharedChild::asked())
        GTEST_SKIP() << kNotAChild;
    SharedChild child;
    ASSERT_TRUE(child.join());
    std::ofstream answered(child.start / (child.tag + ".answered"), std::ios::binary);
    int refused = 0;
    std::string firstError;
    for (int i = 0; i < kSharedReceipts; ++i) {
        if (receipt(child.driver, child.device, namedReceipt(child.tag + std::to_string(i))).result.asBool())
            answered << i << '\n';
        else if (refused++ == 0)
            firstError = child.driver.lastError().second;
    }
    EXPECT_EQ(refused, 0) << firstError;
    EXPECT_TRUE(child.driver.call(u"Close", {HostValue::wstr(child.device)}).result.asBool());
}

// Two platform processes on one data folder, each making receipts at once through a device of
// its own: their dumps share names (same time, same counters) and their log entries one file.
// Every receipt answered true has its dump, once, and its "dumpOperation" entry in "log.txt";
// none is written over by the other process's.
TEST_F(KassimoDataFolders, TwoProcessesMakeReceiptsOnOneFolder)
{
    const fs::path shared = fresh("receipts");
    const fs::path start = fresh("start");
    ChildProcess children[2];
    startOnSharedFolder(children, "MakesReceiptsOnASharedFolder", shared, start);
    if (HasFatalFailure())
        return;
    bothEndWell(children, [] {});

    // How often each receipt's name is in the dumps, and how many dumps of each file name there
    // are, and how many log entries name each file.
    std::map<std::string, int> dumped;
    std::map<std::string, int> receiptsInFile;
    const std::regex named("<!--receipt ([A-Z][0-9]+)-->");
    for (const fs::path& dump : dumpsOf(shared, "ProcessCheck")) {
        std::string content;
        ASSERT_TRUE(readShared(dump, &content)) << dump;
        for (std::sregex_iterator it(content.begin(), content.end(), named), end; it != end; ++it) {
            ++dumped[(*it)[1].str()];
            ++receiptsInFile[dump.filename().string()];
        }
    }
    std::string log;
    ASSERT_TRUE(readShared(shared / "log.txt", &log));
    std::map<std::string, int> entriesOfFile;
    const std::regex entry(R"(\[D\]\{[0-9]+\}\([^)]*\): dumpOperation: .*[\\/](ProcessCheck_[0-9_]+\.txt)\r?)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_match(line, found, entry))
            ++entriesOfFile[found[1].str()];
    }

    int answered = 0;
    std::vector<std::string> notDumped;
    for (const char* tag : kSharedTags) {
        std::ifstream numbers(start / (std::string(tag) + ".answered"));
        for (int i; numbers >> i; ++answered) {
            const std::string name = tag + std::to_string(i);
            if (dumped[name] != 1)
                notDumped.push_back(name + " (" + std::to_string(dumped[name]) + " times)");
        }
    }
    EXPECT_EQ(answered, 2 * kSharedReceipts);
    EXPECT_TRUE(notDumped.empty()) << notDumped.size() << " of " << answered
                                   << " receipts answered true are not dumped once, the first " << notDumped[0];
    int entries = 0;
    std::vector<std::string> unlogged;
    for (const auto& file : receiptsInFile)
        entriesOfFile[file.first] += 0;
    for (const auto& file : entriesOfFile) {
        entries += file.second;
        if (receiptsInFile[file.first] != file.second)
            unlogged.push_back(file.first + ": " + std::to_string(receiptsInFile[file.first]) + " receipts, "
                               + std::to_string(file.second) + " entries");
    }
    EXPECT_EQ(entries, answered) << "\"dumpOperation\" entries in log.txt";
    EXPECT_TRUE(unlogged.empty()) << unlogged.size() << " dumps whose receipts and log entries differ, the first "
                                  << unlogged[0];
}

// A document whose record cannot be kept is not done: with the data folder deleted, or a file
// in its place, a receipt and a shift answer false with code 200, leave nothing and count
// nothing; once the folder is back, the next ones count from where the device stood.
TEST_F(KassimoDataFolders, DocumentsOfAFolderThatIsGone)
{
    const struct {
        const char* name;
        bool fileInItsPlace;
    } cases[] = {{"folder deleted", false}, {"a file in the folder's place", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fresh("gone");
        const std::u16string device = mustOpen(folder.u16string());
        ASSERT_FALSE(device.empty());
        fs::remove_all(folder);
        if (c.fileInItsPlace)
            std::ofstream(folder, std::ios::binary) << "not a folder";

        const HostCall shift = driver.call(u"OpenShift", {HostValue::wstr(device), textValue(""), HostValue::empty()});
        EXPECT_FALSE(shift.result.asBool());
        EXPECT_EQ(driver.lastError().first, 200) << driver.lastError().second;
        const HostCall refused = receipt(driver, device, kassimo_day::cashReceipt());
        EXPECT_FALSE(refused.result.asBool());
        const auto error = driver.lastError();
        EXPECT_EQ(error.first, 200);
        EXPECT_TRUE(std::regex_match(error.second, std::regex("The data folder .* cannot be written"))) << error.second;

        fs::remove_all(folder);
        fs::create_directories(folder);
        const HostCall reopened = driver.call(u"OpenShift", {HostValue::wstr(device), textValue(""), HostValue::empty()});
        ASSERT_TRUE(reopened.result.asBool()) << driver.lastError().second;
        EXPECT_EQ(attributeOf(reopened.params.at(2).utf8(), "ShiftNumber"), "1");
        const HostCall counted = receipt(driver, device, kassimo_day::cashReceipt());
        ASSERT_TRUE(counted.result.asBool()) << driver.lastError().second;
        EXPECT_EQ(attributeOf(counted.params.at(3).utf8(), "CheckNumber"), "2");
        EXPECT_EQ(attributeOf(counted.params.at(3).utf8(), "ShiftClosingCheckNumber"), "1");
    }
}

#ifndef _WIN32
// A "KKT.ini" or "log.txt" that is a named pipe holds nobody: "Open" refuses the folder with
// code 200 at once, and one that becomes a pipe while the device is open is not waited on
// either (the log is kept as far as it can be; the settings are refused).
TEST_F(KassimoDataFolders, NamedPipesHoldNobody)
{
    const struct {
        const char* file;
        bool whileOpen;
    } cases[] = {{"KKT.ini", false}, {"log.txt", false}, {"KKT.ini", true}, {"log.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.whileOpen ? " while open" : " before open"));
        const fs::path folder = fresh("pipe");
        std::u16string device;
        if (c.whileOpen) {
            device = mustOpen(folder.u16string());
            ASSERT_FALSE(device.empty());
            fs::remove(folder / c.file);
        } else {
            fs::create_directories(folder);
        }
        ASSERT_EQ(::mkfifo((folder / c.file).c_str(), 0600), 0) << std::strerror(errno);

        // Run on a thread of its own, so that a call held by the pipe fails the test instead of
        // holding it: the pipe is then opened from here, which lets the call go on.
        auto call = std::async(std::launch::async, [&] {
            const bool done = c.whileOpen
                                  ? driver.call(u"OperationFN", {HostValue::wstr(device), HostValue::int32(1),
                                                                 textValue("<Parameters INN=\"7700000001\"/>")})
                                        .result.asBool()
                                  : !openOn(driver, folder.u16string()).empty();
            return std::make_pair(done, driver.lastError());
        });
        const bool answered = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!answered) {
            const int release = ::open((folder / c.file).c_str(), O_RDWR | O_NONBLOCK);
            call.wait();
            ::close(release);
        }
        ASSERT_TRUE(answered) << "the call waited on the pipe";
        const auto outcome = call.get();
        if (std::string(c.file) == "log.txt" && c.whileOpen) {
            EXPECT_TRUE(outcome.first) << "the log is kept as far as it can be: " << outcome.second.second;
        } else {
            EXPECT_FALSE(outcome.first);
            EXPECT_EQ(outcome.second.first, 200) << outcome.second.second;
        }
    }
}

// A file system of the test's own: a small tmpfs mounted in a mount namespace of this process,
// so that nothing outside the test sees it. Empty with the reason when it cannot be had.
class OwnFileSystem
{
public:
    OwnFileSystem(const fs::path& at, const std::string& options)
        : at(at)
    {
        if (::geteuid() != 0) {
            reason = "mounting a file system of the test's own needs root";
            return;
        }
        const std::string unshared = device_folder::privateMounts();
        if (!unshared.empty()) {
            reason = unshared;
            return;
        }
        fs::create_directories(at);
        if (::mount("kassimo-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            reason = "mount of a tmpfs: " + std::string(std::strerror(errno));
        else
            mounted = true;
    }
    ~OwnFileSystem()
    {
        if (mounted)
            ::umount2(at.c_str(), MNT_DETACH);
    }
    bool readOnly(bool on)
    {
        return ::mount("kassimo-test", at.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0;
    }

    const fs::path at;
    bool mounted = false;
    std::string reason;
};

// A receipt package of at least the size given, padded with a comment (the window is off: the
// device keeps the text as it is).
std::string receiptOfSize(size_t size)
{
    std::string package = kassimo_day::cashReceipt();
    if (package.size() < size)
        package += "<!--" + std::string(size - package.size(), 'x') + "-->";
    return package;
}

// Makes files in the folder until the system makes no more (no inode left); how many.
int fillInodes(const fs::path& folder)
{
    int made = 0;
    for (;; ++made) {
        const int fd = ::open((folder / ("inode" + std::to_string(made))).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        if (fd < 0)
            return made;
        ::close(fd);
    }
}

// Writes into the file until the system takes no more (no block left); its size then.
off_t fillBlocks(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
        size += n;
    ::close(fd);
    return size;
}

// On a full disk, with no file left to make, or on a file system gone read-only, a receipt
// answers false with code 200, leaves no part of its record and counts nothing; with room again
// the next receipt is kept and counted as the first.
TEST_F(KassimoDataFolders, ADiskThatFillsKeepsNoPartOfADocument)
{
    enum Fault { NoSpace, NoInode, ReadOnly };
    const struct {
        const char* name;
        Fault fault;
        const char* options;
    } cases[] = {
        {"no space left", NoSpace, "size=1m,mode=0755"},
        {"no file left to make", NoInode, "size=4m,nr_inodes=64,mode=0755"},
        {"read-only", ReadOnly, "size=4m,mode=0755"},
    };
    const std::string package = receiptOfSize(40000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnFileSystem disk(fresh("disk"), c.options);
        if (!disk.mounted)
            GTEST_SKIP() << disk.reason;
        const fs::path folder = disk.at / "kkt";
        const std::u16string device = openOn(driver, folder.u16string());
        ASSERT_FALSE(device.empty()) << driver.lastError().second;

        const fs::path filler = disk.at / "filler";
        switch (c.fault) {
        case NoSpace:
            // Two pages left: the record would be cut after them.
            ASSERT_EQ(::truncate(filler.c_str(), fillBlocks(filler) - 8192), 0);
            break;
        case NoInode:
            ASSERT_GT(fillInodes(disk.at), 0);
            break;
        case ReadOnly:
            ASSERT_TRUE(disk.readOnly(true)) << std::strerror(errno);
            break;
        }
        const HostCall refused = receipt(driver, device, package);
        EXPECT_FALSE(refused.result.asBool());
        EXPECT_EQ(driver.lastError().first, 200) << driver.lastError().second;
        EXPECT_TRUE(dumpsOf(folder, "ProcessCheck").empty()) << "no part of the record is left";

        switch (c.fault) {
        case NoSpace:
            fs::remove(filler);
            break;
        case NoInode:
            fs::remove(disk.at / "inode0");
            break;
        case ReadOnly:
            ASSERT_TRUE(disk.readOnly(false)) << std::strerror(errno);
            break;
        }
        const HostCall kept = receipt(driver, device, package);
        ASSERT_TRUE(kept.result.asBool()) << driver.lastError().second;
        EXPECT_EQ(attributeOf(kept.params.at(3).utf8(), "CheckNumber"), "1") << "the refused receipt is not counted";
        const std::vector<fs::path> dumps = dumpsOf(folder, "ProcessCheck");
        ASSERT_EQ(dumps.size(), 1u);
        std::string dumped;
        ASSERT_TRUE(readShared(dumps[0], &dumped));
        EXPECT_TRUE(dumped == package) << "a record of " << dumped.size() << " of " << package.size() << " bytes";
        driver.call(u"Close", {HostValue::wstr(device)});
    }
}

// An XFS file system of the test's own, from an image in the folder given, mounted through a loop
// device at "xfs" there, in the test's own mount namespace. Not mounted, with the reason, where
// that cannot be had (not root, no xfsprogs, no loop devices).
class XfsOnALoop
{
public:
    explicit XfsOnALoop(const fs::path& work)
        : image(work / "xfs.img"), at(work / "xfs")
    {
        if (::geteuid() != 0) {
            reason = "mounting an XFS image needs root";
            return;
        }
        if (!run("command -v mkfs.xfs && command -v xfs_io")) {
            reason = "mkfs.xfs or xfs_io is missing (xfsprogs)";
            return;
        }
        reason = device_folder::privateMounts();
        if (!reason.empty())
            return;
        fs::create_directories(at);
        std::ofstream(image, std::ios::binary).close();
        std::error_code error;
        fs::resize_file(image, std::uintmax_t(512) << 20, error); // sparse: little of it is ever written
        if (error)
            reason = "no image of 512 MiB in " + work.string() + ": " + error.message();
        else if (!run("mkfs.xfs -q -f -K " + quoted(image)))
            reason = "mkfs.xfs cannot make a file system on " + image.string();
        else if (!mount())
            reason = "the image cannot be mounted through a loop device";
    }
    ~XfsOnALoop()
    {
        if (mounted)
            ::umount2(at.c_str(), MNT_DETACH);
    }

    // Everything written so far on the disk.
    bool syncDisk() const
    {
        const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY);
        const bool synced = fd >= 0 && ::syncfs(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return synced;
    }

    // The file system as a power cut right after its journal's last commit leaves it (the
    // journal on the disk, and no file data that was not there yet), mounted again: the journal
    // is replayed.
    bool cutPower()
    {
        if (!run("xfs_io -x -c 'shutdown -f' " + quoted(at)) || ::umount2(at.c_str(), 0) != 0)
            return false;
        mounted = false;
        return mount();
    }

    const fs::path image;
    const fs::path at;
    bool mounted = false;
    std::string reason;

private:
    static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
    static bool run(const std::string& command)
    {
        return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
    }
    bool mount()
    {
        mounted = run("mount -o loop " + quoted(image) + " " + quoted(at));
        return mounted;
    }
};

// A power cut right after a change of the settings leaves "KKT.ini" as it was before the change
// or as the change made it, whole, and a device opened afterwards runs on it: never an empty file
// and the defaults. XFS, unlike ext4, does not flush a file renamed over another by itself.
TEST_F(KassimoDataFolders, APowerCutAfterAChangeLeavesTheOldSettingsOrTheNew)
{
    XfsOnALoop disk(fresh("power"));
    if (!disk.mounted)
        GTEST_SKIP() << disk.reason;
    const fs::path folder = disk.at / "kkt";
    const struct
    {
        const char* inn;
        const char* company;
    } registrations[] = {{"7700000001", "First"}, {"7700000002", "Second"}};
    {
        const std::u16string device = openOn(driver, folder.u16string());
        ASSERT_FALSE(device.empty()) << driver.lastError().second;
        for (const auto& registration : registrations) {
            const std::string document = std::string("<ParametersFiscal INN=\"") + registration.inn
                                         + "\" CompanyName=\"" + registration.company + "\"/>";
            const HostCall changed = driver.call(
                u"OperationFN", {HostValue::wstr(device), HostValue::int32(1), textValue(document)});
            ASSERT_TRUE(changed.result.asBool()) << driver.lastError().second;
            // The first registration is on the disk; the second is changed just before the cut.
            if (&registration == &registrations[0]) {
                ASSERT_TRUE(disk.syncDisk()) << std::strerror(errno);
            }
        }
        driver.call(u"Close", {HostValue::wstr(device)});
    }
    ASSERT_TRUE(disk.cutPower()) << "the file system was not shut down and mounted again";

    std::string ini;
    ASSERT_TRUE(readShared(folder / "KKT.ini", &ini));
    std::map<std::string, std::string> keys;
    ASSERT_TRUE(device_folder::iniKeys(ini, &keys))
        << "KKT.ini after the power cut, " << ini.size() << " bytes: " << ini;
    bool known = false;
    for (const auto& registration : registrations)
        known = known || (keys["INN"] == registration.inn && keys["CompanyName"] == registration.company);
    EXPECT_TRUE(known) << "INN " << keys["INN"] << ", CompanyName " << keys["CompanyName"];

    const std::u16string reopened = openOn(driver, folder.u16string());
    ASSERT_FALSE(reopened.empty()) << driver.lastError().second;
    const HostCall data = driver.call(u"GetDataKKT", {HostValue::wstr(reopened), HostValue::empty()});
    EXPECT_TRUE(data.result.asBool()) << driver.lastError().second;
    EXPECT_EQ(attributeOf(data.params.at(1).utf8(), "INN"), keys["INN"]);
    driver.call(u"Close", {HostValue::wstr(reopened)});
}
#endif

#ifdef _WIN32
// The helper of the test below: holds "KKT.ini" open, not letting it be replaced (no
// FILE_SHARE_DELETE), as a backup tool or an editor may, until it is told to let go.
const char* const kHeldIni = "KASSIMO_HELD_INI";
// The folder where the helper says it holds the file ("holding") and is told to let go ("release").
const char* const kHoldSignals = "KASSIMO_HOLD_SIGNALS";

TEST(KassimoDataFoldersChild, HoldsTheSettingsFile)
{
    const char* ini = std::getenv(kHeldIni);
    const char* signals = std::getenv(kHoldSignals);
    if (!ini || !signals)
        GTEST_SKIP() << "runs only as a child of KassimoDataFolders.AChangeRefusedWhileAnotherProcessHoldsTheFile";
    const HANDLE held = CreateFileW(fs::u8path(ini).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    std::ofstream(fs::u8path(signals) / "holding") << "holding";
    const bool told = testwait::waitFor([&] { return fs::exists(fs::u8path(signals) / "release"); },
                                        std::chrono::seconds(300));
    CloseHandle(held);
    EXPECT_TRUE(told);
}

// Another process holds "KKT.ini" while a change is made, and lets go a little after the device
// has stopped trying to replace it (two seconds): the change answers false, and is never stored
// afterwards, neither once the hold has ended nor when the component goes. The answer, the
// device's values and the file agree.
TEST_F(KassimoDataFolders, AChangeRefusedWhileAnotherProcessHoldsTheFile)
{
    const fs::path folder = fresh("held");
    const fs::path signals = fresh("hold-signals");
    fs::create_directories(signals);
    const std::u16string device = openOn(driver, folder.u16string());
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    std::string before;
    ASSERT_TRUE(readShared(folder / "KKT.ini", &before));
    const std::string innBefore = attributeOf(
        driver.call(u"GetDataKKT", {HostValue::wstr(device), HostValue::empty()}).params.at(1).utf8(), "INN");

    ChildProcess holder;
    ASSERT_TRUE(holder.start("KassimoDataFoldersChild.HoldsTheSettingsFile", {{kHeldIni, utf8(folder / "KKT.ini")},
                                                            {kHoldSignals, utf8(signals)}}));
    ASSERT_TRUE(testwait::waitFor([&] { return fs::exists(signals / "holding"); }, std::chrono::seconds(300)))
        << "the helper never held the file";
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        std::ofstream(signals / "release") << "release";
    });
    const HostCall changed = driver.call(u"OperationFN", {HostValue::wstr(device), HostValue::int32(1),
                                                          textValue("<ParametersFiscal INN=\"7700000009\"/>")});
    const std::pair<int32_t, std::string> error = driver.lastError();
    release.join();
    int status = -1;
    ASSERT_TRUE(holder.wait(std::chrono::seconds(300), &status));
    EXPECT_EQ(status, 0);

    ASSERT_FALSE(changed.result.asBool()) << "the change was stored within the time the hold lasted";
    EXPECT_EQ(error.first, 2);
    EXPECT_EQ(error.second.rfind("failed to write file ", 0), 0u) << error.second;
    // "KKT.ini" as it was before the change, and the INN it holds.
    const auto storedInn = [&] {
        std::string after;
        std::map<std::string, std::string> keys;
        if (!readShared(folder / "KKT.ini", &after) || !device_folder::iniKeys(after, &keys))
            return "(no whole KKT.ini, " + std::to_string(after.size()) + " bytes)";
        return after == before ? keys["INN"] : keys["INN"] + " (KKT.ini changed)";
    };
    EXPECT_EQ(storedInn(), innBefore) << "once the hold has ended";
    const HostCall data = driver.call(u"GetDataKKT", {HostValue::wstr(device), HostValue::empty()});
    EXPECT_EQ(attributeOf(data.params.at(1).utf8(), "INN"), innBefore);

    driver.call(u"Close", {HostValue::wstr(device)});
    driver.object().destroy();
    EXPECT_EQ(storedInn(), innBefore) << "once the component has gone";
}
#endif

} // namespace
