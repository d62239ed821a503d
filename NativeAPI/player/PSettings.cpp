#include "PSettings.h"

#include "PSettingsHandler.h"

struct PSettingsPrivate
{
    int type;
    PString path;
    PSettingsData data;
    bool modified = false;
    PAbstractSettingsFormatHandler* handler = nullptr;
};

PSettings::PSettings(const PString& path, const int& type) : d(new PSettingsPrivate{type, path, {}, false, nullptr})
{
    d->handler = createSettingsHandler(type, path);
    // A store that cannot be read starts empty; the error stays in lastError().
    d->handler->sync(&d->data, true);
    d->modified = false;
}

PSettings::~PSettings()
{
    if (d->modified) {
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
    d->data.setValue(key, value);
}

std::vector<PString> PSettings::allKeys() const
{
    return d->data.keys();
}

PError PSettings::sync()
{
    if (!d->modified)
        return PError();
    PError result = d->handler->sync(&d->data, false);
    if (result.code() == 0)
        d->modified = false;
    return result;
}

PError PSettings::lastError() const
{
    return d->handler->lastError();
}
