#ifndef PLATFORMNATIVEBASE_H
#define PLATFORMNATIVEBASE_H

// The component base classes that answer the platform's add-in interface:
// PlatformNativeBase (connection, memory manager, errors, registry-backed
// method and property slots), PlatformNativeBaseEx (a per-object mutex for
// the component class) and PlatformNativeBaseCEL (the equipment-driver
// standard methods with their defaults).

#include "PError.h"
#include "PMethod.h"
#include "PString.h"
#include "PlatformTypes.h"

#include <atomic>
#include <mutex>

class PlatformNativeBasePrivate;

class PlatformNativeBase : public IComponentBase, public PVKExtention
{
public:
    PlatformNativeBase();
    PlatformNativeBase(const PString& version, const PString& name);

    // Declared first: the class chain's own slots follow those of IInitDoneBase.
    virtual bool isConnected();

    ~PlatformNativeBase() override;

#if defined(_WIN32)
    void* PLATFORM_CALL deletingDestructor(unsigned int flags) override;
#endif

    // IInitDoneBase
    bool PLATFORM_CALL Init(IHostConnection* connection) override;
    bool PLATFORM_CALL setMemoryManager(IMemoryManager* manager) override;
    long PLATFORM_CALL GetInterfaceVersion() override;
    void PLATFORM_CALL Dispose() override;

    // ILanguageExtenderBase, answered from the registry.
    bool PLATFORM_CALL RegisterExtensionName(WCHAR_T** name) override;
    long PLATFORM_CALL GetNPropCount() override;
    long PLATFORM_CALL FindPropIndex(const WCHAR_T* name) override;
    const WCHAR_T* PLATFORM_CALL GetPropName(long index, long alias) override;
    bool PLATFORM_CALL GetPropVal(const long index, tVariant* value) override;
    bool PLATFORM_CALL SetPropVal(const long index, tVariant* value) override;
    bool PLATFORM_CALL IsPropReadable(const long index) override;
    bool PLATFORM_CALL IsPropWritable(const long index) override;
    long PLATFORM_CALL GetNMethodCount() override;
    long PLATFORM_CALL FindMethodIndex(const WCHAR_T* name) override;
    const WCHAR_T* PLATFORM_CALL GetMethodName(const long index, const long alias) override;
    long PLATFORM_CALL GetNParams(const long index) override;
    bool PLATFORM_CALL GetParamDefValue(const long method, const long param, tVariant* value) override;
    bool PLATFORM_CALL HasRetVal(const long index) override;
    bool PLATFORM_CALL CallAsProc(const long index, tVariant* params, const long count) override;
    bool PLATFORM_CALL CallAsFunc(const long index, tVariant* result, tVariant* params, const long count) override;

    // UserLanguageBase: the same as SetLocaleCode. LocaleBase::SetLocaleCode
    // is left to the component class.
    void PLATFORM_CALL SetUserLanguage(const WCHAR_T* code) override;

    // The last error and the two platform pointers may be read and written from
    // several platform threads at once: the error under the object's error lock
    // (never held while the platform is called), the pointers as atomics.

    // Stores the error as the last error, then posts it to the platform when
    // connected (wcode, source, message, code as scode).
    void postError(unsigned short wcode, const PString& source, const PError& error);
    // The same with the object's name as source.
    void postError(unsigned short wcode, const PError& error);
    // Stores the error as the last error; reports nothing.
    void setLastError(const PError& error);
    PError lastError() const;

    PString componentVersion() const;
    PString name() const;
    IHostConnection* hostConnection() const;
    IMemoryManager* memoryManager() const;

private:
    std::atomic<IHostConnection*> m_hostConnection{nullptr};
    std::atomic<IMemoryManager*> m_memoryManager{nullptr};
    PlatformNativeBasePrivate* d;
};

class PlatformNativeBaseEx : public PlatformNativeBase
{
public:
    PlatformNativeBaseEx();
    PlatformNativeBaseEx(const PString& version, const PString& name);
    ~PlatformNativeBaseEx() override;

    // The object's own mutex; the framework never locks it.
    std::mutex& objectMutex();

private:
    std::mutex* m_mutex;
};

// wcode of a failed interface call and of an unsupported driver method.
enum : unsigned short { PWCodeCallFailed = 1003, PWCodeUnsupported = 1006 };

class PlatformNativeBaseCEL : public PlatformNativeBaseEx
{
public:
    // Revision 4000.
    PlatformNativeBaseCEL();
    PlatformNativeBaseCEL(const PString& version, const PString& name, int revision);
    ~PlatformNativeBaseCEL() override;

    // The interface revision.
    long PLATFORM_CALL GetInterfaceVersion() override;

    // Driver-standard methods, in slot order. Each takes (result, parameter
    // array, count, memory manager); the dispatch does not use their bool.
    virtual bool getDescription(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool getInterfaceRevision(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool getLastError(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool version(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool getLocalizationPattern(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool setLocalization(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool getParameters(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool setParameter(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool open(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool close(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool test(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool getAdditionalActions(tVariant* result, tVariant* params, long count, IMemoryManager* manager);
    virtual bool doAdditionalAction(tVariant* result, tVariant* params, long count, IMemoryManager* manager);

    // The localisation pattern "ExtCompT" of the current interface language.
    PString localizationPattern() const;

protected:
    // Answer of a driver method the class does not support: posts code 1
    // ("Method unsupported") with wcode 1006, sets the result to false.
    bool unsupported(tVariant* result, const char* function, int line);

private:
    int* m_interfaceRevision;
};

#endif // PLATFORMNATIVEBASE_H
