/*
 * Checks that a PDebug message gathers streamed text and, when it ends, hands it to its own sink
 * and to the PDebugGlobal sink, if the global level lets it through. It also checks the entry text
 * from debugLogEntry and the file sink. The DebugTest fixture records each delivered message into
 * vectors through recorder. It clears the global when each test ends, so an install in one test
 * does not reach the next. Streamable checks at compile time which types a message accepts.
 */
#include "PDebug.h"
#include "PUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

// Base case is false; it is used unless the specialization below can form PDebug& << T.
template <class T, class = void>
struct Streamable : std::false_type
{
};
// Chosen through void_t only when the streaming expression compiles, so a type without a usable
// operator<< yields false instead of a build error.
template <class T>
struct Streamable<T, std::void_t<decltype(std::declval<PDebug&>() << std::declval<T>())>> : std::true_type
{
};
static_assert(Streamable<const char*>::value && Streamable<std::string>::value && Streamable<bool>::value,
              "texts and booleans are written");
#ifdef _WIN32
// On Windows a number must not compile at all, so it cannot reach the bool overload through
// conversion.
static_assert(!Streamable<int>::value && !Streamable<double>::value,
              "a number must not be written as a boolean");
#else
// The Linux build writes numbers as numbers (see PDebugExt_test.cpp).
static_assert(Streamable<int>::value && Streamable<double>::value, "numbers are written");
#endif

struct Received
{
    int kind;
    int level;
    std::string text;
};

// The sink stores kind, level and text of each delivered message; the vector must outlive every
// message that uses the sink.
PDebugSink recorder(std::vector<Received>* into)
{
    return [into](const DebugMessageContext& c, const std::string& text) {
        into->push_back({c.kind, c.level, text});
    };
}

// Leaves no process-wide sink behind.
class DebugTest : public ::testing::Test
{
protected:
    void installGlobal(int level)
    {
        auto global = std::make_unique<PDebugGlobal>();
        global->level = level;
        // Records into the fixture's global_, so the global must be removed before the fixture is
        // destroyed.
        global->sink = recorder(&global_);
        // Replaces any earlier global; tests below reinstall with a new level between messages.
        PDebugGlobal::install(std::move(global));
    }
    // Installing nullptr clears the global, so no sink pointing into global_ outlives the fixture.
    ~DebugTest() override { PDebugGlobal::install(nullptr); }

    std::vector<Received> global_;
    std::vector<Received> own_;
};

} // namespace

TEST_F(DebugTest, OwnSinkGetsTheWholeMessageOnceAtLevelTen)
{
    {
        PDebug message(recorder(&own_));
        // true and false are written as 1 and 0: "opened " + "device " + "1" + "0" gives "opened
        // device 10".
        message << std::string("opened ") << "device " << true << false;
        EXPECT_TRUE(own_.empty()) << "nothing is sent before the message ends";
    }
    ASSERT_EQ(own_.size(), 1u);
    EXPECT_EQ(own_[0].kind, 0);
    // A message made from a sink alone gets kind 0 and level 10.
    EXPECT_EQ(own_[0].level, 10);
    EXPECT_EQ(own_[0].text, "opened device 10");
}

TEST_F(DebugTest, EmptyMessageSendsNothing)
{
    installGlobal(100);
    {
        PDebug message(recorder(&own_));
        message << "";
    }
    // The temporary ends at the semicolon; level 1 is within global level 100, so only its empty
    // text keeps it from the global sink.
    PDebug(1) << std::string();
    EXPECT_TRUE(own_.empty());
    EXPECT_TRUE(global_.empty());
}

TEST_F(DebugTest, WithoutGlobalAMessageWithoutSinkGoesNowhere)
{
    ASSERT_EQ(PDebugGlobal::instance(), nullptr);
    // With no global installed, the level reads as -1.
    EXPECT_EQ(PDebugGlobal::globalLevel(), -1);
    PDebug(0) << "dropped";
    SUCCEED();
}

TEST_F(DebugTest, GlobalLevelDecidesWhatReachesTheGlobalSink)
{
    struct Case
    {
        int globalLevel;
        int messageLevel;
        bool passes;
    };
    // A message passes when its level is at most the global level: 5/5 passes, 5/6 does not, and
    // -1 blocks even level 0.
    const Case cases[] = {{-1, 0, false}, {0, 0, true}, {5, 5, true}, {5, 6, false}, {10, 3, true}};
    for (const Case& c : cases) {
        installGlobal(c.globalLevel);
        PDebug(c.messageLevel) << "text";
        ASSERT_EQ(global_.size(), c.passes ? 1u : 0u) << c.globalLevel << "/" << c.messageLevel;
        if (c.passes) {
            EXPECT_EQ(global_[0].level, c.messageLevel);
            EXPECT_EQ(global_[0].text, "text");
        }
        global_.clear();
    }
}

TEST_F(DebugTest, MessageWithOwnSinkReachesBothSinksWhenTheLevelPasses)
{
    installGlobal(10);
    // A sink-only message has level 10: global level 10 passes it, 9 leaves it to the own sink
    // alone.
    PDebug(recorder(&own_)) << "both";
    installGlobal(9);
    PDebug(recorder(&own_)) << "own only";
    ASSERT_EQ(own_.size(), 2u);
    EXPECT_EQ(own_[0].text, "both");
    EXPECT_EQ(own_[1].text, "own only");
    ASSERT_EQ(global_.size(), 1u);
    EXPECT_EQ(global_[0].text, "both");
}

TEST_F(DebugTest, ThrowingSinkDoesNotEscape)
{
    installGlobal(20);
    // Both sinks throw, with different types; the message must swallow both when it ends.
    PDebugGlobal::instance()->sink = [](const DebugMessageContext&, const std::string&) {
        throw std::runtime_error("sink failed");
    };
    EXPECT_NO_THROW({
        PDebug message([](const DebugMessageContext&, const std::string&) { throw 42; });
        message << "x";
    });
}

TEST(DebugLogEntry, Format)
{
    const std::string thread = std::to_string(currentThreadId());
    struct Case
    {
        int kind;
        const char* mark;
    };
    // Kinds 0, 1 and 2 get D, W and F marks; 3 and -1 get no mark.
    const Case cases[] = {{0, "[D]"}, {1, "[W]"}, {2, "[F]"}, {3, ""}, {-1, ""}};
    for (const Case& c : cases) {
        const std::string entry = debugLogEntry({c.kind, 10}, "line one\nline two");
        // Brackets of the mark are escaped. After them come the thread id in braces, a
        // YYYY-MM-DD::hh:mm:ss time, and the text with one newline added.
        const std::regex shape(std::regex_replace(std::string(c.mark), std::regex(R"([\[\]])"), R"(\$&)") + "\\{" +
                               thread + "\\}\\(\\d{4}-\\d{2}-\\d{2}::\\d{2}:\\d{2}:\\d{2}\\): line one\nline two\n");
        EXPECT_TRUE(std::regex_match(entry, shape)) << entry;
    }
}

TEST(DebugLogEntry, FileSinkAppendsOneEntryPerMessage)
{
    TempDir dir;
    const std::string path = dir.file("log.txt");
    PDebug(fileLogSink(path)) << "first";
    PDebug(fileLogSink(path)) << "second";
    // An empty path and a path in a missing folder write nowhere, so the log holds only the first
    // two entries.
    PDebug(fileLogSink(std::string())) << "nowhere";
    PDebug(fileLogSink(dir.file("missing/log.txt"))) << "dropped";

    const std::string log = TempDir::read(path);
#ifdef _WIN32
    const std::string lineEnd = "\r\n"; // the log is a text file
#else
    const std::string lineEnd = "\n";
#endif
    const std::regex shape("\\[D\\]\\{\\d+\\}\\([-0-9:]+\\): first" + lineEnd + "\\[D\\]\\{\\d+\\}\\([-0-9:]+\\): second" +
                           lineEnd);
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
}
