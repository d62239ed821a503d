/*
 * Reads and writes settings under a key path in the current user's registry hive. sync picks a
 * direction: when data is null, or empty on a read, it walks the key tree with queryRegistryPath,
 * flattening nested keys into names joined by "/" and keeping only string, binary and 32- and
 * 64-bit number values. Otherwise querySyncPath writes the top-level entries of data as values of
 * that same key. Each path returns a PError, and sync stores whatever it gets with setLastError.
 */
#include "PSettingsHandler.h"

#include "PUtils.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kSourceFile = "NativeAPI/player/PSettingsHandler";

// Error tagged with this source path and the name of the failing function; the int argument is
// stored as given.
PError registryError(int code, const PString& message, const char* function, int line)
{
    return PError(code, message, PString(kSourceFile), PString(function), line);
}

// Closes a key on every way out.
struct KeyCloser
{
    // Filled in by RegCreateKeyExA through key.key; the destructor closes it on each return and
    // when an exception leaves the scope.
    HKEY key = nullptr;
    ~KeyCloser()
    {
        if (key)
            RegCloseKey(key);
    }
};

// A value of the base key keeps its own name; one in a subkey gets the relative subkey path with
// "\" turned into "/". E.g. base "Soft\App", current "Soft\App\Ui\Win", value "x": the rest
// "\Ui\Win" becomes "/Ui/Win", then "Ui/Win", giving "Ui/Win/x".
PString entryName(const std::string& basePath, const std::string& currentPath, const std::string& valueName)
{
    if (currentPath.size() <= basePath.size())
        return PString(valueName);
    PString relative(currentPath.substr(basePath.size()));
    relative.replace(PString("\\"), PString("/"));
    relative.removePrefix(PString("/"));
    return relative + PString("/") + PString(valueName);
}

// Converts raw registry bytes to a variant. For any other registry type it clears known, and the
// caller then skips the value.
PVariant registryValue(DWORD type, const std::vector<BYTE>& bytes, DWORD size, bool* known)
{
    *known = true;
    switch (type) {
    case REG_SZ: {
        // REG_SZ is read as narrow bytes and cut at the first zero, so the stored terminator and
        // anything after it are dropped.
        std::string text(reinterpret_cast<const char*>(bytes.data()), size);
        const size_t end = text.find('\0');
        if (end != std::string::npos)
            text.resize(end);
        return PVariant(text);
    }
    case REG_BINARY:
        return PVariant(PByteArray(bytes.data(), size));
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        uint32_t v = 0;
        // Copies at most four bytes; a shorter value leaves the remaining bytes zero.
        std::memcpy(&v, bytes.data(), std::min<size_t>(size, sizeof v));
        if (type == REG_DWORD_BIG_ENDIAN)
            v = ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
        return PVariant(static_cast<unsigned int>(v));
    }
    case REG_QWORD: {
        long long v = 0;
        std::memcpy(&v, bytes.data(), std::min<size_t>(size, sizeof v));
        return PVariant(v);
    }
    default:
        *known = false;
        return PVariant();
    }
}

// Reads every value of currentPath into data and, when recursive, descends into each subkey with
// the same basePath, so names stay relative to the top key.
PError queryRegistryPath(HKEY root, const std::string& basePath, const std::string& currentPath,
                         PSettingsData* data, bool recursive)
{
    const char* function = "queryRegistryPath";
    if (!data)
        return registryError(2, PString("Data corrupted"), function, 327);
    try {
        KeyCloser key;
        // RegCreateKeyExA opens the key and creates it when absent, so reading a missing path
        // gives an empty result instead of an error.
        LONG rc = RegCreateKeyExA(root, currentPath.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key.key, nullptr);
        if (rc != ERROR_SUCCESS)
            return winApiError(rc, kSourceFile, function, 354);

        DWORD subKeys = 0, maxSubKeyLength = 0, values = 0, maxValueNameLength = 0, maxValueLength = 0;
        rc = RegQueryInfoKeyA(key.key, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLength, nullptr, &values,
                              &maxValueNameLength, &maxValueLength, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            return winApiError(rc, kSourceFile, function, 391);

        // Sized from the largest value name and data reported for this key, plus one for a
        // terminator, and reused for every value.
        std::vector<char> name(maxValueNameLength + 1);
        std::vector<BYTE> bytes(maxValueLength + 1);
        for (DWORD i = 0; i < values; ++i) {
            // Reset before each call because RegEnumValueA replaces them with the actual sizes.
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD size = static_cast<DWORD>(bytes.size());
            DWORD type = 0;
            // The first enumeration error ends the walk and is returned; values already stored
            // remain in data.
            rc = RegEnumValueA(key.key, i, name.data(), &nameLength, nullptr, &type, bytes.data(), &size);
            if (rc != ERROR_SUCCESS)
                return winApiError(rc, kSourceFile, function, 470);
            bool known = false;
            const PVariant value = registryValue(type, bytes, size, &known);
            if (known)
                data->setValue(entryName(basePath, currentPath, std::string(name.data(), nameLength)), value);
        }

        if (recursive) {
            std::vector<char> subKey(maxSubKeyLength + 1);
            for (DWORD i = 0; i < subKeys; ++i) {
                DWORD length = static_cast<DWORD>(subKey.size());
                rc = RegEnumKeyExA(key.key, i, subKey.data(), &length, nullptr, nullptr, nullptr, nullptr);
                if (rc != ERROR_SUCCESS)
                    return winApiError(rc, kSourceFile, function, 470);
                // The subkey path is joined with a backslash; the first failing subtree stops the
                // whole walk.
                const PError error = queryRegistryPath(root, basePath, currentPath + "\\" + std::string(subKey.data(), length),
                                                       data, true);
                if (error.code() != 0)
                    return error;
            }
        }
        return PError();
    } catch (const std::exception& e) {
        return registryError(2, PString(e.what()), function, 528);
    } catch (...) {
        return registryError(2, PString("Unexpected error"), function, 528);
    }
}

// Writes a single value. A failure is reported under the function name "querySyncPath", whichever
// caller made the write.
PError setRegistryValue(HKEY key, const std::string& name, DWORD type, const void* bytes, size_t size)
{
    const LONG rc = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size));
    return rc == ERROR_SUCCESS ? PError() : winApiError(rc, kSourceFile, "querySyncPath", 660);
}

// Writes each top-level entry of data as a value of path, choosing the registry type from the
// variant kind. Entries of any other kind are skipped without error.
PError querySyncPath(HKEY root, const std::string& path, const PSettingsData* data)
{
    const char* function = "querySyncPath";
    try {
        KeyCloser key;
        const LONG rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key.key, nullptr);
        if (rc != ERROR_SUCCESS)
            return winApiError(rc, kSourceFile, function, 563);

        for (const auto& entry : data->constMap()) {
            // Names that contain "/", as produced when subkeys are read, are skipped, so only
            // values of the top key are written.
            if (entry.first.contains(PString("/")))
                continue;
            const std::string name = entry.first.toStdString();
            const PVariant& value = entry.second;
            const int kind = value.kind();
            PError error;
            if ((kind >= PVariantKind::Char && kind <= PVariantKind::Int32) ||
                (kind >= PVariantKind::UChar && kind <= PVariantKind::ULongLong) ||
                kind == PVariantKind::Float || kind == PVariantKind::Double) {
                bool ok = false;
                // Char through Int32, the unsigned kinds, Float and Double are all stored as
                // REG_DWORD via toInt; an entry that toInt rejects is skipped.
                const DWORD number = static_cast<DWORD>(value.toInt(&ok));
                if (!ok)
                    continue;
                error = setRegistryValue(key.key, name, REG_DWORD, &number, sizeof number);
            } else if (kind == PVariantKind::LongLong || kind == PVariantKind::Int64) {
                // LongLong and Int64 go to REG_QWORD as the eight bytes of toULongLong.
                const unsigned long long number = value.toULongLong();
                error = setRegistryValue(key.key, name, REG_QWORD, &number, sizeof number);
            } else if (kind == PVariantKind::Utf8String || kind == PVariantKind::WideString) {
                const std::string text = value.toStdString();
                // Text is stored as UTF-8 bytes, and the size includes the terminating zero.
                error = setRegistryValue(key.key, name, REG_SZ, text.c_str(), text.size() + 1);
            } else if (kind == PVariantKind::Bytes) {
                const PByteArray bytes = value.toByteArray();
                error = setRegistryValue(key.key, name, REG_BINARY, bytes.constData(), bytes.size());
            }
            if (error.code() != 0)
                return error;
        }
        // Flushes the key once, after all entries have been written.
        RegFlushKey(key.key);
        return PError();
    } catch (const std::exception& e) {
        return registryError(2, PString(e.what()), function, 663);
    } catch (...) {
        return registryError(2, PString("Unexpected error"), function, 663);
    }
}

} // namespace

// Handler of kind 1 on the given registry path; sync reads path() afresh on each call.
PSettingsWinRegistry::PSettingsWinRegistry(const PString& path) : PAbstractSettingsFormatHandler(1, path) {}

bool PSettingsWinRegistry::isValid() const
{
    return true;
}

PError PSettingsWinRegistry::sync(PSettingsData* data, bool read)
{
    PError result;
    try {
        const std::string keyPath = path().toStdString();
        // An empty path fails with code 200 before any registry call.
        if (keyPath.empty())
            result = registryError(200, PString("Empty path. Access failed"), "sync", 682);
        else if (!data || (data->isEmpty() && read))
            result = queryRegistryPath(HKEY_CURRENT_USER, keyPath, keyPath, data, true);
        else
            result = querySyncPath(HKEY_CURRENT_USER, keyPath, data);
    } catch (const std::exception& e) {
        result = registryError(2, PString(e.what()), "sync", 689);
    } catch (...) {
        result = registryError(2, PString("Unexpected error"), "sync", 689);
    }
    // Stored even when result has code 0, so a success replaces any earlier error.
    setLastError(result);
    return result;
}
