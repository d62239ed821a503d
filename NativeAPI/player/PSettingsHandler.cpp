#include "PSettingsHandler.h"

#include "PUtils.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace {

const char* const kSourceFile = "NativeAPI/player/PSettingsHandler";

PError handlerError(int code, const PString& message, const char* function, int line)
{
    return PError(code, message, PString(kSourceFile), PString(function), line);
}

PString fileMessage(const char* text, const PString& path)
{
    return PString(text).arg(PVariant(path));
}

// The ini writer's new file beside the old one is named after it: the file's name, ".", this many
// digits and ".tmp".
constexpr int temporaryDigits = 12;
constexpr char temporarySuffix[] = ".tmp";

// A new name of the writer's temporary file for the file at path (UTF-8).
std::string temporaryPathOf(const std::string& path)
{
    return path + "." + generateRandomString(temporaryDigits, RandomDigits) + temporarySuffix;
}

// Whether a name in the folder is one that temporaryPathOf gives the file of that name.
bool isTemporaryOf(const std::string& name, const std::string& fileName)
{
    const std::string prefix = fileName + ".";
    if (name.size() != prefix.size() + temporaryDigits + sizeof temporarySuffix - 1)
        return false;
    const std::string digits = name.substr(prefix.size(), temporaryDigits);
    return name.compare(0, prefix.size(), prefix) == 0
           && name.compare(prefix.size() + temporaryDigits, std::string::npos, temporarySuffix) == 0
           && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// ---- PAbstractSettingsFormatHandler ----

struct PAbstractSettingsFormatHandlerPrivate
{
    int type;
    PString path;
    PError lastError;
};

PAbstractSettingsFormatHandler::PAbstractSettingsFormatHandler(int type, const PString& path)
    : d(new PAbstractSettingsFormatHandlerPrivate{type, path, PError()})
{
}

PAbstractSettingsFormatHandler::~PAbstractSettingsFormatHandler()
{
    delete d;
}

PString PAbstractSettingsFormatHandler::path() const
{
    return d->path;
}

PError PAbstractSettingsFormatHandler::lastError() const
{
    return d->lastError;
}

#ifndef _WIN32
void PAbstractSettingsFormatHandler::setPath(const PString& path)
{
    d->path = path;
}
#endif

void PAbstractSettingsFormatHandler::setLastError(const PError& error)
{
    d->lastError = error;
}

// ---- PSettingsHandlerDull ----

PSettingsHandlerDull::PSettingsHandlerDull(const PString& path) : PAbstractSettingsFormatHandler(-1, path)
{
    setLastError(handlerError(1, PString(), "PSettingsHandlerDull", 46));
}

bool PSettingsHandlerDull::isValid() const
{
    return false;
}

PError PSettingsHandlerDull::sync(PSettingsData*, bool)
{
    return handlerError(1, PString(), "sync", 59);
}

// ---- PSettingsIniHandler ----

#ifndef _WIN32
PSettingsIniHandler::PSettingsIniHandler() : PAbstractSettingsFormatHandler(-1, PString()), mode(0) {}
#endif

PSettingsIniHandler::PSettingsIniHandler(const PString& path) : PAbstractSettingsFormatHandler(-1, path), mode(3) {}

bool PSettingsIniHandler::isValid() const
{
    return (mode & 2) != 0;
}

PError PSettingsIniHandler::sync(PSettingsData* data, bool read)
{
    PError result;
    try {
        const PString file = path();
        if (!data)
            result = handlerError(200, PString("Data corrupted"), "sync", 184);
        else if (file.size() == 0)
            result = handlerError(200, PString("Empty path. Access failed"), "sync", 187);
        else if (data->isEmpty() || read)
            result = readIni(file, data);
        else
            result = writeIni(file, data);
    } catch (const std::exception& e) {
        result = handlerError(2, PString(e.what()), "sync", 197);
    } catch (...) {
        result = handlerError(2, PString("Unexpected error"), "sync", 197);
    }
    setLastError(result);
    return result;
}

PError PSettingsIniHandler::readIni(const PString& path, PSettingsData* data)
{
    try {
        // Only a regular file is read: a folder of the file's name would read as nothing, and a
        // named pipe would hold the caller until someone writes into it.
        std::string content;
        if (!readRegularFile(path.toStdString(), &content))
            return handlerError(2, fileMessage("failed to open file %1", path), "readIni", 122);
        std::istringstream in(content);
        PSettingsData fresh;
        std::string line;
        while (std::getline(in, line)) {
            // ";" starts a comment anywhere in a line.
            const std::string content = line.substr(0, line.find(';'));
            const size_t equals = content.find('=');
            // The value is everything after the first "="; nothing after it skips the line.
            if (equals == std::string::npos || equals + 1 == content.size())
                continue;
            const std::string key = trimmed(content.substr(0, equals));
            if (key.empty())
                continue;
            fresh.setValue(PString(key), PVariant(trimmed(content.substr(equals + 1))));
        }
        *data = fresh;
        return PError();
    } catch (const std::exception& e) {
        return handlerError(2, PString(e.what()), "readIni", 153);
    } catch (...) {
        return handlerError(2, PString("Unexpected error"), "readIni", 153);
    }
}

PError PSettingsIniHandler::writeIni(const PString& path, const PSettingsData* data)
{
    try {
        // Every line is built and checked before the file is touched: a line break
        // inside a key or value would turn into keys of its own when read back.
        std::string bytes;
        for (const auto& entry : data->constMap()) {
            const std::string text =
                PString("%1=%2 ").arg(std::vector<PVariant>{PVariant(entry.first), entry.second}).toStdString();
            if (text.find_first_of("\r\n") != std::string::npos)
                return handlerError(100, fileMessage("line break in the key or value of %1", entry.first),
                                    "writeIni", 161);
            bytes += text + '\n';
        }
        // The file ends with an empty line.
        bytes += '\n';

        // Written beside the old file and then moved over it, so that a failure on the way, a
        // process ended midway or a power cut leaves the old file as it was. The file written is
        // this writer's own: another writer of the same file, in this process or another, never
        // moves it into place half written.
        const std::string file = path.toStdString();
        switch (replaceFileDurably(file, temporaryPathOf(file), bytes)) {
        case ReplaceDone:
            break;
        case ReplaceCreate:
            return handlerError(2, fileMessage("failed to open file %1", path), "writeIni", 165);
        case ReplaceWrite:
            return handlerError(2, fileMessage("failed to write file %1", path), "writeIni", 168);
        case ReplaceMove:
            return handlerError(2, fileMessage("failed to write file %1", path), "writeIni", 170);
        }
        return PError();
    } catch (const std::exception& e) {
        return handlerError(2, PString(e.what()), "writeIni", 172);
    } catch (...) {
        return handlerError(2, PString("Unexpected error"), "writeIni", 172);
    }
}

void PSettingsIniHandler::removeLeftovers(const PString& path)
{
    const std::filesystem::path file = pathFromUtf8(path.toStdString());
    const std::string fileName = file.filename().u8string();
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (!isTemporaryOf(it->path().filename().u8string(), fileName))
            continue;
        // Only a file as the writer makes it: a link of that name is not followed, nor a folder
        // entered.
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(it->path(), ignored);
    }
}

// ---- choice of handler ----

PAbstractSettingsFormatHandler* createSettingsHandler(int type, const PString& path)
{
#ifdef _WIN32
    if (type == 0 || type == 1)
        return new PSettingsWinRegistry(path);
#else
    if (type == 0)
        return new PSettingsIniHandler(path);
#endif
    if (type == 2)
        return new PSettingsIniHandler(path);
    return new PSettingsHandlerDull(path);
}
