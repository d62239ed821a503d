#ifndef PSETTINGS_H
#define PSETTINGS_H

#include "PError.h"
#include "PString.h"
#include "PVariant.h"

#include <vector>

struct PSettingsPrivate;

// Handler types of the settings store (other numbers store nothing).
enum PSettingsType {
    SettingsNative = 0,   // the registry on Windows, an ini file elsewhere
    SettingsRegistry = 1, // Windows only
    SettingsIni = 2
};

// A persistent store of named values: loaded on construction, changed in memory,
// written back by sync() or, after a change, by the destructor.
class PSettings
{
public:
    PSettings(const PString& path, const int& type);
    virtual ~PSettings();

    PSettings(const PSettings&) = delete;
    PSettings& operator=(const PSettings&) = delete;

    PVariant value(const PString& key, const PVariant& defaultValue = PVariant()) const;
    void setValue(const PString& key, const PVariant& value);
    std::vector<PString> allKeys() const;

    // Writes the data when it changed; code 0 when nothing was to be written.
    PError sync();
    PError lastError() const;

private:
    PSettingsPrivate* d;
};

#endif // PSETTINGS_H
