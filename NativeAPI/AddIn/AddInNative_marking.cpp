// The marking-code handlers.
#include "AddInNative_p.h"

#include "pconversion.h"

bool Kassimo::OpenSessionRegistrationKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("OpenSessionRegistrationKM", ret, params,
                      [&](PerformerBase& device) { kassimo::check(kassimo::offer<kassimo::haveMarkingCodes>(device, "OpenSessionRegistrationKM", [&](auto& d) -> PError { return d.OpenSessionRegistrationKM(); })); });
}

bool Kassimo::CloseSessionRegistrationKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("CloseSessionRegistrationKM", ret, params,
                      [&](PerformerBase& device) { kassimo::check(kassimo::offer<kassimo::haveMarkingCodes>(device, "CloseSessionRegistrationKM", [&](auto& d) -> PError { return d.CloseSessionRegistrationKM(); })); });
}

bool Kassimo::RequestKM(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("RequestKM", ret, params, [&](PerformerBase& device) {
        PString output;
        kassimo::check(kassimo::offer<kassimo::haveMarkingCodes>(device, "RequestKM", [&](auto& d) -> PError { return d.RequestKM(var2PString(&params[1]), &output); }));
        PString2var(&params[2], output, memory);
    });
}

bool Kassimo::GetProcessingKMResult(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("GetProcessingKMResult", ret, params, [&](PerformerBase& device) {
        PString output;
        kassimo::check(kassimo::offer<kassimo::haveMarkingCodes>(device, "GetProcessingKMResult", [&](auto& d) -> PError { return d.GetProcessingKMResult(&output); }));
        PString2var(&params[1], output, memory);
        int2var(&params[2], 0, 3);
    });
}

bool Kassimo::ConfirmKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("ConfirmKM", ret, params, [&](PerformerBase& device) {
        const PString requestId = var2PString(&params[1]);
        const int type = var2int(&params[2], nullptr);
        kassimo::check(kassimo::offer<kassimo::haveMarkingCodes>(device, "ConfirmKM", [&](auto& d) -> PError { return d.ConfirmKM(requestId, static_cast<unsigned>(type)); }));
    });
}
