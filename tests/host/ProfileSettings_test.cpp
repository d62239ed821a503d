// Settings kept in the platform's profile storage, against the test host's
// connection and memory manager (Linux build only).
#ifndef _WIN32

#include "TestHost.h"

#include "PDebug.h"
#include "PSettings.h"
#include "PSettingsHandler.h"
#include "PlatformTypes.h"

#include <gtest/gtest.h>

namespace {

// Fixture wiring the test host's profile storage to its own memory manager, so every block the
// component takes and gives back through the manager shows in memory.liveBlocks and
// memory.freedByComponent.
class ProfileSettings : public ::testing::Test {
protected:
    // Set in the body, after both members exist, so the profile hands out blocks from this
    // fixture's memory.
    ProfileSettings() { connection.profile.memory = &memory; }

    IHostConnection* platform() { return static_cast<IHostConnection*>(connection.face()); }
    IMemoryManager* manager() { return static_cast<IMemoryManager*>(memory.face()); }

    // The profile name defaults to "Kassimo", which is the one name the registration check in the
    // read test expects.
    PSettingsArdeno handler(const std::vector<PString>& keys, const PString& profile = PString("Kassimo"))
    {
        return PSettingsArdeno(profile, keys, platform(), manager());
    }

    // Declared before connection, so it is built first and destroyed last, and
    // connection.profile.memory never points at a destroyed manager.
    HostMemory memory;
    HostConnection connection;
};

// Keeps the given order, which the handler follows when it reads: the read test expects reads in
// exactly this order.
std::vector<PString> keys(std::initializer_list<const char*> names)
{
    std::vector<PString> result;
    for (const char* name : names)
        result.push_back(PString(name));
    return result;
}

// Three invalid handlers: one default-built, one with an empty profile name and one with no memory
// manager. Each refuses sync with code 2 and an empty message, leaves lastError at 0 and never
// reaches the platform.
TEST_F(ProfileSettings, InvalidHandlerFailsWithoutCallingThePlatform)
{
    PSettingsArdeno unset;
    PSettingsArdeno noName(PString(), keys({"Port"}), platform(), manager());
    PSettingsArdeno noMemory(PString("Kassimo"), keys({"Port"}), platform(), nullptr);
    for (PSettingsArdeno* h : {&unset, &noName, &noMemory}) {
        PSettingsData data;
        EXPECT_FALSE(h->isValid());
        const PError e = h->sync(&data, true);
        EXPECT_EQ(e.code(), 2);
        EXPECT_TRUE(e.message().isEmpty());
        EXPECT_EQ(h->lastError().code(), 0) << "the last error is not touched";
    }
    EXPECT_EQ(connection.profile.platformCalls(), 0u);
}

// Keys are read only under "<key>:DefValue". The plain "Port" value holding "never read" would
// show up if the plain name were read instead.
TEST_F(ProfileSettings, ReadsEachKeyUnderItsDefValueNameAndFreesTheBlocks)
{
    connection.profile.values[u"Port:DefValue"] = HostValue::wstr(u"COM3");
    connection.profile.values[u"Speed:DefValue"] = HostValue::int32(9600);
    connection.profile.values[u"Port"] = HostValue::wstr(u"never read");
    // The length is given explicitly so the zero byte stays inside the blob, and the three-byte
    // size check covers an embedded zero.
    connection.profile.values[u"Raw:DefValue"] = HostValue::blob(std::string("\x01\x00\x02", 3));

    PSettingsArdeno h = handler(keys({"Port", "Speed", "Raw"}));
    ASSERT_TRUE(h.isValid());
    PSettingsData data;
    EXPECT_EQ(h.sync(&data, true).code(), 0);

    EXPECT_EQ(connection.profile.registered, std::vector<std::u16string>{u"Kassimo"});
    EXPECT_EQ(connection.profile.reads, (std::vector<std::u16string>{u"Port:DefValue", u"Speed:DefValue", u"Raw:DefValue"}));
    EXPECT_EQ(data.value(PString("Port")).toString(), PString("COM3"));
    EXPECT_EQ(data.value(PString("Speed")).toInt(), 9600);
    EXPECT_EQ(data.value(PString("Raw")).toByteArray().size(), 3u);
    EXPECT_EQ(memory.liveBlocks(), 0u) << "every text and blob block is handed back";
}

// With no keys the profile is still registered once, but nothing is read and the data stays empty.
TEST_F(ProfileSettings, EmptyKeyListRegistersAndChangesNothing)
{
    PSettingsArdeno h = handler({});
    PSettingsData data;
    EXPECT_EQ(h.sync(&data, true).code(), 0);
    EXPECT_EQ(connection.profile.registered.size(), 1u);
    EXPECT_TRUE(connection.profile.reads.empty());
    EXPECT_TRUE(data.isEmpty());
}

// A refused registration fails both the read and the write direction with code 2 and its message,
// sets lastError, and touches no value.
TEST_F(ProfileSettings, RefusedRegistrationReadsAndWritesNothing)
{
    connection.profile.refuseRegistration = true;
    PSettingsArdeno h = handler(keys({"Port"}));
    PSettingsData data;
    data.setValue(PString("Port"), PVariant("COM1"));
    for (bool read : {true, false}) {
        const PError e = h.sync(&data, read);
        EXPECT_EQ(e.code(), 2);
        EXPECT_EQ(e.message(), PString("failed to register profile"));
        EXPECT_EQ(h.lastError().code(), 2);
    }
    EXPECT_TRUE(connection.profile.reads.empty());
    EXPECT_TRUE(connection.profile.writes.empty());
}

// The error code is 65535 plus the platform's code, so 0 gives 65535 and 5 gives 65540. A fails
// first with code 99, which would give 65634, but B fails later with the case's code, and the last
// failure is what sync returns.
TEST_F(ProfileSettings, FailedReadsGiveThePlatformCodeAboveTheBaseAndTheLastOneWins)
{
    struct Case {
        long platformCode;
        std::u16string description;
        int code;
    };
    const Case cases[] = {{0, u"", 65535}, {5, u"no such value", 65540}};
    for (const Case& c : cases) {
        connection.profile.readFailures[u"A:DefValue"] = {c.platformCode, c.description};
        connection.profile.readFailures[u"B:DefValue"] = {c.platformCode, c.description};
        connection.profile.values[u"C:DefValue"] = HostValue::int32(7);
        // The first key fails with an earlier, different failure.
        connection.profile.readFailures[u"A:DefValue"].code = 99;

        // Reading goes on past failed keys, so C is still read as 7, while B keeps the value it
        // held before the sync.
        PSettingsArdeno h = handler(keys({"A", "B", "C"}));
        PSettingsData data;
        data.setValue(PString("B"), PVariant(1));
        const size_t freedBefore = memory.freedByComponent;
        const PError e = h.sync(&data, true);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), PString(c.description));
        EXPECT_EQ(h.lastError().code(), c.code);
        EXPECT_EQ(data.value(PString("B")).toInt(), 1) << "a failed key keeps its entry";
        EXPECT_EQ(data.value(PString("C")).toInt(), 7) << "later keys are still read";
        EXPECT_EQ(memory.liveBlocks(), 0u);
        // Two description blocks at most; a stale pointer would be freed again.
        EXPECT_EQ(memory.freedByComponent - freedBefore, c.description.empty() ? 0u : 2u);
    }
}

// Installs a debug sink at level 5 that collects messages. It is removed before any assertion, so
// an early return cannot leave the sink holding a reference to the local vector.
TEST_F(ProfileSettings, FailedReadIsWrittenToTheDebugOutput)
{
    connection.profile.readFailures[u"Port:DefValue"] = {3, u"locked"};
    std::vector<std::string> messages;
    auto previous = PDebugGlobal::instance();
    // No debug global may be installed already, or this test would replace it.
    ASSERT_EQ(previous, nullptr);
    auto global = std::make_unique<PDebugGlobal>();
    global->level = 5;
    global->sink = [&](const DebugMessageContext&, const std::string& text) { messages.push_back(text); };
    PDebugGlobal::install(std::move(global));
    PSettingsArdeno h = handler(keys({"Port"}));
    PSettingsData data;
    h.sync(&data, true);
    PDebugGlobal::install(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("failed to read key Port: ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("locked"), std::string::npos);
}

// Writing stores every key present in the data, including "Extra", which is not in the handler's
// key list. Values go under the plain key name, and nothing is read.
TEST_F(ProfileSettings, WritesEveryKeyOfTheDataUnderTheKeyAndFreesTheValues)
{
    PSettingsArdeno h = handler(keys({"Port"}));
    PSettingsData data;
    data.setValue(PString("Port"), PVariant("COM2"));
    data.setValue(PString("Extra"), PVariant(12));
    EXPECT_EQ(h.sync(&data, false).code(), 0);
    EXPECT_TRUE(connection.profile.reads.empty());
    ASSERT_EQ(connection.profile.values.count(u"Port"), 1u);
    EXPECT_EQ(connection.profile.values[u"Port"].text, u"COM2");
    EXPECT_EQ(connection.profile.values[u"Extra"].asInt32(), 12);
    EXPECT_EQ(memory.liveBlocks(), 0u) << "each written value is released";
}

// A write request on empty data reads instead, so Port is filled from "Port:DefValue" and nothing
// is written.
TEST_F(ProfileSettings, WriteOnEmptyDataReads)
{
    connection.profile.values[u"Port:DefValue"] = HostValue::wstr(u"COM4");
    PSettingsArdeno h = handler(keys({"Port"}));
    PSettingsData data;
    EXPECT_EQ(h.sync(&data, false).code(), 0);
    EXPECT_TRUE(connection.profile.writes.empty());
    EXPECT_EQ(data.value(PString("Port")).toString(), PString("COM4"));
}

// A refused key makes the whole sync fail, with a message naming the key and its value, yet the
// remaining key Speed is still written.
TEST_F(ProfileSettings, RefusedWriteIsAnErrorAndOtherKeysAreStillWritten)
{
    connection.profile.refusedWrites.insert(u"Port");
    PSettingsArdeno h = handler(keys({"Port"}));
    PSettingsData data;
    data.setValue(PString("Port"), PVariant("COM2"));
    data.setValue(PString("Speed"), PVariant(4800));
    const PError e = h.sync(&data, false);
    EXPECT_NE(e.code(), 0);
    EXPECT_EQ(e.message(), PString("failed to write data for (Port,COM2)"));
    EXPECT_EQ(h.lastError().code(), e.code());
    EXPECT_EQ(connection.profile.values.count(u"Speed"), 1u);
}

// A PSettings store reads its keys when built. Its sync writes nothing until a value changes, and
// it writes the change back when it goes out of scope.
TEST_F(ProfileSettings, StoreReadsOnConstructionAndWritesBackWhenChanged)
{
    connection.profile.values[u"Port:DefValue"] = HostValue::wstr(u"COM1");
    {
        PSettings settings(PString("Kassimo"), keys({"Port"}), platform(), manager());
        EXPECT_TRUE(settings.isValid());
        EXPECT_EQ(settings.value(PString("Port")).toString(), PString("COM1"));
        EXPECT_EQ(settings.sync().code(), 0) << "nothing to write before a change";
        EXPECT_TRUE(connection.profile.writes.empty());
        settings.setValue(PString("Port"), PVariant("COM9"));
    }
    EXPECT_EQ(connection.profile.values[u"Port"].text, u"COM9");
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

// The first read fails with 65535, platform code 0, because "Port:DefValue" is absent. After a
// refused write the store stays modified, so once writes are accepted again the next sync writes
// COM5.
TEST_F(ProfileSettings, StoreKeepsItsChangeWhenTheWriteIsRefused)
{
    connection.profile.refusedWrites.insert(u"Port");
    PSettings settings(PString("Kassimo"), keys({"Port"}), platform(), manager());
    EXPECT_EQ(settings.lastError().code(), 65535) << "the missing value of the first read stays visible";
    settings.setValue(PString("Port"), PVariant("COM5"));
    EXPECT_NE(settings.sync().code(), 0);
    connection.profile.refusedWrites.clear();
    EXPECT_EQ(settings.sync().code(), 0) << "still modified, so the next sync writes";
    EXPECT_EQ(connection.profile.values[u"Port"].text, u"COM5");
}

} // namespace

#endif
