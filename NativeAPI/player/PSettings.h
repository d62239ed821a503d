#ifndef PSETTINGS_H
#define PSETTINGS_H

#include "PError.h"
#include "PString.h"
#include "PVariant.h"

#include <vector>

struct PSettingsPrivate;
class IHostConnection;
class IMemoryManager;

// Handler types of the settings store (other numbers store nothing).
enum PSettingsType {
    SettingsNative = 0,   // the registry on Windows, an ini file elsewhere
    SettingsRegistry = 1, // Windows only
    SettingsIni = 2
};

// A persistent store of named values: loaded on construction, changed in memory,
// written back by sync() or, after a change, by the destructor (but not changes whose
// sync() failed: the caller was told that they were not stored, and so they are not).
class PSettings
{
public:
    PSettings(const PString& path, const int& type);
#ifndef _WIN32
    // Stores nothing (type -1).
    PSettings();
    // Type 3: the given keys of the platform's profile storage, read now.
    PSettings(const PString& profileName, const std::vector<PString>& keys, IHostConnection* connection,
              IMemoryManager* memory);
#endif
    virtual ~PSettings();

    PSettings(const PSettings&) = delete;
    PSettings& operator=(const PSettings&) = delete;

    PVariant value(const PString& key, const PVariant& defaultValue = PVariant()) const;
    void setValue(const PString& key, const PVariant& value);
    std::vector<PString> allKeys() const;
#ifndef _WIN32
    bool contains(const PString& key) const;
    // Both mark the store modified, also when the key was not there.
    void remove(const PString& key);
    void clear();
    // Whether the store's handler can read and write.
    bool isValid() const;
#endif

    // Writes the data when it changed; code 0 when nothing was to be written. After a failure
    // the changes stay pending for another sync().
    PError sync();
    PError lastError() const;

private:
    PSettingsPrivate* d;
};

#endif // PSETTINGS_H
