// Customer display, scales, label printer and cash drawer.

#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PUtils.h"

namespace {

// The parameter keys that GetOutputOptions copies into its bag, in this order.
const char* const displaySettings[] = {"DisplayColumns", "DisplayRows", "DisplayText", "DisplayGraphics", "DisplayQR"};

} // namespace

// Common wrapper of the display-only operations. With the view inactive it returns an empty PError
// without running layout or touching the last error. Otherwise the view is cleared, filled by
// layout and shown inside performGuarded, and the outcome is stored by setLastError.
PError PerformerBase::printout(const char* name, int line, const std::function<void()>& layout)
{
    if (!d->view.isActive())
        return PError();
    const PError result = performGuarded(name, line, [&] {
        d->view.clear();
        layout();
        d->view.show();
    });
    setLastError(result);
    return result;
}

PError PerformerBase::ClearCustomerDisplay()
{
    const PError dumped = dumpOperation(PString("ClearCustomerDisplay"), PString());
    // A nonzero code from dumpOperation ends the call before anything is shown.
    if (dumped.code() != 0)
        return dumped;
    // The empty layout still clears and shows the view, and that is what clears the display.
    return printout("ClearCustomerDisplay", 1960, [] {});
}

PPropertyBag PerformerBase::GetOutputOptions()
{
    PPropertyBag options;
    // A key missing from params is inserted with the empty PVariant default, so the bag gets all
    // five keys.
    for (const char* key : displaySettings)
        options.insertValue(PString(key), d->params.value(PString(key), PVariant()));
    return options;
}

PError PerformerBase::ShowQRByString(const PString& text)
{
    const PError dumped = dumpOperation(PString("ShowQRByString"), text);
    if (dumped.code() != 0)
        return dumped;
    return printout("ShowQRByString", 1990, [&] {
        d->view.addLine(PString("QR: ") + text, OperationView::AlignCentre);
        d->view.addSeparator(L'-');
    });
}

PError PerformerBase::StringOutputOnCustomerDisplay(const PString& text)
{
    const PError dumped = dumpOperation(PString("StringOutputOnCustomerDisplay"), text);
    if (dumped.code() != 0)
        return dumped;
    return printout("StringOutputOnCustomerDisplay", 2030, [&] {
        const int rows = d->params.value(PString("DisplayRows"), PVariant()).toInt();
        const int columns = d->params.value(PString("DisplayColumns"), PVariant()).toInt();
        const std::vector<PString> parts = text.split(PString("\n"), true);
        // At most rows lines are printed, and none when rows is 0 or negative. E.g. "ab\ncdef\ng"
        // with rows 2 and columns 3 shows "ab" and "cde".
        for (std::size_t i = 0; i < parts.size() && static_cast<long long>(i) < rows; ++i) {
            // A negative column count leaves each line whole, while 0 cuts every line to empty.
            d->view.addLine(columns >= 0 ? parts[i].substr(0, static_cast<std::size_t>(columns)) : parts[i],
                            OperationView::AlignCentre);
        }
        d->view.addSeparator(L'-');
    });
}

// The weight is a value from randomReal over 1.0 to 3000.0, not a reading; with a null pointer the
// value is simply dropped.
PError PerformerBase::GetWeight(double* weight)
{
    const double drawn = randomReal(1.0, 3000.0);
    if (weight)
        *weight = drawn;
    return PError();
}

PError PerformerBase::SetTare(double tare)
{
    (void)tare;
    return PError();
}

PError PerformerBase::PrintLabels(const PString& labels)
{
    return printout("PrintLabels", 2080, [&] {
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_PRINTLABELS", "Print labels", "Печать этикеток"),
                        OperationView::AlignCentre);
        d->view.addLine(labels, OperationView::AlignCentre);
        d->view.addSeparator(L'-');
    });
}

PError PerformerBase::InitializePrinter()
{
    return printout("InitializePrinter", 2100, [&] {
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_INITIALIZEPRINTER", "Initialize printer", "Инициализация принтера"),
                        OperationView::AlignCentre);
        d->view.addSeparator(L'-');
    });
}

PError PerformerBase::OpenCashDrawer()
{
    return printout("OpenCashDrawer", 2120, [&] {
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_CASHBOXOPENED", "Cash box opened", "ДЕНЕЖНЫЙ ЯЩИК ОТКРЫТ"),
                        OperationView::AlignCentre);
        d->view.addSeparator(L'-');
    });
}
