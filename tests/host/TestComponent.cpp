// A small component on the framework, built as its own library so that the
// test host can drive the framework from outside: the thirteen
// driver-standard methods bound to their virtual slots, plus a few methods and
// properties of its own. Class name "TestComponent", version "1.2.3", revision 4000.
#include "PMethod.h"
#include "PTranslation.h"
#include "PlatformNativeBase.h"
#include "pconversion.h"

#include <functional>
#include <map>
#include <mutex>

namespace {

const char16_t kClassName[] = u"TestComponent";

// Two identifiers in both languages, in the message table's format.
const char kTable[] =
    "<Settings><Strings/><Locales>"
    "<Locale id=\"us\"><String id=\"SID_ONE\">one</String><String id=\"SID_TWO\">two</String></Locale>"
    "<Locale id=\"ru\"><String id=\"SID_ONE\">один</String><String id=\"SID_TWO\">два</String></Locale>"
    "</Locales></Settings>";

class TestComponent : public PlatformNativeBaseCEL
{
public:
    TestComponent() : PlatformNativeBaseCEL(PString("1.2.3"), PString(kClassName), 4000) {}

    bool PLATFORM_CALL Init(IHostConnection* connection) override
    {
        if (isConnected())
            return true;
        const bool connected = PlatformNativeBase::Init(connection);
        if (registered)
            return connected;
        registered = true;
        try {
            registerMethods();
            registerProperties();
        } catch (const PError& e) {
            postError(PWCodeCallFailed, e);
            return false;
        }
        return connected;
    }

    void PLATFORM_CALL SetLocaleCode(const WCHAR_T* code) override
    {
        PTranslation::setCurrentLanguage(PString(code).contains(PString("ru")) ? 2 : 1);
    }

private:
    typedef bool (PlatformNativeBaseCEL::*Slot)(tVariant*, tVariant*, long, IMemoryManager*);

    void add(const char* russian, const char* english, const char* signature, PMethodBody body)
    {
        addMethod(PMethod(PString(english), PMethodSemantic::fromString(signature), std::move(body)),
                  PString(russian));
    }

    void addSlot(const char* russian, const char* english, const char* signature, Slot slot)
    {
        add(russian, english, signature, [this, slot](tVariant* r, tVariant* p, long c, IMemoryManager* m) {
            return (this->*slot)(r, p, c, m);
        });
    }

    void registerMethods()
    {
        addSlot("ПолучитьОписание", "GetDescription", "BOOL(REF)", &PlatformNativeBaseCEL::getDescription);
        addSlot("ПолучитьПараметры", "GetParameters", "BOOL(REF)", &PlatformNativeBaseCEL::getParameters);
        addSlot("УстановитьПараметр", "SetParameter", "BOOL(WSTR,VARIANT)", &PlatformNativeBaseCEL::setParameter);
        addSlot("ПолучитьРевизиюИнтерфейса", "GetInterfaceRevision", "REF()",
                &PlatformNativeBaseCEL::getInterfaceRevision);
        addSlot("ПолучитьОшибку", "GetLastError", "REF(REF)", &PlatformNativeBaseCEL::getLastError);
        addSlot("ПолучитьНомерВерсии", "Version", "REF()", &PlatformNativeBaseCEL::version);
        addSlot("ПолучитьШаблонЛокализации", "GetLocalizationPattern", "REF(REF)",
                &PlatformNativeBaseCEL::getLocalizationPattern);
        addSlot("УстановитьЛокализацию", "SetLocalization", "REF(REF,REF)", &PlatformNativeBaseCEL::setLocalization);
        addSlot("Подключить", "Open", "BOOL(REF)", &PlatformNativeBaseCEL::open);
        addSlot("Отключить", "Close", "BOOL(WSTR)", &PlatformNativeBaseCEL::close);
        addSlot("ТестУстройства", "DeviceTest", "BOOL(REF,REF)", &PlatformNativeBaseCEL::test);
        addSlot("ПолучитьДополнительныеДействия", "GetAdditionalActions", "BOOL(REF)",
                &PlatformNativeBaseCEL::getAdditionalActions);
        addSlot("ВыполнитьДополнительноеДействие", "DoAdditionalAction", "BOOL(WSTR)",
                &PlatformNativeBaseCEL::doAdditionalAction);

        // Echo(text, out): out := text; answers true.
        add("Эхо", "Echo", "BOOL(WSTR,REF)", [](tVariant* r, tVariant* p, long, IMemoryManager* m) {
            PString2var(&p[1], var2PString(&p[0]), m);
            return bool2var(r, true);
        });
        // Fail(): a handler failure: last error code 42, result false.
        add("Сбой", "Fail", "BOOL()", [this](tVariant*, tVariant*, long, IMemoryManager*) {
            setLastError(PError(42, PString("handler failed")));
            return false;
        });
        // Throw(): raises out of the body.
        add("Бросить", "Throw", "BOOL()", [](tVariant*, tVariant*, long, IMemoryManager*) -> bool {
            throw PError(77, PString("thrown by the body"));
        });
        // Silent(x): writes nothing; the preset false stays.
        add("Тихо", "Silent", "BOOL(REF)", [](tVariant*, tVariant*, long, IMemoryManager*) { return true; });
        // Sum(a, b): an integer sum (REF result).
        add("Сумма", "Sum", "REF(REF,REF)", [](tVariant* r, tVariant* p, long, IMemoryManager*) {
            return int2var(r, static_cast<int64_t>(var2int(&p[0])) + var2int(&p[1]), VTYPE_I4);
        });
        // Proc(x): no return value, so it is reachable through CallAsProc.
        add("Процедура", "Proc", "VOID(REF)", [this](tVariant*, tVariant*, long, IMemoryManager*) {
            ++procCalls;
            return true;
        });
        // Default(x, text): the text parameter has a default value.
        addMethod(PMethod(PString("Default"),
                          PMethodSemantic({PSemanticEntry(1, false), PSemanticEntry(22, false, PVariant(PString("fallback")))},
                                          PSemanticEntry(11, true)),
                          [](tVariant* r, tVariant*, long, IMemoryManager*) { return bool2var(r, true); }),
                  PString("ПоУмолчанию"));
        // A name registered twice: lookups find the later one.
        add("Дважды", "Twice", "BOOL()", [](tVariant* r, tVariant*, long, IMemoryManager*) {
            return int2var(r, 1, VTYPE_I4);
        });
        add("Дважды", "Twice", "BOOL(REF)", [](tVariant* r, tVariant*, long, IMemoryManager*) {
            return int2var(r, 2, VTYPE_I4);
        });
        // ProcCalls(): how often Proc ran.
        add("ВызовыПроцедуры", "ProcCalls", "REF()", [this](tVariant* r, tVariant*, long, IMemoryManager*) {
            return int2var(r, procCalls, VTYPE_I4);
        });
    }

    // Three properties, each with an answer no other property slot gives for its index:
    // Counter reads and writes a number, Pending is readable but has nothing to read yet,
    // Refusing is writable but refuses every value.
    void registerProperties()
    {
        addProperty(PProperty(
                        PString("Counter"), PSemanticEntry(3, false),
                        [this](tVariant* out, IMemoryManager*) { return int2var(out, counter, VTYPE_I4); },
                        [this](tVariant* in) {
                            counter = var2int(in);
                            return true;
                        }),
                    PString("Счётчик"));
        addProperty(PProperty(PString("Pending"), PSemanticEntry(3, false),
                              [](tVariant*, IMemoryManager*) { return false; }),
                    PString("Ожидание"));
        addProperty(PProperty(PString("Refusing"), PSemanticEntry(3, false), PPropertyGetter(),
                              [](tVariant*) { return false; }),
                    PString("Отказ"));
    }

    int procCalls = 0;
    int counter = 7;
    bool registered = false;
};

std::mutex registryMutex;
int liveObjects = 0;

} // namespace

PLATFORM_EXPORT const WCHAR_T* GetClassNames()
{
    return kClassName;
}

PLATFORM_EXPORT long GetClassObject(const WCHAR_T* name, IComponentBase** out)
{
    if (!name || !out || PString(name) != PString(kClassName))
        return 0;
    std::lock_guard<std::mutex> lock(registryMutex);
    if (liveObjects++ == 0 && PTranslation::instance().isEmpty())
        PTranslation::instance().load(kTable);
    TestComponent* object = new TestComponent;
    *out = object;
    return static_cast<long>(reinterpret_cast<intptr_t>(object));
}

PLATFORM_EXPORT long DestroyObject(IComponentBase** in)
{
    if (!in)
        return -1;
    std::lock_guard<std::mutex> lock(registryMutex);
    if (*in) {
        delete static_cast<TestComponent*>(*in);
        if (--liveObjects == 0)
            PTranslation::instance().clear();
    }
    return 0;
}

PLATFORM_EXPORT int SetPlatformCapabilities(const int)
{
    return 3;
}
