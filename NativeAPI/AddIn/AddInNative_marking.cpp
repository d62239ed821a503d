// The marking-code handlers.
#include "AddInNative_p.h"

#include "pconversion.h"

// Takes no value from the call; kassimo::check turns a non-zero PError from the device into a
// throw out of the lambda.
bool Kassimo::OpenSessionRegistrationKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("OpenSessionRegistrationKM", ret, params,
                      [&](PerformerBase& device) { kassimo::check(device.OpenSessionRegistrationKM()); });
}

bool Kassimo::CloseSessionRegistrationKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("CloseSessionRegistrationKM", ret, params,
                      [&](PerformerBase& device) { kassimo::check(device.CloseSessionRegistrationKM()); });
}

// params[1] carries the code to query; the device's answer reaches params[2] only when RequestKM
// returns code 0, because check throws before the write.
bool Kassimo::RequestKM(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("RequestKM", ret, params, [&](PerformerBase& device) {
        PString output;
        kassimo::check(device.RequestKM(var2PString(&params[1]), &output));
        PString2var(&params[2], output, memory);
    });
}

// After a successful query params[1] gets the device's text and params[2] is set to 0; a failure
// writes neither.
bool Kassimo::GetProcessingKMResult(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("GetProcessingKMResult", ret, params, [&](PerformerBase& device) {
        PString output;
        kassimo::check(device.GetProcessingKMResult(&output));
        PString2var(&params[1], output, memory);
        int2var(&params[2], 0, 3);
    });
}

bool Kassimo::ConfirmKM(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("ConfirmKM", ret, params, [&](PerformerBase& device) {
        const PString requestId = var2PString(&params[1]);
        // The type is read as int and cast to unsigned, so a negative value wraps: -1 becomes
        // 4294967295 where unsigned is 32 bits.
        const int type = var2int(&params[2], nullptr);
        kassimo::check(device.ConfirmKM(requestId, static_cast<unsigned>(type)));
    });
}
