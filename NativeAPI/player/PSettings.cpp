#include "PSettings.h"

#include "PSettingsHandler.h"

struct PSettingsPrivate
{
    int type;
    PString path;
    PSettingsData data;
    bool modified = false;
    PAbstractSettingsFormatHandler* handler = nullptr;
    // A sync of the changes as they stand failed. The caller has been told, and may have told its
    // own caller that they were not made: the destructor does not write them after all, where a
    // late success (once whatever kept the file from being written lets go) would store what was
    // answered as not done. sync() may still try again; a further change clears it.
    bool syncFailed = false;
};

PSettings::PSettings(const PString& path, const int& type) : d(new PSettingsPrivate{type, path, {}, false, nullptr})
{
    d->handler = createSettingsHandler(type, path);
    // A store that cannot be read starts empty; the error stays in lastError().
    d->handler->sync(&d->data, true);
    d->modified = false;
}

#ifndef _WIN32
PSettings::PSettings() : d(new PSettingsPrivate{-1, PString(), {}, false, new PSettingsHandlerDull()}) {}

PSettings::PSettings(const PString& profileName, const std::vector<PString>& keys, IHostConnection* connection,
                     IMemoryManager* memory)
    : d(new PSettingsPrivate{3, PString(), {}, false, nullptr})
{
    d->handler = new PSettingsArdeno(profileName, keys, connection, memory);
    // As for the other types, a failed first read stays in lastError().
    d->handler->sync(&d->data, true);
    d->modified = false;
}
#endif

PSettings::~PSettings()
{
    if (d->modified && !d->syncFailed) {
        try {
            d->handler->sync(&d->data, false);
        } catch (...) {
        }
    }
    delete d->handler;
    delete d;
}

PVariant PSettings::value(const PString& key, const PVariant& defaultValue) const
{
    return d->data.value(key, defaultValue);
}

void PSettings::setValue(const PString& key, const PVariant& value)
{
    d->modified = true;
    d->syncFailed = false;
    d->data.setValue(key, value);
}

std::vector<PString> PSettings::allKeys() const
{
    return d->data.keys();
}

#ifndef _WIN32
bool PSettings::contains(const PString& key) const
{
    return d->data.contains(key);
}

void PSettings::remove(const PString& key)
{
    d->modified = true;
    d->syncFailed = false;
    d->data.remove(key);
}

void PSettings::clear()
{
    d->modified = true;
    d->syncFailed = false;
    d->data.clear();
}

bool PSettings::isValid() const
{
    return d->handler->isValid();
}
#endif

PError PSettings::sync()
{
    if (!d->modified)
        return PError();
    PError result = d->handler->sync(&d->data, false);
    // A failure leaves the changes pending for another sync(), not for the destructor.
    d->modified = result.code() != 0;
    d->syncFailed = d->modified;
    return result;
}

PError PSettings::lastError() const
{
    return d->handler->lastError();
}
