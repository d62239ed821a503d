#ifndef DEVICEOPERATIONFIXTURE_H
#define DEVICEOPERATIONFIXTURE_H

// A device opened on a scratch data folder with fixed register settings, its
// receipt window recorded, under an English interface.

#include "DeviceTestSupport.h"
#include "PerformerBase.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

// "KKT.ini" of the tests: fixed numbers, so that headers and documents compare exactly.
const char* const registerSettings = "KKTNumber=1234567\n"
                                     "KKTSerialNumber=100000001\n"
                                     "FNSerialNumber=200000002\n"
                                     "Fiscal=false\n"
                                     "CompanyName=Рога и копыта\n"
                                     "INN=0123456789\n"
                                     "SaleAddress=ул. Продажная д.1\n"
                                     "SaleLocation=ул. Расчетная д.1\n"
                                     "TaxationSystems=0\n";

class DeviceOperationTest : public ::testing::Test
{
protected:
    // Opens the device with the window shown (1) or off (0); extra holds further parameters.
    void openDevice(int windowShowType = 1, const PPropertyBag& extra = PPropertyBag(), int size = 36)
    {
        boost::filesystem::create_directories(scratch.path);
        if (!boost::filesystem::exists(scratch.file("KKT.ini")))
            writeFile(scratch.file("KKT.ini"), registerSettings);
        PPropertyBag parameters = deviceParameters(scratch.str(), size, windowShowType);
        for (const PString& key : extra.keys())
            parameters.insertValue(key, extra.value(key));
        ASSERT_EQ(device.open(parameters).code(), 0);
        gui.commands.clear();
    }

    std::vector<std::string> shownLines() const { return utf8Lines(gui.lastText()); }

    // Whether anything reached the window since the commands were last cleared.
    bool printed() const
    {
        for (unsigned number : gui.numbers()) {
            if (number == PGuiManager::CommandText)
                return true;
        }
        return false;
    }

    std::string log() const { return readTextFile(scratch.file("log.txt")); }

    // The names of the dumps, in name order.
    std::vector<std::string> dumpNames() const
    {
        std::vector<std::string> names;
        for (const auto& path : dumpFiles(scratch.path))
            names.push_back(path.filename().string());
        return names;
    }

    InterfaceLanguage english{1};
    TapeGuiRecorder gui;
    ScratchFolder scratch;
    PerformerBase device;
};

inline bool matches(const std::string& text, const std::string& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

// A line of the 36-character tape with the text centred; an odd blank is dropped.
inline std::string centred(const std::string& text)
{
    const std::string margin((36 - PString(text).size()) / 2, ' ');
    return margin + text + margin;
}

// A line of the 36-character tape with the text on the left.
inline std::string leftAligned(const std::string& text)
{
    return text + std::string(36 - PString(text).size(), ' ');
}

const std::string dashes(36, '-');

// A freshly cleared 36-character tape after the given lines were added: the format line first.
inline std::vector<std::string> tape(const std::vector<std::string>& lines, const std::string& format = "FFD 1.2")
{
    std::vector<std::string> all = {centred(format), dashes};
    all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

// The tape of a freshly cleared 36-character tape with the header of the fixed register
// settings under a title. An input that names no sale address or location blanks them.
inline std::vector<std::string> headerLines(const std::string& title, const std::string& cashier = std::string(),
                                            const std::string& cashierInn = "0000000000000", bool saleAddress = true)
{
    const std::string address = saleAddress ? centred("ул. Продажная д.1") : std::string(36, ' ');
    const std::string location = saleAddress ? centred("ул. Расчетная д.1") : std::string(36, ' ');
    return tape({centred("Рога и копыта"),
            address,
            location,
            "ИНН:0000123456789РН ККТ:000001234567",
            "KKT:0000100000001   FN:0000200000002",
            centred(title),
            leftAligned("CASHIER:" + cashier),
            leftAligned("CASHIER INN" + cashierInn),
            address,
            location,
            dashes});
}

inline std::vector<std::string> operator+(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

#endif // DEVICEOPERATIONFIXTURE_H
