#ifndef DEVICETESTSUPPORT_H
#define DEVICETESTSUPPORT_H

// Helpers of the device tests: a recorder that stands in for the receipt
// window, the interface language and scratch data folders.

#include "OperationView.h"
#include "PGuiManager.h"
#include "PProperty.h"
#include "PTranslation.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Records every command a tape posts instead of starting the GUI thread,
// for as long as it lives.

class TapeGuiRecorder : public OperationViewGui
{
public:
    struct Command
    {
        unsigned number;
        int frameId;
        PVariant data;
    };

    TapeGuiRecorder() { OperationView::setGui(this); }
    ~TapeGuiRecorder() override { OperationView::setGui(nullptr); }

    bool isRunning() override { return running; }
    bool start() override
    {
        ++starts;
        running = startSucceeds;
        return running;
    }
    int internalFrameId() override { return running ? frameId : 0; }
    bool postCommand(unsigned command, int frame, const PVariant& data) override
    {
        commands.push_back({command, frame, data});
        return running;
    }

    std::vector<unsigned> numbers() const
    {
        std::vector<unsigned> result;
        for (const Command& command : commands)
            result.push_back(command.number);
        return result;
    }

    // The text of the last command 6, UTF-8.
    std::string lastText() const
    {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (it->number == PGuiManager::CommandText)
                return it->data.toStdString();
        }
        return std::string();
    }

    bool running = false;
    bool startSucceeds = true;
    int frameId = 1;
    int starts = 0;
    std::vector<Command> commands;
};

// Sets the interface language for its life time.
class InterfaceLanguage
{
public:
    explicit InterfaceLanguage(int language)
        : previous(PTranslation::currentLanguage())
    {
        PTranslation::setCurrentLanguage(language);
    }
    ~InterfaceLanguage() { PTranslation::setCurrentLanguage(previous); }

private:
    int previous;
};

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchFolder
{
public:
    ScratchFolder()
        : path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("kassimo-device-%%%%-%%%%-%%%%"))
    {
    }
    ~ScratchFolder()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path, ignored);
    }
    std::string str() const { return path.string(); }
    boost::filesystem::path file(const std::string& name) const { return path / name; }

    boost::filesystem::path path;
};

inline std::string readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const boost::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path.string(), std::ios::binary);
    out << text;
}

// A file the program wrote in text mode, with its line breaks back as "\n".
inline std::string readTextFile(const boost::filesystem::path& path)
{
    std::string text = readFile(path);
#ifdef _WIN32
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    }
    text = plain;
#endif
    return text;
}

// The lines of a tape text as the window gets it: each line ends with a line break.
inline std::vector<std::string> utf8Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    EXPECT_EQ(from, text.size()) << "every line ends with a line break";
    return lines;
}

inline PPropertyBag deviceParameters(const std::string& folder, int size, int windowShowType)
{
    PPropertyBag parameters;
    parameters.insertValue(PString("KKTFolder"), PVariant(folder));
    parameters.insertValue(PString("Size"), PVariant(size));
    parameters.insertValue(PString("WindowShowType"), PVariant(windowShowType));
    return parameters;
}

// The operation dumps of a data folder (every file but the log and the settings), sorted.
inline std::vector<boost::filesystem::path> dumpFiles(const boost::filesystem::path& folder)
{
    std::vector<boost::filesystem::path> files;
    for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "log.txt" && name != "KKT.ini" && name != "KKT.ini.lock")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

#endif // DEVICETESTSUPPORT_H
