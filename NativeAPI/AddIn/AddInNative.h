// The component class that the library offers to the platform, and the library's entry points.
#pragma once

#include "PlatformNativeBase.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"

#include <functional>
#include <mutex>

class PerformerBase;
class PPropertyBag;
class KassimoPrivate;

// The one process-wide mutex that serialises every entry into the component: the exports,
// the interface operations that Kassimo overrides and every method handler hold it for their
// whole body. Plain, not recursive: nothing called under it may take it again.
std::mutex& moduleMutex();

class Kassimo : public PlatformNativeBaseCEL
{
public:
    Kassimo();
    ~Kassimo() override;

    // Interface operations particular to this component.
    bool PLATFORM_CALL Init(IHostConnection* connection) override;
    void PLATFORM_CALL Dispose() override;
    void PLATFORM_CALL SetLocaleCode(const WCHAR_T* code) override;

    // Driver-standard methods.
    bool getDescription(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool getParameters(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool setParameter(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool open(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool close(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool test(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool getAdditionalActions(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;
    bool doAdditionalAction(tVariant* ret, tVariant* params, long count, IMemoryManager* memory) override;

    // Fiscal register.
    bool getDataKKT(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool operationFN(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool OpenShift(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool CloseShift(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ProcessCheck(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PrintTextDocument(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ProcessCorrectionCheck(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PrintCheckCopy(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool CashInOutcome(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetCurrentStatus(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ReportCurrentStatus(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PrintXReport(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetLineLength(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);

    // Marking codes.
    bool OpenSessionRegistrationKM(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool CloseSessionRegistrationKM(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool RequestKM(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetProcessingKMResult(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ConfirmKM(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);

    // Acquiring terminal.
    bool TerminalParamters(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PayByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ReturnPaymentByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool CancelPaymentByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool AuthorisationByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool AuthConfirmationByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool CancelAuthorisationByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PayByPaymentCardWithCashWithdrawal(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetCardParametrs(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PayElectronicCertificate(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ReturnElectronicCertificate(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool EmergencyReversal(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool Settlement(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PrintSlipOnTerminal(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);

    // Customer display, scales, label printer and cash drawer.
    bool InitializePrinter(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool PrintLabels(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool StringOutputOnCustomerDisplay(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ClearCustomerDisplay(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetOutputOptions(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetCustomerDisplayOptions(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool ShowQRByString(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool GetWeight(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool SetTare(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
    bool OpenCashDrawer(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);

    // The registrations the emulator does not support.
    bool unsupportedMethod(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
#ifndef _WIN32
    // A marking-code check handler that no method table row names: it stores
    // "method unsupported" as the last error and answers false in ret.
    bool ExecuteCheckKM(tVariant* ret, tVariant* params, long count, IMemoryManager* memory);
#endif

private:
    using DeviceBody = std::function<void(PerformerBase& device)>;

    // How a handler's frame treats its outputs and result when the body fails.
    struct HandlerOptions
    {
        std::function<void()> before;     // converts and checks a value before the device lookup
        std::function<void()> onFailure;  // resets the outputs the handler resets on failure
        bool failureSetsResult = true;    // false: the result keeps the false the dispatch preset
    };

    void initMethods();
    void fillParameters();
    PPropertyBag parameterValues() const;
    PError prepareDataFolder(const PPropertyBag& values) const;

    // The frame every method handler runs in: module mutex, device lookup by parameter 0,
    // the body, the three catch clauses and the last error. Always answers true.
    bool runHandler(const char* function, tVariant* ret, tVariant* params, const DeviceBody& body,
                    const HandlerOptions& options);
    bool runHandler(const char* function, tVariant* ret, tVariant* params, const DeviceBody& body);
    // Operations with an input document in parameter 1 and an output document in parameter 2.
    bool documentOperation(const char* function, tVariant* ret, tVariant* params, IMemoryManager* memory,
                           PError (PerformerBase::*operation)(const PString&, PString*), bool clearOnFailure);
    bool cardOperation(const char* function, tVariant* ret, tVariant* params, long count, IMemoryManager* memory,
                       PError (PerformerBase::*operation)(const PPropertyBag&, PPropertyBag*));
    bool certificateOperation(const char* function, tVariant* ret, tVariant* params, IMemoryManager* memory,
                              PError (PerformerBase::*operation)(const PPropertyBag&, PPropertyBag*));

    KassimoPrivate* d;
};

// Makes a component object and enters it in the instance registry; the first object of the
// process loads the built-in message table.
Kassimo* createComponent();
// Deletes the object that the platform holds at this address, when it is a registered one; an
// address the registry does not hold (a foreign one, or an object already destroyed) deletes
// nothing and is never read or cast. Once no object is left, stops the GUI thread and drops
// the messages.
void destroyComponent(IComponentBase* object);
