// Shifts, status, fiscal storage parameters, cash in and out, receipt copies.

#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PFileLock.h"
#include "PSettings.h"
#include "PTranslation.h"
#include "PUtils.h"
#include "PXmlNodes.h"

#include <cmath>

namespace {

// Attributes of the register data document, in the document's order, each the
// device parameter of that name or the default text; a null default marks a
// value the device fills in itself.
struct DataKKTField
{
    // The attribute written into the register data document and, for most rows, the key read from
    // the device parameters.
    const char* attribute;
    // Used only when the parameters lack the key. The two rows with a null default are never read
    // this way, since getDataKKT fills FirmwareVersion and DocumentNumber itself by name.
    const char* defaultText;
};

// getDataKKT writes the attributes in this order. FFDVersionFN and FFDVersionKKT give "1.2" and
// TaxationSystems gives "0,1,2,3,4,5" when the parameters hold no value of their own; the rest
// default to empty text.
const DataKKTField dataKKTFields[] = {
    {"KKTNumber", ""},         {"KKTSerialNumber", ""},    {"FirmwareVersion", nullptr},
    {"Fiscal", ""},            {"FFDVersionFN", "1.2"},    {"FFDVersionKKT", "1.2"},
    {"FNSerialNumber", ""},    {"DocumentNumber", nullptr}, {"CompanyName", ""},
    {"INN", ""},               {"SaleAddress", ""},        {"SaleLocation", ""},
    {"TaxationSystems", "0,1,2,3,4,5"},
    {"IsOffline", ""},         {"IsEncrypted", ""},        {"IsService", ""},
    {"IsExcisable", ""},       {"IsGambling", ""},         {"IsLottery", ""},
    {"BSOSing", ""},           {"IsOnline", ""},           {"IsAutomaticPrinter", ""},
    {"IsAutomatic", ""},       {"IsMarking", ""},          {"IsPawnshop", ""},
    {"IsAssurance", ""},       {"AgentTypes", ""},         {"AutomaticNumber", ""},
    {"OFDCompany", ""},        {"OFDCompanyINN", ""},      {"SenderEmail", ""},
    {"FNSURL", ""},
};

// Always reported as FirmwareVersion, whatever the parameters hold.
const char* const firmwareVersion = "5.0.1.2";

// The settings that make the receipt header, as the device holds them.
const char* const headerParameters[] = {"CompanyName", "SaleAddress", "SaleLocation", "INN",
                                         "KKTNumber",   "KKTSerialNumber", "FNSerialNumber"};

// Every error built here names performerSource as its module along with the given function and
// number, so these errors read like those of performGuarded.
PError operationError(int code, const PString& message, const char* function, int line)
{
    return PError(code, message, PString(performerSource), PString(function), line);
}

// Both characters are checked, so a CRLF pair, a lone LF and a lone CR are all caught.
bool hasLineBreak(const PString& text)
{
    return text.contains(PString("\n")) || text.contains(PString("\r"));
}

} // namespace

// The header always starts with the seven receipt header settings from the device parameters, with
// a null value for any that is missing, and an empty input adds nothing more. Otherwise the
// input's InputParameters/Parameters element adds the cashier's name and INN and replaces the sale
// address and location with its own, each converted to text. The result goes both to the last
// error and, when given, to *error.
KeyValue<PString, PVariant> PerformerBase::getCashier(const PString& input, PError* error)
{
    KeyValue<PString, PVariant> header;
    // The header settings are filled before the parse, so on an xml error (code 200) the caller
    // still gets them along with the error.
    const PError result = performGuarded("getCashier", 1102, [&] {
        for (const char* key : headerParameters)
            header.setValue(PString(key), d->params.value(PString(key), PVariant()));
        if (input.size() == 0)
            return;
        PXmlDocument document;
        if (!document.setContent(input))
            throw operationError(200, russianOrEnglish(PString("Ошибка разбора xml"), PString("xml format error")),
                                 "getCashier", 1085);
        const PXmlElement parameters = document.getElementByPath(PString("InputParameters/Parameters"));
        for (const char* key : {"CashierName", "CashierINN", "SaleAddress", "SaleLocation"})
            header.setValue(PString(key), PVariant(parameters.attribute(PString(key), PVariant()).toString()));
    });
    // Recorded on every call, success included.
    setLastError(result);
    if (error)
        *error = result;
    return header;
}

// Builds the state reply from the counters passed in and the live checksInShift, with the current
// time as DateTime. CashBalance, the three FN flags and the three backlog attributes are fixed
// values, not taken from any counter. For example, after a shift opens from shift 3 and document
// 10, the reply holds ShiftState 2, ShiftNumber 4, CheckNumber 11 and ShiftClosingCheckNumber 0.
PString PerformerBase::getStateParameters(int shiftState, int shiftNumber, int documentNumber)
{
    PXmlDocument document;
    PXmlElement root = document.createElement(PString("OutputParameters"));
    document.appendChild(root);
    PXmlElement parameters = document.createElement(PString("Parameters"));
    root.appendChild(parameters);
    parameters.setAttribute(PString("CheckNumber"), PVariant(documentNumber));
    parameters.setAttribute(PString("ShiftClosingCheckNumber"), PVariant(d->checksInShift));
    parameters.setAttribute(PString("ShiftNumber"), PVariant(shiftNumber));
    parameters.setAttribute(PString("DateTime"), PVariant(currentDateTime("%Y-%m-%dT%H:%M:%S")));
    parameters.setAttribute(PString("ShiftState"), PVariant(shiftState));
    parameters.setAttribute(PString("CashBalance"), PVariant(1000));
    parameters.setAttribute(PString("FNError"), PVariant(false));
    parameters.setAttribute(PString("FNOverflow"), PVariant(false));
    parameters.setAttribute(PString("FNFail"), PVariant(false));
    parameters.setAttribute(PString("BacklogDocumentsCounter"), PVariant(1));
    parameters.setAttribute(PString("BacklogDocumentFirstNumber"), PVariant(999));
    parameters.setAttribute(PString("BacklogDocumentFirstDateTime"), PVariant("2018-11-09T16:13:42"));
    // The same text is both logged and returned.
    const PString text = document.toString();
    d->log("getStateParameters: " + text.toStdString());
    return text;
}

// Walks dataKKTFields in order, one attribute each. FirmwareVersion comes from the fixed constant
// and DocumentNumber from the live counter. Every other attribute is the parameter's value, or the
// row's default, converted to text.
PString PerformerBase::getDataKKT()
{
    PXmlDocument document;
    PXmlElement root = document.createElement(PString("Parameters"));
    document.appendChild(root);
    for (const DataKKTField& field : dataKKTFields) {
        const PString name(field.attribute);
        PVariant value;
        if (name == PString("FirmwareVersion"))
            value = PVariant(firmwareVersion);
        else if (name == PString("DocumentNumber"))
            value = PVariant(d->documentNumber);
        else
            value = PVariant(d->params.value(name, PVariant(field.defaultText)).toString());
        root.setAttribute(name, value);
    }
    const PString text = document.toString();
    d->log("getDataKKT: " + text.toStdString());
    return text;
}

// Shared by OpenShift and CloseShift, in this order: read the header (only when the window is on),
// advance the counters, dump, then print and build the output under performGuarded. A header or
// dump failure returns before anything is printed.
PError PerformerBase::shiftOperation(const char* name, int line, const PString& input, PString* output, bool opening)
{
    // A header that cannot be read fails the operation before it counts or prints.
    OperationView::HeaderRecord header;
    // Only the printout needs the header. With the window off the input is not parsed at all, so a
    // bad xml input then fails nothing.
    if (d->view.isActive()) {
        PError headerError;
        header = getCashier(input, &headerError);
        if (headerError.code() != 0) {
            // The failed operation is still dumped, with the counters as they were before it.
            dumpOperation(PString(name), input);
            setLastError(headerError);
            return headerError;
        }
    }

    // The dump is named after the counters as the operation leaves them; when it cannot be
    // kept, the operation is not done and the counters are put back.
    const int wasState = d->shiftState, wasShift = d->shiftNumber, wasDocument = d->documentNumber,
              wasChecks = d->checksInShift;
    // State 2 is open and 1 is closed. Opening also starts a new shift number, and both kinds take
    // a new document number and restart the shift's check count. For example, shift 3 with
    // document 10 opens to shift 4 with document 11; closing then gives shift 4, document 12,
    // state 1.
    d->shiftState = opening ? 2 : 1;
    if (opening)
        ++d->shiftNumber;
    ++d->documentNumber;
    d->checksInShift = 0;
    const PError dumped = dumpOperation(PString(name), input);
    if (dumped.code() != 0) {
        // All four are restored together, so a refused dump leaves the device state exactly as it
        // was.
        d->shiftState = wasState;
        d->shiftNumber = wasShift;
        d->documentNumber = wasDocument;
        d->checksInShift = wasChecks;
        return dumped;
    }

    // Past the dump the counters stay advanced. An error thrown while printing or building the
    // output becomes the result without undoing them.
    const PError result = performGuarded(name, line, [&] {
        if (d->view.isActive()) {
            d->view.clear();
            d->view.addHeader(opening ? deviceText("SID_EXC_MESSAGE_OPENSHIFT", "SHIFT OPENED", "СМЕНА ОТКРЫТА")
                                      : deviceText("SID_EXC_MESSAGE_SHIFT_CLOSED", "Shift closed", "СМЕНА ЗАКРЫТА"),
                              header);
            d->view.addSeparator(L'-');
            d->view.show();
        }
        // CloseShift may pass no output; OpenShift has already refused that case.
        if (output)
            *output = getStateParameters(d->shiftState, d->shiftNumber, d->documentNumber);
    });
    setLastError(result);
    return result;
}

// Without an output the call fails with code 2 before any counter changes and before any dump.
PError PerformerBase::OpenShift(const PString& input, PString* output)
{
    if (!output) {
        const PError result = operationError(2, PString("out parameters corrupted"), "OpenShift", 1127);
        setLastError(result);
        return result;
    }
    return shiftOperation("OpenShift", 1160, input, output, true);
}

// The output may be null here: the shift still closes, and no state text is built.
PError PerformerBase::CloseShift(const PString& input, PString* output)
{
    return shiftOperation("CloseShift", 1213, input, output, false);
}

// Reports the current counters without changing them. A null output gives code 2 with an empty
// message and no dump, and a dump failure is returned as it stands.
PError PerformerBase::statusOperation(const char* name, int line, const PString& input, PString* output)
{
    PError result;
    if (!output) {
        result = operationError(2, PString(), name, line);
    } else {
        const PError dumped = dumpOperation(PString(name), input);
        if (dumped.code() != 0)
            return dumped;
        result = performGuarded(name, line,
                                [&] { *output = getStateParameters(d->shiftState, d->shiftNumber, d->documentNumber); });
    }
    setLastError(result);
    return result;
}

// ReportCurrentStatus below does exactly the same.
PError PerformerBase::GetCurrentStatus(const PString& input, PString* output)
{
    return statusOperation("GetCurrentStatus", 1240, input, output);
}

PError PerformerBase::ReportCurrentStatus(const PString& input, PString* output)
{
    return statusOperation("ReportCurrentStatus", 1262, input, output);
}

// Stores the attributes of a Parameters or ParametersFiscal document into "KKT.ini" of the data
// folder and then into the live parameters, and shows a notice when the window is on. The
// operation code, the extra text, the connection and the memory manager are not used.
PError PerformerBase::OperationFN(int operationCode, const PString& document, const PString& extra,
                                  IHostConnection* connection, IMemoryManager* memory)
{
    (void)operationCode;
    (void)extra;
    (void)connection;
    (void)memory;
    const PError dumped = dumpOperation(PString("OperationFN"), document);
    if (dumped.code() != 0)
        return dumped;

    const PError result = performGuarded("OperationFN", 1300, [&] {
        // One error, code 100, serves both an unreadable document and a root of another name.
        const PError badDocument = operationError(
            100, deviceText("SID_EXC_ERROR_XMLREADFAILED", "xml format error", "Ошибка разбора xml"), "OperationFN", 1279);
        PXmlDocument xml;
        if (!xml.setContent(document))
            throw badDocument;
        const PXmlElement root = xml.firstChildElement();
        if (!root.isValid() || (root.name() != PString("Parameters") && root.name() != PString("ParametersFiscal")))
            throw badDocument;

        // Every value is checked before anything is stored. The data folder is fixed
        // when the device opens: a document cannot move it. What "KKT.ini" cannot give
        // back is refused: a line break would start a key of its own and a ';' a comment.
        // Blanks at either end are dropped, as reading the file drops them, so that the
        // live value is the one the file gives back.
        PPropertyBag values;
        for (const PString& name : root.attributeNames()) {
            // The data folder attribute is skipped silently rather than refused.
            if (name == PString("KKTFolder"))
                continue;
            const PString value = root.attribute(name, PVariant()).toString();
            if (hasLineBreak(value))
                throw operationError(100,
                                     deviceText("SID_EXC_ERROR_LINEBREAKINVALUE", "A value holds a line break: %1",
                                                "Значение содержит перевод строки: %1")
                                         .arg(PVariant(name)),
                                     "OperationFN", 1286);
            if (value.contains(PString(";")))
                throw operationError(100,
                                     deviceText("SID_EXC_ERROR_SEMICOLONINVALUE", "A value holds a ';': %1",
                                                "Значение содержит ';': %1")
                                         .arg(PVariant(name)),
                                     "OperationFN", 1287);
            // For example, " Shop 1 " is kept as "Shop 1".
            values.insertValue(name, PVariant(PString(trimmed(value.toStdString()))));
        }

        // Checked before the lock is taken: with no folder, nothing is written or updated.
        if (d->dataFolder.size() == 0)
            throw operationError(2, deviceText("SID_EXC_ERROR_KKTFOLDERNOTSET", "KKT Folder not set", "Папка ККТ не задана"),
                                 "OperationFN", 1290);
        // Read, changed and written under the folder's lock, so that a change made meanwhile by
        // another device on the folder, in this process or another, is not written over.
        const std::unique_ptr<PFileLock> lock = d->lockSettings("OperationFN", 1296);
        const PString iniPath = toNativePath(PString("%1/KKT.ini").arg(PVariant(d->nativeFolder)));
        PSettings settings(iniPath, 2);
        // A read error where the file does not exist is only logged, and the write goes on to
        // create the file. The exists() overload that takes an error code returns false when it
        // cannot tell, so that case is treated as absent too.
        if (settings.lastError().code() != 0) {
            d->log(settings.lastError().toString().toStdString());
            // A file there that could not be read is not replaced by one of these keys alone.
            std::error_code ignored;
            if (std::filesystem::exists(pathFromUtf8(iniPath.toStdString()), ignored))
                throw d->unusableFolder("OperationFN", 1296, d->readFailure(iniPath));
        }
        // All keys are set before a single sync. When the sync fails, the live parameters are left
        // as they were, and the error keeps the code the write gave.
        for (const PString& key : values.keys())
            settings.setValue(key, values.value(key, PVariant()));
        const PError written = settings.sync();
        if (written.code() != 0)
            throw operationError(written.code(), written.message(), "OperationFN", 1296);
        // The live parameters follow only what "KKT.ini" now holds.
        for (const PString& key : values.keys())
            d->params.updateValue(key, values.value(key, PVariant()));

        // The settings are stored either way; only the notice depends on the window.
        if (!d->view.isActive())
            return;
        d->view.clear();
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_OPWITHFM", "OPERATION WITH FM", "ОПЕРАЦИЯ C ФИСКАЛЬНЫМ НАКОПИТЕЛЕМ"),
                        OperationView::AlignCentre);
        d->view.addSeparator(L'-');
        d->view.show();
    });
    setLastError(result);
    return result;
}

// Zero, NaN and infinite amounts fail with code 100 before any dump. The sign chooses the printed
// kind: positive as income, negative as outcome. With the window off, the dump's result is
// returned and nothing is printed.
PError PerformerBase::CashInOutcome(const PString& input, double amount)
{
    if (amount == 0.0 || !std::isfinite(amount)) {
        const PError result = operationError(100, PString("Сумма не верна"), "CashInOutcome", 1315);
        setLastError(result);
        return result;
    }
    const PError dumped = dumpOperation(PString("CashInOutcome"), input);
    if (dumped.code() != 0 || !d->view.isActive())
        return dumped;

    const PString kind = amount > 0 ? deviceText("SID_EXC_OPERATION_INCOME", "INCOME", "ВНЕСЕНИЕ")
                                    : deviceText("SID_EXC_OPERATION_OUTCOME", "OUTCOME", "ВЫЕМКА");
    return headerPrintout("CashInOutcome", 1346, input,
                          deviceText("SID_EXC_OPERATION_INCASSATION", "INCASSATION", "ИНКАССАЦИЯ") + PString(" ") + kind,
                          [&] {
                              // The amount is printed with two decimals, as cNumberText formats
                              // it.
                              d->view.addLine(deviceText("SID_EXC_MESSAGE_SUMM", "SUMM", "СУММА") + PString(" = ")
                                                  + PString(cNumberText(amount, 2)),
                                              OperationView::AlignCentre);
                          });
}

// Reads the header from the input, then prints the title, the header, the body's lines and a
// closing separator. A header error becomes the result and nothing is printed; either way the
// result is recorded as the last error. Callers dump and check the window before calling.
PError PerformerBase::headerPrintout(const char* name, int line, const PString& input, const PString& title,
                                     const std::function<void()>& body)
{
    PError result;
    const OperationView::HeaderRecord header = getCashier(input, &result);
    if (result.code() == 0) {
        result = performGuarded(name, line, [&] {
            d->view.clear();
            d->view.addHeader(title, header);
            body();
            d->view.addSeparator(L'-');
            d->view.show();
        });
    }
    setLastError(result);
    return result;
}

// Takes no input, so nothing is dumped; printout builds the view around the three centred lines
// added here.
PError PerformerBase::PrintCheckCopy()
{
    return printout("PrintCheckCopy", 1384, [&] {
        d->view.addLine(deviceText("SID_EXC_MESSAGE_PRINTCHECKCOPY", "PRINT CHECK COPY", "ПЕЧАТЬ КОПИИ ЧЕКА"),
                        OperationView::AlignCentre);
        d->view.addLine(deviceText("SID_EXC_MESSAGE_KSMOCHECKTEST", "Kassimo check text", "Кассимо тест чека"),
                        OperationView::AlignCentre);
        d->view.addLine(deviceText("SID_EXC_MESSAGE_NOTSHOWONSCREEN", "don't show on screen", "на экран не выводит"),
                        OperationView::AlignCentre);
    });
}
