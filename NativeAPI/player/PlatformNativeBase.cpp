/*
 * Implements the slots that the host calls on a native component. Init and setMemoryManager store
 * the connection and the memory manager; the property and method slots look entries up by index
 * through propertyCount, propertyAt, methodAt and similar members, and write names and values
 * through that manager. The index slots run inside indexSlot, which turns any exception into the
 * slot's failure answer and hands the error to postError. postError records it as the last error
 * and sends it to the host when connected. PlatformNativeBaseEx adds a heap mutex per object, and
 * PlatformNativeBaseCEL adds service methods for revision, last error, version and localization;
 * the remaining ones either answer unsupported or succeed with empty results.
 */
#include "PlatformNativeBase.h"

#include "PDebug.h"
#include "PTranslation.h"
#include "pconversion.h"

#include <tinyxml2.h>

#include <string>

namespace {

const char* const kModule = "NativeAPI/player/PlatformNativeBase";

PString indexText(long index)
{
    return PString(std::to_string(index));
}

// Index out of range for a slot: code 2, the slot's message and the index.
PError indexError(const char* message, long index, const char* function, int line)
{
    // For index 7 in GetPropVal the message reads "no prop found for index 7".
    return PError(2, PString(message) + indexText(index), PString(kModule), PString(function), line);
}

// Indexes compared as unsigned numbers: negative ones are out of range too.
bool inRange(long index, long count)
{
    // For count 0 every index is out of range.
    return index >= 0 && index < count;
}

// A zero-terminated copy of the name in a block of the platform, or null.
WCHAR_T* nameBlock(IMemoryManager* manager, const PString& name)
{
    // Without a manager no block can be made, so names come back null.
    if (!manager)
        return nullptr;
    // The units string must outlive the allocWideString call, since only a pointer to it is
    // passed.
    const std::u16string units = name.toStdU16String();
    return allocWideString(manager, units.c_str());
}

// The message of a text that PError::toString made ("file:function:line[code]message", the
// location parts only where known): the part after the code. Any other text is kept whole.
PString messageOfErrorText(const PString& text)
{
    const std::string whole = text.toStdString();
    // For "mod:fn:12[5]bad pattern" the code "5" is all digits and the location ends in ":12", so
    // the result is "bad pattern"; "[3]text" has an empty location and gives "text".
    const std::size_t open = whole.find('[');
    const std::size_t close = whole.find(']', open);
    if (open == std::string::npos || close == std::string::npos || close == open + 1)
        return text;
    // A bracket holding anything but digits or '-', as in "see [x]", is no error code, and the
    // text stays whole.
    if (whole.find_first_not_of("-0123456789", open + 1) != close)
        return text;
    const std::string location = whole.substr(0, open);
    const std::size_t lastColon = location.rfind(':');
    // The location must be empty or end in a colon and digits; "a[2]b" has the location "a"
    // without a colon and is kept whole.
    const bool located = location.empty()
                         || (lastColon != std::string::npos
                             && location.find_first_not_of("0123456789", lastColon + 1) == std::string::npos);
    return located ? PString(whole.substr(close + 1)) : text;
}

} // namespace

class PlatformNativeBasePrivate
{
public:
    PString version;
    PString name;
    PError lastError;
    // Guards lastError alone.
    mutable std::mutex errorMutex;

    // Every write of lastError goes through here, and lastError() reads it under the same lock, so
    // reads and writes from different threads do not overlap.
    void storeError(const PError& error)
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        lastError = error;
    }
};

// PlatformNativeBase

PlatformNativeBase::PlatformNativeBase() : PlatformNativeBase(PString(), PString()) {}

PlatformNativeBase::PlatformNativeBase(const PString& version, const PString& name)
    : d(new PlatformNativeBasePrivate)
{
    d->version = version;
    d->name = name;
}

PlatformNativeBase::~PlatformNativeBase()
{
    delete d;
}

#if defined(_WIN32)
void* PLATFORM_CALL PlatformNativeBase::deletingDestructor(unsigned int flags)
{
    // Bit 1 of flags asks for the storage to be freed as well; without it only the destructor
    // runs, and the caller frees the memory.
    if (flags & 1)
        delete this;
    else
        this->~PlatformNativeBase();
    return this;
}
#endif

bool PlatformNativeBase::isConnected()
{
    return m_hostConnection != nullptr;
}

bool PLATFORM_CALL PlatformNativeBase::Init(IHostConnection* connection)
{
    // A null connection gives false, so the host sees a failed initialization; postError then only
    // stores errors.
    m_hostConnection = connection;
    return isConnected();
}

bool PLATFORM_CALL PlatformNativeBase::setMemoryManager(IMemoryManager* manager)
{
    m_memoryManager = manager;
    // Only the pointer is kept; with a null manager every later name slot returns null.
    return manager != nullptr;
}

long PLATFORM_CALL PlatformNativeBase::GetInterfaceVersion()
{
    // PlatformNativeBaseCEL overrides this with its stored revision.
    return 3003;
}

// Nothing is released here; the private goes with the destructor.
void PLATFORM_CALL PlatformNativeBase::Dispose() {}

bool PLATFORM_CALL PlatformNativeBase::RegisterExtensionName(WCHAR_T** name)
{
    IMemoryManager* const manager = m_memoryManager;
    if (!manager || !name)
        return false;
    *name = nameBlock(manager, d->name);
    // A refused block is a failure, not a success with a null name.
    return *name != nullptr;
}

long PLATFORM_CALL PlatformNativeBase::GetNPropCount()
{
    return propertyCount();
}

long PLATFORM_CALL PlatformNativeBase::FindPropIndex(const WCHAR_T* name)
{
    // The host's zero-terminated name becomes a PString, and findProp's answer is returned as is,
    // including its answer for an unknown name.
    return findProp(PString(name));
}

// Shared frame of the index-based slots: a raised PError (or anything else,
// as code 2 at otherLine) gives the failure answer and is posted with 1003.
template <class Answer, class Work>
static Answer indexSlot(PlatformNativeBase* self, const char* function, int otherLine, Answer failure, Work work)
{
    // Starts as failure, so a thrown exception leaves the failure answer in place.
    Answer answer = failure;
    PError error;
    try {
        answer = work();
    } catch (const PError& e) {
        // A PError keeps its own code and location; any other exception becomes code 2 with an
        // empty message.
        error = e;
    } catch (...) {
        error = PError(2, PString(), PString(kModule), PString(function), otherLine);
    }
    if (error.code() != 0) {
        answer = failure;
        // The error is stored as the last error before the host sees it, so a later getLastError
        // call returns it.
        self->postError(PWCodeCallFailed, self->name(), error);
    }
    return answer;
}

const WCHAR_T* PLATFORM_CALL PlatformNativeBase::GetPropName(long index, long alias)
{
    // The explicit Answer type makes the lambda's pointer result and the nullptr failure agree.
    return indexSlot<const WCHAR_T*>(this, "GetPropName", 166, nullptr, [&]() -> const WCHAR_T* {
        if (!inRange(index, propertyCount()))
            throw indexError("no prop found for index ", index, "GetPropName", 153);
        const PString own = propertyAt(index).name();
        // alias 1 gives the registered name and any other value gives propertyAlias of it; a
        // refused block gives null without posting an error.
        return nameBlock(m_memoryManager, alias == 1 ? own : propertyAlias(own));
    });
}

bool PLATFORM_CALL PlatformNativeBase::GetPropVal(const long index, tVariant* value)
{
    return indexSlot(this, "GetPropVal", 201, false, [&]() {
        if (!inRange(index, propertyCount()))
            throw indexError("no prop found for index ", index, "GetPropVal", 187);
        PProperty property = propertyAt(index);
        // As in CallAsFunc, the record is detached before setMemoryManager, and getValue writes
        // into value through that manager.
        property.detach();
        property.setMemoryManager(m_memoryManager);
        return property.getValue(value);
    });
}

bool PLATFORM_CALL PlatformNativeBase::SetPropVal(const long index, tVariant* value)
{
    return indexSlot(this, "SetPropVal", 236, false, [&]() {
        if (!inRange(index, propertyCount()))
            throw indexError("no prop found for index ", index, "SetPropVal", 222);
        PProperty property = propertyAt(index);
        property.detach();
        property.setMemoryManager(m_memoryManager);
        // The setter's own answer is returned; only a thrown error is posted, so a setter that
        // returns false posts nothing.
        return property.setValue(value);
    });
}

bool PLATFORM_CALL PlatformNativeBase::IsPropReadable(const long index)
{
    return indexSlot(this, "IsPropReadable", 267, false, [&]() {
        if (!inRange(index, propertyCount()))
            throw indexError("no prop found for index ", index, "IsPropReadable", 257);
        // A property is readable exactly when it has a getter.
        return propertyAt(index).hasGetter();
    });
}

bool PLATFORM_CALL PlatformNativeBase::IsPropWritable(const long index)
{
    return indexSlot(this, "IsPropWritable", 298, false, [&]() {
        if (!inRange(index, propertyCount()))
            throw indexError("no prop found for index ", index, "IsPropWritable", 288);
        return propertyAt(index).hasSetter();
    });
}

long PLATFORM_CALL PlatformNativeBase::GetNMethodCount()
{
    return methodCount();
}

long PLATFORM_CALL PlatformNativeBase::FindMethodIndex(const WCHAR_T* name)
{
    return findMethod(PString(name));
}

const WCHAR_T* PLATFORM_CALL PlatformNativeBase::GetMethodName(const long index, const long alias)
{
    return indexSlot<const WCHAR_T*>(this, "GetMethodName", 367, nullptr, [&]() -> const WCHAR_T* {
        if (!inRange(index, methodCount()))
            throw indexError("no method found for index ", index, "GetMethodName", 354);
        const PString own = methodAt(index).name();
        // alias 0 gives the registered name and any other value gives methodAlias of it.
        return nameBlock(m_memoryManager, alias == 0 ? own : methodAlias(own));
    });
}

long PLATFORM_CALL PlatformNativeBase::GetNParams(const long index)
{
    // -1 is the answer for a bad index or any thrown error.
    return indexSlot(this, "GetNParams", 398, -1L, [&]() {
        if (!inRange(index, methodCount()))
            throw indexError("no method found for index ", index, "GetNParams", 388);
        return static_cast<long>(methodAt(index).semantic().paramCount());
    });
}

bool PLATFORM_CALL PlatformNativeBase::GetParamDefValue(const long method, const long param, tVariant* value)
{
    return indexSlot(this, "GetParamDefValue", 433, false, [&]() {
        if (!inRange(method, methodCount()))
            throw indexError("no method found for index ", method, "GetParamDefValue", 421);
        // A negative parameter index answers false without posting an error, as does a parameter
        // without a default.
        if (param < 0)
            return false;
        const PVariant defaultValue = methodAt(method).semantic().defaultValue(static_cast<size_t>(param));
        if (!defaultValue.isValid())
            return false;
        // The default is written into value through the host's memory manager.
        return PVariant2var(value, defaultValue, m_memoryManager);
    });
}

bool PLATFORM_CALL PlatformNativeBase::HasRetVal(const long index)
{
    return indexSlot(this, "HasRetVal", 464, false, [&]() {
        if (!inRange(index, methodCount()))
            throw indexError("no method found for index ", index, "HasRetVal", 454);
        return methodAt(index).hasRetVal();
    });
}

bool PLATFORM_CALL PlatformNativeBase::CallAsProc(const long index, tVariant* params, const long count)
{
    return indexSlot(this, "CallAsProc", 502, false, [&]() {
        // The range is not checked here; only an invalid PMethod from methodAt is reported as a
        // missing method.
        PMethod method = methodAt(index);
        if (!method.isValid())
            throw indexError("no method found for index ", index, "CallAsProc", 484);
        // Functions are refused here, since a procedure call passes a null result and gives the
        // method nowhere to store a value.
        if (method.hasRetVal())
            throw indexError("no proc-method found for index ", index, "CallAsProc", 487);
        method.detach();
        method.setMemoryManager(m_memoryManager);
        method(nullptr, params, count);
        return true;
    });
}

bool PLATFORM_CALL PlatformNativeBase::CallAsFunc(const long index, tVariant* result, tVariant* params,
                                                  const long count)
{
    return indexSlot(this, "CallAsFunc", 537, false, [&]() {
        PMethod method = methodAt(index);
        if (!method.isValid())
            throw indexError("no method found for index ", index, "CallAsFunc", 522);
        // The registry's record is never changed by a call.
        method.detach();
        method.setMemoryManager(m_memoryManager);
        // Failures reach the host only as exceptions, since the slot answers true whenever the
        // call returns.
        method(result, params, count);
        return true;
    });
}

void PLATFORM_CALL PlatformNativeBase::SetUserLanguage(const WCHAR_T* code)
{
    SetLocaleCode(code);
}

PLATFORM_FOREIGN_CALL void PlatformNativeBase::postError(unsigned short wcode, const PString& source,
                                                         const PError& error)
{
    // The error is stored even when no host is connected.
    d->storeError(error);
    IHostConnection* const connection = m_hostConnection;
    if (!connection)
        return;
    // The UTF-16 copies live until PostError returns, since only their pointers are passed.
    const std::u16string sourceText = source.toStdU16String();
    const std::u16string description = error.message().toStdU16String();
    // The error's own code is passed on as the host's numeric code.
    connection->PostError(wcode, sourceText.c_str(), description.c_str(), error.code());
}

void PlatformNativeBase::postError(unsigned short wcode, const PError& error)
{
    // The component's own name is the source.
    postError(wcode, d->name, error);
}

void PlatformNativeBase::setLastError(const PError& error)
{
    d->storeError(error);
}

PError PlatformNativeBase::lastError() const
{
    // A copy is returned under the lock, so a later storeError does not change it.
    std::lock_guard<std::mutex> lock(d->errorMutex);
    return d->lastError;
}

PString PlatformNativeBase::componentVersion() const
{
    return d->version;
}

PString PlatformNativeBase::name() const
{
    return d->name;
}

IHostConnection* PlatformNativeBase::hostConnection() const
{
    return m_hostConnection;
}

IMemoryManager* PlatformNativeBase::memoryManager() const
{
    return m_memoryManager;
}

// PlatformNativeBaseEx

PlatformNativeBaseEx::PlatformNativeBaseEx() : PlatformNativeBaseEx(PString(), PString()) {}

// The mutex is on the heap and lives as long as the object; objectMutex hands out a reference to
// it for callers to lock.
PlatformNativeBaseEx::PlatformNativeBaseEx(const PString& version, const PString& name)
    : PlatformNativeBase(version, name), m_mutex(new std::mutex)
{
}

PlatformNativeBaseEx::~PlatformNativeBaseEx()
{
    delete m_mutex;
}

std::mutex& PlatformNativeBaseEx::objectMutex()
{
    return *m_mutex;
}

// PlatformNativeBaseCEL

PlatformNativeBaseCEL::PlatformNativeBaseCEL() : PlatformNativeBaseCEL(PString(), PString(), 4000) {}

// The revision is kept in a heap int and reported by GetInterfaceVersion in place of the base
// value.
PlatformNativeBaseCEL::PlatformNativeBaseCEL(const PString& version, const PString& name, int revision)
    : PlatformNativeBaseEx(version, name), m_interfaceRevision(new int(revision))
{
}

PlatformNativeBaseCEL::~PlatformNativeBaseCEL()
{
    delete m_interfaceRevision;
}

long PLATFORM_CALL PlatformNativeBaseCEL::GetInterfaceVersion()
{
    return *m_interfaceRevision;
}

bool PlatformNativeBaseCEL::unsupported(tVariant* result, const char* function, int line)
{
    // The message is picked by language through russianOrEnglish; code 1 with PWCodeUnsupported
    // goes to the host and into the last error.
    const PError error(1, russianOrEnglish(PString("Метод не поддерживается"), PString("Method unsupported")),
                       PString(kModule), PString(function), line);
    postError(PWCodeUnsupported, name(), error);
    // The result, when given, is set to false, so the refusal shows as a value too.
    if (result)
        bool2var(result, false);
    return false;
}

bool PlatformNativeBaseCEL::getDescription(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "getDescription", 670);
}

bool PlatformNativeBaseCEL::getInterfaceRevision(tVariant* result, tVariant*, long, IMemoryManager*)
{
    // The revision goes to the result as a 4-byte integer (VTYPE_I4).
    if (result)
        int2var(result, GetInterfaceVersion(), VTYPE_I4);
    return true;
}

bool PlatformNativeBaseCEL::getLastError(tVariant* result, tVariant* params, long, IMemoryManager* manager)
{
    const PError error = lastError();
    // The code goes to the result as VTYPE_HRESULT, and the message goes into the first parameter.
    if (result)
        int2var(result, error.code(), VTYPE_HRESULT);
    PString2var(params, error.message(), manager);
    return true;
}

bool PlatformNativeBaseCEL::version(tVariant* result, tVariant*, long, IMemoryManager* manager)
{
    PString2var(result, componentVersion(), manager);
    return true;
}

PString PlatformNativeBaseCEL::localizationPattern() const
{
    const int language = PTranslation::currentLanguage();
    PTranslation& translator = PTranslation::instance();
    // Only the ids of the current language are listed, each with its translation in that language.
    const std::vector<PString> ids = translator.stringIds(language);

    tinyxml2::XMLDocument document;
    // After the declaration the output reads <ExtCompT progId="name"><Strings><String
    // id="x">text</String>…</Strings></ExtCompT>, printed compactly.
    document.InsertFirstChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("ExtCompT");
    root->SetAttribute("progId", name().toStdString().c_str());
    document.InsertEndChild(root);
    tinyxml2::XMLElement* strings = document.NewElement("Strings");
    root->InsertEndChild(strings);
    for (const PString& id : ids) {
        tinyxml2::XMLElement* string = document.NewElement("String");
        string->SetAttribute("id", id.toStdString().c_str());
        string->SetText(translator.translate(id, PString(), language).toStdString().c_str());
        strings->InsertEndChild(string);
    }
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return PString(std::string(printer.CStr()));
}

bool PlatformNativeBaseCEL::getLocalizationPattern(tVariant* result, tVariant* params, long, IMemoryManager* manager)
{
    // The pattern goes into the first parameter; the result, when given, is true.
    PString2var(params, localizationPattern(), manager);
    if (result)
        bool2var(result, true);
    return true;
}

bool PlatformNativeBaseCEL::setLocalization(tVariant* result, tVariant* params, long count, IMemoryManager*)
{
    // The pattern is read from the second parameter; with fewer than two parameters an empty
    // pattern is passed to loadTrForLocale.
    const PString pattern = params && count > 1 ? var2PString(params + 1) : PString();
    // The pattern is loaded into OtherLocale, which becomes the current language only after it
    // loads.
    const PError error = PTranslation::instance().loadTrForLocale(PTranslation::OtherLocale, pattern);
    if (error.code() != 0) {
        // A pattern that does not load leaves the interface language alone. The user reads the
        // last error: it shows the message alone, and the log keeps where it was raised.
        PDebug(1) << ("SetLocalization: " + error.toString().toStdString());
        // For an error whose message is "mod:fn:12[5]bad", the stored last error holds "bad" with
        // the same code.
        PError shown = error;
        shown.setError(error.code(), messageOfErrorText(error.message()));
        setLastError(shown);
        if (result)
            bool2var(result, false);
        return false;
    }
    PTranslation::setCurrentLanguage(PTranslation::OtherLocale);
    if (result)
        bool2var(result, true);
    return true;
}

bool PlatformNativeBaseCEL::getParameters(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "getParameters", 733);
}

bool PlatformNativeBaseCEL::setParameter(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "setParameter", 740);
}

bool PlatformNativeBaseCEL::open(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "open", 746);
}

bool PlatformNativeBaseCEL::close(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "close", 753);
}

bool PlatformNativeBaseCEL::test(tVariant* result, tVariant*, long, IMemoryManager*)
{
    return unsupported(result, "test", 760);
}

bool PlatformNativeBaseCEL::getAdditionalActions(tVariant* result, tVariant* params, long, IMemoryManager* manager)
{
    // An empty text goes into the first parameter; without params or a manager nothing is written,
    // and the slot still answers true.
    if (params && manager)
        PString2var(params, PString(), manager);
    if (result)
        bool2var(result, true);
    return true;
}

bool PlatformNativeBaseCEL::doAdditionalAction(tVariant* result, tVariant*, long, IMemoryManager*)
{
    // Every action is accepted with true, and nothing is done.
    if (result)
        bool2var(result, true);
    return true;
}
