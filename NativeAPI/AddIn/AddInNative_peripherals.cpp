// The handlers of the customer display, the scales, the label printer and the cash drawer.
#include "AddInNative_p.h"

#include "PXmlNodes.h"
#include "pconversion.h"

// Takes no value from the call; its BOOL(REF) signature gives it one parameter, which is handed to
// runHandler untouched.
bool Kassimo::InitializePrinter(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("InitializePrinter", ret, params,
                      [&](PerformerBase& device) { kassimo::check(device.InitializePrinter()); });
}

// params[1] is the label document and the one value the device receives.
bool Kassimo::PrintLabels(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("PrintLabels", ret, params, [&](PerformerBase& device) {
        const PString labels = var2PString(&params[1]);
        var2PString(&params[2]);
        kassimo::check(device.PrintLabels(labels));
    });
}

bool Kassimo::StringOutputOnCustomerDisplay(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("StringOutputOnCustomerDisplay", ret, params, [&](PerformerBase& device) {
        kassimo::check(device.StringOutputOnCustomerDisplay(var2PString(&params[1])));
    });
}

bool Kassimo::ClearCustomerDisplay(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("ClearCustomerDisplay", ret, params,
                      [&](PerformerBase& device) { kassimo::check(device.ClearCustomerDisplay()); });
}

// Answers the display's abilities as one XML element in params[1], built from the device's
// property bag. The onFailure hook puts an empty string in params[1], and failureSetsResult is
// cleared here and in no other handler of these files.
bool Kassimo::GetOutputOptions(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    HandlerOptions options;
    options.onFailure = [&] { PString2var(&params[1], PString(), memory); };
    options.failureSetsResult = false;
    return runHandler("GetOutputOptions", ret, params, [&](PerformerBase& device) {
        const PPropertyBag answer = device.GetOutputOptions();
        // An empty bag counts as failure and the device's last error ends the handler; if that
        // error has code 0, check does not throw and every attribute is written from an empty
        // PVariant.
        if (answer.size() == 0)
            kassimo::check(device.getLastError());
        // The last attribute's "С" is the Cyrillic letter Es, as the platform reads the name.
        static const char* const attributes[][2] = {{"Columns", "DisplayColumns"},
                                                    {"Rows", "DisplayRows"},
                                                    {"DisplayText", "DisplayText"},
                                                    {"DisplayGraphics", "DisplayGraphics"},
                                                    {"DisplayQR" "\xD0\xA1" "ode", "DisplayQR"}};
        PXmlDocument document;
        PXmlElement root = document.createElement(PString("CustomerDisplayOptions"));
        // Each pair maps an XML attribute to a bag key, e.g. DisplayColumns 22 in the bag gives
        // the Columns attribute the value 22.
        for (const auto& attribute : attributes)
            root.setAttribute(PString(attribute[0]), answer.value(PString(attribute[1]), PVariant()));
        document.appendChild(root);
        PString2var(&params[1], document.toString(), memory);
    }, options);
}

// The same handler under another registration, so the name handed to runHandler is
// GetOutputOptions.
bool Kassimo::GetCustomerDisplayOptions(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return GetOutputOptions(ret, params, count, memory);
}

// Registered as QRCodeOutputOnCustomerDisplay; only params[1], the text, reaches the device.
bool Kassimo::ShowQRByString(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("ShowQRByString", ret, params, [&](PerformerBase& device) {
        kassimo::check(device.ShowQRByString(var2PString(&params[1])));
    });
}

bool Kassimo::GetWeight(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("GetWeight", ret, params, [&](PerformerBase& device) {
        double weight = 0;
        kassimo::check(device.GetWeight(&weight));
        // Not written when GetWeight fails, since check throws first.
        real2var(&params[1], weight, 5);
    });
}

// Registered as Calibrate; params[1] is read as a double into a tare that starts at 0.0.
bool Kassimo::SetTare(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("SetTare", ret, params, [&](PerformerBase& device) {
        double tare = 0.0;
        var2double(&params[1], &tare);
        kassimo::check(device.SetTare(tare));
    });
}

// Serves rows 26 and 61, whose signatures differ; neither form's parameters are read here.
bool Kassimo::OpenCashDrawer(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("OpenCashDrawer", ret, params,
                      [&](PerformerBase& device) { kassimo::check(device.OpenCashDrawer()); });
}
