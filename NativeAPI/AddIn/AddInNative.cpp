// The library's entry points, its process-wide globals and the component class.
#include "AddInNative_p.h"

#include "BuiltinTranslations.h"
#include "PDebug.h"
#include "PGuiFrame.h"
#include "PGuiManager.h"
#include "PLibraryUse.h"
#include "PObject.h"
#include "PSemanticEntry.h"
#include "PTranslation.h"
#include "PUtils.h"
#include "PXmlNodes.h"
#include "pconversion.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <map>
#include <string>

#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

const char* const kassimo::version = "5.0.1.2";

namespace {

// ---------------------------------------------------------------------------------------------
// The library's globals, built in this order when the library is loaded and destroyed in the
// reverse order when it is unloaded. Globals of other modules are reached through their
// accessors here, so that they too are built in this place of the order.

// 1. The module mutex.
std::mutex s_moduleMutex;

// 2. The class name and 3. the class-name list made from it (one class, no separator).
const PLibraryGlobal<const std::wstring> s_className(L"KassimoArdeno4");
const PLibraryGlobal<const std::u16string> s_classNames(s_className->begin(), s_className->end());

// 4. The instance registry: every live component object under its own address, as the
// platform holds it.
struct InstanceRegistry
{
    std::mutex mutex;
    std::map<const IComponentBase*, Kassimo*> objects;
};
const PLibraryGlobal<InstanceRegistry> s_instances;

// 5. The GUI thread's state.
const bool s_guiState = (PGuiManager::isRunning(), true);

// 6. The built-in message table.
const PLibraryGlobal<const std::string> s_builtInTable(builtinTranslations());

// 7. to 15.: the frame registry, the live PObjects, the log sink's teardown, the signature type
// names, the translator and the calling thread's random engine are made on first use inside
// their modules; making them here puts them in this place of the order. The text "%", the
// placeholder table and the current interface language are constants and an atomic that need
// no construction at load.
struct ModuleGlobals
{
    ModuleGlobals()
    {
        PGuiFrame::frameForHandle(0);        // 7. the receipt window's frames
        PObject::initRegistry();             // 10. live PObjects
        PDebugGlobal::arrangeTeardown();     // 11. the process-wide log sink's teardown
        semanticTypeTable();                 // 12. signature type names
        PTranslation::instance();            // 14. the translator
        initRandomEngines();                 // 15. random engines
    }
};
const ModuleGlobals s_moduleGlobals;

// ---------------------------------------------------------------------------------------------

PString fromPlatform(const WCHAR_T* text)
{
    std::u16string units;
    if (text)
        for (; *text; ++text)
            units.push_back(static_cast<char16_t>(*text));
    return PString(units);
}

const kassimo::Message identifierNotHandedBack = {
    "SID_EXC_ERROR_DEVICE_ID_NOT_HANDED_BACK",
    "The platform gave no memory for the device identifier",
    "Платформа не выделила память для идентификатора устройства"};

const kassimo::Message dataFolderRefused = {
    "SID_EXC_ERROR_DATAFOLDER_REFUSED",
    "The data folder %1 is a symbolic link or belongs to another user",
    "Папка данных %1 является символической ссылкой или принадлежит другому пользователю"};

const kassimo::Message dataFolderUnexamined = {
    "SID_EXC_ERROR_DATAFOLDER_UNEXAMINED",
    "The data folder %1 cannot be examined: %2",
    "Папку данных %1 невозможно проверить: %2"};

} // namespace

std::mutex& moduleMutex()
{
    return s_moduleMutex;
}

// ---------------------------------------------------------------------------------------------
// Exports

// Each answers as it does to a refusal once the library's globals have begun to go as the process
// ends under the call (see PLibraryUse.h).

PLATFORM_EXPORT const WCHAR_T* GetClassNames()
{
    static const WCHAR_T none[1] = {0};
    const PLibraryUse::Hold use;
    if (!use.granted())
        return none;
    std::lock_guard<std::mutex> lock(s_moduleMutex);
    return reinterpret_cast<const WCHAR_T*>(s_classNames->c_str());
}

PLATFORM_EXPORT int SetPlatformCapabilities(const int)
{
    std::lock_guard<std::mutex> lock(s_moduleMutex);
    return 3;
}

PLATFORM_EXPORT long GetClassObject(const WCHAR_T* name, IComponentBase** out)
{
    const PLibraryUse::Hold use;
    if (!use.granted())
        return 0;
    std::lock_guard<std::mutex> lock(s_moduleMutex);
    if (!name || !out)
        return 0;
    const std::wstring& className = *s_className;
    size_t i = 0;
    for (; name[i] && i < className.size(); ++i)
        if (static_cast<wchar_t>(name[i]) != className[i])
            return 0;
    if (name[i] || i != className.size())
        return 0;
    Kassimo* object = createComponent();
    if (!object)
        return 0;
    *out = object;
    // The result is only a token for "made": where long is narrower than a pointer it keeps
    // the low bits, which must not read as the 0 of "nothing made".
    const long token = static_cast<long>(reinterpret_cast<uintptr_t>(object));
    return token != 0 ? token : 1;
}

PLATFORM_EXPORT long DestroyObject(IComponentBase** in)
{
    const PLibraryUse::Hold use;
    if (!use.granted())
        return -1;
    std::lock_guard<std::mutex> lock(s_moduleMutex);
    if (!in)
        return -1;
    destroyComponent(*in);
    return 0;
}

Kassimo* createComponent()
{
    // Each object is a use of the library until it goes.
    if (!PLibraryUse::acquire())
        return nullptr;
    InstanceRegistry& instances = *s_instances;
    std::lock_guard<std::mutex> lock(instances.mutex);
    try {
        if (instances.objects.empty() && PTranslation::instance().isEmpty())
            PTranslation::instance().load(*s_builtInTable);
        Kassimo* object = new Kassimo();
        instances.objects[object] = object;
        return object;
    } catch (...) {
        PLibraryUse::release();
        throw;
    }
}

void destroyComponent(IComponentBase* object)
{
    InstanceRegistry& instances = *s_instances;
    std::lock_guard<std::mutex> lock(instances.mutex);
    auto entry = instances.objects.find(object);
    if (entry != instances.objects.end()) {
        delete entry->second;
        instances.objects.erase(entry);
        PLibraryUse::release();
    }
    if (instances.objects.empty()) {
        PGuiManager::stop();
        if (!PTranslation::instance().isEmpty())
            PTranslation::instance().clear();
    }
}

// ---------------------------------------------------------------------------------------------
// The component class

Kassimo::Kassimo()
    : PlatformNativeBaseCEL(PString(kassimo::version), PString(*s_className), 4000)
    , d(new KassimoPrivate)
{
}

Kassimo::~Kassimo()
{
    delete d->devices;
    delete d->settings;
    delete d;
}

bool PLATFORM_CALL Kassimo::Init(IHostConnection* connection)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    PError failure;
    {
        std::lock_guard<std::mutex> own(objectMutex());
        try {
            if (!isConnected()) {
                PlatformNativeBase::Init(connection);
                // Once per object, whatever connection the platform hands over.
                if (!d->methodsRegistered) {
                    d->methodsRegistered = true;
                    initMethods();
                }
            }
        } catch (const PError& raised) {
            failure = raised;
        } catch (const std::exception& raised) {
            failure = kassimo::error(2, PString(std::string(raised.what())), "Init", 284);
        } catch (...) {
            failure = kassimo::error(2, PString("Unexpected error"), "Init", 284);
        }
    }
    if (failure.code() != 0)
        postError(1003, failure);
    return failure.code() == 0;
}

void PLATFORM_CALL Kassimo::Dispose()
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    std::lock_guard<std::mutex> own(objectMutex());
    d->devices->closeAll();
}

void PLATFORM_CALL Kassimo::SetLocaleCode(const WCHAR_T* code)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    PTranslation::setCurrentLanguage(fromPlatform(code).contains(PString("ru")) ? 2 : 1);
    // The locale call does not go through the dispatcher: nothing may escape to the platform.
    try {
        fillParameters();
    } catch (const PError& raised) {
        setLastError(raised);
    } catch (const std::exception& raised) {
        setLastError(kassimo::error(2, PString(std::string(raised.what())), "SetLocaleCode"));
    } catch (...) {
        setLastError(kassimo::error(2, PString("Unexpected error"), "SetLocaleCode"));
    }
}

bool Kassimo::getDescription(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    const PString name = kassimo::text({"SID_EXC_PARAMETER_VALUE_EXDESCRIPTIONNAME",
                                        "Ardeno: Kassimo, scales, printer, customer display and terminal",
                                        "Ardeno: Кассимо, электронных весов, принтера этикеток, дисплея покупателя, "
                                        "эквайрингового терминала"});
    const PString description = kassimo::text({"SID_EXC_PARAMETER_VALUE_EXDESCRIPTION",
                                               "Ardeno: Kassimo, scales, printer, customer display and terminal",
                                               "Ardeno: Кассимо, электронных весов, принтера этикеток, дисплея "
                                               "покупателя, эквайрингового терминала для подключения к Ardeno"});
    const PString equipment = kassimo::text({"SID_EXC_PARAMETER_VALUE_EQUIPMENT", "Kassimo", "Кассимо"});

    PXmlDocument document;
    PXmlElement root = document.createElement(PString("DriverDescription"));
    root.setAttribute(PString("Name"), PVariant(name));
    root.setAttribute(PString("Description"), PVariant(description));
    root.setAttribute(PString("EquipmentType"), PVariant(equipment));
    root.setAttribute(PString("IntegrationComponent"), PVariant("false"));
    root.setAttribute(PString("MainDriverInstalled"), PVariant("true"));
    root.setAttribute(PString("DriverVersion"), PVariant(kassimo::version));
    root.setAttribute(PString("IntegrationComponentVersion"), PVariant(kassimo::version));
    root.setAttribute(PString("DownloadURL"), PVariant("https://www.example.com/kassimo/download/"));
    root.setAttribute(PString("LogIsEnabled"), PVariant("true"));
    root.setAttribute(PString("LogPath"), PVariant(defaultTempFolder()));
    document.appendChild(root);

    PString2var(&params[0], document.toString(), memory);
    bool2var(ret, true);
    return true;
}

bool Kassimo::getParameters(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    fillParameters();
    bool2var(ret, true);
    PString2var(&params[0], d->settings->toXml(), memory);
    return true;
}

bool Kassimo::setParameter(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    const PString name = var2PString(&params[0]);
    if (name == PString("EquipmentType")) {
        bool2var(ret, true);
        return true;
    }
    if (!d->settings->setParameter(name, &params[1])) {
        bool2var(ret, false);
        throw d->settings->getLastError();
    }
    // Kept beside the form, so that a rebuild of the form does not forget it.
    const PVariant value = var2PVariant(&params[1]);
    if (!d->setValues.insertValue(name, value))
        d->setValues.updateValue(name, value);
    bool2var(ret, true);
    return true;
}

bool kassimo::isRefusedFolder(const PString& path, int* systemError)
{
    if (systemError)
        *systemError = 0;
    const boost::filesystem::path folder = toBoostPath(path);
#ifdef _WIN32
    return boost::filesystem::is_symlink(boost::filesystem::symlink_status(folder));
#else
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        if (systemError)
            *systemError = errno;
        return true;
    }
    return S_ISLNK(info.st_mode) || info.st_uid != ::geteuid();
#endif
}

// The default data folder lies in the shared temporary folder, where another user could have
// put a folder or a link of the same name first. A folder there is made for the owner alone,
// and one that is a link or belongs to someone else is refused: both the folder as written (a
// link put in its place is never followed) and the folder it resolves to, whose missing levels
// are made here. A folder elsewhere is the user's choice, made by the device as usual.
PError Kassimo::prepareDataFolder(const PPropertyBag& values) const
{
    namespace fs = boost::filesystem;
    const PString text = dataFolderText(values);
    if (text.size() == 0)
        return PError();
    const fs::path temp = fs::weakly_canonical(toBoostPath(PString(defaultTempFolder())));
    auto refused = [&](const fs::path& path, int systemError) {
        // A folder that cannot be examined is refused for the system's reason, not for a guessed one.
        const PString message =
            systemError != 0 ? kassimo::text(dataFolderUnexamined)
                                   .arg(PVariant(fromBoostPath(path)), PVariant(PString(systemErrorText(systemError))))
                             : kassimo::text(dataFolderRefused).arg(PVariant(fromBoostPath(path)));
        return kassimo::error(200, message, "open");
    };

    const struct {
        fs::path folder;
        bool makeMissing;
    } forms[] = {
        {fs::absolute(toBoostPath(text)).lexically_normal(), false},
        {toBoostPath(resolvedFolder(text)), true},
    };
    for (const auto& form : forms) {
        // The part of the folder below the temporary folder, one level after another.
        const fs::path relative = form.folder.lexically_relative(temp);
        if (relative.empty() || *relative.begin() == "..")
            continue;
        fs::create_directories(temp);
        fs::path current = temp;
        for (const fs::path& part : relative) {
            if (part.empty() || part == ".")
                continue;
            current /= part;
            boost::system::error_code ignored;
            const fs::file_status status = fs::symlink_status(current, ignored);
            if (fs::is_symlink(status))
                return refused(current, 0);
            if (!fs::exists(status)) {
                if (!form.makeMissing)
                    break;
                makeFolder(fromBoostPath(current));
            }
            int systemError = 0;
            if (kassimo::isRefusedFolder(fromBoostPath(current), &systemError))
                return refused(current, systemError);
        }
    }
    return PError();
}

bool Kassimo::open(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    PError failure;
    PString identifier;
    PPropertyBag values = parameterValues();
    PerformerBase* device = d->devices->create(&identifier);
    try {
        if (!device)
            throw kassimo::error(2,
                                 kassimo::text({"SID_EXC_ERROR_FAILED_TO_CREATE_CEL_DEVICE", "Fail to create device",
                                                "Не удалось создать устройствро"}),
                                 "open", 921);
        values.insertValue(PString("Version"), PVariant(PString(kassimo::version)));
        kassimo::check(prepareDataFolder(values));
        kassimo::check(device->open(values));
        // A device the platform cannot name is of no use: without the identifier the opening fails.
        if (!PString2var(&params[0], identifier, memory))
            throw kassimo::error(2, kassimo::text(identifierNotHandedBack), "open");
    } catch (const PError& raised) {
        failure = raised;
    } catch (const std::exception& raised) {
        failure = kassimo::error(2, PString(std::string(raised.what())), "open", 937);
    } catch (...) {
        failure = kassimo::error(2, PString("Unexpected error"), "open", 937);
    }
    if (failure.code() == 0) {
        bool2var(ret, true);
        return true;
    }
    d->devices->destroy(identifier, nullptr);
    clearVar(&params[0]);
    bool2var(ret, false);
    setLastError(failure);
    return true;
}

bool Kassimo::close(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    PError failure;
    const PString identifier = var2PString(&params[0]);
    PError lookup;
    PerformerBase* device = d->devices->get(identifier, &lookup);
    try {
        if (!device)
            throw kassimo::error(2, kassimo::text(kassimo::failedToGetDevice), "close", 964);
        if (!device->close())
            throw device->getLastError();
    } catch (const PError& raised) {
        failure = raised;
    } catch (const std::exception& raised) {
        failure = kassimo::error(2, PString(std::string(raised.what())), "close", 971);
    } catch (...) {
        failure = kassimo::error(2, PString("Unexpected error"), "close", 971);
    }
    if (failure.code() == 0)
        bool2var(ret, true);
    d->devices->destroy(identifier, nullptr);
    if (failure.code() != 0) {
        bool2var(ret, false);
        setLastError(failure);
    }
    return true;
}

bool Kassimo::test(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    PString2var(&params[0], kassimo::text({"SID_EXC_MESSAGE_SUCCESSEFULL_TEST", "Success connect", "Успешное подключение"}),
                memory);
    PString2var(&params[1], PString(), memory);
    bool2var(ret, true);
    return true;
}

bool Kassimo::getAdditionalActions(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    PString2var(&params[0], PString(), memory);
    bool2var(ret, true);
    return true;
}

bool Kassimo::doAdditionalAction(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    std::lock_guard<std::mutex> module(s_moduleMutex);
    null2var(&params[0]);
    bool2var(ret, true);
    return true;
}
