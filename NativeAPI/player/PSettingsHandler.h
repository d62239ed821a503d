#ifndef PSETTINGSHANDLER_H
#define PSETTINGSHANDLER_H

#include "KeyValue.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"

typedef KeyValue<PString, PVariant> PSettingsData;

#include <vector>

struct PAbstractSettingsFormatHandlerPrivate;
class IHostConnection;
class IMemoryManager;

// A storage format of the settings store: reads the data from, or writes it
// to, the place named by the path.
class PAbstractSettingsFormatHandler
{
public:
    virtual ~PAbstractSettingsFormatHandler();

    virtual PString path() const;
#ifndef _WIN32
    void setPath(const PString& path);
#endif
    virtual PError lastError() const;
    virtual bool isValid() const = 0;
    // Reads (read true) or writes the data; the result is also kept as lastError.
    virtual PError sync(PSettingsData* data, bool read) = 0;

protected:
    PAbstractSettingsFormatHandler(int type, const PString& path);
    void setLastError(const PError& error);

private:
    PAbstractSettingsFormatHandler(const PAbstractSettingsFormatHandler&) = delete;
    PAbstractSettingsFormatHandler& operator=(const PAbstractSettingsFormatHandler&) = delete;
    PAbstractSettingsFormatHandlerPrivate* d;
};

// Stores nothing; every sync fails with code 1.
class PSettingsHandlerDull : public PAbstractSettingsFormatHandler
{
public:
    explicit PSettingsHandlerDull(const PString& path = PString());
    bool isValid() const override;
    PError sync(PSettingsData* data, bool read) override;
};

// Flat "key=value " lines in a text file (UTF-8).
class PSettingsIniHandler : public PAbstractSettingsFormatHandler
{
public:
#ifndef _WIN32
    // No path and no mode: not valid.
    PSettingsIniHandler();
#endif
    explicit PSettingsIniHandler(const PString& path);
    bool isValid() const override;
    PError sync(PSettingsData* data, bool read) override;

    // Replaces data by the file's keys.
    static PError readIni(const PString& path, PSettingsData* data);
    // Replaces the file by data, durably (the new file reaches the disk before it takes the old
    // one's name); the old file stays when writing fails.
    static PError writeIni(const PString& path, const PSettingsData* data);
    // Removes the temporary files that writers of the file at path, ended midway, left beside it:
    // only regular files named as writeIni names its own. For a caller that keeps every other
    // writer of the file out meanwhile (one that holds the file's lock), as no writer is midway then.
    static void removeLeftovers(const PString& path);

private:
    int mode;
};

#ifdef _WIN32
// Values of a key below HKEY_CURRENT_USER; sub-keys become "sub/key/name" entries.
class PSettingsWinRegistry : public PAbstractSettingsFormatHandler
{
public:
    explicit PSettingsWinRegistry(const PString& path);
    bool isValid() const override;
    PError sync(PSettingsData* data, bool read) override;
};
#endif

#ifndef _WIN32
struct PSettingsArdenoPrivate;

// Values kept in the platform's profile storage: each key is read under the
// name "key:DefValue" of the registered profile and written under the key.
class PSettingsArdeno : public PAbstractSettingsFormatHandler
{
public:
    PSettingsArdeno();
    PSettingsArdeno(const PString& profileName, const std::vector<PString>& keys, IHostConnection* connection,
                    IMemoryManager* memory);
    ~PSettingsArdeno() override;

    // Connection and memory manager set and a profile name given.
    bool isValid() const override;
    // Reads the key list (read true, or an empty data map), else writes every
    // key of the data; a failed read or write is the result and lastError.
    PError sync(PSettingsData* data, bool read) override;

private:
    PSettingsArdenoPrivate* p;
};
#endif

// The handler that the settings store uses for a type number.
PAbstractSettingsFormatHandler* createSettingsHandler(int type, const PString& path);

#endif // PSETTINGSHANDLER_H
