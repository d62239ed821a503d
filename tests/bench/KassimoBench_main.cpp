// Benchmarks of the driver library, driven through the test host as the platform drives it:
//   kassimo_bench [--no_memory] [--smoke] [Google Benchmark flags]
// 1. "ProcessCheck" of a ten-position receipt with the window off, per call;
// 2. the I/O floor of that call: the same dump bytes appended to a fresh file and the same
//    log entries appended to "log.txt", each file opened and closed per entry, no library;
// 3. "ProcessCheck" with the window on, per call, on an X server of the program's own (Xvfb);
// 4. the same with the window's thread held: the server stopped (SIGSTOP) until the thread has
//    not run for a while, blocked in it;
// 5. GetClassObject + Init + DestroyObject, per cycle (the message table is loaded each time);
// 6. FindMethodIndex by the Russian and the English name, per call;
// 7. "ProcessCheck" of the slowest package of 1 MB that is still accepted, window on, per call;
// and, for the reading of 3, the XML parser alone on the same package (no library).
// Before the timings it measures the peak resident memory of one device after 1,000 and after
// 100,000 receipts (--no_memory skips that), and counts the system calls of 1 and 2 per receipt.
// The receipt timings (1 to 4 and the parser) run five times each, their runs interleaved in
// random order; after them it prints their medians and spreads, the ratios 1/2 and 4/3 against
// their targets, and 3 against the parser and the I/O floor together (no target). --smoke runs
// everything once for a moment, without the memory figures: it shows that the program works.
// The data folders go below $TMPDIR (default /tmp) and are removed again.
#include "KassimoDriver.h"
#include "ProcessProbes.h"
#include "SystemCallCount.h"
#include "XServers.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const libraryPath = KASSIMO_COMPONENT_LIBRARY;

std::string tenPositionReceipt()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CheckPackage>\n"
                      "    <Parameters OperationType=\"1\" CashierName=\"Иванова А. П.\" CashierINN=\"500100732259\""
                      " SaleAddress=\"ул. Продажная д.1\" SaleLocation=\"Торговый зал 1\" TaxationSystem=\"0\""
                      " CustomerEmail=\"buyer@example.com\" CustomerPhone=\"+70000000000\"/>\n    <Positions>\n";
    double total = 0;
    for (int i = 1; i <= 10; ++i) {
        const double price = 10.5 * i;
        const double amount = price * 2;
        total += amount;
        char line[512];
        std::snprintf(line, sizeof line,
                      "        <FiscalString Name=\"Товар номер %d\" Quantity=\"2\" PriceWithDiscount=\"%.2f\""
                      " AmountWithDiscount=\"%.2f\" DiscountAmount=\"%s\" VATRate=\"%s\" PaymentMethod=\"4\""
                      " CalculationSubject=\"1\" MeasurementUnit=\"шт\"/>\n",
                      i, price, amount, i % 3 == 0 ? "1.00" : "0", i % 2 == 0 ? "20" : "none");
        xml += line;
    }
    char payments[256];
    std::snprintf(payments, sizeof payments,
                  "    </Positions>\n    <Payments Cash=\"%.2f\" ElectronicPayment=\"0\" AdvancePayment=\"0\""
                  " PostPayment=\"0\" Barter=\"0\"/>\n</CheckPackage>\n",
                  total + 50);
    return xml + payments;
}

const std::string& receiptText()
{
    static const std::string text = tenPositionReceipt();
    return text;
}

std::string freshFolder(const char* what)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kassimo-bench-" + what + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One opened device in a fresh data folder of its own, called as the platform calls it: the
// method index looked up once, then CallAsFunc.
class Device
{
public:
    explicit Device(bool window)
        : m_driver(libraryPath)
        , m_folder(freshFolder(window ? "on" : "off"))
    {
        if (!m_driver.ready()) {
            std::fprintf(stderr, "%s\n", m_driver.failure().c_str());
            std::exit(1);
        }
        m_driver.setParameter(u"KKTFolder", textValue(m_folder));
        m_driver.setParameter(u"WindowShowType", HostValue::int32(window ? 1 : 0));
        m_driver.setParameter(u"Size", HostValue::int32(36));
        const std::u16string id = m_driver.open();
        if (id.empty()) {
            std::fprintf(stderr, "Open failed: %s\n", m_driver.lastError().second.c_str());
            std::exit(1);
        }
        m_id = HostValue::wstr(id);
        m_package = textValue(receiptText());
        m_processCheck = m_driver.object().findMethod(u"ProcessCheck");
    }

    ~Device()
    {
        m_driver.call(u"Close", {m_id});
        m_driver.object().destroy();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    bool receipt()
    {
        const HostCall call = m_driver.object().callAsFunc(
            m_processCheck, {m_id, HostValue::boolean(false), m_package, HostValue::empty()});
        // The host's record of every block size asked would grow by one entry a call.
        m_driver.object().memory().requests.clear();
        return call.ok && call.result.asBool();
    }

    std::string logPath() const { return m_folder + "/log.txt"; }
    KassimoDriver& driver() { return m_driver; }

private:
    KassimoDriver m_driver;
    std::string m_folder;
    HostValue m_id;
    HostValue m_package;
    long m_processCheck = -1;
};

// The library's window thread: its task number, 0 when none runs.
long guiThread()
{
    const std::vector<long> threads = probes::threadsNamed(probes::kWindowThread);
    return threads.empty() ? 0 : threads.front();
}

bool guiThreadRunning()
{
    return guiThread() != 0;
}

// Nanoseconds that a thread of the process has run; -1 when unknown.
long long runTimeNs(long thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    long long ns = -1;
    stat >> ns;
    return stat ? ns : -1;
}

// The X server of the window benchmarks, when one could be started.
std::unique_ptr<xservers::Xvfb> g_server;

// Stops the X server until the library's window thread, drawing the tape every pass, is held
// in it (has not run for 200 ms); false when it is not held within ten seconds.
bool holdWindowThread()
{
    const long thread = guiThread();
    if (!g_server || !thread)
        return false;
    g_server->stop();
    using namespace std::chrono;
    const auto end = steady_clock::now() + seconds(10);
    long long last = runTimeNs(thread);
    auto still = steady_clock::now();
    while (last >= 0 && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(20));
        const long long now = runTimeNs(thread);
        if (now != last) {
            last = now;
            still = steady_clock::now();
        } else if (steady_clock::now() - still >= milliseconds(200)) {
            return true;
        }
    }
    return false;
}

// The log entries that one window-off receipt appends to "log.txt", each as the device writes it.
const std::vector<std::string>& receiptLogEntries()
{
    static const std::vector<std::string> entries = [] {
        Device device(false);
        device.receipt();
        const std::string before = fileText(device.logPath());
        device.receipt();
        const std::string added = fileText(device.logPath()).substr(before.size());
        std::vector<std::string> split;
        std::size_t start = 0;
        while (start < added.size()) {
            std::size_t next = added.find("\n[", start);
            next = next == std::string::npos ? added.size() : next + 1;
            split.push_back(added.substr(start, next - start));
            start = next;
        }
        return split;
    }();
    return entries;
}

void appendAndClose(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::out | std::ios::app);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
}

// User and system CPU time of the process over a benchmark's loop, per iteration, as counters.
class CpuSplit
{
public:
    CpuSplit() { getrusage(RUSAGE_SELF, &m_start); }
    void report(benchmark::State& state) const
    {
        rusage end;
        getrusage(RUSAGE_SELF, &end);
        const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
        state.counters["user_us"] = micros(m_start.ru_utime, end.ru_utime) / n;
        state.counters["sys_us"] = micros(m_start.ru_stime, end.ru_stime) / n;
    }

private:
    static double micros(const timeval& a, const timeval& b)
    {
        return (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_usec - a.tv_usec);
    }
    rusage m_start;
};

// One receipt per iteration; a refused receipt ends the run with an error.
void runReceipts(benchmark::State& state, Device& device)
{
    for (auto _ : state) {
        if (!device.receipt()) {
            state.SkipWithError("ProcessCheck answered false");
            break;
        }
    }
}

void BM_ProcessCheck_WindowOff(benchmark::State& state)
{
    Device device(false);
    const CpuSplit cpu;
    runReceipts(state, device);
    cpu.report(state);
}

// The I/O floor of one receipt: its dump appended to a fresh file, its log entries to "log.txt",
// in a folder of its own.
class IoFloor
{
public:
    IoFloor()
        : m_folder(freshFolder("floor"))
        , m_log(m_folder + "/log.txt")
    {
    }

    ~IoFloor()
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    void receipt()
    {
        appendAndClose(m_folder + "/ProcessCheck_20240131154502_1_0_" + std::to_string(++m_count) + ".txt",
                       receiptText());
        for (const std::string& entry : receiptLogEntries())
            appendAndClose(m_log, entry);
    }

private:
    std::string m_folder;
    std::string m_log;
    long m_count = 0;
};

void BM_IoFloor(benchmark::State& state)
{
    IoFloor io;
    const CpuSplit cpu;
    for (auto _ : state)
        io.receipt();
    cpu.report(state);
    state.counters["log_entries"] = static_cast<double>(receiptLogEntries().size());
}

// The parser the library reads a package with, on the same package, a fresh document each
// time: with the window on, a receipt is parsed before it is answered.
void BM_XmlParse(benchmark::State& state)
{
    const std::string& package = receiptText();
    for (auto _ : state) {
        tinyxml2::XMLDocument document;
        if (document.Parse(package.data(), package.size()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("the package does not parse");
            break;
        }
        benchmark::DoNotOptimize(document.RootElement());
    }
}

bool g_windowShown = false;

void BM_ProcessCheck_WindowOn(benchmark::State& state)
{
    Device device(true);
    device.receipt();
    g_windowShown = g_windowShown || guiThreadRunning();
    const CpuSplit cpu;
    runReceipts(state, device);
    cpu.report(state);
    state.counters["gui_thread"] = guiThreadRunning() ? 1 : 0;
}

// The caller never waits for the window: a receipt with the window's thread held in a stopped
// server costs what one with it running does.
void BM_ProcessCheck_WindowHeld(benchmark::State& state)
{
    Device device(true);
    device.receipt();
    if (!holdWindowThread()) {
        if (g_server)
            g_server->resume();
        state.SkipWithError("the window thread could not be held");
        return;
    }
    const CpuSplit cpu;
    runReceipts(state, device);
    cpu.report(state);
    // A new server before the device goes: its thread, its connection broken, ends at once,
    // and the next runs find a server that has never been stopped.
    g_server->restart();
}

// The slowest package of 1 MB that a receipt still accepts: positions of 1,000 attributes each,
// the most one element may have, with names of two or three letters and empty values. The
// parser checks each attribute against those before it in its element, and the receipt looks
// its attributes up in them.
std::string worstMegabyteReceipt()
{
    std::string position = "<FiscalString";
    for (int i = 0; i < 1000; ++i) {
        position += ' ';
        position += static_cast<char>('a' + i / 26 % 26);
        position += static_cast<char>('a' + i % 26);
        if (i >= 26 * 26)
            position += 'x';
        position += "=\"\"";
    }
    position += "/>";
    std::string xml = "<CheckPackage><Parameters/><Positions>";
    const std::string end = "</Positions><Payments/></CheckPackage>";
    while (xml.size() + position.size() + end.size() <= (1u << 20))
        xml += position;
    return xml + end;
}

void BM_ProcessCheck_Worst1MB(benchmark::State& state)
{
    KassimoDriver driver(libraryPath);
    const std::string folder = freshFolder("worst");
    driver.setParameter(u"KKTFolder", textValue(folder));
    driver.setParameter(u"WindowShowType", HostValue::int32(1));
    const std::u16string id = driver.open();
    const std::string package = worstMegabyteReceipt();
    const std::vector<HostValue> params = {HostValue::wstr(id), HostValue::boolean(false), textValue(package),
                                           HostValue::empty()};
    const long processCheck = driver.object().findMethod(u"ProcessCheck");
    for (auto _ : state) {
        const HostCall call = driver.object().callAsFunc(processCheck, params);
        driver.object().memory().requests.clear();
        if (id.empty() || !call.ok || !call.result.asBool()) {
            state.SkipWithError("the package was not accepted");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(package.size());
    driver.call(u"Close", {params[0]});
    driver.object().destroy();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void BM_ObjectCycle(benchmark::State& state)
{
    HostLibrary library;
    if (!library.load(libraryPath)) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto object = library.createObject(u"KassimoArdeno4");
        object->setMemoryManager();
        object->init();
        object->destroy();
    }
}

void BM_FindMethodIndex(benchmark::State& state, const std::u16string& name)
{
    KassimoDriver driver(libraryPath);
    long index = -1;
    for (auto _ : state)
        benchmark::DoNotOptimize(index = driver.object().findMethod(name));
    if (index < 0)
        state.SkipWithError("method not found");
    driver.object().destroy();
}

// Peak resident set of the process (VmHWM), in KiB.
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct MemoryFigures
{
    long after1000 = -1;
    long after100000 = -1;
    long heap1000 = -1; // bytes in use on the heap
    long heap100000 = -1;
    bool window = false;
};

// Google Benchmark's Shutdown where the release has it (1.6 on), nothing with older ones: the
// library's own function, a better match, wins over this one when there is one.
namespace benchmark_fallback {
template <typename... Unused>
void Shutdown(Unused...)
{
}
} // namespace benchmark_fallback

void shutDownBenchmarks()
{
    using namespace benchmark;
    using namespace benchmark_fallback;
    Shutdown();
}

MemoryFigures measureMemory()
{
    MemoryFigures figures;
    const bool window = g_server != nullptr;
    Device device(window);
    figures.window = window && guiThreadRunning();
    for (int i = 1; i <= 100000; ++i) {
        if (!device.receipt()) {
            std::fprintf(stderr, "receipt %d failed: %s\n", i, device.driver().lastError().second.c_str());
            break;
        }
        if (i == 1000) {
            figures.after1000 = peakResidentKiB();
            figures.heap1000 = probes::heapInUse();
        }
        if (std::getenv("KASSIMO_BENCH_TRACE") && i % 10000 == 0)
            std::printf("  %d receipts: peak %ld KiB, heap in use %ld bytes\n", i, peakResidentKiB(), probes::heapInUse());
    }
    figures.after100000 = peakResidentKiB();
    figures.heap100000 = probes::heapInUse();
    return figures;
}

// Keeps every run of every benchmark: its real time per call and its CPU split.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    struct Runs
    {
        std::vector<double> real; // in the benchmark's unit
        std::vector<double> user; // µs a call
        std::vector<double> sys;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Runs& kept = m_runs[run.run_name.function_name];
            kept.real.push_back(run.GetAdjustedRealTime());
            const auto user = run.counters.find("user_us");
            const auto sys = run.counters.find("sys_us");
            if (user != run.counters.end() && sys != run.counters.end()) {
                kept.user.push_back(user->second.value);
                kept.sys.push_back(sys->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Runs* runs(const std::string& name) const
    {
        const auto found = m_runs.find(name);
        return found == m_runs.end() || found->second.real.empty() ? nullptr : &found->second;
    }

    // The median real time of a benchmark's runs; -1 when it did not run.
    double median(const std::string& name) const
    {
        const Runs* kept = runs(name);
        return kept ? medianOf(kept->real) : -1;
    }

    static double medianOf(std::vector<double> values)
    {
        if (values.empty())
            return -1;
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
    }

private:
    std::map<std::string, Runs> m_runs;
};

void printRatio(const char* what, double ratio, double target)
{
    std::printf("%-40s %6.3f  (target <= %.2f: %s)\n", what, ratio, target,
                ratio < 0 ? "not measured" : ratio <= target ? "met" : "MISSED");
}

// The receipt timings whose runs are interleaved, and what their summary says of each.
struct ReceiptTiming
{
    const char* name;
    void (*function)(benchmark::State&);
    bool needsDisplay;
};

const ReceiptTiming receiptTimings[] = {
    {"ProcessCheck/window_off", BM_ProcessCheck_WindowOff, false},
    {"ProcessCheck/io_floor", BM_IoFloor, false},
    {"ProcessCheck/window_on", BM_ProcessCheck_WindowOn, true},
    {"ProcessCheck/window_held", BM_ProcessCheck_WindowHeld, true},
    {"ProcessCheck/xml_parse_only", BM_XmlParse, false},
};

// One line per receipt timing: the median of its runs, their spread and the CPU split.
void printReceiptSummary(const RecordingReporter& reporter)
{
    std::printf("\n%-30s %5s %12s %24s %10s %10s\n", "receipt timing (real, per call)", "runs", "median",
                "lowest - highest", "user", "system");
    for (const ReceiptTiming& timing : receiptTimings) {
        const RecordingReporter::Runs* runs = reporter.runs(timing.name);
        if (!runs)
            continue;
        const auto range = std::minmax_element(runs->real.begin(), runs->real.end());
        char spread[64];
        std::snprintf(spread, sizeof spread, "%.2f - %.2f us", *range.first, *range.second);
        char user[32] = "-";
        char sys[32] = "-";
        if (!runs->user.empty()) {
            std::snprintf(user, sizeof user, "%.2f us", RecordingReporter::medianOf(runs->user));
            std::snprintf(sys, sizeof sys, "%.2f us", RecordingReporter::medianOf(runs->sys));
        }
        std::printf("%-30s %5zu %9.2f us %24s %10s %10s\n", timing.name, runs->real.size(),
                    RecordingReporter::medianOf(runs->real), spread, user, sys);
    }
}

// The system calls of one window-off receipt and of its I/O floor, each counted over a number of
// rounds after a few untraced ones; false when a receipt was refused.
bool printSystemCalls(long rounds)
{
    Device device(false);
    IoFloor io;
    for (int i = 0; i < 10; ++i) {
        device.receipt();
        io.receipt();
    }
    bool accepted = true;
    const SystemCallCount call = countSystemCalls([&] {
        for (long i = 0; i < rounds; ++i)
            accepted = device.receipt() && accepted;
    });
    const SystemCallCount floorCalls = countSystemCalls([&] {
        for (long i = 0; i < rounds; ++i)
            io.receipt();
    });
    if (!accepted) {
        std::printf("System calls per receipt: a receipt was refused\n\n");
        return false;
    }
    if (!call.counted || !floorCalls.counted) {
        std::printf("System calls per receipt: not counted (%s)\n\n",
                    call.counted ? floorCalls.failure.c_str() : call.failure.c_str());
        return true;
    }
    std::printf("System calls per receipt, window off (%ld receipts): %s\n", rounds, call.perRound(rounds).c_str());
    std::printf("System calls per receipt, its I/O floor:              %s\n\n", floorCalls.perRound(rounds).c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // --no_memory skips the long-day memory figures (for profiling one benchmark); --smoke runs
    // each benchmark once for a minimal time, without them, to show that everything runs and
    // prints (its figures mean little).
    bool measureMemoryFigures = true;
    bool smoke = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 0 && arg == "--no_memory")
            measureMemoryFigures = false;
        else if (i > 0 && arg == "--smoke")
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    if (smoke)
        measureMemoryFigures = false;
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    g_server.reset(new xservers::Xvfb);
    if (!g_server->running())
        g_server.reset();
    const bool display = g_server != nullptr;
    std::printf("Receipt package: %zu bytes, ten positions; X server: %s\n", receiptText().size(),
                display ? g_server->name().c_str() : "none (Xvfb did not start): no window");
    if (measureMemoryFigures) {
    const MemoryFigures memory = measureMemory();
    std::printf("Peak resident memory, one device, window %s: after 1,000 receipts %ld KiB,"
                " after 100,000 receipts %ld KiB (growth %ld KiB; target <= 1024 KiB: %s)\n",
                memory.window ? "on" : "off (no window thread)", memory.after1000, memory.after100000,
                memory.after100000 - memory.after1000,
                memory.after100000 - memory.after1000 <= 1024 ? "met" : "MISSED");
    std::printf("Heap in use: after 1,000 receipts %ld bytes, after 100,000 receipts %ld bytes\n\n",
                memory.heap1000, memory.heap100000);
    }
    const bool receiptsAccepted = printSystemCalls(smoke ? 100 : 1000);
    std::fflush(stdout);

    // Each receipt timing runs five times, the runs of all of them interleaved in random order,
    // so that the machine's load drifting during the run weighs on a call and on its floor alike;
    // the ratios are taken from the medians.
    const int repetitions = smoke ? 1 : 5;
    const double smokeSeconds = 0.01;
    std::vector<const ReceiptTiming*> order;
    for (const ReceiptTiming& timing : receiptTimings)
        if (display || !timing.needsDisplay)
            order.insert(order.end(), repetitions, &timing);
    std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
    for (const ReceiptTiming* timing : order) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(timing->name, timing->function)->UseRealTime()->Unit(benchmark::kMicrosecond);
        if (timing->function == BM_ProcessCheck_WindowHeld)
            b->Iterations(smoke ? 200 : 5000); // a fixed count: each run first waits for the thread to be held
        else if (smoke)
            b->MinTime(smokeSeconds);
    }
    benchmark::internal::Benchmark* cycle =
        benchmark::RegisterBenchmark("Object/GetClassObject+Init+DestroyObject", BM_ObjectCycle)
            ->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::internal::Benchmark* russian =
        benchmark::RegisterBenchmark("FindMethodIndex/russian", BM_FindMethodIndex, std::u16string(u"СформироватьЧек"));
    benchmark::internal::Benchmark* english =
        benchmark::RegisterBenchmark("FindMethodIndex/english", BM_FindMethodIndex, std::u16string(u"ProcessCheck"));
    if (smoke)
        for (benchmark::internal::Benchmark* b : {cycle, russian, english})
            b->MinTime(smokeSeconds);
    benchmark::RegisterBenchmark("ProcessCheck/worst_1MB_window_on", BM_ProcessCheck_Worst1MB)
        ->UseRealTime()->Iterations(smoke ? 1 : 5)->Unit(benchmark::kMillisecond);

    RecordingReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                                         : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    shutDownBenchmarks();

    printReceiptSummary(reporter);
    const double off = reporter.median("ProcessCheck/window_off");
    const double floor = reporter.median("ProcessCheck/io_floor");
    const double on = reporter.median("ProcessCheck/window_on");
    const double held = reporter.median("ProcessCheck/window_held");
    const double parse = reporter.median("ProcessCheck/xml_parse_only");
    std::printf("\nMedians of %d interleaved runs (real time per call).\n", repetitions);
    printRatio("window off / I/O floor", off > 0 && floor > 0 ? off / floor : -1, 1.25);
    printRatio("window thread held / running", held > 0 && on > 0 ? held / on : -1, 1.2);
    if (on > 0 && parse > 0 && floor > 0)
        std::printf("%-40s %6.3f  (no target: a window-on call parses the package and lays the tape out)\n",
                    "window on / (XML parse + I/O floor)", on / (parse + floor));
    if (display && !g_windowShown)
        std::printf("Window on: the library started no window thread on this display (no window"
                    " is drawn; the tape is laid out and its commands are refused).\n");
    g_server.reset();
    return receiptsAccepted ? 0 : 1;
}
