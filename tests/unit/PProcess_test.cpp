// Linux-only pieces: the process runner, the debug output on standard error
// and the marking-code check handler outside the method table.
#ifndef _WIN32

#include "PProcess.h"

#include "AddInNative.h"
#include "PDebug.h"
#include "PFileWriter.h"
#include "PTranslation.h"
#include "pconversion.h"

#include "CoreTypesPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// startDetached is expected to fail with code 1, and the PError must carry its message, the
// function name and the file label.
TEST(PProcess, StartDetachedIsNotSupported)
{
    const PError e = PProcess::startDetached();
    EXPECT_EQ(e.code(), 1);
    EXPECT_EQ(e.message(), PString("Operation is not supported"));
    EXPECT_EQ(e.function(), PString("startDetached"));
    EXPECT_EQ(e.file(), PString("NativeAPI/player/PProcess_lin"));
}

TEST(PProcess, ExecCommandReportsHowTheCommandEnded)
{
    // Each command comes with its expected exit code; -1 accepts any nonzero code because false
    // promises only failure, and 127 is the POSIX shell's code for a command it cannot find.
    const struct {
        const char* command;
        int code; // -1: any code but 0
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"false", -1},
        {"kassimo-no-such-command-xyz 2>/dev/null", 127},
        // More output than a pipe holds: discarded, and the command still ends well.
        {"head -c 1000000 /dev/zero", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const PError e = PProcess::execCommand(PString(c.command));
        if (c.code < 0) {
            EXPECT_NE(e.code(), 0);
        } else {
            EXPECT_EQ(e.code(), c.code);
        }
        // The function name is checked only on failure; a zero result is compared by its code
        // alone.
        if (e.code() != 0) {
            EXPECT_EQ(e.function(), PString("execCommand"));
        }
    }
}

// The command is done when its shell ends, whatever it left running in the background.
TEST(PProcess, ExecCommandReturnsWhenTheShellEnds)
{
    // sleep 5 runs in the background while echo ends the shell at once, so the 3-second bound
    // leaves margin below the 5 seconds that waiting for the sleep would cost.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PProcess::execCommand(PString("sleep 5 2>/dev/null & echo started")).code(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(PDebugConsole, LineByKind)
{
    // A debug line embeds the calling thread's id in braces, so the expected text is built from
    // the same stream formatting of that id.
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    // Kind 0 prints level and thread, kinds 1 and 2 print only a tag and the text, an embedded NUL
    // ends the text, and kind 3 yields nothing at all.
    const struct {
        int kind;
        uint16_t level;
        std::string text;
        std::string line;
    } cases[] = {
        {0, 5, "abc", "[D(5)]{" + thread.str() + "}abc\n"},
        {0, 65535, "x", "[D(65535)]{" + thread.str() + "}x\n"},
        {1, 3, "careful", "[W]careful\n"},
        {2, 0, "broken", "[F]broken\n"},
        {2, 0, std::string("cut\0here", 8), "[F]cut\n"},
        {3, 0, "never", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debugConsoleLine({c.kind, c.level}, c.text), c.line) << c.kind << " " << c.text;
}

// Each test starts and ends without a global debug output.
class PDebugGlobalOutput : public ::testing::Test {
protected:
    // Clearing the global before and after each test makes it be created afresh on first use and
    // keeps one test's writer or level out of the next.
    void SetUp() override { PDebugGlobal::install(nullptr); }
    void TearDown() override { PDebugGlobal::install(nullptr); }

    // Routes the global's writer into out.
    void captureInto(std::ostringstream& out) { setDebugWriter(std::make_unique<PFileWriter>(out)); }
};

TEST_F(PDebugGlobalOutput, AccessorsCreateOneGlobalThatLetsNothingThrough)
{
    EXPECT_EQ(PDebugGlobal::instance(), nullptr);
    // Eight threads race on the first debugSink call; all of them must see the same instance, so
    // lazy creation yields a single global.
    std::vector<PDebugGlobal*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            debugSink();
            seen[i] = PDebugGlobal::instance();
        });
    for (std::thread& t : threads)
        t.join();
    for (PDebugGlobal* g : seen)
        EXPECT_EQ(g, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    // A fresh global has level -1, so even a level-0 message is dropped until a level is set.
    EXPECT_EQ(PDebugGlobal::globalLevel(), -1);
    EXPECT_NE(debugWriter(), nullptr) << "a writer on standard error";

    std::ostringstream out;
    captureInto(out);
    PDebug(0) << "silent";
    EXPECT_EQ(out.str(), "");
}

TEST_F(PDebugGlobalOutput, LevelLetsMessagesUpToItThrough)
{
    std::ostringstream out;
    captureInto(out);
    setDebugLevel(5);
    PDebug(5) << "five";
    PDebug(6) << "six";
    PDebug(0) << 42;
    const std::string text = out.str();
    EXPECT_NE(text.find("}five\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("six"), std::string::npos) << text;
    EXPECT_NE(text.find("[D(0)]"), std::string::npos) << text;
    EXPECT_NE(text.find("}42\n"), std::string::npos) << text;

    // A level above the 16-bit range, handed over as it comes.
    int aboveTheRange = 65536;
    // Built at run time so that 65538 reaches setDebugLevel as a plain int; only its low 16 bits,
    // 2, are kept.
    aboveTheRange += 2;
    setDebugLevel(aboveTheRange);
    EXPECT_EQ(PDebugGlobal::globalLevel(), 2) << "the low 16 bits";
}

TEST_F(PDebugGlobalOutput, SinkIsReplacedAndThePreviousReturned)
{
    std::vector<std::string> received;
    // setDebugSink returns the sink it replaces, here the default one, which is put back further
    // down.
    const PDebugSink standard = setDebugSink(
        [&](const DebugMessageContext&, const std::string& text) { received.push_back(text); });
    EXPECT_TRUE(static_cast<bool>(standard));
    setDebugLevel(10);
    PDebug(1) << "to the new sink";
    EXPECT_EQ(received, std::vector<std::string>{"to the new sink"});
    // Putting the default back returns the test's lambda, and calling it directly still appends,
    // giving two entries.
    const PDebugSink mine = setDebugSink(standard);
    ASSERT_TRUE(static_cast<bool>(mine));
    mine({0, 0}, "direct");
    EXPECT_EQ(received.size(), 2u);
}

TEST(KassimoExecuteCheckKM, StoresMethodUnsupportedAndAnswersFalse)
{
    // Without the identifier in the table the default of the language; with it, the table's text.
    const struct {
        int language;
        const char* tableText; // null: the table lacks the identifier
        const char* text;
    } cases[] = {
        {1, nullptr, "Method unsupported"},
        {2, nullptr, "Метод не поддерживается"},
        {1, "Not here", "Not here"},
        {2, "Не здесь", "Не здесь"},
    };
    // The language in force is saved and restored, and the translation table cleared, so these
    // cases leave no trace for other tests.
    const int before = PTranslation::currentLanguage();
    for (const auto& c : cases) {
        // Clearing before each case means the table holds the identifier only when that case
        // supplies it.
        PTranslation::instance().clear();
        if (c.tableText)
            PTranslation::instance().insert(PString("SID_EXC_ERROR_METHOD_NOT_SUPPORTED"), c.language,
                                            PString(c.tableText));
        PTranslation::setCurrentLanguage(c.language);
        Kassimo component;
        tVariant ret;
        // ret starts as the integer 7, so the test can see ExecuteCheckKM overwrite it with a
        // false boolean.
        int2var(&ret, 7);
        // The call itself returns true while ret answers false; the refusal is reported through
        // lastError.
        EXPECT_TRUE(component.ExecuteCheckKM(&ret, nullptr, 0, nullptr));
        EXPECT_EQ(ret.vt, VTYPE_BOOL);
        EXPECT_FALSE(ret.bVal);
        const PError e = component.lastError();
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.function(), PString("ExecuteCheckKM"));
        EXPECT_EQ(e.line(), 2607);
        EXPECT_EQ(e.message().toStdString(), c.text);
    }
    PTranslation::instance().clear();
    PTranslation::setCurrentLanguage(before);
}

} // namespace

#endif
