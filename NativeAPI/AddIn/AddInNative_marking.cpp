// The marking-code handlers.
#include "AddInNative_p.h"

#include "pconversion.h"

bool Kassimo::OpenSessionRegistrationKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    if constexpr (!kassimo::haveMarkingCodes) {
        return pendingHandler("OpenSessionRegistrationKM", ret, params);
    } else {
        return runHandler("OpenSessionRegistrationKM", ret, params,
                          [&](PerformerBase& device) { kassimo::check(device.OpenSessionRegistrationKM()); });
    }
}

bool Kassimo::CloseSessionRegistrationKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    if constexpr (!kassimo::haveMarkingCodes) {
        return pendingHandler("CloseSessionRegistrationKM", ret, params);
    } else {
        return runHandler("CloseSessionRegistrationKM", ret, params,
                          [&](PerformerBase& device) { kassimo::check(device.CloseSessionRegistrationKM()); });
    }
}

bool Kassimo::RequestKM(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    if constexpr (!kassimo::haveMarkingCodes) {
        return pendingHandler("RequestKM", ret, params);
    } else {
        return runHandler("RequestKM", ret, params, [&](PerformerBase& device) {
            PString output;
            kassimo::check(device.RequestKM(var2PString(&params[1]), &output));
            PString2var(&params[2], output, memory);
        });
    }
}

bool Kassimo::GetProcessingKMResult(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    if constexpr (!kassimo::haveMarkingCodes) {
        return pendingHandler("GetProcessingKMResult", ret, params);
    } else {
        return runHandler("GetProcessingKMResult", ret, params, [&](PerformerBase& device) {
            PString output;
            kassimo::check(device.GetProcessingKMResult(&output));
            PString2var(&params[1], output, memory);
            int2var(&params[2], 0, 3);
        });
    }
}

bool Kassimo::ConfirmKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    if constexpr (!kassimo::haveMarkingCodes) {
        return pendingHandler("ConfirmKM", ret, params);
    } else {
        return runHandler("ConfirmKM", ret, params, [&](PerformerBase& device) {
            const PString requestId = var2PString(&params[1]);
            const int type = var2int(&params[2], nullptr);
            kassimo::check(device.ConfirmKM(requestId, static_cast<unsigned>(type)));
        });
    }
}
