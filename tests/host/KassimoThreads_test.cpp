// The library in a platform's process: several platform threads at once, many loads and
// unloads with the receipt window on, and a process killed while it writes "KKT.ini".
#include "ChildProcess.h"
#include "DeviceFolder.h"
#include "ProcessProbes.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif
#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

// Whether some mapping of this process is of the file (Linux; false elsewhere).
bool fileMapped(const fs::path& file)
{
#ifdef __linux__
    std::error_code error;
    const std::string path = fs::canonical(file, error).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
#else
    (void)file;
#endif
    return false;
}

bool haveDisplay()
{
#ifdef _WIN32
    return true;
#else
    const char* display = std::getenv("DISPLAY");
    return display && *display;
#endif
}

// Readies the window system of this process as the platform's own windows do before it loads
// the library: the first window of a process sets up the process's part of the window system
// once, which on a slow or emulated machine takes seconds that the library's rounds are not to
// measure. A plain window of this program's own, shown, painted and destroyed with its
// messages taken; nothing on systems where the library's thread opens its own connection.
void warmUpWindowSystem()
{
#ifdef _WIN32
    auto takeMessages = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                  32, 32, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return;
    UpdateWindow(window);
    takeMessages();
    DestroyWindow(window);
    takeMessages();
#endif
}

// The receipt numbers of a day, in order: "CheckNumber" of every answer that has one.
std::vector<int> checkNumbers(const kassimo_day::Day& day)
{
    std::vector<int> numbers;
    const std::regex number("CheckNumber=\"([0-9]+)\"");
    for (const kassimo_day::Step& step : day.steps) {
        std::smatch match;
        if (std::regex_search(step.answer, match, number))
            numbers.push_back(std::stoi(match[1]));
    }
    return numbers;
}

// Four platform threads, each with its own object and device, run their days at once; each
// day's answers count its own receipts only, and each device keeps to its own folder.
TEST(KassimoThreads, FourPlatformThreadsEachWithItsOwnDevice)
{
    constexpr int kThreads = 4;
    constexpr int kDays = 3;
    struct Result
    {
        std::vector<kassimo_day::Day> days;
        std::vector<bool> completed;
        std::vector<fs::path> folders;
        std::string failure;
    };
    std::vector<Result> results(kThreads);
    // The platform loads the library once; its threads then make their objects.
    HostLibrary loaded;
    ASSERT_TRUE(loaded.load(KASSIMO_COMPONENT_LIBRARY)) << loaded.error();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            Result& result = results[t];
            KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
            if (!driver.ready()) {
                result.failure = driver.failure();
                return;
            }
            for (int day = 0; day < kDays; ++day) {
                kassimo_day::Options options;
#ifndef _WIN32
                options.showWindow = haveDisplay();
#endif
                result.folders.push_back(device_folder::fresh("thread" + std::to_string(t)));
                options.dataFolder = host::toUtf8(result.folders.back().u16string());
                result.days.push_back(kassimo_day::run(driver, options));
                result.completed.push_back(result.days.back().completed);
            }
            driver.object().destroy();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // A day opens its shift (receipt 1), sells twice (2, 3) and closes (4).
    const std::vector<int> expected = {1, 2, 3, 4};
    for (int t = 0; t < kThreads; ++t) {
        const Result& result = results[t];
        ASSERT_TRUE(result.failure.empty()) << result.failure;
        for (int day = 0; day < kDays; ++day) {
            EXPECT_TRUE(result.completed[day]) << "thread " << t << " day " << day;
            // (Read here: the standard library's regex is not for threads racing on its locale.)
            EXPECT_EQ(checkNumbers(result.days[day]), expected) << "thread " << t << " day " << day;
            const auto files = device_folder::snapshot(result.folders[day]);
            EXPECT_TRUE(files.count("KKT.ini")) << result.folders[day];
            EXPECT_TRUE(files.count("log.txt")) << result.folders[day];
            // No other device wrote into this folder.
            for (const auto& other : results)
                for (const fs::path& folder : other.folders)
                    if (folder != result.folders[day])
                        for (const auto& file : files)
                            EXPECT_EQ(file.second.find(folder.filename().string()), std::string::npos)
                                << result.folders[day] / file.first << " names " << folder;
        }
    }
    for (const Result& result : results)
        for (const fs::path& folder : result.folders)
            device_folder::remove(folder);
}

// The receipt number of a "DocumentOutputParameters" answer; -1 when it has none. (No regex:
// the standard library's regex is not for threads racing on its locale.)
int checkNumberOf(const std::string& answer)
{
    const std::string key = "CheckNumber=\"";
    const size_t at = answer.find(key);
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + key.size());
}

// Four platform threads share one object. Each mixes receipts on its own device with calls that
// fail ("Close" of an unknown identifier, a call with the wrong parameter count), "GetLastError",
// "SetParameter" and "GetParameters". Every receipt counts on its own device only, every refused
// call reaches the platform once, and "GetLastError" always answers one whole error.
TEST(KassimoThreads, FourPlatformThreadsOnOneObject)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
    ASSERT_TRUE(driver.ready()) << driver.failure();
    HostObject& object = driver.object();
    std::vector<fs::path> folders;
    std::vector<std::u16string> devices;
    for (int t = 0; t < kThreads; ++t) {
        folders.push_back(device_folder::fresh("shared" + std::to_string(t)));
        devices.push_back(device_folder::open(driver, folders.back(), 0));
        ASSERT_FALSE(devices.back().empty()) << driver.lastError().second;
    }
    object.connection().errors.clear();
    const long processCheck = object.findMethod(u"ProcessCheck");
    const long close = object.findMethod(u"Close");
    const long lastError = object.findMethod(u"GetLastError");
    const long setParameter = object.findMethod(u"SetParameter");
    const long getParameters = object.findMethod(u"GetParameters");

    struct Seen
    {
        std::vector<int> numbers;
        std::vector<std::pair<int32_t, std::string>> errors;
        int failedAnswers = 0; // calls that should have answered true and did not, or the reverse
    };
    std::vector<Seen> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Seen& mine = seen[t];
            const HostValue receipt = textValue(kassimo_day::cashReceipt());
            for (int round = 0; round < kRounds; ++round) {
                const HostCall sale = object.callAsFunc(processCheck, {HostValue::wstr(devices[t]),
                                                                       HostValue::boolean(false), receipt,
                                                                       HostValue::empty()});
                mine.numbers.push_back(sale.result.asBool() ? checkNumberOf(sale.params[3].utf8()) : -1);
                // The calls that take no lock of the component's, several times for each locked one.
                for (int i = 0; i < 4; ++i) {
                    const HostCall unknown = object.callAsFunc(close, {HostValue::wstr(u"ksmo_dev000000000000")});
                    const HostCall wrongCount =
                        object.callAsFunc(close, {HostValue::wstr(devices[t])}, {false, false, 0});
                    const HostCall error = object.callAsFunc(lastError, {HostValue::empty()});
                    mine.errors.emplace_back(error.result.asInt32(), error.params[0].utf8());
                    mine.failedAnswers += !unknown.ok || unknown.result.asBool() || wrongCount.ok || !error.ok;
                }
                const HostCall size = object.callAsFunc(setParameter, {HostValue::wstr(u"Size"), HostValue::int32(36)});
                const HostCall form = object.callAsFunc(getParameters, {HostValue::empty()});
                mine.failedAnswers +=
                    !size.result.asBool() || form.params[0].utf8().find("<Settings") == std::string::npos;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> expected(kRounds);
    for (int i = 0; i < kRounds; ++i)
        expected[i] = i + 1;
    const std::set<std::pair<int32_t, std::string>> whole = {{2, "Fail to get device"}, {113, ""}};
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t].numbers, expected) << "thread " << t;
        EXPECT_EQ(seen[t].failedAnswers, 0) << "thread " << t;
        for (const auto& error : seen[t].errors)
            EXPECT_TRUE(whole.count(error)) << "thread " << t << ": " << error.first << " " << error.second;
    }
    // Only the wrong-count calls reach the platform: once each, whole.
    const std::vector<PostedError>& posted = object.connection().errors;
    EXPECT_EQ(posted.size(), size_t(kThreads * kRounds * 4));
    for (const PostedError& error : posted)
        EXPECT_TRUE(error.wcode == 1003 && error.scode == 113 && error.source == u"KassimoArdeno4")
            << error.wcode << " " << error.scode << " " << error.utf8();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(driver.call(u"Close", {HostValue::wstr(devices[t])}).result.asBool()) << t;
    for (const fs::path& folder : folders)
        device_folder::remove(folder);
}

const char* const kRoundsFrom = "KASSIMO_ROUNDS_FROM";
const char* const kRoundsReached = "KASSIMO_ROUNDS_REACHED";
const int kRounds = 100;
// DestroyObject waits this long at most for the window's thread; a thread that takes longer is
// left to end by itself, and the library keeps itself loaded for it.
const std::chrono::milliseconds kDestroyBound(1000);

// The rounds of the test below from the one given on, in this process: each loads the library,
// uses it with its window on and unloads it, and must leave the process as it found it. A round
// whose library stays loaded, rightly (the machine kept the window's thread from running while
// DestroyObject waited for it), ends them: the library stays for the rest of the process. The
// number of the next round is written to the file given.
TEST(KassimoThreadsChild, LoadUseUnloadRounds)
{
    const char* from = std::getenv(kRoundsFrom);
    const char* reached = std::getenv(kRoundsReached);
    if (!from || !reached)
        GTEST_SKIP() << "runs only as a child of KassimoThreads.LoadUseUnloadAHundredTimesWithTheWindowOn";
    std::thread([] {}).join(); // a sanitizer's own helper thread starts with the first thread
    warmUpWindowSystem();
    const bool threadsKnown = probes::libraryThreads() >= 0;
    ASSERT_TRUE(!threadsKnown || probes::libraryThreads() == 0);
    int windowThreadsSeen = 0;
    const fs::path folder = device_folder::fresh("rounds");
    const int descriptorsBefore = probes::openDescriptors();
    int round = std::atoi(from);
    for (bool stayed = false; round < kRounds && !stayed; ++round) {
        const void* code = nullptr;
        std::chrono::milliseconds destroyTook(0), windowThreadWaited(0);
        {
            KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
            ASSERT_TRUE(driver.ready()) << driver.failure();
            code = driver.library().codeAddress();
            ASSERT_TRUE(host::moduleAt(code));
            const std::u16string id = device_folder::open(driver, folder, 1);
            ASSERT_FALSE(id.empty()) << round << ": " << driver.lastError().second;
            const HostCall receipt = driver.call(u"ProcessCheck", {HostValue::wstr(id), HostValue::boolean(false),
                                                                   textValue(kassimo_day::cashReceipt()),
                                                                   HostValue::empty()});
            ASSERT_TRUE(receipt.result.asBool()) << round << ": " << driver.lastError().second;
            windowThreadsSeen = std::max(windowThreadsSeen, probes::threadCount(probes::kWindowThread));
            if (round % 2)
                driver.call(u"Close", {HostValue::wstr(id)}); // the other half leave it to the object
            probes::ProcessorWait windowThread(probes::kWindowThread);
            const auto destroyStart = std::chrono::steady_clock::now();
            ASSERT_EQ(driver.object().destroy(), 0) << round;
            destroyTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                destroyStart);
            windowThreadWaited = windowThread.longest();
        } // unloaded here
        // The unload itself unmaps the library, at once: it stays only when it keeps itself
        // loaded for a window thread that did not end within its bound, the last DestroyObject
        // having waited that bound out, and only when the machine kept that thread from running
        // for most of the bound (a loaded machine). A thread slow to act on its quit, or a stop
        // that does not wait for it, fails the round.
        stayed = host::moduleAt(code);
        if (stayed) {
            ASSERT_GE(destroyTook.count(), kDestroyBound.count()) << "the library stayed loaded after round " << round
                                                  << ", yet its last DestroyObject waited for no thread";
            ASSERT_TRUE(probes::keptFromRunningForMostOf(windowThreadWaited, kDestroyBound))
                << "the library stayed loaded after round " << round << ": its window's thread was given up after the "
                << destroyTook.count() << " ms of the last DestroyObject, though the machine kept it from running "
                << "for only " << windowThreadWaited.count() << " ms of them";
        } else {
            ASSERT_FALSE(fileMapped(KASSIMO_COMPONENT_LIBRARY)) << "the library stayed mapped after round " << round;
        }
        // None of the library's threads is left: a joined thread leaves the task list a moment
        // after the join, and one left to end by itself ends a while later.
        if (threadsKnown) {
            int left = -1;
            ASSERT_TRUE(testwait::waitFor([&] { return (left = probes::libraryThreads()) == 0; }))
                << left << " of the library's threads outlived it in round " << round;
        }
        ASSERT_EQ(probes::openDescriptors(), descriptorsBefore) << "a descriptor outlived the library in round " << round;
    }
    if (threadsKnown) {
        EXPECT_GT(windowThreadsSeen, 0) << "the window's thread never started";
    }
    device_folder::remove(folder);
    std::ofstream(fs::u8path(reached)) << round;
}

// The library loaded, used with its window on and unloaded a hundred times in one process:
// every unload really unmaps the library, and every round ends with the descriptors the process
// had before it and none of the library's threads. A library that rightly stays loaded (its
// window thread, kept from running by a loaded machine, did not end within DestroyObject's
// bound) stays for good: the rounds after it go on in a new process.
TEST(KassimoThreads, LoadUseUnloadAHundredTimesWithTheWindowOn)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display: the window cannot be on";
    const fs::path folder = device_folder::fresh("rounds-reached");
    fs::create_directories(folder);
    const fs::path reached = folder / "next";
    for (int next = 0; next < kRounds;) {
        ChildProcess child;
        ASSERT_TRUE(child.start("KassimoThreadsChild.LoadUseUnloadRounds",
                                {{kRoundsFrom, std::to_string(next)}, {kRoundsReached, reached.u8string()}}));
        int status = -1;
        ASSERT_TRUE(child.wait(std::chrono::seconds(850), &status)) << "rounds from " << next << ": still running";
        ASSERT_EQ(status, 0) << "rounds from " << next;
        int after = -1;
        std::ifstream(reached) >> after;
        ASSERT_GT(after, next) << "rounds from " << next << ": none done";
        next = after;
    }
    device_folder::remove(folder);
}

#ifndef _WIN32

const char* const kWriterFolder = "KASSIMO_KILL_WRITER_FOLDER";

// Two sets of fiscal parameters that the writer alternates; "KKT.ini" must always hold one whole.
std::string fiscalDocument(char fill)
{
    return "<ParametersFiscal INN=\"770000000" + std::string(1, fill == 'a' ? '1' : '2') + "\" CompanyName=\"" +
           std::string(fill == 'a' ? 20000 : 35000, fill) + "\"/>";
}

// A whole "KKT.ini": "key=value " lines and an empty last line, with one of the two company
// names (or the first, empty one) whole.
bool wholeIni(const std::string& ini)
{
    std::map<std::string, std::string> keys;
    if (!device_folder::iniKeys(ini, &keys))
        return false;
    const auto company = keys.find("CompanyName");
    return company != keys.end()
           && (company->second.empty() || company->second == std::string(20000, 'a')
               || company->second == std::string(35000, 'b'));
}

// Reads the file descriptor until a line holding the text arrives, for at most the time given.
bool waitForLine(int fd, const std::string& text, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(text + "\n") != std::string::npos)
            return true;
    }
}

// The child of the kill test: writes the parameters over and over until it is killed.
TEST(KassimoThreadsChild, WritesUntilKilled)
{
    const char* folder = std::getenv(kWriterFolder);
    if (!folder)
        GTEST_SKIP() << "runs only as the child of KassimoThreads.KilledWhileWritingTheIniFile";
    KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
    ASSERT_TRUE(driver.ready());
    const std::u16string id = device_folder::open(driver, folder, 0);
    ASSERT_FALSE(id.empty());
    const HostValue documents[] = {textValue(fiscalDocument('a')), textValue(fiscalDocument('b'))};
    std::fprintf(stdout, "writing\n");
    std::fflush(stdout);
    for (unsigned i = 0;; ++i)
        driver.call(u"OperationFN", {HostValue::wstr(id), HostValue::int32(2), documents[i % 2]});
}

// A child process writing "KKT.ini" is killed at random points; the file afterwards is always
// the old one or the new one, whole, and a device opens on it.
TEST(KassimoThreads, KilledWhileWritingTheIniFile)
{
    const fs::path folder = device_folder::fresh("killed");
    fs::create_directories(folder);
    std::mt19937 random(std::random_device{}());
    int killedWhileWriting = 0;
    for (int round = 0; round < 20; ++round) {
        std::string variable = std::string(kWriterFolder) + "=" + folder.string();
        std::string filter = "--gtest_filter=KassimoThreadsChild.WritesUntilKilled";
        char* argv[] = {const_cast<char*>("host_tests"), filter.data(), nullptr};
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(variable.data());
        env.push_back(nullptr);
        // The child's output comes through a pipe: it says "writing" once its device is open.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        ASSERT_EQ(spawned, 0);
        // Under a sanitizer or an emulator the child may take seconds to get there.
        const bool writing = waitForLine(out[0], "writing", std::chrono::seconds(120));
        // Let it write for a while, then kill it wherever it is.
        if (writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 700));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(out[0]);
        ASSERT_TRUE(writing) << "round " << round << ": the writer never opened its device";
        if (WIFSIGNALED(status))
            ++killedWhileWriting;

        std::ifstream in(folder / "KKT.ini", std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string ini = content.str();
        ASSERT_TRUE(wholeIni(ini)) << "round " << round << ": a torn file of " << ini.size() << " bytes";
    }
    EXPECT_GT(killedWhileWriting, 0) << "the writer never ran until it was killed";

    KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
    ASSERT_TRUE(driver.ready());
    const std::u16string id = device_folder::open(driver, folder, 0);
    ASSERT_FALSE(id.empty()) << driver.lastError().second;
    // The device opened under the folder's lock, where no writer can be midway: what the killed
    // writers left beside the file is gone.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(std::regex_match(entry.path().filename().string(), std::regex(R"(KKT\.ini\.[0-9]+\.tmp)")))
            << entry.path();
    const HostCall data = driver.call(u"GetDataKKT", {HostValue::wstr(id), HostValue::empty()});
    EXPECT_TRUE(data.result.asBool());
    EXPECT_TRUE(data.params[1].utf8().find("INN=\"7700000001\"") != std::string::npos ||
                data.params[1].utf8().find("INN=\"7700000002\"") != std::string::npos)
        << data.params[1].utf8().substr(0, 300);
    driver.object().destroy();
    device_folder::remove(folder);
}

#endif

} // namespace
