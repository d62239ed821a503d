// Benchmarks of the driver library, driven through the test host as the platform drives it:
//   kassimo_bench [Google Benchmark flags]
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
// 100,000 receipts; after them it prints the ratios 1/2 and 4/3 against their targets, and 3
// against the parser and the I/O floor together (no target).
// The data folders go below $TMPDIR (default /tmp) and are removed again.
#include "KassimoDriver.h"
#include "ProcessProbes.h"
#include "XServers.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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

void BM_IoFloor(benchmark::State& state)
{
    const std::string folder = freshFolder("floor");
    const std::string& dump = receiptText();
    const std::vector<std::string>& entries = receiptLogEntries();
    const std::string log = folder + "/log.txt";
    long n = 0;
    const CpuSplit cpu;
    for (auto _ : state) {
        appendAndClose(folder + "/ProcessCheck_20240131154502_1_0_" + std::to_string(++n) + ".txt", dump);
        for (const std::string& entry : entries)
            appendAndClose(log, entry);
    }
    cpu.report(state);
    state.counters["log_entries"] = static_cast<double>(entries.size());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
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

// Keeps the median of every benchmark (the plain result when it ran once).
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && medians.find(name) == medians.end())
                medians[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double value(const std::string& name) const
    {
        const auto found = medians.find(name);
        return found == medians.end() ? -1 : found->second;
    }

    std::map<std::string, double> medians;
};

void printRatio(const char* what, double ratio, double target)
{
    std::printf("%-40s %6.3f  (target <= %.2f: %s)\n", what, ratio, target,
                ratio < 0 ? "not measured" : ratio <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    // --no_memory skips the long-day memory figures (for profiling one benchmark).
    bool measureMemoryFigures = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no_memory") {
            measureMemoryFigures = false;
            for (int k = i; k < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
    }
    // The repetitions of the receipt timings run interleaved in random order, so that the
    // machine's load drifting during the run weighs on a call and on its floor alike. Given
    // first, so that a flag on the command line still decides.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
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
    std::fflush(stdout);

    const int repetitions = 5;
    benchmark::RegisterBenchmark("ProcessCheck/window_off", BM_ProcessCheck_WindowOff)
        ->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ProcessCheck/io_floor", BM_IoFloor)
        ->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    if (display) {
        benchmark::RegisterBenchmark("ProcessCheck/window_on", BM_ProcessCheck_WindowOn)
            ->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        // A fixed count: each run first waits for the thread to be held.
        benchmark::RegisterBenchmark("ProcessCheck/window_held", BM_ProcessCheck_WindowHeld)
            ->UseRealTime()->Iterations(5000)->Repetitions(repetitions)->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("ProcessCheck/xml_parse_only", BM_XmlParse)
        ->UseRealTime()->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Object/GetClassObject+Init+DestroyObject", BM_ObjectCycle)
        ->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FindMethodIndex/russian", BM_FindMethodIndex, std::u16string(u"СформироватьЧек"));
    benchmark::RegisterBenchmark("FindMethodIndex/english", BM_FindMethodIndex, std::u16string(u"ProcessCheck"));
    benchmark::RegisterBenchmark("ProcessCheck/worst_1MB_window_on", BM_ProcessCheck_Worst1MB)
        ->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

    RecordingReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                                         : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    shutDownBenchmarks();

    const double off = reporter.value("ProcessCheck/window_off");
    const double floor = reporter.value("ProcessCheck/io_floor");
    const double on = reporter.value("ProcessCheck/window_on");
    const double held = reporter.value("ProcessCheck/window_held");
    const double parse = reporter.value("ProcessCheck/xml_parse_only");
    std::printf("\nMedians of %d repetitions (real time per call).\n", repetitions);
    printRatio("window off / I/O floor", off > 0 && floor > 0 ? off / floor : -1, 1.5);
    printRatio("window thread held / running", held > 0 && on > 0 ? held / on : -1, 1.2);
    if (on > 0 && parse > 0 && floor > 0)
        std::printf("%-40s %6.3f  (no target: a window-on call parses the package and lays the tape out)\n",
                    "window on / (XML parse + I/O floor)", on / (parse + floor));
    if (display && !g_windowShown)
        std::printf("Window on: the library started no window thread on this display (no window"
                    " is drawn; the tape is laid out and its commands are refused).\n");
    g_server.reset();
    return 0;
}
