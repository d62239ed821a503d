// Private parts of the component shared by its source files.
#pragma once

#include "AddInNative.h"
#include "PerformerBase.h"
#include "PVKSettings.h"
#include "PProperty.h"

#include <functional>
#include <string>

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

// A folder in the shared temporary folder that a data folder may not use: a link, or on Linux
// an entry that is missing, belongs to another user or cannot be examined at all (then
// *systemError, when given, is the system's error code; else 0).
bool isRefusedFolder(const PString& path, int* systemError = nullptr);

// The data folder that the settings form proposes: "KKT_" and a number drawn by drawNumber,
// in the temporary folder. A name that is taken there by a link or by a folder that opening
// would refuse is passed over for the next number drawn.
PString proposedDataFolder(const std::function<std::string()>& drawNumber);

// A device operation's failure ends the handler's body.
inline void check(const PError& result)
{
    if (result.code() != 0)
        throw result;
}

extern const Message methodUnsupported;
extern const Message failedToGetDevice;
extern const Message badParameterType;

// The component version, also the driver version of the description.
extern const char* const version;

} // namespace kassimo
