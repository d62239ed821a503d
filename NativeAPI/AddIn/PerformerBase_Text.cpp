// Text documents and the X report.

#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PXmlNodes.h"

// Prints the Positions of a Document as centred lines: a TextString as its Text, a Barcode as its
// Type and Value joined by a space, and any other tag skipped. The document is dumped first, and
// with the window off nothing is parsed. A parse failure or a missing Document/Positions fails
// with code 100.
PError PerformerBase::PrintTextDocument(const PString& document)
{
    const PError dumped = dumpOperation(PString("PrintTextDocument"), document);
    if (dumped.code() != 0 || !d->view.isActive())
        return dumped;

    const PError result = performGuarded("PrintTextDocument", 1369, [&] {
        auto badDocument = [](int line) {
            return PError(100, deviceText("SID_EXC_ERROR_XMLREADFAILED", "xml format error", "Ошибка разбора xml"),
                          PString(performerSource), PString("PrintTextDocument"), line);
        };
        PXmlDocument xml;
        if (!xml.setContent(document))
            throw badDocument(1349);
        const PXmlElement positions = xml.getElementByPath(PString("Document/Positions"));
        if (!positions.isValid())
            throw badDocument(1354);

        // The view is cleared only once the document is known to be good, so a bad document leaves
        // the previous content shown.
        d->view.clear();
        for (PXmlElement item = positions.firstChildElement(); item.isValid(); item = item.nextSiblingElement()) {
            const PString tag = item.name();
            if (tag == PString("TextString")) {
                d->view.addLine(item.attribute("Text", PVariant()).toString(), OperationView::AlignCentre);
            } else if (tag == PString("Barcode")) {
                d->view.addLine(item.attribute("Type", PVariant()).toString() + PString(" ")
                                    + item.attribute("Value", PVariant()).toString(),
                                OperationView::AlignCentre);
            }
        }
        d->view.show();
    });
    setLastError(result);
    return result;
}

PError PerformerBase::PrintXReport(const PString& input)
{
    const PError dumped = dumpOperation(PString("PrintXReport"), input);
    if (dumped.code() != 0 || !d->view.isActive())
        return dumped;

    // With an empty body, the report is just the title, the header and the separator.
    return headerPrintout("PrintXReport", 1040, input, deviceText("SID_EXC_OPERATION_XREPORT", "X-REPORT", "Х-ОТЧЕТ"),
                          [] {});
}
