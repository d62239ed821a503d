/*
 * Tests opening a PerformerBase: it creates the data folder, writes a default KKT.ini only when
 * none exists, and writes a timestamped log. It also covers how tape width and window policy are
 * chosen from the parameters, and how dump files are named and placed. Last-error handling and the
 * PerformerRegistry life cycle are checked too. The log helpers split the log on its entry
 * headers, and the ini is compared as sorted lines, so key order does not matter.
 */
#include "DeviceTestSupport.h"
#include "PerformerBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

namespace {

// Each log entry header is "[D]", then a number in braces, then a date::time in parentheses, then
// a colon and a space.
const char* const logEntryStart = R"(\[D\]\{\d+\}\(\d{4}-\d{2}-\d{2}::\d{2}:\d{2}:\d{2}\): )";

// Lines are sorted so that a comparison ignores the order in which the file lists its keys.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The log's entries, each without its leading mark, thread and time.
std::vector<std::string> logEntries(const std::string& log)
{
    const std::regex start(logEntryStart);
    std::vector<std::string> entries;
    auto it = std::sregex_iterator(log.begin(), log.end(), start);
    const auto end = std::sregex_iterator();
    while (it != end) {
        // An entry runs from the end of its header to the start of the next header, or to the end
        // of the log for the last one; any text before the first header is dropped.
        const std::size_t from = it->position() + it->length();
        auto next = std::next(it);
        const std::size_t to = next == end ? log.size() : static_cast<std::size_t>(next->position());
        entries.push_back(log.substr(from, to - from));
        it = next;
    }
    return entries;
}

// Puts the process's working folder back as it was when made.
struct WorkingFolderRestorer
{
    // The path is captured when the object is made, and the destructor restores it even when a
    // failed ASSERT leaves the test early.
    const boost::filesystem::path path = boost::filesystem::current_path();
    ~WorkingFolderRestorer() { boost::filesystem::current_path(path); }
};

// Builds a bag whose only key is KKTFolder.
PPropertyBag folderParameters(const std::string& folder)
{
    PPropertyBag parameters;
    parameters.insertValue(PString("KKTFolder"), PVariant(folder));
    return parameters;
}

} // namespace

class PerformerBaseTest : public ::testing::Test
{
protected:
    InterfaceLanguage english{1};
    TapeGuiRecorder gui;
    ScratchFolder scratch;
};

TEST_F(PerformerBaseTest, OpensOnANewFolder)
{
    // Neither level exists yet, so open must create the nested folders.
    const boost::filesystem::path folder = scratch.path / "data" / "kkt";
    // Connection parameters as the log must show them; keys the device itself does not read
    // make the bag's order one that sorting would not give.
    const std::map<std::string, std::string> logged = {
        {"KKTFolder", folder.string()}, {"Size", "36"},   {"Version", "5.0.1.2"}, {"Model", "emulated"},
        {"Port", "COM3"},               {"Speed", "9600"}, {"Timeout", "1500"},    {"Comment", "a b=c"},
    };
    PPropertyBag parameters = folderParameters(folder.string());
    // Size is passed as an integer while the other values are strings, yet it is logged as "36".
    parameters.insertValue(PString("Size"), PVariant(36));
    for (const auto& entry : logged) {
        if (entry.first != "KKTFolder" && entry.first != "Size")
            parameters.insertValue(PString(entry.first.c_str()), PVariant(entry.second.c_str()));
    }
    std::vector<std::string> bagOrder;
    for (const PString& key : parameters.keys())
        bagOrder.push_back(key.toStdString());
    ASSERT_EQ(bagOrder.size(), logged.size());
    // With a sorted bag, the log check below could not tell bag order from sorted order.
    ASSERT_FALSE(std::is_sorted(bagOrder.begin(), bagOrder.end())) << "the order check needs an unsorted bag";

    PerformerBase device;
    const PError result = device.open(parameters);
    ASSERT_EQ(result.code(), 0) << result.toString().toStdString();
    EXPECT_TRUE(boost::filesystem::is_directory(folder));

    const std::string ini = readFile(folder / "KKT.ini");
    ASSERT_GE(ini.size(), 3u);
    // Every written line ends in a space, and the file closes with an empty line.
    EXPECT_EQ(ini.substr(ini.size() - 3), " \n\n");
    std::vector<std::string> lines = sortedLines(ini);
    // The sorted lines are the 24 fixed keys, KKTNumber and one empty line, which sorts first.
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines.front(), "");
    const auto kktNumber = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.rfind("KKTNumber=", 0) == 0; });
    ASSERT_NE(kktNumber, lines.end());
    // KKTNumber is the only generated value, so it is checked by pattern and range and then
    // removed before the exact comparison.
    EXPECT_TRUE(std::regex_match(*kktNumber, std::regex(R"(KKTNumber=\d{7,8} )"))) << *kktNumber;
    // substr(10) skips "KKTNumber=", and stol stops at the trailing space.
    const long number = std::stol(kktNumber->substr(10));
    EXPECT_GE(number, 1000000);
    EXPECT_LT(number, 11000000);
    lines.erase(kktNumber);
    const std::vector<std::string> expected = sortedLines(
        "KKTSerialNumber=100000001 \nFNSerialNumber=200000002 \nFiscal=false \nCompanyName=Рога и копыта \n"
        "INN=0123456789 \nSaleAddress=ул. Продажная д.1 \nSaleLocation=ул. Расчетная д.1 \nTaxationSystems=0 \n"
        "OFDCompany=Организация ОФД \nOFDCompanyINN=1112223330 \nSenderEmail=receipts@kkt.example \n"
        "FNSURL=https://tax.example \nIsOffline=false \nIsEncrypted=false \nIsService=false \n"
        "IsExcisable=false \nIsGambling=false \nIsLottery=false \nAgentTypes= \nBSOSing=false \nIsOnline=false \n"
        "IsAutomaticPrinter=false \nIsAutomatic=false \nAutomaticNumber=0 \n\n");
    EXPECT_EQ(lines, expected);

    const std::string log = readTextFile(folder / "log.txt");
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("^") + logEntryStart))) << log;
    const std::vector<std::string> entries = logEntries(log);
    // A fresh folder yields two entries: the parameters, then the error for the missing settings
    // file.
    ASSERT_EQ(entries.size(), 2u) << log;
    // The connection parameters, one key=value line each, in the bag's order.
    std::string parameterLines;
    for (const std::string& key : bagOrder)
        parameterLines += key + "=" + logged.at(key) + "\n";
    // The parameter entry ends with one extra newline after the last key line.
    EXPECT_EQ(entries[0], parameterLines + "\n");
    // The missing settings file.
    EXPECT_NE(entries[1].find("[2]"), std::string::npos) << entries[1];
    EXPECT_NE(entries[1].find("KKT.ini"), std::string::npos) << entries[1];

    // The tape is on: its empty window was shown, always on top of the rest.
    ASSERT_EQ(gui.numbers(), (std::vector<unsigned>{5, 6, 3}));
    EXPECT_EQ(gui.commands[0].data.toInt(), -1);
    EXPECT_EQ(device.getLineLength(), 36);
}

TEST_F(PerformerBaseTest, ASecondDeviceReadsTheSettingsWithoutRewritingThem)
{
    {
        PerformerBase first;
        ASSERT_EQ(first.open(folderParameters(scratch.str())).code(), 0);
    }
    const std::string ini = readFile(scratch.file("KKT.ini"));
    const std::size_t logSize = readTextFile(scratch.file("log.txt")).size();

    PerformerBase second;
    ASSERT_EQ(second.open(folderParameters(scratch.str())).code(), 0);
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), ini);
    // Only the log text appended by the second open is split into entries.
    const std::vector<std::string> entries = logEntries(readTextFile(scratch.file("log.txt")).substr(logSize));
    ASSERT_EQ(entries.size(), 1u); // the parameters; no settings error this time
    EXPECT_EQ(entries[0], "KKTFolder=" + scratch.str() + "\n\n");
}

TEST_F(PerformerBaseTest, SettingsFileOverridesParametersAndIsNeverCompleted)
{
    boost::filesystem::create_directories(scratch.path);
    // The file's Size overrides the parameter, and the device adds none of the default keys to an
    // existing file.
    writeFile(scratch.file("KKT.ini"), "Size=48\n");
    PPropertyBag parameters = folderParameters(scratch.str());
    parameters.insertValue(PString("Size"), PVariant(36));

    PerformerBase device;
    ASSERT_EQ(device.open(parameters).code(), 0);
    EXPECT_EQ(device.getLineLength(), 48);
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), "Size=48\n");
}

// A width the form does not offer, kept in the file from before, opens the device on the
// default tape and leaves the file as it is.
TEST_F(PerformerBaseTest, StoredWidthOutsideTheFormKeepsTheDefaultTape)
{
    // These widths lie outside 24 to 48, the ends of the range that TapeWidthAndShowPolicy
    // accepts.
    for (const char* width : {"200", "1", "49"}) {
        ScratchFolder folder;
        boost::filesystem::create_directories(folder.path);
        const std::string ini = std::string("Size=") + width + "\n";
        writeFile(folder.file("KKT.ini"), ini);
        PerformerBase device;
        ASSERT_EQ(device.open(folderParameters(folder.str())).code(), 0) << width;
        EXPECT_EQ(device.getLineLength(), 36) << width;
        EXPECT_EQ(readFile(folder.file("KKT.ini")), ini);
    }
}

TEST_F(PerformerBaseTest, SettingsFileWithoutKeysIsLeftAsItIs)
{
    boost::filesystem::create_directories(scratch.path);
    // A file holding only a comment and a blank line has no keys, yet it still counts as existing
    // and is not rewritten.
    const std::string own = "; kept by hand\n\n";
    writeFile(scratch.file("KKT.ini"), own);

    PPropertyBag parameters = folderParameters(scratch.str());
    parameters.insertValue(PString("WindowShowType"), PVariant(0));
    PerformerBase device;
    ASSERT_EQ(device.open(parameters).code(), 0);
    EXPECT_EQ(readFile(scratch.file("KKT.ini")), own);

    // The device runs on the defaults in memory: the tax site comes from "FNSURL".
    PString answer;
    // With no keys in the file, the check answer takes the tax site from the default FNSURL value,
    // the same value that appears in a newly written ini.
    ASSERT_EQ(device.ProcessCheck(false, PString("x"), &answer, false).code(), 0);
    EXPECT_NE(answer.toStdString().find("AddressSiteInspections=\"https://tax.example\""), std::string::npos)
        << answer.toStdString();
}

TEST_F(PerformerBaseTest, DataFolderIsFixedWhenTheDeviceOpens)
{
    ScratchFolder elsewhere;
    boost::filesystem::create_directories(scratch.path);
    boost::filesystem::create_directories(elsewhere.path);
    // A KKTFolder key inside the ini does not move the data folder, which stays the one given at
    // open.
    writeFile(scratch.file("KKT.ini"), "KKTFolder=" + elsewhere.str() + "\n");

    PerformerBase device;
    ASSERT_EQ(device.open(folderParameters(scratch.str())).code(), 0);
    device.dumpOperation(PString("Probe"), PString("text"));
    EXPECT_EQ(dumpFiles(scratch.path).size(), 1u);
    EXPECT_TRUE(boost::filesystem::is_empty(elsewhere.path));
}

TEST_F(PerformerBaseTest, RelativeDataFolderStaysWhereTheDeviceOpened)
{
    ScratchFolder elsewhere;
    boost::filesystem::create_directories(scratch.path);
    boost::filesystem::create_directories(elsewhere.path);
    const WorkingFolderRestorer restore;

    // The relative "kkt" is resolved against the working folder at open, so the later change of
    // working folder must not redirect dumps or ini writes.
    boost::filesystem::current_path(scratch.path);
    PerformerBase device;
    ASSERT_EQ(device.open(folderParameters("kkt")).code(), 0);
    boost::filesystem::current_path(elsewhere.path);
    device.dumpOperation(PString("Probe"), PString("text"));
    ASSERT_EQ(device.OperationFN(0, PString("<Parameters INN=\"7700000001\"/>"), PString(), nullptr, nullptr).code(), 0);

    // Two dump files appear: the Probe dump and the one written by OperationFN.
    EXPECT_EQ(dumpFiles(scratch.path / "kkt").size(), 2u);
    // OperationFN stores the INN it is given into the settings file.
    EXPECT_NE(readFile(scratch.path / "kkt" / "KKT.ini").find("INN=7700000001"), std::string::npos);
    EXPECT_TRUE(boost::filesystem::is_empty(elsewhere.path));
}

TEST_F(PerformerBaseTest, DeviceWhoseFolderCouldNotBeMadeWritesNothing)
{
    ScratchFolder elsewhere;
    boost::filesystem::create_directories(elsewhere.path);
    boost::filesystem::create_directories(scratch.path);
    writeFile(scratch.path / "file", "not a folder");
    const WorkingFolderRestorer restore;

    boost::filesystem::current_path(elsewhere.path);
    PerformerBase device;
    // The path runs through a regular file, so open fails; after that, neither the dump nor
    // OperationFN may write relative to the working folder.
    ASSERT_NE(device.open(folderParameters((scratch.path / "file" / "kkt").string())).code(), 0);
    device.dumpOperation(PString("Probe"), PString("text"));
    EXPECT_NE(device.OperationFN(0, PString("<Parameters INN=\"1\"/>"), PString(), nullptr, nullptr).code(), 0);
    EXPECT_TRUE(boost::filesystem::is_empty(elsewhere.path));
}

TEST_F(PerformerBaseTest, OpeningWithoutFolderFails)
{
    PPropertyBag parameters;
    // An empty KKTFolder and an absent one both fail with code 2 and the same message.
    parameters.insertValue(PString("KKTFolder"), PVariant(PString("")));
    PerformerBase device;
    const PError result = device.open(parameters);
    EXPECT_EQ(result.code(), 2);
    EXPECT_EQ(result.toString().toStdString(), "[2]KKT Folder not set");
    EXPECT_EQ(device.getLastError().toString().toStdString(), "[2]KKT Folder not set");

    EXPECT_EQ(device.open(PPropertyBag()).toString().toStdString(), "[2]KKT Folder not set");
    {
        InterfaceLanguage russian(2);
        EXPECT_EQ(device.open(PPropertyBag()).message().toStdString(), "Папка ККТ не задана");
    }
    // Nothing to dump into: no file turns up in the working folder or at the root.
    boost::filesystem::create_directories(scratch.path);
    const WorkingFolderRestorer restore;
    boost::filesystem::current_path(scratch.path);
    device.dumpOperation(PString("Probe"), PString("text"));
    EXPECT_TRUE(boost::filesystem::is_empty(scratch.path));
    // The root is checked as well, so that a dump under an empty folder path that lands at the
    // root is also caught.
    for (const auto& entry : boost::filesystem::directory_iterator(scratch.path.root_path()))
        EXPECT_NE(entry.path().filename().string().rfind("Probe_", 0), 0u) << entry.path().string();
}

TEST_F(PerformerBaseTest, FolderThatCannotBeMadeFails)
{
    boost::filesystem::create_directories(scratch.path);
    writeFile(scratch.file("plain"), "a file, not a folder");
    PerformerBase device;
    const PError result = device.open(folderParameters((scratch.path / "plain" / "sub").string()));
    EXPECT_EQ(result.code(), 2);
    // The error text begins with the open location and code 2, followed by whatever the file
    // system reports.
    EXPECT_EQ(result.toString().toStdString().find("NativeAPI/AddIn/PerformerBase:open:398[2]"), 0u)
        << result.toString().toStdString();
}

TEST_F(PerformerBaseTest, TapeWidthAndShowPolicy)
{
    struct Case
    {
        PVariant size;
        PVariant windowShowType;
        int lineLength;
        int showTimeout; // 0: the tape posts nothing
    };
    // String values are read as numbers. Widths 0, -5, 23, 49 and "200" fall back to 36. Show
    // types 2, 3 and 4 give 15000, 30000 and 60000, types 1 and 7 give -1, and type 0 posts
    // nothing.
    const Case cases[] = {
        {PVariant(32), PVariant(2), 32, 15000},
        {PVariant(PString("48")), PVariant(PString("3")), 48, 30000},
        {PVariant(24), PVariant(4), 24, 60000},
        {PVariant(0), PVariant(7), 36, -1},
        {PVariant(-5), PVariant(1), 36, -1},
        {PVariant(23), PVariant(1), 36, -1},
        {PVariant(49), PVariant(1), 36, -1},
        {PVariant(PString("200")), PVariant(0), 36, 0},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        PPropertyBag parameters = folderParameters(folder.str());
        parameters.insertValue(PString("Size"), c.size);
        parameters.insertValue(PString("WindowShowType"), c.windowShowType);
        gui.commands.clear();
        PerformerBase device;
        ASSERT_EQ(device.open(parameters).code(), 0);
        EXPECT_EQ(device.getLineLength(), c.lineLength) << c.size.toStdString();
        if (c.showTimeout == 0) {
            EXPECT_TRUE(gui.commands.empty());
        } else {
            ASSERT_FALSE(gui.commands.empty());
            EXPECT_EQ(gui.commands[0].data.toInt(), c.showTimeout) << c.windowShowType.toStdString();
        }
        // Every refused width leaves a "Size N is not a tape width" line in the log.
        if (c.lineLength == 36 && c.size.toInt() != 36) {
            // An impossible width is refused and said so in the log.
            EXPECT_NE(readTextFile(folder.file("log.txt")).find("Size " + c.size.toStdString() + " is not a tape width"),
                      std::string::npos);
        }
    }
}

TEST_F(PerformerBaseTest, DumpsAppendTheInputUnchanged)
{
    PerformerBase device;
    ASSERT_EQ(device.open(folderParameters(scratch.str())).code(), 0);
    // The input holds a CR LF pair; on Windows the stored bytes gain an extra CR before the LF, as
    // the two expectations below show.
    device.dumpOperation(PString("Probe"), PString("first\r\n<x/>"));
    device.dumpOperation(PString("Probe"), PString("второй"));

    const std::vector<boost::filesystem::path> files = dumpFiles(scratch.path);
    ASSERT_FALSE(files.empty());
    const std::regex name(R"(Probe_\d{14}_1_0_0\.txt)");
    std::string content;
    // The dumps are concatenated, so the check holds whether the two dumps share one file or get
    // one each.
    for (const auto& file : files) {
        EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file.filename().string();
        content += readFile(file);
    }
#ifdef _WIN32
    EXPECT_EQ(content, "first\r\r\n<x/>второй");
#else
    EXPECT_EQ(content, "first\r\n<x/>второй");
#endif

    const std::vector<std::string> entries = logEntries(readTextFile(scratch.file("log.txt")));
    ASSERT_FALSE(entries.empty());
    const std::string& last = entries.back();
    EXPECT_EQ(last.rfind("dumpOperation: ", 0), 0u) << last;
    // The last log entry ends with the newest dump's file name and a newline.
    EXPECT_EQ(last.substr(last.size() - files.back().filename().string().size() - 1),
              files.back().filename().string() + "\n");
    // 15 is the length of "dumpOperation: ", and 16 also drops the final newline, which leaves the
    // full path of the dump.
    EXPECT_TRUE(boost::filesystem::path(last.substr(15, last.size() - 16)).is_absolute()) << last;
}

TEST_F(PerformerBaseTest, DumpNamesCannotLeaveTheFolder)
{
    const boost::filesystem::path folder = scratch.path / "kkt";
    PerformerBase device;
    ASSERT_EQ(device.open(folderParameters(folder.string())).code(), 0);
    // Each '.', '/', ':', '\\', '*' and '?' becomes '_', so "../up:C\\x/y*?.." turns into
    // "___up_C_x_y____" and one more '_' joins it to the digits.
    device.dumpOperation(PString("../up:C\\x/y*?.."), PString("t"));

    const std::vector<boost::filesystem::path> files = dumpFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(___up_C_x_y_____\d{14}_1_0_0\.txt)")))
        << files[0].filename().string();
    // Nothing escapes into the parent: scratch holds only the kkt folder.
    EXPECT_EQ(dumpFiles(scratch.path), std::vector<boost::filesystem::path>{folder});
}

TEST_F(PerformerBaseTest, LastErrorIsKeptAcrossSuccesses)
{
    PerformerBase device;
    ASSERT_EQ(device.open(folderParameters(scratch.str())).code(), 0);
    EXPECT_EQ(device.getLastError().code(), 0);

    // Setting a success afterwards does not clear the stored failure, and the failure is logged as
    // "[200]first failure".
    device.setLastError(PError(200, PString("first failure")));
    device.setLastError(PError());
    EXPECT_EQ(device.getLastError().toString().toStdString(), "[200]first failure");
    const std::vector<std::string> entries = logEntries(readTextFile(scratch.file("log.txt")));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "[200]first failure\n");
}

TEST(PerformerRegistry, MakesFindsAndDeletesDevices)
{
    InterfaceLanguage english(1);
    TapeGuiRecorder gui;
    PerformerRegistry registry;
    PString first;
    PerformerBase* device = registry.create(&first);
    ASSERT_NE(device, nullptr);
    // Ids are "ksmo_dev" followed by twelve digits.
    EXPECT_TRUE(std::regex_match(first.toStdString(), std::regex(R"(ksmo_dev\d{12})"))) << first.toStdString();
    PerformerBase* other = registry.create();
    EXPECT_NE(other, device);
    EXPECT_EQ(registry.ids().size(), 2u);

    // The error starts out non-zero so the test can show that a successful lookup resets it to 0.
    PError error(5, PString("stale"));
    EXPECT_EQ(registry.get(first, &error), device);
    EXPECT_EQ(error.code(), 0);

    EXPECT_TRUE(registry.destroy(first, &error));
    EXPECT_EQ(error.code(), 0);
    // Destroying a device sends one command, 4, which hides its window.
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{4})); // the device's window was hidden

    EXPECT_EQ(registry.get(first, &error), nullptr);
    // An id that was destroyed is unknown, and the error names get as its location.
    EXPECT_EQ(error.toString().toStdString(), "NativeAPI/AddIn/PerformerBase:get:120[2]bad dev id");
    EXPECT_FALSE(registry.destroy(first, &error));
    EXPECT_EQ(error.toString().toStdString(), "NativeAPI/AddIn/PerformerBase:destroy:101[2]bad dev id");
    // An id in the right form that was never issued finds nothing either.
    EXPECT_EQ(registry.get(PString("ksmo_dev000000000000")), nullptr);

    // closeAll destroys the remaining device, which adds one more hide command.
    registry.closeAll();
    EXPECT_TRUE(registry.ids().empty());
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{4, 4})); // the other device was deleted too

    // An emptied registry makes and finds devices again.
    PString again;
    PerformerBase* fresh = registry.create(&again);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(registry.ids().size(), 1u);
    EXPECT_EQ(registry.ids()[0], again);
    EXPECT_EQ(registry.get(again), fresh);
}
