// The method handlers: one frame for all of them, then the fiscal register's handlers.
#include "AddInNative_p.h"

#include "PTranslation.h"
#include "pconversion.h"

#include <exception>

// Every handler runs its device work inside runHandler, which takes the module mutex, runs an
// optional check, finds the device by the identifier in parameter 0, runs the body and turns any
// exception into a PError that it stores as the last error. Handlers that take one document and
// give one back share documentOperation, which reads parameter 1 and writes parameter 2. The
// messages defined first are the ones these handlers raise. On success ret becomes true. On
// failure onFailure resets outputs and ret usually becomes false. The platform always gets true
// back.
const kassimo::Message kassimo::failedToGetDevice = {"SID_EXC_ERROR_FAILED_TO_GET_CEL_DEVICE", "Fail to get device",
                                                     "Не удалось получить устройство"};
const kassimo::Message kassimo::methodUnsupported = {"SID_EXC_ERROR_METHOD_NOT_SUPPORTED", "Method unsupported",
                                                     "Метод не поддерживается"};
const kassimo::Message kassimo::badParameterType = {"SID_EXC_ERROR_BAD_PARAMETER_TYPE", "bad parameter type",
                                                    "Неверный тип параметра"};

// Builds every PError the handlers throw, tagged with KASSIMO_MODULE and the calling function's
// name; line is passed through unchanged.
PError kassimo::error(int code, const PString& message, const char* function, int line)
{
    return PError(code, message, PString(KASSIMO_MODULE), PString(function), line);
}

bool Kassimo::runHandler(const char* function, tVariant* ret, tVariant* params, const DeviceBody& body,
                         const HandlerOptions& options)
{
    // The mutex is plain, so neither before, the body nor onFailure may call another handler or an
    // export, since they would take it again.
    std::lock_guard<std::mutex> lock(moduleMutex());
    PError failure;
    try {
        // before runs inside the try and ahead of the lookup, so a bad argument is reported like
        // any other failure, even when no device matches.
        if (options.before)
            options.before();
        PError lookup;
        // The lookup's own error is dropped: a missing device is always reported as
        // failedToGetDevice.
        PerformerBase* device = d->devices->get(var2PString(params), &lookup);
        if (!device)
            throw kassimo::error(2, kassimo::text(kassimo::failedToGetDevice), function);
        body(*device);
        // Reached only when the body returns, so a throwing body never leaves ret true.
        bool2var(ret, true);
    } catch (const PError& raised) {
        failure = raised;
    } catch (const std::exception& raised) {
        failure = kassimo::error(2, PString(std::string(raised.what())), function);
    } catch (...) {
        failure = kassimo::error(2, PString("Unexpected error"), function);
    }
    if (failure.code() != 0) {
        if (options.onFailure)
            options.onFailure();
        if (options.failureSetsResult)
            bool2var(ret, false);
        setLastError(failure);
    }
    // The outcome travels in ret and the last error, so the call itself reports completion even
    // when the device failed.
    return true;
}

bool Kassimo::runHandler(const char* function, tVariant* ret, tVariant* params, const DeviceBody& body)
{
    return runHandler(function, ret, params, body, HandlerOptions());
}

bool Kassimo::getDataKKT(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    HandlerOptions options;
    options.onFailure = [&] { clearVar(&params[1]); };
    return runHandler("getDataKKT", ret, params, [&](PerformerBase& device) {
        const PString answer = device.getDataKKT();
        // An empty answer counts as a failure, so ret turns false and parameter 1 is cleared
        // rather than left as an empty string.
        if (answer.size() == 0)
            throw kassimo::error(2, kassimo::text({"SID_EXC_ERROR_EMPTY_ANSWER", "The device gave no register data",
                                                   "Устройство не вернуло данные ККТ"}),
                                 "getDataKKT");
        PString2var(&params[1], answer, memory);
    }, options);
}

bool Kassimo::operationFN(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("operationFN", ret, params, [&](PerformerBase& device) {
        int operation = 0;
        // Code 100 marks an argument that cannot be converted, as distinct from code 2 for device
        // and lookup failures.
        if (!tryVar2int(&params[1], &operation))
            throw kassimo::error(100, kassimo::text(kassimo::badParameterType), "operationFN");
        kassimo::check(device.OperationFN(operation, var2PString(&params[2]), PString(), hostConnection(), memoryManager()));
    });
}

bool Kassimo::documentOperation(const char* function, tVariant* ret, tVariant* params, IMemoryManager* memory,
                                PError (PerformerBase::*operation)(const PString&, PString*), bool clearOnFailure)
{
    HandlerOptions options;
    // The lambda captures params by reference; options outlives the runHandler call, so the
    // capture stays valid for as long as it can run.
    if (clearOnFailure)
        options.onFailure = [&] { clearVar(&params[2]); };
    return runHandler(function, ret, params, [&](PerformerBase& device) {
        PString output;
        // operation is a member pointer such as &PerformerBase::OpenShift. check throws on an
        // error, so parameter 2 is written only on success.
        kassimo::check((device.*operation)(var2PString(&params[1]), &output));
        PString2var(&params[2], output, memory);
    }, options);
}

bool Kassimo::OpenShift(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return documentOperation("OpenShift", ret, params, memory, &PerformerBase::OpenShift, true);
}

bool Kassimo::CloseShift(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return documentOperation("CloseShift", ret, params, memory, &PerformerBase::CloseShift, true);
}

bool Kassimo::ProcessCheck(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("ProcessCheck", ret, params, [&](PerformerBase& device) {
        // The flag is the record's first byte, whatever its type.
        const bool flag = reinterpret_cast<const unsigned char*>(&params[1])[0] != 0;
        PString output;
        kassimo::check(device.ProcessCheck(flag, var2PString(&params[2]), &output, false));
        PString2var(&params[3], output, memory);
    });
}

bool Kassimo::ProcessCorrectionCheck(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("ProcessCorrectionCheck", ret, params, [&](PerformerBase& device) {
        PString output;
        // Same device call as ProcessCheck, with flag false and the correction switch true; having
        // no flag argument, the document and output sit one slot lower.
        kassimo::check(device.ProcessCheck(false, var2PString(&params[1]), &output, true));
        PString2var(&params[2], output, memory);
    });
}

bool Kassimo::PrintTextDocument(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("PrintTextDocument", ret, params, [&](PerformerBase& device) {
        kassimo::check(device.PrintTextDocument(var2PString(&params[1])));
    });
}

bool Kassimo::PrintCheckCopy(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("PrintCheckCopy", ret, params, [&](PerformerBase& device) {
        var2PString(&params[1]);
        kassimo::check(device.PrintCheckCopy());
    });
}

bool Kassimo::CashInOutcome(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    // amount lives outside both lambdas so that before can fill it and the body can read it. A
    // value that does not convert fails with code 100 before any device is looked up.
    double amount = 0.0;
    HandlerOptions options;
    options.before = [&] {
        if (!var2double(&params[2], &amount))
            throw kassimo::error(100, kassimo::text(kassimo::badParameterType), "CashInOutcome");
    };
    return runHandler("CashInOutcome", ret, params, [&](PerformerBase& device) {
        kassimo::check(device.CashInOutcome(var2PString(&params[1]), amount));
    }, options);
}

bool Kassimo::GetCurrentStatus(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    // clearOnFailure is false here, so on failure parameter 2 keeps whatever it held before the
    // call.
    return documentOperation("GetCurrentStatus", ret, params, memory, &PerformerBase::GetCurrentStatus, false);
}

bool Kassimo::ReportCurrentStatus(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return documentOperation("ReportCurrentStatus", ret, params, memory, &PerformerBase::ReportCurrentStatus, false);
}

bool Kassimo::PrintXReport(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("PrintXReport", ret, params, [&](PerformerBase& device) {
        kassimo::check(device.PrintXReport(var2PString(&params[1])));
    });
}

bool Kassimo::GetLineLength(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    HandlerOptions options;
    // On failure the caller reads a line length of 0, while ret keeps the value the dispatch set
    // before the call.
    options.onFailure = [&] { int2var(&params[1], 0, 3); };
    options.failureSetsResult = false;
    return runHandler("GetLineLength", ret, params, [&](PerformerBase& device) {
        int2var(&params[1], device.getLineLength(), 3);
    }, options);
}
