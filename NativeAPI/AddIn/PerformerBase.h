#ifndef PERFORMERBASE_H
#define PERFORMERBASE_H

#include "KeyValue.h"
#include "PError.h"
#include "PProperty.h"
#include "PString.h"
#include "PVariant.h"

#include <functional>
#include <map>
#include <vector>

class IHostConnection;
class IMemoryManager;
class PerformerBasePrivate;

namespace boost {
namespace filesystem {
class path;
} // namespace filesystem
} // namespace boost

// One emulated piece of retail equipment: a fiscal register with its fiscal
// storage, an acquiring terminal, a customer display, scales, a label printer
// and a cash drawer. Every operation returns its PError (code 0: success) and
// records a failure as the device's last error. The operations of each topic
// live in their own PerformerBase_<topic>.cpp; the private data is shared
// through PerformerBase_p.h.
class PerformerBase
{
public:
    PerformerBase();
    virtual ~PerformerBase();

    PerformerBase(const PerformerBase&) = delete;
    PerformerBase& operator=(const PerformerBase&) = delete;

    // Device and data folder (PerformerBase.cpp).
    PError open(const PPropertyBag& parameters);
    bool close();
    PError getLastError() const;
    int getLineLength() const;
    void setLastError(const PError& error);
    // Appends the input to the operation's dump file, whole or not at all. A dump that cannot be
    // written is a failure of the operation (code 200), recorded as the last error: the operation
    // answers it before it changes anything.
    PError dumpOperation(const PString& operation, const PString& input);

    // Receipts and correction receipts (PerformerBase_Receipt.cpp).
    PError ProcessCheck(bool flag, const PString& package, PString* answer, bool correction);
    void printPosition(const PString& name, int paymentMethod, int calculationSubject, const PString& vatText,
                       double quantity, double price, double amount, double discount);

    // Text documents and X report (PerformerBase_Text.cpp).
    PError PrintTextDocument(const PString& document);
    PError PrintXReport(const PString& input);

    // Shifts, status and fiscal storage (PerformerBase_Shift.cpp).
    PError OpenShift(const PString& input, PString* output);
    PError CloseShift(const PString& input, PString* output);
    PError GetCurrentStatus(const PString& input, PString* output);
    PError ReportCurrentStatus(const PString& input, PString* output);
    PError OperationFN(int operationCode, const PString& document, const PString& extra,
                       IHostConnection* connection, IMemoryManager* memory);
    PError CashInOutcome(const PString& input, double amount);
    PError PrintCheckCopy();
    PString getStateParameters(int shiftState, int shiftNumber, int documentNumber);
    PString getDataKKT();
    KeyValue<PString, PVariant> getCashier(const PString& input, PError* error = nullptr);

    // Marking codes (PerformerBase_Marking.cpp).
    PError OpenSessionRegistrationKM();
    PError CloseSessionRegistrationKM();
    PError RequestKM(const PString& request, PString* output);
    PError GetProcessingKMResult(PString* output);
    PError ConfirmKM(const PString& requestId, unsigned confirmationType);

    // Acquiring terminal (PerformerBase_Acquiring.cpp).
    PError PaymentCardOperation(const PString& title, const PPropertyBag& request, PPropertyBag* result);
    PError PayByPaymentCard(const PPropertyBag& request, PPropertyBag* result);
    PError ReturnPaymentByPaymentCard(const PPropertyBag& request, PPropertyBag* result);
    PError CancelPaymentByPaymentCard(const PPropertyBag& request, PPropertyBag* result);
    PError AuthorisationByPaymentCard(const PPropertyBag& request, PPropertyBag* result);
    PError AuthConfirmationByPaymentCard(const PPropertyBag& request, PPropertyBag* result);
    PError CancelAuthorisationByPaymentCard(const PPropertyBag& request, PPropertyBag* result);
    PError PayByPaymentCardWithCashWithdrawal(const PPropertyBag& request, PPropertyBag* result);
    PError PayElectronicCertificate(const PPropertyBag& request, PPropertyBag* result);
    PError ReturnElectronicCertificate(const PPropertyBag& request, PPropertyBag* result);
    PError EmergencyReversal();
    PError GetCardParametrs(const PPropertyBag& request, PPropertyBag* result);
    PError Settlement(PString* output);
    int TerminalParameters();

    // Customer display, scales, label printer and cash drawer (PerformerBase_Peripherals.cpp).
    PError ClearCustomerDisplay();
    PPropertyBag GetOutputOptions();
    PError ShowQRByString(const PString& text);
    PError StringOutputOnCustomerDisplay(const PString& text);
    PError GetWeight(double* weight);
    PError SetTare(double tare);
    PError PrintLabels(const PString& labels);
    PError InitializePrinter();
    PError OpenCashDrawer();

private:
    // Shared bodies of alike operations (shifts, status, marking-code session, card operations).
    PError shiftOperation(const char* name, int line, const PString& input, PString* output, bool opening);
    PError statusOperation(const char* name, int line, const PString& input, PString* output);
    PError sessionOperation(bool opening);
    // A tape-only printout: nothing when the window is off, else clear, lay out and show.
    PError printout(const char* name, int line, const std::function<void()>& layout);
    // A printout under the receipt header read from input: clear, header, the body's lines,
    // a separator, show. A header that cannot be read fails before anything is printed.
    PError headerPrintout(const char* name, int line, const PString& input, const PString& title,
                          const std::function<void()>& body);
    PError cardOperation(const char* name, const PString& title, const PPropertyBag& request, PPropertyBag* result);

    friend class PerformerBasePrivate;
    PerformerBasePrivate* d;
};

// The text of "KKTFolder" of the parameters; empty when none is named. A value that is not a
// text, or a text holding a zero character or half of a UTF-16 pair alone, is refused with a
// PError of code 100.
PString dataFolderText(const PPropertyBag& parameters);

// The folder a text names as the file system library resolves it: absolute (against the working
// folder now), the links of its existing part followed, then "." and ".." removed (weakly
// canonical), in native form. Nothing is made.
PString resolvedFolder(const PString& text);

// The data folder that "KKTFolder" of the parameters names, resolved; empty when none is named.
PString dataFolderOf(const PPropertyBag& parameters);

// Makes one folder whose parent exists, for its owner alone on Linux; one that exists is left
// as it is. Throws a standard exception when the folder cannot be made.
void makeFolder(const PString& path);

// The receipt tape's widths in characters, as the settings form offers them.
constexpr int narrowestTape = 24;
constexpr int widestTape = 48;

// Reads a number the platform handed over: an absent value is 0, a number must be finite and
// a text must be a whole finite number in the "C" form. False for anything else.
bool readNumber(const PVariant& value, double* number);

// A path of the file system library and back: UTF-8 on Linux, wide on Windows, so that no
// conversion goes through the locale of the process or of its environment.
boost::filesystem::path toBoostPath(const PString& path);
PString fromBoostPath(const boost::filesystem::path& path);

// The component's devices by identifier ("ksmo_dev" and twelve digits). Owns them.
class PerformerRegistry
{
public:
    PerformerRegistry();
    ~PerformerRegistry();

    PerformerRegistry(const PerformerRegistry&) = delete;
    PerformerRegistry& operator=(const PerformerRegistry&) = delete;

    PerformerBase* create(PString* identifier = nullptr);
    PerformerBase* get(const PString& identifier, PError* error = nullptr) const;
    bool destroy(const PString& identifier, PError* error = nullptr);
    void closeAll();
    std::vector<PString> ids() const;

private:
    std::map<PString, PerformerBase*>* devices;
};

#endif // PERFORMERBASE_H
