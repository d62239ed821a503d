/*
 * Reads a settings file of key=value lines into a property bag and keeps the result until the path
 * changes. getSettings loads the whole file as bytes and hands it to parseIniData, which feeds
 * each byte to IniParser. The parser collects key and value text for each line and inserts every
 * finished pair into the bag. Any failure is thrown as a PError, caught in getSettings or
 * parseIniData, empties the result and is kept in lastError. A bracket anywhere outside a comment
 * fails the parse.
 */
#include "PINIReader.h"

#include "PUtils.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

const char* const kSourceFile = "NativeAPI/player/PINIReader";

PError readerError(int code, const PString& message, const char* function, int line)
{
    return PError(code, message, PString(kSourceFile), PString(function), line);
}

PError formatError(int line)
{
    return readerError(100, PString("wrong ini format"), "parseIniData", line);
}

// Visible ASCII and every byte of a multi-byte UTF-8 sequence.
bool isKept(unsigned char byte)
{
    // Control bytes such as a tab or the carriage return of a CRLF line end are dropped, so
    // "a=b\r" reads as value "b".
    return (byte >= 32 && byte <= 126) || byte >= 128;
}

// Only spaces are trimmed. An empty or all-space text gives an empty string.
std::string trimmedBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// True when the bytes are UTF-8 text that a PString keeps byte for byte.
bool isUtf8(const std::string& bytes)
{
    return PString(bytes).toStdString() == bytes;
}

// Where the next byte goes: into the key before '=', into the value after it, and nowhere after
// ';' until the line feed.
enum class ParseState { Key, Value, Comment };

class IniParser
{
public:
    explicit IniParser(PPropertyBag* bag) : m_bag(bag) {}

    void feed(char c)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // A line feed ends the line in every state, so a comment never runs past it.
        if (byte == '\n') {
            endLine();
            return;
        }
        if (m_state == ParseState::Comment)
            return;
        switch (byte) {
        case ';':
            m_state = ParseState::Comment;
            return;
        // A second '=' on one line, as in "a=b=c", fails the parse.
        case '=':
            if (m_state == ParseState::Value)
                throw formatError(114);
            m_state = ParseState::Value;
            return;
        // A '[' always fails. In key position it gives code 1 with no message; after '=' it gives
        // the format error.
        case '[':
            if (m_state == ParseState::Key)
                throw readerError(1, PString(), "parseIniData", 77);
            throw formatError(82);
        case ']':
            throw formatError(97);
        default:
            if (isKept(byte))
                (m_state == ParseState::Key ? m_key : m_value) += c;
        }
    }

    // A last line without its line feed counts like any other.
    void finish()
    {
        // Trailing text made only of blanks and holding neither '=' nor ';' adds nothing. Anything
        // else is ended as a line, so a final "k" without '=' still fails.
        if (m_state != ParseState::Key || !trimmedBlanks(m_key).empty())
            endLine();
    }

private:
    void endLine()
    {
        const std::string key = trimmedBlanks(m_key);
        const std::string value = trimmedBlanks(m_value);
        // A key with no '=' fails. A ';' first moves the state to Comment, so "k;note" is skipped
        // quietly instead. Pairs with an empty key or an empty value, such as "a=", add nothing.
        if (m_state == ParseState::Key) {
            if (!key.empty())
                throw formatError(148);
        } else if (!key.empty() && !value.empty()) {
            // Keys and values are kept as UTF-8 text: other bytes (a file in another code page)
            // would be dropped, and different keys could turn into one.
            if (!isUtf8(key) || !isUtf8(value))
                throw readerError(100, PString("not UTF-8 text"), "parseIniData", 150);
            // insertValue keeps the first value of a repeated key: "a=1" followed by "a=2" leaves
            // 1.
            m_bag->insertValue(PString(key), PVariant(value));
        }
        // The parser is reset for the next line whether or not a pair was kept.
        m_key.clear();
        m_value.clear();
        m_state = ParseState::Key;
    }

    PPropertyBag* m_bag;
    ParseState m_state = ParseState::Key;
    std::string m_key;
    std::string m_value;
};

} // namespace

// values is the cache that getSettings fills; lastError is the outcome of its last read.
struct PINIReaderPrivate
{
    PString path;
    PPropertyBag values;
    PError lastError;
};

PINIReader::PINIReader(const PString& path) : d(new PINIReaderPrivate)
{
    setFilePath(path);
}

PINIReader::~PINIReader()
{
    delete d;
}

void PINIReader::setFilePath(const PString& path)
{
    // A new path drops the cached values and the last error, so the next getSettings reads the
    // file anew.
    d->path = path;
    d->values.clear();
    d->lastError = PError();
}

PError PINIReader::lastError() const
{
    return d->lastError;
}

PPropertyBag PINIReader::getSettings()
{
    // Cached values come back without reading the file again. An empty result, such as a file of
    // comments only, is not cached and is read again on every call.
    if (!d->values.isEmpty())
        return d->values;

    PError error;
    PPropertyBag parsed;
    try {
        if (d->path.isEmpty())
            throw readerError(2, PString("bad file path"), "getSettings", 220);
        // Binary mode hands the bytes to the parser as stored. The UTF-8 path goes through
        // pathFromUtf8 first.
        std::ifstream file(pathFromUtf8(d->path.toStdString()), std::ios_base::in | std::ios_base::binary);
        if (!file.good())
            throw readerError(200, PString("cant access file"), "getSettings", 231);
        // The whole file is read at once; an empty one fails with code 2 below.
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        file.close();
        if (content.empty())
            throw readerError(2, PString("failed to read, or file is empty"), "getSettings", 237);
        // parseIniData reports its failure through error rather than by throwing, and then returns
        // an empty bag.
        parsed = parseIniData(content, &error);
    } catch (const PError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = readerError(2, PString(e.what()), "getSettings", 249);
    } catch (...) {
        error = readerError(2, PString(), "getSettings", 253);
    }

    // Code 0 stands for success.
    if (error.code() != 0) {
        d->values.clear();
        d->lastError = error;
    } else {
        // A successful read also ends an earlier failure.
        d->values = parsed;
        d->lastError = PError();
    }
    return d->values;
}

PPropertyBag PINIReader::parseIniData(const std::string& text, PError* error)
{
    PPropertyBag bag;
    if (text.empty())
        return bag;

    PError result;
    try {
        IniParser parser(&bag);
        for (char c : text) {
            // A NUL byte ends the text as if the file stopped there.
            if (c == '\0')
                break;
            parser.feed(c);
        }
        parser.finish();
    } catch (const PError& e) {
        result = e;
    } catch (const std::exception& e) {
        result = readerError(2, PString(e.what()), "parseIniData", 196);
    } catch (...) {
        result = readerError(2, PString(), "parseIniData", 200);
    }
    // A failure part way drops the pairs already inserted, so a caller gets all of them or none.
    if (result.code() != 0)
        bag.clear();
    if (error)
        *error = result;
    return bag;
}

PPropertyBag PINIReader::readFile(const PString& path, PError* error)
{
    // A one-shot reader: the values and the error are taken from a reader that is gone afterwards.
    PINIReader reader(path);
    PPropertyBag values = reader.getSettings();
    if (error)
        *error = reader.lastError();
    return values;
}
