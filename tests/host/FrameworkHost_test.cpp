// The framework driven from outside, as the platform drives it: a small
// component library loaded by the test host, every call through the
// interface tables at the documented positions.
#include "TestHost.h"

#include <gtest/gtest.h>

namespace {

// The name objects are created by, and the name expected back from registerExtensionName and as
// the source of every posted error.
const std::u16string kName = u"TestComponent";

// Each test loads the library again and gets one object. That object has its memory manager set
// before init, and its locale set to "us", so messages come in English unless a test changes the
// locale.
class FrameworkHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs on a library or object
        // that failed to load.
        ASSERT_TRUE(library.load(KASSIMO_TEST_COMPONENT_LIBRARY)) << library.error();
        object = library.createObject(kName);
        ASSERT_TRUE(object);
        ASSERT_TRUE(object->setMemoryManager());
        // init with its default argument succeeds here. The test for a missing connection calls
        // init(false) instead, and that call fails.
        ASSERT_TRUE(object->init());
        object->setLocaleCode(u"us");
    }

    // Unknown names give -1, as MethodLookupByEitherNameCaseMatters shows.
    long index(const std::u16string& name) { return object->findMethod(name); }

    // An unknown name fails the expectation but is still called, with index -1. The object answers
    // that as an index out of range.
    HostCall call(const std::u16string& name, const std::vector<HostValue>& params = {})
    {
        const long i = index(name);
        EXPECT_GE(i, 0) << host::toUtf8(name);
        return object->callAsFunc(i, params);
    }

    // The newest error the object posted through its connection, or a zeroed record when none was
    // posted. The record is static, so the returned reference stays valid.
    const PostedError& lastPosted()
    {
        static const PostedError none{0, u"", u"", 0};
        const auto& errors = object->connection().errors;
        return errors.empty() ? none : errors.back();
    }

    // GetLastError: code and message.
    std::pair<int32_t, std::string> lastError()
    {
        // The code comes back as the result, of type 21, and the message comes back in the one
        // parameter.
        const HostCall c = call(u"GetLastError", {HostValue::empty()});
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.result.type, 21);
        return {c.result.asInt32(), c.params[0].utf8()};
    }

    HostLibrary library;
    std::unique_ptr<HostObject> object;
};

// Each interface part is reached at its documented offset and slot; a wrong
// table entry would call another method or crash. Each call is one that no
// neighbouring slot would answer the same way.
TEST_F(FrameworkHost, InterfaceSlotsAtDocumentedPositions)
{
    // This is a second object with no memory manager and no init yet, so the first slots answer
    // false.
    auto second = library.createObject(kName);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->init(false));     // IInitDoneBase 1
    EXPECT_FALSE(second->setMemoryManager(false)); // IInitDoneBase 2
    EXPECT_EQ(second->interfaceVersion(), 4000);   // IInitDoneBase 3
    // Disposing does not stop the object from being set up again: the memory manager and init
    // succeed just after.
    second->dispose();                             // IInitDoneBase 4
    HostText name;
    // Giving back the name needs the memory manager, which is not set at this point.
    EXPECT_FALSE(second->registerExtensionName(&name)); // ILanguageExtenderBase 1
    EXPECT_TRUE(second->setMemoryManager());
    EXPECT_TRUE(second->init());
    EXPECT_TRUE(second->registerExtensionName(&name));
    EXPECT_EQ(name.text, kName);
    EXPECT_EQ(second->propCount(), 3);                              // 2
    // For properties, alias 0 is the Russian name and alias 1 the English one. For methods it is
    // the other way round, as methodName shows.
    EXPECT_EQ(second->findProp(u"Ожидание"), 1);                     // 3
    EXPECT_EQ(second->propName(1, 1).text, u"Pending");              // 4
    EXPECT_EQ(second->propName(1, 0).text, u"Ожидание");
    HostValue value;
    EXPECT_TRUE(second->getPropVal(0, &value));                      // 5: the only slot that reads
    EXPECT_EQ(value.type, 3);
    EXPECT_EQ(value.asInt32(), 7);
    EXPECT_TRUE(second->setPropVal(0, HostValue::int32(41)));        // 6: the only slot that writes
    EXPECT_TRUE(second->getPropVal(0, &value));
    EXPECT_EQ(value.asInt32(), 41);
    // Pending has a getter that finds nothing and no setter: only IsPropReadable answers true.
    EXPECT_TRUE(second->isPropReadable(1));                          // 7
    // Refusing has a setter that refuses and no getter: only IsPropWritable answers true.
    EXPECT_TRUE(second->isPropWritable(2));                          // 8
    EXPECT_EQ(second->methodCount(), 23);                            // 9
    const long echo = second->findMethod(u"Echo");                   // 10
    EXPECT_EQ(second->methodName(echo, 0).text, u"Echo");           // 11
    EXPECT_EQ(second->nParams(echo), 2);                             // 12
    HostValue fallback;
    // Parameter 1 of Default has the text "fallback" as its default value.
    EXPECT_TRUE(second->paramDefValue(second->findMethod(u"Default"), 1, &fallback)); // 13
    EXPECT_EQ(fallback.type, 22);
    EXPECT_EQ(fallback.text, u"fallback");
    EXPECT_TRUE(second->hasRetVal(echo));                            // 14
    // Slot 15, callAsProc, is skipped here. Echo copies its first parameter into its second.
    const HostCall c = second->callAsFunc(echo, {HostValue::wstr(u"abc"), HostValue::empty()}); // 16
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.params[1].text, u"abc");
    second->setLocaleCode(u"ru"); // LocaleBase 1
    // Open is one of the unsupported defaults. The call itself still reports ok and posts its
    // message in the locale's language.
    EXPECT_EQ(second->call(u"Open", {HostValue::empty()}).ok, true);
    EXPECT_EQ(second->connection().errors.back().utf8(), "Метод не поддерживается");
    // The user language set after the locale decides the message language: the same call now posts
    // English.
    second->setUserLanguage(u"us"); // UserLanguageBase 1
    second->call(u"Open", {HostValue::empty()});
    EXPECT_EQ(second->connection().errors.back().utf8(), "Method unsupported");
    EXPECT_EQ(second->destroy(), 0);
}

// The name is handed over in one block from the memory manager, sized for the text and its
// terminator. "TestComponent" has 13 characters, plus 1 for the terminator, gives 14 UTF-16 units,
// which is 28 bytes.
TEST_F(FrameworkHost, RegisterExtensionNameAsksForTheNameAndTerminator)
{
    object->memory().requests.clear();
    HostText name;
    EXPECT_TRUE(object->registerExtensionName(&name));
    EXPECT_FALSE(name.isNull);
    EXPECT_EQ(name.text, kName);
    EXPECT_EQ(object->memory().requests, std::vector<unsigned long>{static_cast<unsigned long>((kName.size() + 1) * 2)});

    // When the memory manager refuses the block, the call answers false and the name stays null.
    object->memory().setRefuse(true);
    EXPECT_FALSE(object->registerExtensionName(&name));
    EXPECT_TRUE(name.isNull);
}

TEST_F(FrameworkHost, WithoutConnectionErrorsAreOnlyStored)
{
    // init(false) fails, so the object has no connection to post through. The short Echo call
    // leaves its code, 113, only in the last error. That is the same code a missing parameter gets
    // when it is posted.
    auto offline = library.createObject(kName);
    ASSERT_TRUE(offline);
    ASSERT_TRUE(offline->setMemoryManager());
    EXPECT_FALSE(offline->init(false));
    const HostCall c = offline->callAsFunc(offline->findMethod(u"Echo"), {HostValue::empty()});
    EXPECT_FALSE(c.ok);
    EXPECT_TRUE(offline->connection().errors.empty());
    const HostCall error = offline->call(u"GetLastError", {HostValue::empty()});
    EXPECT_EQ(error.result.asInt32(), 113);
}

// A method is found by its English or its Russian name, matched exactly. A change of case or an
// empty name finds nothing, and alias 2 gives the Russian name as alias 1 does.
TEST_F(FrameworkHost, MethodLookupByEitherNameCaseMatters)
{
    const long english = index(u"Echo");
    ASSERT_GE(english, 0);
    EXPECT_EQ(index(u"Эхо"), english);
    EXPECT_EQ(index(u"echo"), -1);
    EXPECT_EQ(index(u"ЭХО"), -1);
    EXPECT_EQ(index(u""), -1);
    EXPECT_EQ(object->methodName(english, 0).text, u"Echo");
    EXPECT_EQ(object->methodName(english, 1).text, u"Эхо");
    EXPECT_EQ(object->methodName(english, 2).text, u"Эхо");
}

// Twice is registered twice. Lookup by either name gives the later entry, one before the last
// method, but the earlier entry can still be called by its index and answers 1.
TEST_F(FrameworkHost, RepeatedNameFindsTheLaterRegistration)
{
    const long later = index(u"Twice");
    EXPECT_EQ(later, object->methodCount() - 2);
    EXPECT_EQ(index(u"Дважды"), later);
    EXPECT_EQ(object->nParams(later), 1);
    EXPECT_EQ(object->callAsFunc(later, {HostValue::empty()}).result.asInt32(), 2);
    const HostCall earlier = object->callAsFunc(later - 1, {});
    EXPECT_TRUE(earlier.ok);
    EXPECT_EQ(earlier.result.asInt32(), 1);
    EXPECT_EQ(object->methodName(later - 1, 0).text, u"Twice");
}

// -1 and the method count, one past the last index, are both out of range. The call posts code 2
// with the index in the message and keeps it as the last error.
TEST_F(FrameworkHost, IndexOutOfRangeIsPostedWithTheIndex)
{
    const long count = object->methodCount();
    struct Case {
        long index;
        std::string message;
    };
    for (const Case& c : {Case{-1, "no method found for index -1"},
                          Case{count, "no method found for index " + std::to_string(count)}}) {
        SCOPED_TRACE(c.index);
        const HostCall result = object->callAsFunc(c.index, {});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(lastPosted().wcode, 1003);
        EXPECT_EQ(lastPosted().source, kName);
        EXPECT_EQ(lastPosted().scode, 2);
        EXPECT_EQ(lastPosted().utf8(), c.message);
        EXPECT_EQ(lastError(), std::make_pair(2, c.message));

        // The four queries answer -1, false or null. Whatever they post, the last message still
        // names the same index.
        EXPECT_EQ(object->nParams(c.index), -1);
        EXPECT_FALSE(object->hasRetVal(c.index));
        EXPECT_TRUE(object->methodName(c.index, 0).isNull);
        EXPECT_FALSE(object->paramDefValue(c.index, 0, nullptr));
        EXPECT_EQ(lastPosted().utf8(), c.message);
    }
}

// Parameter count and array checks give code 113, and a missing result record gives 112. Both
// checks run before the body, so nothing is allocated.
TEST_F(FrameworkHost, CallChecksResultAndParameterCountBeforeTheBody)
{
    struct Case {
        const char* what;
        std::vector<HostValue> params;
        HostCallOptions options;
        int code;
    };
    const long echo = index(u"Echo");
    const Case cases[] = {
        {"one parameter short", {HostValue::wstr(u"x")}, {}, 113},
        {"one parameter more", {HostValue::wstr(u"x"), HostValue::empty(), HostValue::empty()}, {}, 113},
        {"count disagrees with the array", {HostValue::wstr(u"x"), HostValue::empty()}, {false, false, 1}, 113},
        {"no parameter array", {HostValue::wstr(u"x"), HostValue::empty()}, {false, true, 2}, 113},
        {"no result record", {HostValue::wstr(u"x"), HostValue::empty()}, {true, false, -1}, 112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        object->memory().requests.clear();
        const HostCall result = object->callAsFunc(echo, c.params, c.options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(lastPosted().scode, c.code);
        EXPECT_EQ(lastPosted().wcode, 1003);
        EXPECT_EQ(lastPosted().description, u"");
        // The body never ran: nothing allocated, the result record untouched.
        EXPECT_TRUE(object->memory().requests.empty());
        // The result's type is read only when a result record was passed.
        if (!c.options.nullResult) {
            EXPECT_EQ(result.result.type, 0xCCCC);
        }
    }
}

// A body reports failure in three ways. A false result is an ok call. A stored failure is kept as
// the last error without being posted. Only a thrown error fails the call and is posted with its
// code and message.
TEST_F(FrameworkHost, BodyAnswersThroughItsResultNotItsBool)
{
    const HostCall silent = call(u"Silent", {HostValue::empty()});
    EXPECT_TRUE(silent.ok);
    EXPECT_EQ(silent.result.type, 11);
    EXPECT_FALSE(silent.result.asBool());

    const HostCall fail = call(u"Fail");
    EXPECT_TRUE(fail.ok);
    EXPECT_TRUE(object->connection().errors.empty());
    EXPECT_EQ(lastError(), std::make_pair(42, std::string("handler failed")));
    // Reading the last error does not clear it.
    EXPECT_EQ(lastError().first, 42);

    const HostCall thrown = call(u"Throw");
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(lastPosted().scode, 77);
    EXPECT_EQ(lastPosted().utf8(), "thrown by the body");
}

// A method that has a result cannot be called as a procedure, and the refusal names the index.
// ProcCalls reads 1 because each test gets a fresh object.
TEST_F(FrameworkHost, CallAsProcOnlyForMethodsWithoutResult)
{
    const long echo = index(u"Echo");
    const HostCall refused = object->callAsProc(echo, {HostValue::wstr(u"x"), HostValue::empty()});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(lastPosted().utf8(), "no proc-method found for index " + std::to_string(echo));
    EXPECT_FALSE(object->hasRetVal(index(u"Proc")));
    EXPECT_TRUE(object->callAsProc(index(u"Proc"), {HostValue::empty()}).ok);
    EXPECT_EQ(call(u"ProcCalls").result.asInt32(), 1);
}

TEST_F(FrameworkHost, NamesNeedTheMemoryManager)
{
    // This object has init but no memory manager. Names need one, so both aliases come back null.
    auto bare = library.createObject(kName);
    ASSERT_TRUE(bare);
    bare->init();
    EXPECT_TRUE(bare->methodName(0, 0).isNull);
    EXPECT_TRUE(bare->methodName(0, 1).isNull);
    // A refused block also gives a null name, and nothing is posted for it.
    object->memory().setRefuse(true);
    EXPECT_TRUE(object->methodName(0, 0).isNull);
    EXPECT_TRUE(object->connection().errors.empty());
}

TEST_F(FrameworkHost, PropertySlotsOfAnIndexOutOfRange)
{
    // With three properties, index 3 is one past the last. Each out-of-range slot fails, and the
    // posted message names the index it was given.
    EXPECT_EQ(object->propCount(), 3);
    EXPECT_TRUE(object->propName(3, 0).isNull);
    EXPECT_EQ(lastPosted().utf8(), "no prop found for index 3");
    HostValue value;
    EXPECT_FALSE(object->getPropVal(3, &value));
    EXPECT_FALSE(object->setPropVal(3, HostValue::boolean(true)));
    EXPECT_FALSE(object->isPropReadable(3));
    EXPECT_FALSE(object->isPropWritable(-1));
    EXPECT_EQ(lastPosted().utf8(), "no prop found for index -1");
}

TEST_F(FrameworkHost, TextsCrossAsBlocksOfTheHost)
{
    object->memory().requests.clear();
    // "abc" needs one block of 8 bytes: three UTF-16 units plus the terminator, times 2. No block
    // is still live once the call returns.
    const HostCall echo = call(u"Echo", {HostValue::wstr(u"abc"), HostValue::empty()});
    EXPECT_EQ(echo.params[1].type, 22);
    EXPECT_EQ(echo.params[1].length, 3u);
    EXPECT_EQ(echo.params[1].text, u"abc");
    EXPECT_EQ(object->memory().requests, std::vector<unsigned long>{8});
    EXPECT_EQ(object->memory().liveBlocks(), 0u);

    // An empty text allocates nothing and leaves no stale pointer.
    HostValue stale = HostValue::raw(5, 0x1234);
    // The second parameter starts with a raw value. The empty text replaces it with a null pointer
    // and length 0, and asks for no block: the request count stays at 1.
    const HostCall empty = call(u"Echo", {HostValue::wstr(u""), stale});
    EXPECT_EQ(empty.params[1].type, 22);
    EXPECT_EQ(empty.params[1].length, 0u);
    EXPECT_TRUE(empty.params[1].nullPointer);
    EXPECT_EQ(object->memory().requests.size(), 1u);

    // A refused block: type 22, length 0, null pointer.
    object->memory().setRefuse(true);
    // With the block refused, the result is the same as for the empty text.
    const HostCall refused = call(u"Echo", {HostValue::wstr(u"abc"), stale});
    EXPECT_TRUE(refused.params[1].nullPointer);
    EXPECT_EQ(refused.params[1].length, 0u);
}

TEST_F(FrameworkHost, NumbersOfEveryWidthReachTheBody)
{
    struct Case {
        HostValue a, b;
        int32_t sum;
    };
    // Each pair is summed as an integer. 7.9 and -1.9 give 6, 2.5 and 1 give 3, and the int32
    // values with a second argument sum as -7 + 1 = -6.
    const Case cases[] = {
        {HostValue::int32(2), HostValue::int32(3), 5},
        {HostValue::int32(-7, 2), HostValue::int32(1, 10), -6},
        {HostValue::real(7.9), HostValue::real(-1.9), 6},
        {HostValue::real4(2.5f), HostValue::int32(1), 3},
    };
    for (const Case& c : cases) {
        const HostCall sum = call(u"Sum", {c.a, c.b});
        EXPECT_TRUE(sum.ok);
        EXPECT_EQ(sum.result.type, 3);
        EXPECT_EQ(sum.result.asInt32(), c.sum);
    }
}

// Driver-standard methods answered by the defaults.

TEST_F(FrameworkHost, RevisionVersionAndLastError)
{
    // The revision matches the interfaceVersion slot, 4000.
    const HostCall revision = call(u"GetInterfaceRevision");
    EXPECT_EQ(revision.result.type, 3);
    EXPECT_EQ(revision.result.asInt32(), 4000);

    const HostCall version = call(u"Version");
    EXPECT_EQ(version.result.type, 22);
    EXPECT_EQ(version.result.text, u"1.2.3");

    // Before any failure the last error is 0 with an empty text, and the raw value passed in is
    // replaced by a null pointer.
    const HostCall before = call(u"GetLastError", {HostValue::raw(5, 0x55)});
    EXPECT_EQ(before.result.type, 21);
    EXPECT_EQ(before.result.asInt32(), 0);
    EXPECT_EQ(before.params[0].type, 22);
    EXPECT_EQ(before.params[0].length, 0u);
    EXPECT_TRUE(before.params[0].nullPointer);

    // A stored failure replaces the empty last error with the body's code and message.
    call(u"Fail");
    EXPECT_EQ(lastError(), std::make_pair(42, std::string("handler failed")));
}

TEST_F(FrameworkHost, UnsupportedDefaultsPostWcode1006)
{
    struct Case {
        const char16_t* name;
        std::vector<HostValue> params;
    };
    const Case cases[] = {
        {u"GetDescription", {HostValue::empty()}}, {u"GetParameters", {HostValue::empty()}},
        {u"SetParameter", {HostValue::wstr(u"p"), HostValue::int32(1)}}, {u"Open", {HostValue::empty()}},
        {u"Close", {HostValue::wstr(u"id")}}, {u"DeviceTest", {HostValue::empty(), HostValue::empty()}},
    };
    // Every default is tried in both locales. Each must post exactly one error, wcode 1006 and
    // scode 1, in the locale's language, and keep the same code and message as the last error.
    for (const char16_t* locale : {u"us", u"ru"}) {
        object->setLocaleCode(locale);
        const std::string message = locale[0] == u'r' ? "Метод не поддерживается" : "Method unsupported";
        for (const Case& c : cases) {
            SCOPED_TRACE(host::toUtf8(c.name));
            object->connection().errors.clear();
            const HostCall result = call(c.name, c.params);
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.result.type, 11);
            EXPECT_FALSE(result.result.asBool());
            ASSERT_EQ(object->connection().errors.size(), 1u);
            EXPECT_EQ(lastPosted().wcode, 1006);
            EXPECT_EQ(lastPosted().scode, 1);
            EXPECT_EQ(lastPosted().source, kName);
            EXPECT_EQ(lastPosted().utf8(), message);
            EXPECT_EQ(lastError(), std::make_pair(1, message));
        }
    }
}

TEST_F(FrameworkHost, AdditionalActionsAnswerTrue)
{
    // The parameter starts with a raw value and comes back as an empty text with a null pointer.
    // The call still answers true.
    const HostCall actions = call(u"GetAdditionalActions", {HostValue::raw(5, 0x77)});
    EXPECT_TRUE(actions.result.asBool());
    EXPECT_EQ(actions.params[0].type, 22);
    EXPECT_EQ(actions.params[0].length, 0u);
    EXPECT_TRUE(actions.params[0].nullPointer);
    // Any action name is accepted.
    const HostCall action = call(u"DoAdditionalAction", {HostValue::wstr(u"any")});
    EXPECT_EQ(action.result.type, 11);
    EXPECT_TRUE(action.result.asBool());
}

TEST_F(FrameworkHost, LocalizationPatternListsTheCurrentLanguage)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExtCompT progId=\"TestComponent\"><Strings>";
    struct Case {
        const char16_t* locale;
        std::string strings;
    };
    for (const Case& c : {Case{u"us", "<String id=\"SID_ONE\">one</String><String id=\"SID_TWO\">two</String>"},
                          Case{u"ru", "<String id=\"SID_ONE\">один</String><String id=\"SID_TWO\">два</String>"}}) {
        object->setLocaleCode(c.locale);
        const HostCall pattern = call(u"GetLocalizationPattern", {HostValue::empty()});
        EXPECT_TRUE(pattern.result.asBool());
        const std::string text = pattern.params[0].utf8();
        // The text must begin with the fixed header naming the component.
        EXPECT_EQ(text.rfind(header, 0), 0u) << text;
        // The identifiers come in the table's own order, which is not fixed.
        EXPECT_NE(text.find("<String id=\"SID_ONE\">"), std::string::npos);
        // The two strings may come in either order, so the length stands in for an exact match.
        // Lengths are in UTF-8 bytes, so the Russian texts count two bytes for each letter.
        EXPECT_EQ(text.size(), header.size() + c.strings.size() + std::string("</Strings></ExtCompT>").size())
            << text;
    }
}

TEST_F(FrameworkHost, SetLocalizationLoadsThePlatformTexts)
{
    const std::u16string pattern =
        u"<ExtCompT progId=\"TestComponent\"><Strings><String id=\"SID_ONE\">eins</String></Strings></ExtCompT>";
    // The platform's texts are loaded in place of the built-in ones, under the language "de".
    const HostCall set = call(u"SetLocalization", {HostValue::wstr(u"de"), HostValue::wstr(pattern)});
    EXPECT_TRUE(set.ok);
    EXPECT_TRUE(set.result.asBool());
    const HostCall read = call(u"GetLocalizationPattern", {HostValue::empty()});
    EXPECT_NE(read.params[0].utf8().find("<Strings><String id=\"SID_ONE\">eins</String></Strings>"),
              std::string::npos)
        << read.params[0].utf8();
    // Language 65536 is not Russian: the not-supported text is English.
    call(u"Open", {HostValue::empty()});
    EXPECT_EQ(lastPosted().utf8(), "Method unsupported");
}

// The last error shows the user its message, never the places in the sources it came from.
TEST_F(FrameworkHost, SetLocalizationThatDoesNotLoadKeepsTheLanguage)
{
    object->setLocaleCode(u"ru");
    const struct {
        const char16_t* pattern;
        const char* message;
    } cases[] = {
        {u"", "xml format error"},
        {u"<broken", "xml format error"},
        {u"<ExtCompT/>", "Invalid localization xml fromat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::toUtf8(c.pattern));
        // A pattern that is empty, cannot be parsed, or has no strings is refused. The call itself
        // is ok but answers false and keeps code 100 with the parser's message.
        const HostCall set = call(u"SetLocalization", {HostValue::wstr(u"de"), HostValue::wstr(c.pattern)});
        EXPECT_TRUE(set.ok);
        EXPECT_EQ(set.result.type, 11);
        EXPECT_FALSE(set.result.asBool());
        EXPECT_EQ(lastError(), std::make_pair(int32_t(100), std::string(c.message)));
        // The Russian texts set before are still in use, so a refused pattern changes nothing.
        const HostCall pattern = call(u"GetLocalizationPattern", {HostValue::empty()});
        EXPECT_NE(pattern.params[0].utf8().find("один"), std::string::npos);
    }
}

} // namespace
