// Further operations of the stopwatch, objects, log messages, file writer,
// settings store and XML handles in the Linux build.
#ifndef _WIN32

#include "PDebug.h"
#include "PFileWriter.h"
#include "PObject.h"
#include "PSettings.h"
#include "PSettingsHandler.h"
#include "PTime.h"
#include "PXmlNodes.h"

#include "CoreTypesPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {


// Returns a sink that appends the text of each message to texts; the vector must outlive every
// PDebug given this sink.
PDebugSink into(std::vector<std::string>* texts)
{
    return [texts](const DebugMessageContext&, const std::string& text) { texts->push_back(text); };
}

TEST(PTimeExt, Stopwatch)
{
    PTime watch;
    EXPECT_FALSE(watch.isStarted());
    EXPECT_EQ(watch.elapsed(), 0);
    EXPECT_TRUE(watch.start());
    EXPECT_TRUE(watch.isStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(watch.elapsed(), 20);
    // The upper bound leaves room for a loaded machine while still catching a wildly wrong
    // reading.
    EXPECT_LT(watch.elapsed(), 5000);
}

TEST(PObjectExt, DefaultObjectIsRegistered)
{
    const void* address = nullptr;
    {
        PObject object;
        address = &object;
        EXPECT_EQ(object.type(), 0);
        // isAlive knows the address from construction until destruction, even for a plain default
        // object of type 0.
        EXPECT_TRUE(PObject::isAlive(address));
    }
    EXPECT_FALSE(PObject::isAlive(address));
}

TEST(PDebugExt, NumbersAndPrintf)
{
    std::vector<std::string> texts;
    {
        PDebug message(into(&texts));
        // Every piece goes into one message, which is sent once, when message is destroyed at the
        // end of the block.
        message << static_cast<short>(-1) << " " << 7u << " " << 1.5 << " " << 123456789012LL << " " << 2.5f;
        message.printf("[%05d|%s]", 42, "x");
        // A leading count caps the output: 3 cuts "abcdef" to "abc", while 10 leaves "7" unpadded;
        // the 5000-character argument shows that no fixed buffer truncates.
        message.printf(3, "%s", "abcdef");
        message.printf(10, "%d", 7);
        message.printf("%s", std::string(5000, 'z').c_str());
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "-1 7 1.5 123456789012 2.5[00042|x]abc7" + std::string(5000, 'z'));
}

TEST(PDebugExt, MovesHandTheMessageOn)
{
    std::vector<std::string> texts;
    {
        PDebug first(into(&texts));
        first << "one";
        PDebug second(std::move(first));
        // first was moved from, so this text is never sent.
        first << "lost";
        second << "+two";
        PDebug third(into(&texts));
        third << "replaced";
        third = std::move(second);
        PDebug& alias = third;
        // The alias turns this into a self-move assignment.
        third = std::move(alias);
        third << "+three";
    }
    EXPECT_EQ(texts, std::vector<std::string>{"one+two+three"})
        << "the assigned-over message is dropped unsent, moved-from ones send nothing, self-assignment loses nothing";
}

TEST(PFileWriterExt, NumbersPrintfAndBorrowedStream)
{
    std::ostringstream out;
    {
        // The writer writes into a stream it does not own; close leaves out usable for the append
        // below.
        PFileWriter writer(out);
        EXPECT_TRUE(writer.isOpen());
        // true is written as 1, so the pieces run together as "5-21.251" and "7".
        writer << 5 << static_cast<short>(-2) << 1.25 << true << 7ull;
        // printf returns the number of characters written: "<k:3>" is 5.
        EXPECT_EQ(writer.printf("<%s:%d>", "k", 3), 5);
        const std::string longText(10000, 'q');
        EXPECT_EQ(writer.printf("%s", longText.c_str()), 10000) << "no fixed buffer limits the text";
        writer.close();
    }
    out << "|still usable";
    EXPECT_EQ(out.str(), "5-21.251" "7<k:3>" + std::string(10000, 'q') + "|still usable");

    PFileWriter closed;
    // A default-constructed writer has nothing open, and its printf answers -1.
    EXPECT_EQ(closed.printf("%d", 1), -1);
}

TEST(PSettingsExt, DefaultStoreAndKeyOperations)
{
    // A store with no path is invalid and reports error code 1.
    PSettings none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.lastError().code(), 1);
    EXPECT_FALSE(PSettingsIniHandler().isValid());

    TempDir dir;
    const PString path(dir.file("s.ini"));
    {
        PSettings settings(path, SettingsIni);
        EXPECT_TRUE(settings.isValid());
        settings.setValue(PString("a"), PVariant(1));
        settings.setValue(PString("b"), PVariant(2));
        EXPECT_TRUE(settings.contains(PString("a")));
        settings.remove(PString("a"));
        // Removing an absent key changes nothing.
        settings.remove(PString("missing"));
        EXPECT_FALSE(settings.contains(PString("a")));
        EXPECT_EQ(settings.sync().code(), 0);
    }
    {
        // A new store on the same file sees the removal and the value of b, so the first block
        // saved both to disk.
        PSettings settings(path, SettingsIni);
        EXPECT_FALSE(settings.contains(PString("a")));
        EXPECT_EQ(settings.value(PString("b")).toInt(), 2);
        settings.clear();
        EXPECT_TRUE(settings.allKeys().empty());
    }
}

TEST(PSettingsExt, HandlerPathCanBeReplaced)
{
    PSettingsIniHandler handler(PString("a.ini"));
    handler.setPath(PString("b.ini"));
    EXPECT_EQ(handler.path(), PString("b.ini"));
}

// Reaches the protected private part d: take moves it out and leaves the probe without it, while
// share copies the pointer so that the part has two owners.
class DocumentProbe : public PXmlDocument
{
public:
    std::shared_ptr<PXmlNodePrivate> take() { return std::move(d); }
    std::shared_ptr<PXmlNodePrivate> share() const { return d; }
};

TEST(PXmlExt, ParentAndPreviousSibling)
{
    PXmlDocument doc;
    // The text node between a and b shows that sibling steps skip nodes that are not elements.
    ASSERT_TRUE(doc.setContent(std::string("<r><a/>text<b/><c/></r>")));
    const PXmlElement root = doc.firstChildElement(PString("r"));
    const PXmlElement c = root.firstChildElement(PString("c"));
    EXPECT_EQ(c.parent().name(), PString("r"));
    EXPECT_EQ(c.previousSiblingElement().name(), PString("b"));
    EXPECT_EQ(c.previousSiblingElement().previousSiblingElement().name(), PString("a"));
    EXPECT_FALSE(root.firstChildElement(PString("a")).previousSiblingElement().isValid());
    EXPECT_FALSE(root.parent().isValid()) << "the document is no element";
    EXPECT_FALSE(PXmlElement().parent().isValid());
    EXPECT_FALSE(PXmlElement().previousSiblingElement().isValid());
}

TEST(PXmlExt, DocumentFromAPrivatePart)
{
    DocumentProbe owner;
    ASSERT_TRUE(owner.setContent(std::string("<kept/>")));
    PXmlDocument taken(owner.take());
    EXPECT_EQ(taken.firstChildElement().name(), PString("kept"));

    DocumentProbe shared;
    ASSERT_TRUE(shared.setContent(std::string("<shared/>")));
    PXmlDocument refused(shared.share());
    // A private part with another owner is not adopted: the new document starts empty, and the
    // probe keeps its content.
    EXPECT_FALSE(refused.firstChildElement().isValid()) << "a shared private gives a new document";
    EXPECT_EQ(shared.firstChildElement().name(), PString("shared"));

    // A hand-built private part held by no other owner still takes new content through setContent.
    PXmlDocument notOwning(std::make_shared<PXmlNodePrivate>(PXmlNodePrivate{XmlElementNode, nullptr}));
    EXPECT_TRUE(notOwning.setContent(std::string("<fresh/>")));
    EXPECT_EQ(notOwning.firstChildElement().name(), PString("fresh"));
}

} // namespace

#endif
