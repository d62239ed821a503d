// The driver's method table: 62 registrations with their Russian and English names,
// signatures and handlers, kept as data, and the member of the unsupported ones.
#include "AddInNative_p.h"

#include "PMethod.h"
#include "PSemanticEntry.h"
#include "PTranslation.h"
#include "pconversion.h"

#include <iterator>

namespace {

using Handler = bool (Kassimo::*)(tVariant*, tVariant*, long, IMemoryManager*);

// One registration: the method's Russian and English names, its signature as text for
// PMethodSemantic::fromString, and the member that serves it. Rows 1 to 13 name members of
// PlatformNativeBaseCEL, which convert to Handler only because Kassimo derives from that class.
struct MethodRow
{
    // Text as the platform knows it; rows 40 and 47 splice in Latin or escaped letters, and the
    // comments above them say which.
    const char* russian;
    // Passed as the PMethod's own name; rows 33 and 41 spell it as their handlers do.
    const char* english;
    // Return kind, then one entry per parameter, e.g. "BOOL(WSTR,REF)" has two parameters;
    // handlers read params by these positions.
    const char* signature;
    // Called on the Kassimo object that initMethods captures; several rows share one member, e.g.
    // rows 19 and 60.
    Handler handler;
};

// In registration order: row N gets index N - 1. Three own names come twice; a lookup by name
// finds the later row, the earlier one answers only by its index.
const MethodRow methodTable[] = {
    /*  1 */ {"ПолучитьОписание", "GetDescription", "BOOL(REF)", &PlatformNativeBaseCEL::getDescription},
    /*  2 */ {"ПолучитьПараметры", "GetParameters", "BOOL(REF)", &PlatformNativeBaseCEL::getParameters},
    /*  3 */ {"УстановитьПараметр", "SetParameter", "BOOL(WSTR,VARIANT)", &PlatformNativeBaseCEL::setParameter},
    /*  4 */ {"ПолучитьРевизиюИнтерфейса", "GetInterfaceRevision", "REF()", &PlatformNativeBaseCEL::getInterfaceRevision},
    /*  5 */ {"ПолучитьОшибку", "GetLastError", "REF(REF)", &PlatformNativeBaseCEL::getLastError},
    /*  6 */ {"ПолучитьНомерВерсии", "Version", "REF()", &PlatformNativeBaseCEL::version},
    /*  7 */ {"ПолучитьШаблонЛокализации", "GetLocalizationPattern", "REF(REF)", &PlatformNativeBaseCEL::getLocalizationPattern},
    /*  8 */ {"УстановитьЛокализацию", "SetLocalization", "REF(REF,REF)", &PlatformNativeBaseCEL::setLocalization},
    /*  9 */ {"Подключить", "Open", "BOOL(REF)", &PlatformNativeBaseCEL::open},
    /* 10 */ {"Отключить", "Close", "BOOL(WSTR)", &PlatformNativeBaseCEL::close},
    /* 11 */ {"ТестУстройства", "DeviceTest", "BOOL(REF,REF)", &PlatformNativeBaseCEL::test},
    /* 12 */ {"ПолучитьДополнительныеДействия", "GetAdditionalActions", "BOOL(REF)", &PlatformNativeBaseCEL::getAdditionalActions},
    /* 13 */ {"ВыполнитьДополнительноеДействие", "DoAdditionalAction", "BOOL(WSTR)", &PlatformNativeBaseCEL::doAdditionalAction},
    /* 14 */ {"ПолучитьПараметрыККТ", "GetDataKKT", "BOOL(WSTR,REF)", &Kassimo::getDataKKT},
    /* 15 */ {"ОперацияФН", "OperationFN", "BOOL(WSTR,REF,REF)", &Kassimo::operationFN},
    /* 16 */ {"ОткрытьСмену", "OpenShift", "BOOL(WSTR,REF,REF)", &Kassimo::OpenShift},
    /* 17 */ {"ЗакрытьСмену", "CloseShift", "BOOL(WSTR,REF,REF)", &Kassimo::CloseShift},
    /* 18 */ {"СформироватьЧек", "ProcessCheck", "BOOL(WSTR,REF,REF,REF)", &Kassimo::ProcessCheck},
    /* 19 */ {"НапечататьТекстовыйДокумент", "PrintTextDocument", "BOOL(WSTR,WSTR)", &Kassimo::PrintTextDocument},
    /* 20 */ {"СформироватьЧекКоррекции", "ProcessCorrectionCheck", "BOOL(WSTR,REF,REF)", &Kassimo::ProcessCorrectionCheck},
    /* 21 */ {"НапечататьКопиюЧека", "PrintCheckCopy", "BOOL(WSTR,REF)", &Kassimo::PrintCheckCopy},
    /* 22 */ {"НапечататьЧекВнесенияВыемки", "CashInOutcome", "BOOL(WSTR,REF,REF)", &Kassimo::CashInOutcome},
    /* 23 */ {"ПолучитьТекущееСостояние", "GetCurrentStatus", "BOOL(WSTR,REF,REF)", &Kassimo::GetCurrentStatus},
    /* 24 */ {"ОтчетОТекущемСостоянииРасчетов", "ReportCurrentStatusOfSettlements", "BOOL(WSTR,REF,REF)", &Kassimo::ReportCurrentStatus},
    /* 25 */ {"НапечататьОтчетБезГашения", "PrintXReport", "BOOL(WSTR,REF)", &Kassimo::PrintXReport},
    /* 26 */ {"ОткрытьДенежныйЯщик", "OpenCashDrawer", "BOOL(WSTR)", &Kassimo::OpenCashDrawer},
    /* 27 */ {"ПолучитьШиринуСтроки", "GetLineLength", "BOOL(WSTR,REF)", &Kassimo::GetLineLength},
    /* 28 */ {"ОткрытьСессиюРегистрацииКМ", "OpenSessionRegistrationKM", "BOOL(REF)", &Kassimo::OpenSessionRegistrationKM},
    /* 29 */ {"ЗакрытьСессиюРегистрацииКМ", "CloseSessionRegistrationKM", "BOOL(REF)", &Kassimo::CloseSessionRegistrationKM},
    /* 30 */ {"ЗапросКМ", "RequestKM", "BOOL(WSTR,REF,REF)", &Kassimo::RequestKM},
    /* 31 */ {"ПолучитьРезультатыЗапросаКМ", "GetProcessingKMResult", "BOOL(WSTR,REF,REF)", &Kassimo::GetProcessingKMResult},
    /* 32 */ {"ПодтвердитьКМ", "ConfirmKM", "BOOL(WSTR,REF,REF)", &Kassimo::ConfirmKM},
    /* 33 */ {"ПараметрыТерминала", "TerminalParamters", "BOOL(REF,REF)", &Kassimo::TerminalParamters},
    /* 34 */ {"ОплатитьПлатежнойКартой", "PayByPaymentCard", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::PayByPaymentCard},
    /* 35 */ {"ВернутьПлатежПоПлатежнойКарте", "ReturnPaymentByPaymentCard", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::ReturnPaymentByPaymentCard},
    /* 36 */ {"ОтменитьПлатежПоПлатежнойКарте", "CancelPaymentByPaymentCard", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::CancelPaymentByPaymentCard},
    /* 37 */ {"ПреавторизацияПоПлатежнойКарте", "AuthorisationByPaymentCard", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::AuthorisationByPaymentCard},
    /* 38 */ {"ЗавершитьПреавторизациюПоПлатежнойКарте", "AuthConfirmationByPaymentCard", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::AuthConfirmationByPaymentCard},
    /* 39 */ {"ОтменитьПреавторизациюПоПлатежнойКарте", "CancelAuthorisationByPaymentCard", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::CancelAuthorisationByPaymentCard},
    // The C between "Картой" and "Выдачей" is the Latin letter, as the platform knows the name.
    /* 40 */ {"ОплатитьПлатежнойКартой" "C" "ВыдачейНаличных", "PayByPaymentCardWithCashWithdrawal", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::PayByPaymentCardWithCashWithdrawal},
    /* 41 */ {"ПолучитьПараметрыКарты", "GetCardParametrs", "BOOL(REF,REF,REF,REF,REF,REF,REF)", &Kassimo::GetCardParametrs},
    /* 42 */ {"ОплатитьЭлектроннымСертификатом", "PayElectronicCertificate", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::PayElectronicCertificate},
    /* 43 */ {"ВернутьЭлектроннымСертификатом", "ReturnElectronicCertificate", "BOOL(REF,REF,REF,REF,REF,REF,REF,REF,REF,REF,REF)", &Kassimo::ReturnElectronicCertificate},
    /* 44 */ {"АварийнаяОтменаОперации", "EmergencyReversal", "BOOL(REF)", &Kassimo::EmergencyReversal},
    /* 45 */ {"ИтогиДняПоКартам", "Settlement", "BOOL(REF,REF)", &Kassimo::Settlement},
    /* 46 */ {"ПечатьКвитанцийНаТерминале", "PrintSlipOnTerminal", "BOOL()", &Kassimo::PrintSlipOnTerminal},
    // "Инициализаци", then the Cyrillic capital Pe and small dze, then "ринтера", as the platform knows it.
    /* 47 */ {"Инициализаци" "\xD0\x9F\xD1\x95" "ринтера", "InitializePrinter", "BOOL(REF)", &Kassimo::InitializePrinter},
    // Its handler reads the device, the label document and one further value.
    /* 48 */ {"ПечатьЭтикеток", "PrintLabels", "BOOL(WSTR,WSTR,REF)", &Kassimo::PrintLabels},
    /* 49 */ {"ВывестиСтрокуНаДисплейПокупателя", "StringOutputOnCustomerDisplay", "BOOL(WSTR,WSTR)", &Kassimo::StringOutputOnCustomerDisplay},
    /* 50 */ {"ОчиститьДисплейПокупателя", "ClearCustomerDisplay", "BOOL(WSTR)", &Kassimo::ClearCustomerDisplay},
    /* 51 */ {"ПолучитьПараметрыВывода", "GetOutputOptions", "BOOL(WSTR,REF,REF)", &Kassimo::GetOutputOptions},
    /* 52 */ {"ВывестиQRКодНаДисплейПокупателя", "QRCodeOutputOnCustomerDisplay", "BOOL(WSTR,WSTR,REF)", &Kassimo::ShowQRByString},
    /* 53 */ {"ПолучитьПараметрыДисплеяПокупателя", "GetCustomerDisplayOptions", "BOOL(WSTR,WSTR)", &Kassimo::GetCustomerDisplayOptions},
    /* 54 */ {"ПолучитьВес", "GetWeight", "BOOL(WSTR,REF)", &Kassimo::GetWeight},
    /* 55 */ {"УстановитьВесТары", "Calibrate", "BOOL(WSTR,REF)", &Kassimo::SetTare},
    /* 56 */ {"ОткрытьДокумент", "OpenDocument", "BOOL(REF)", &Kassimo::unsupportedMethod},
    /* 57 */ {"ЗакрытьДокумент", "CloseDocument", "BOOL(REF)", &Kassimo::unsupportedMethod},
    /* 58 */ {"НапечататьСтроку", "PrintString", "BOOL(REF,REF)", &Kassimo::unsupportedMethod},
    /* 59 */ {"НапечататьШтрихКод", "PrintBarCode", "BOOL(REF,REF,REF)", &Kassimo::unsupportedMethod},
    // Shadows row 19 in lookups by name, so it prints as row 19 does.
    /* 60 */ {"НапечататьТекстовыйДокумент", "PrintTextDocument", "BOOL(REF,REF)", &Kassimo::PrintTextDocument},
    /* 61 */ {"ОткрытьДенежныйЯщик", "OpenCashDrawer", "BOOL(REF)", &Kassimo::OpenCashDrawer},
    /* 62 */ {"ПолучитьШиринуСтроки", "GetLineLength", "BOOL(REF,REF)", &Kassimo::GetLineLength},
};
// Adding or removing a row fails the build until this count changes with it, which keeps the
// registration indexes in step with the numbers in the row comments.
static_assert(std::size(methodTable) == 62, "the driver offers 62 registrations");

} // namespace

// Registers every row of methodTable in table order, so a method's index is its row number less
// one. The English name goes into the PMethod and the Russian one to addMethod beside it; each
// signature text is parsed once, here.
void Kassimo::initMethods()
{
    using namespace std::placeholders;
    for (const MethodRow& row : methodTable) {
        // Copied out of the row so the lambda holds the member pointer by value.
        const Handler handler = row.handler;
        PMethod method(PString(row.english), PMethodSemantic::fromString(row.signature),
                       [this, handler](tVariant* ret, tVariant* params, long count, IMemoryManager* memory) {
                           // Calls the row's member on this object through ->*; for a virtual
                           // member the call still reaches the override.
                           return (this->*handler)(ret, params, count, memory);
                       });
        addMethod(method, PString(row.russian));
    }
}

// Serves rows 56 to 59. It records error 1 with the localised unsupported-method text and returns
// false, whereas ExecuteCheckKM on Linux reports the same text but returns true with false in ret.
bool Kassimo::unsupportedMethod(tVariant*, tVariant*, long, IMemoryManager*)
{
    // The mutex from moduleMutex is held while the last error is replaced, as in the other
    // handlers that bypass runHandler.
    std::lock_guard<std::mutex> lock(moduleMutex());
    // A plain PError rather than kassimo::error, so the error names no function or line.
    setLastError(PError(1, kassimo::text(kassimo::methodUnsupported)));
    return false;
}
