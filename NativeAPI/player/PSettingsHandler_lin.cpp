// Settings kept in the platform's profile storage (Linux build).
#include "PSettingsHandler.h"

#include "PDebug.h"
#include "PlatformTypes.h"
#include "pconversion.h"

#include <cstring>
#include <exception>

namespace {

const char* const kSourceFile = "NativeAPI/player/PSettingsHandler";

// Builds the error that each failure in sync reports, tagged with this source path and the
// function name "sync"; the int argument is stored as given.
PError syncError(int code, const PString& message, int line)
{
    return PError(code, message, PString(kSourceFile), PString("sync"), line);
}

// Zero-terminated UTF-16 form of a name for the platform.
std::u16string platformName(const PString& name)
{
    return name.toStdU16String();
}

} // namespace

// Private state: the host connection and memory manager used by every profile call, the keys
// fetched on a read, and the profile name registered at the start of each sync.
struct PSettingsArdenoPrivate
{
    IHostConnection* connection = nullptr;
    IMemoryManager* memory = nullptr;
    std::vector<PString> keys;
    PString profileName;
};

// A default object has no connection, memory or profile name, so isValid() is false and sync
// returns code 2 without touching the host.
PSettingsArdeno::PSettingsArdeno() : PAbstractSettingsFormatHandler(-1, PString()), p(new PSettingsArdenoPrivate) {}

PSettingsArdeno::PSettingsArdeno(const PString& profileName, const std::vector<PString>& keys,
                                 IHostConnection* connection, IMemoryManager* memory)
    : PAbstractSettingsFormatHandler(-1, PString()), p(new PSettingsArdenoPrivate{connection, memory, keys, profileName})
{
}

PSettingsArdeno::~PSettingsArdeno()
{
    delete p;
}

bool PSettingsArdeno::isValid() const
{
    // All three are required: sync talks to the profile through the connection, frees values and
    // descriptions through the memory manager, and registers the non-empty name first.
    return p->connection && p->memory && p->profileName.size() > 0;
}

// Reads when read is set or data is empty, otherwise writes every entry of data. A failing key is
// logged and the loop goes on, so the returned error is the last failing key's. Only a nonzero
// code is stored with setLastError.
PLATFORM_FOREIGN_CALL PError PSettingsArdeno::sync(PSettingsData* data, bool read)
{
    if (!isValid())
        return syncError(2, PString(), 239);

    PError result;
    try {
        if (!p->connection->RegisterProfileName(platformName(p->profileName).c_str())) {
            result = syncError(2, PString("failed to register profile"), 245);
        } else if (data->isEmpty() || read) {
            for (const PString& key : p->keys) {
                // Each key is read from the profile entry named after it plus ":DefValue", e.g.
                // key "volume" reads "volume:DefValue", while writes below use the bare key name.
                const std::u16string name = platformName(PString("%1:DefValue").arg(PVariant(key)));
                tVariant value;
                clearVar(&value);
                // Fresh for every call: a stale pointer would be freed twice.
                long code = 0;
                WCHAR_T* description = nullptr;
                if (p->connection->ReadProfileValue(name.c_str(), &value, &code, &description)) {
                    data->setValue(key, var2PVariant(&value));
                    // The host value is freed through the memory manager on both outcomes, after
                    // var2PVariant has converted it.
                    freeVar(&value, p->memory);
                    continue;
                }
                freeVar(&value, p->memory);
                // The host code is offset by 65535, so a host code of 1 becomes 65536 in the
                // returned error.
                result = syncError(static_cast<int>(code + 65535), PString(description), 263);
                if (description)
                    p->memory->FreeBlock(reinterpret_cast<void**>(&description));
                PDebug(5) << PString("failed to read key %1: %2")
                                 .arg(PVariant(key), PVariant(result.toString()))
                                 .toStdString();
            }
        } else {
            for (const PString& key : data->keys()) {
                const PVariant stored = data->value(key, PVariant());
                tVariant value;
                clearVar(&value);
                // Converted into a host value through the memory manager and freed right after the
                // write, whatever its result.
                var2tvar(stored, &value, p->memory);
                const bool written = p->connection->WriteProfileValue(platformName(key).c_str(), &value);
                freeVar(&value, p->memory);
                if (written)
                    continue;
                const PString message =
                    PString("failed to write data for (%1,%2)").arg(PVariant(key), PVariant(stored.toString()));
                PDebug(5) << message.toStdString();
                result = syncError(2, message, 281);
            }
        }
    } catch (const PError& e) {
        // A PError thrown by the conversions is kept as it is; other exceptions become code 2
        // carrying their message.
        result = e;
    } catch (const std::exception& e) {
        result = syncError(2, PString(e.what()), 287);
    } catch (...) {
        result = syncError(2, PString("Unexpected error"), 287);
    }
    if (result.code() != 0)
        setLastError(result);
    return result;
}
