/*
 * Covers PerformerBase's peripheral operations: the customer display, QR and label printouts, the
 * cash drawer, printer initialisation, display options and the scales. Each test opens a device
 * through the shared fixture, calls the operation and compares the lines shown, the window
 * commands recorded or the dump files written.
 */
#include "DeviceOperationFixture.h"

#include <set>

class PeripheralsTest : public DeviceOperationTest
{
};

// DisplayRows limits how many input lines are shown and DisplayColumns cuts each one; 2 rows of 5
// turn "Hello world\nSecond\nThird" into "Hello" and "Secon". With no DisplayRows only the closing
// dashes appear. A trailing newline adds no line, an empty line shows as 36 spaces, -1 columns
// keeps the whole line, and 0 columns leaves it blank.
TEST_F(PeripheralsTest, CustomerDisplayText)
{
    struct Case
    {
        PVariant rows;
        PVariant columns;
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {PVariant(2), PVariant(5), "Hello world\nSecond\nThird", {centred("Hello"), centred("Secon"), dashes}},
        {PVariant(), PVariant(5), "Hello world", {dashes}},
        {PVariant(4), PVariant(20), "one\n", {centred("one"), dashes}},
        {PVariant(4), PVariant(20), "\nlast", {std::string(36, ' '), centred("last"), dashes}},
        {PVariant(4), PVariant(20), "a\n\nb", {centred("a"), std::string(36, ' '), centred("b"), dashes}},
        {PVariant(4), PVariant(-1), "whole line", {centred("whole line"), dashes}},
        {PVariant(1), PVariant(0), "cut", {std::string(36, ' '), dashes}},
    };
    for (const Case& c : cases) {
        PerformerBase device;
        PPropertyBag parameters = deviceParameters(scratch.str(), 36, 1);
        if (c.rows.isValid())
            parameters.insertValue(PString("DisplayRows"), c.rows);
        parameters.insertValue(PString("DisplayColumns"), c.columns);
        ASSERT_EQ(device.open(parameters).code(), 0);
        ASSERT_EQ(device.StringOutputOnCustomerDisplay(PString(c.text)).code(), 0);
        EXPECT_EQ(utf8Lines(gui.lastText()), tape(c.lines)) << c.text;
    }
}

TEST_F(PeripheralsTest, Printouts)
{
    openDevice();
    struct Case
    {
        const char* name;
        // std::function lets each case capture the device by reference.
        std::function<PError()> call;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ShowQRByString", [&] { return device.ShowQRByString(PString("t=20240131T1545&s=100.00")); },
         tape({centred("QR: t=20240131T1545&s=100.00"), dashes})},
        {"OpenCashDrawer", [&] { return device.OpenCashDrawer(); }, tape({dashes, centred("Cash box opened"), dashes})},
        {"PrintLabels", [&] { return device.PrintLabels(PString("Label 1")); },
         tape({dashes, centred("Print labels"), centred("Label 1"), dashes})},
        {"InitializePrinter", [&] { return device.InitializePrinter(); },
         tape({dashes, centred("Initialize printer"), dashes})},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.call().code(), 0) << c.name;
        EXPECT_EQ(shownLines(), c.lines) << c.name;
    }

    gui.commands.clear();
    ASSERT_EQ(device.ClearCustomerDisplay().code(), 0);
    // Clearing the display sends the same four command numbers as a shown receipt, ending with an
    // empty text.
    EXPECT_EQ(gui.numbers(), (std::vector<unsigned>{7, 5, 6, 3}));
    EXPECT_EQ(gui.lastText(), "") << "the display shows an empty tape";

    InterfaceLanguage russian(2);
    ASSERT_EQ(device.OpenCashDrawer().code(), 0);
    EXPECT_EQ(shownLines(), tape({dashes, centred("ДЕНЕЖНЫЙ ЯЩИК ОТКРЫТ"), dashes}, "ФФД 1.2"));
}

// The display operations run once with the window on and once with window type 0. Only the QR,
// display-text and clear operations leave dumps. The dumped texts add up to "qr" and "text" once
// per run, with the clear dumps empty.
TEST_F(PeripheralsTest, DumpsOfTheDisplayOperations)
{
    for (int windowShowType : {1, 0}) {
        PerformerBase device;
        ASSERT_EQ(device.open(deviceParameters(scratch.str(), 36, windowShowType)).code(), 0);
        gui.commands.clear();
        ASSERT_EQ(device.ShowQRByString(PString("qr")).code(), 0);
        ASSERT_EQ(device.StringOutputOnCustomerDisplay(PString("text")).code(), 0);
        ASSERT_EQ(device.ClearCustomerDisplay().code(), 0);
        ASSERT_EQ(device.OpenCashDrawer().code(), 0);
        ASSERT_EQ(device.PrintLabels(PString("label")).code(), 0);
        ASSERT_EQ(device.InitializePrinter().code(), 0);
        // Commands are recorded only with the window on.
        EXPECT_EQ(gui.commands.empty(), windowShowType == 0);
    }
    std::set<std::string> names;
    std::string dumped;
    for (const auto& path : dumpFiles(scratch.path)) {
        const std::string name = path.filename().string();
        names.insert(name.substr(0, name.find('_')));
        dumped += readTextFile(path);
    }
    EXPECT_EQ(names, (std::set<std::string>{"ClearCustomerDisplay", "ShowQRByString", "StringOutputOnCustomerDisplay"}));
    EXPECT_EQ(dumped.size(), std::string("qrqrtexttext").size());
}

// Five options come back. Columns, rows and QR reflect the parameters, DisplayGraphics is present
// and DisplayText holds an invalid value.
TEST_F(PeripheralsTest, DisplayOptions)
{
    PPropertyBag extra;
    extra.insertValue(PString("DisplayColumns"), PVariant(20));
    extra.insertValue(PString("DisplayRows"), PVariant(2));
    extra.insertValue(PString("DisplayQR"), PVariant(true));
    openDevice(1, extra);
    const PPropertyBag options = device.GetOutputOptions();
    EXPECT_EQ(options.size(), 5u);
    EXPECT_TRUE(options.contains(PString("DisplayGraphics")));
    EXPECT_EQ(options.value(PString("DisplayColumns")).toInt(), 20);
    EXPECT_EQ(options.value(PString("DisplayRows")).toInt(), 2);
    EXPECT_FALSE(options.value(PString("DisplayText")).isValid());
    EXPECT_TRUE(options.value(PString("DisplayQR")).toBool());
}

// 200 readings must stay in [1, 3000) and must not all be equal. A null output pointer and setting
// a tare both succeed and print nothing.
TEST_F(PeripheralsTest, ScalesWeighInRange)
{
    openDevice();
    std::set<double> weights;
    for (int i = 0; i < 200; ++i) {
        double weight = -1.0;
        ASSERT_EQ(device.GetWeight(&weight).code(), 0);
        EXPECT_GE(weight, 1.0);
        EXPECT_LT(weight, 3000.0);
        weights.insert(weight);
    }
    EXPECT_GT(weights.size(), 1u);
    EXPECT_EQ(device.GetWeight(nullptr).code(), 0);
    EXPECT_EQ(device.SetTare(12.5).code(), 0);
    EXPECT_FALSE(printed());
}
