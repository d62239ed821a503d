// Private parts of the component shared by its source files.
#pragma once

#include "AddInNative.h"
#include "PerformerBase.h"
#include "PVKSettings.h"
#include "PProperty.h"

// The source module named in every error the component raises itself.
#define KASSIMO_MODULE "NativeAPI/AddIn/AddInNative"

class KassimoPrivate
{
public:
    PVKSettings* settings = new PVKSettings();
    PerformerRegistry* devices = new PerformerRegistry();
    // Values the platform set with "SetParameter": a rebuild of the form keeps them.
    PPropertyBag setValues;
    bool methodsRegistered = false;
};

namespace kassimo {

// A bilingual message: its identifier in the message table and its two default texts.
struct Message
{
    const char* id;
    const char* english;
    const char* russian;
};

// The text of a message in the current interface language; the table's text wins.
PString text(const Message& message);

// An error raised by the component itself, located in this module.
PError error(int code, const PString& message, const char* function, int line = 0);

// A device operation's failure ends the handler's body.
inline void check(const PError& result)
{
    if (result.code() != 0)
        throw result;
}

// The groups of device operations that the emulator of this build offers. A handler whose
// operation has not landed yet answers false with code 1 "Method unsupported" (a gap, filled
// as soon as the operations land; never a made-up answer).
constexpr bool haveTextDocuments = true;    // text documents, X report
constexpr bool haveShiftOperations = true;  // shifts, status, fiscal storage, cash, copies
constexpr bool haveMarkingCodes = true;
constexpr bool haveTerminal = true;
constexpr bool havePeripherals = true;

extern const Message methodUnsupported;

PError unsupported(const char* function);

// Runs one device operation of a group that the emulator may not offer yet; until it does, the
// handler fails with code 1 "Method unsupported" (the operation is a generic lambda with its
// result type spelled out, so that it is not compiled while the group is missing).
template <bool offered, class Operation>
auto offer(PerformerBase& device, const char* function, Operation&& operation) -> decltype(operation(device))
{
    if constexpr (offered)
        return operation(device);
    else
        throw unsupported(function);
}
extern const Message failedToGetDevice;
extern const Message badParameterType;

// The component version, also the driver version of the description.
extern const char* const version;

} // namespace kassimo
