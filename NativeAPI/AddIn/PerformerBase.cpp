#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PFileLock.h"
#include "PFileWriter.h"
#include "PSettings.h"
#include "PSettingsHandler.h"
#include "PUtils.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ios>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The longest another device's change of "KKT.ini" may hold this one up.
constexpr std::chrono::seconds settingsLockLimit{5};

// True when the text holds half of a UTF-16 pair alone: the system would drop it and name
// another folder.
bool hasLoneSurrogate(const std::u16string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return true;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return true;
            ++i;
        }
    }
    return false;
}

// Only letters, digits, '-' and '_' go into a dump file name, so no text can
// leave the data folder or make a name that one of the systems refuses.
std::string fileNameSafe(const PString& name)
{
    std::string safe = name.toStdString();
    for (char& c : safe) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                             || c == '_';
        if (!allowed)
            c = '_';
    }
    return safe;
}

struct DefaultSetting
{
    const char* key;
    const char* text; // null for a boolean false
};

// "KKT.ini" of a new data folder; "KKTNumber" is drawn first.
const DefaultSetting defaultSettings[] = {
    {"KKTSerialNumber", "100000001"},
    {"FNSerialNumber", "200000002"},
    {"Fiscal", nullptr},
    {"CompanyName", "Рога и копыта"},
    {"INN", "0123456789"},
    {"SaleAddress", "ул. Продажная д.1"},
    {"SaleLocation", "ул. Расчетная д.1"},
    {"TaxationSystems", "0"},
    {"OFDCompany", "Организация ОФД"},
    {"OFDCompanyINN", "1112223330"},
    {"SenderEmail", "receipts@kkt.example"},
    {"FNSURL", "https://tax.example"},
    {"IsOffline", nullptr},
    {"IsEncrypted", nullptr},
    {"IsService", nullptr},
    {"IsExcisable", nullptr},
    {"IsGambling", nullptr},
    {"IsLottery", nullptr},
    {"AgentTypes", ""},
    {"BSOSing", nullptr},
    {"IsOnline", nullptr},
    {"IsAutomaticPrinter", nullptr},
    {"IsAutomatic", nullptr},
    {"AutomaticNumber", "0"},
};

std::vector<std::pair<PString, PVariant>> defaultSettingValues()
{
    std::vector<std::pair<PString, PVariant>> values;
    values.emplace_back(PString("KKTNumber"), PVariant(PString(std::to_string(std::rand() % 10000000 + 1000000))));
    for (const DefaultSetting& setting : defaultSettings) {
        values.emplace_back(PString(setting.key),
                            setting.text ? PVariant(PString(setting.text)) : PVariant(false));
    }
    return values;
}

int showTimeoutOf(int windowShowType, int current)
{
    switch (windowShowType) {
    case 0: return 0;
    case 1: return -1;
    case 2: return 15000;
    case 3: return 30000;
    case 4: return 60000;
    default: return current;
    }
}

} // namespace

boost::filesystem::path toBoostPath(const PString& path)
{
#ifdef _WIN32
    return boost::filesystem::path(path.toStdWString());
#else
    return boost::filesystem::path(path.toStdString());
#endif
}

PString fromBoostPath(const boost::filesystem::path& path)
{
#ifdef _WIN32
    return PString(path.wstring());
#else
    return PString(path.string());
#endif
}

PString toNativePath(const PString& path)
{
    return fromBoostPath(boost::filesystem::weakly_canonical(toBoostPath(path)));
}

PString dataFolderText(const PPropertyBag& parameters)
{
    const PVariant value = parameters.value(PString("KKTFolder"), PVariant());
    const PError notText(100, deviceText("SID_EXC_ERROR_KKTFOLDER_NOTTEXT", "KKTFolder is not a text",
                                         "Параметр KKTFolder не является строкой"),
                         PString(performerSource), PString("open"), 391);
    // A number or a boolean would name a folder "5" or "true" in the working folder.
    if (value.isValid() && (value.kind() & PVariantKind::TextGroup) == 0)
        throw notText;
    const PString folder = value.toString();
    if (folder.size() == 0)
        return PString();
    // The system would take the text up to that character and make another folder.
    if (folder.toStdU16String().find(u'\0') != std::u16string::npos)
        throw PError(100, deviceText("SID_EXC_ERROR_KKTFOLDER_ZERO", "The data folder's name holds a zero character",
                                     "Имя папки данных содержит нулевой символ"),
                     PString(performerSource), PString("open"), 394);
    if (hasLoneSurrogate(folder.toStdU16String()))
        throw notText;
    return folder;
}

PString resolvedFolder(const PString& text)
{
    // As the kernel walks a path: a link on the way is followed before ".." goes up from it.
    boost::filesystem::path resolved =
        boost::filesystem::weakly_canonical(boost::filesystem::absolute(toBoostPath(text)));
    if (resolved.filename() == ".")
        resolved = resolved.parent_path(); // a folder given with a closing separator
    return fromBoostPath(resolved.make_preferred());
}

PString dataFolderOf(const PPropertyBag& parameters)
{
    const PString text = dataFolderText(parameters);
    return text.size() == 0 ? text : resolvedFolder(text);
}

void makeFolder(const PString& path)
{
#ifdef _WIN32
    boost::filesystem::create_directory(toBoostPath(path));
#else
    const std::string native = path.toStdString();
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), native);
#endif
}

bool readNumber(const PVariant& value, double* number)
{
    *number = 0.0;
    if (!value.isValid())
        return true;
    bool ok = false;
    if ((value.kind() & PVariantKind::TextGroup) != 0) {
        const std::string text = trimmed(value.toStdString());
        const char* end = nullptr;
        *number = cNumber(text.c_str(), &end);
        ok = !text.empty() && end == text.c_str() + text.size();
    } else {
        *number = value.toDouble(&ok);
    }
    return ok && std::isfinite(*number);
}

void PerformerBasePrivate::log(const std::string& text) const
{
    if (!logSink)
        return;
    PDebug(logSink) << text;
}

PError PerformerBasePrivate::unusableFolder(const char* function, int line, int systemError) const
{
    PString message = deviceText("SID_EXC_ERROR_DATAFOLDER_UNUSABLE", "The data folder %1 cannot be written",
                                 "В папку данных %1 невозможно записать")
                          .arg(PVariant(dataFolder));
    if (systemError != 0)
        message += PString(": " + systemErrorText(systemError));
    return PError(200, message, PString(performerSource), PString(function), line);
}

int PerformerBasePrivate::readFailure(const PString& path) const
{
#ifdef _WIN32
    (void)path;
    return 0;
#else
    const int fd = openRegularFile(path.toStdString(), O_RDONLY);
    if (fd < 0)
        return errno == ENXIO ? 0 : errno;
    ::close(fd);
    return 0;
#endif
}

std::unique_ptr<PFileLock> PerformerBasePrivate::lockSettings(const char* function, int line) const
{
    std::unique_ptr<PFileLock> lock(new PFileLock(dumpPrefix + "KKT.ini.lock"));
    if (lock->lock(settingsLockLimit)) {
        // No other writer of "KKT.ini" can be midway now: a temporary file of one is what a writer
        // ended midway (a process killed, a machine gone down) left behind.
        PSettingsIniHandler::removeLeftovers(PString(dumpPrefix + "KKT.ini"));
        return lock;
    }
    // Where the file system gives no locks (some network file systems), "KKT.ini" is changed as
    // it was before the lock existed: unlocked.
    if (lock->isUnsupported()) {
        log("KKT.ini is changed unlocked: the file system of the data folder gives no locks ("
            + systemErrorText(lock->error()) + ")");
        return lock;
    }
    throw unusableFolder(function, line, lock->error());
}

PerformerBase::PerformerBase()
    : d(new PerformerBasePrivate)
{
    d->view.setLineLength(static_cast<std::size_t>(d->lineLength));
    d->view.setShowTimeout(d->showTimeout);
}

PerformerBase::~PerformerBase()
{
    delete d;
}

PError PerformerBase::open(const PPropertyBag& parameters)
{
    const PError result = performGuarded("open", 398, [&] {
        // Resolved before anything is made: a relative folder against the working folder now,
        // so that a later change of it moves nothing, and "." and ".." so that no folder they
        // pass through is made.
        const PString folder = dataFolderOf(parameters);
        if (folder.size() == 0)
            throw PError(2, deviceText("SID_EXC_ERROR_KKTFOLDERNOTSET", "KKT Folder not set", "Папка ККТ не задана"));
        // Only the missing levels below the deepest one that exists are made, with the process's
        // usual permissions: a drive's root or a share's server need not show as a folder.
        boost::filesystem::create_directories(toBoostPath(folder));
        d->nativeFolder = folder;
        {
            // The folder joined to a name as the file system library joins them, less the name.
            const std::string probe = "d.txt";
            const std::string joined = fromBoostPath(toBoostPath(d->nativeFolder) / probe).toStdString();
            d->dumpPrefix = joined.substr(0, joined.size() - probe.size());
        }
        d->dataFolder = folder;

        // A folder where "KKT.ini" cannot be kept would let every later operation answer true
        // and keep nothing. The log is kept as far as it can be; only a "log.txt" that is no file
        // at all (a folder, a named pipe) is refused, so that nothing ever waits on it.
        const PError unusable = d->unusableFolder("open", 396);
        const std::string logPath = d->dumpPrefix + "log.txt";
        {
            boost::system::error_code ignored;
            const boost::filesystem::file_status log = boost::filesystem::status(toBoostPath(PString(logPath)), ignored);
            if (boost::filesystem::exists(log) && !boost::filesystem::is_regular_file(log))
                throw unusable;
        }
        d->logSink = fileLogSink(logPath);

        {
            std::string parameterText;
            for (const PString& key : parameters.keys()) {
                const PVariant value = loggedValue(key, parameters.value(key, PVariant()));
                parameterText += PString("%1=%2\n").arg(std::vector<PVariant>{PVariant(key), value}).toStdString();
            }
            d->log(parameterText);
        }

        const PString iniPath = PString(d->dumpPrefix + "KKT.ini");
        std::vector<std::pair<PString, PVariant>> settingValues;
        {
            // Read, and made when missing, under the folder's lock: two devices opening a new
            // folder at once make it once.
            const std::unique_ptr<PFileLock> lock = d->lockSettings("open", 396);
            const bool iniExists = boost::filesystem::exists(toBoostPath(iniPath));
            PSettings settings(iniPath, 2);
            bool iniKept = settings.lastError().code() == 0; // read, or written below
            if (!iniKept)
                d->log(settings.lastError().toString().toStdString());
            std::vector<PString> keys = settings.allKeys();
            if (keys.empty()) {
                const std::vector<std::pair<PString, PVariant>> defaults = defaultSettingValues();
                if (iniExists) {
                    // A file of no keys is the user's: it is left as it is and
                    // the device runs on the defaults.
                    settingValues = defaults;
                } else {
                    for (const auto& setting : defaults)
                        settings.setValue(setting.first, setting.second);
                    const PError written = settings.sync();
                    iniKept = written.code() == 0;
                    if (!iniKept)
                        d->log(written.toString().toStdString());
                    keys = settings.allKeys();
                }
            }
            for (const PString& key : keys)
                settingValues.emplace_back(key, settings.value(key, PVariant()));
            if (!iniKept)
                throw iniExists ? d->unusableFolder("open", 396, d->readFailure(iniPath)) : unusable;
        }

        d->params = parameters;
        for (const auto& setting : settingValues) {
            d->params.insertValue(setting.first, PVariant());
            d->params.updateValue(setting.first, setting.second);
        }

        d->showTimeout = showTimeoutOf(d->params.value(PString("WindowShowType"), PVariant(1)).toInt(), d->showTimeout);

        const PVariant sizeValue = d->params.value(PString("Size"), PVariant(36));
        const int size = sizeValue.toInt();
        if (size >= narrowestTape && size <= widestTape) {
            d->lineLength = size;
        } else {
            d->log(PString("Size %1 is not a tape width of %2 to %3 characters; the tape keeps %4")
                       .arg(std::vector<PVariant>{sizeValue, PVariant(narrowestTape), PVariant(widestTape),
                                                  PVariant(d->lineLength)})
                       .toStdString());
        }
        d->view.setShowTimeout(d->showTimeout);
        d->view.setLineLength(static_cast<std::size_t>(d->lineLength));
        if (d->view.isActive())
            d->view.show();
    });
    setLastError(result);
    return result;
}

bool PerformerBase::close()
{
    d->view.hide();
    return true;
}

PError PerformerBase::getLastError() const
{
    return d->lastError;
}

int PerformerBase::getLineLength() const
{
    return d->lineLength;
}

void PerformerBase::setLastError(const PError& error)
{
    if (error.code() == 0)
        return;
    d->log(error.toString().toStdString());
    d->lastError = error;
}

PError PerformerBase::dumpOperation(const PString& operation, const PString& input)
{
    if (d->dataFolder.size() == 0)
        return PError();
    // "<operation>_<date and time>_<shift state>_<shift number>_<document number>.txt"
    std::string path = d->dumpPrefix;
    path += fileNameSafe(operation);
    path += '_';
    path += currentDateTime("%Y%m%d%H%M%S");
    for (const int number : {d->shiftState, d->shiftNumber, d->documentNumber}) {
        path += '_';
        path += std::to_string(number);
    }
    path += ".txt";
    const bool kept = appendWholeFile(path, input.toStdString());
    d->log("dumpOperation: " + path);
    if (kept)
        return PError();
    // The dump is the register's record of the document: one that is not kept is not done.
    const PError failed = d->unusableFolder(operation.toStdString().c_str(), 0);
    setLastError(failed);
    return failed;
}

PerformerRegistry::PerformerRegistry()
    : devices(new std::map<PString, PerformerBase*>)
{
}

PerformerRegistry::~PerformerRegistry()
{
    closeAll();
    delete devices;
}

PerformerBase* PerformerRegistry::create(PString* identifier)
{
    PString id;
    do {
        id = PString("ksmo_dev%1").arg(PVariant(generateRandomString(12, 1)));
    } while (devices->count(id) != 0);
    PerformerBase* device = new PerformerBase;
    (*devices)[id] = device;
    if (identifier)
        *identifier = id;
    return (*devices)[id];
}

namespace {

PError badDeviceId(const char* function, int line)
{
    return PError(2, deviceText("SID_EXC_ERROR_BAD_DEVICE_ID", "bad dev id", "Неверный идентификатор устройства"),
                  PString(performerSource), PString(function), line);
}

} // namespace

PerformerBase* PerformerRegistry::get(const PString& identifier, PError* error) const
{
    PerformerBase* device = nullptr;
    const PError result = performGuarded("get", 124, [&] {
        const auto found = devices->find(identifier);
        if (found == devices->end())
            throw badDeviceId("get", 120);
        device = found->second;
    });
    if (error)
        *error = result;
    return result.code() == 0 ? device : nullptr;
}

bool PerformerRegistry::destroy(const PString& identifier, PError* error)
{
    const PError result = performGuarded("destroy", 106, [&] {
        const auto found = devices->find(identifier);
        if (found == devices->end())
            throw badDeviceId("destroy", 101);
        delete found->second;
        devices->erase(found);
    });
    if (error)
        *error = result;
    return result.code() == 0;
}

void PerformerRegistry::closeAll()
{
    for (auto& entry : *devices)
        delete entry.second;
    devices->clear();
}

std::vector<PString> PerformerRegistry::ids() const
{
    std::vector<PString> result;
    for (const auto& entry : *devices)
        result.push_back(entry.first);
    return result;
}
