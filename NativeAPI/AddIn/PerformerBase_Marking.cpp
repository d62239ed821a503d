// Marking codes: the registration session, the fiscal storage's local check,
// the goods-tracking service's answer and the confirmation of a request.

#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PXmlNodes.h"

namespace {

// The one request identifier every service answer carries.
const char* const processingRequestId = "193DDFC8-15DF-4B14-AE84-1D5B741BC0AC";

// Joins a label and a value as "label: value", using the value's toString form; the flag and code
// lines on the slips are built with it.
PString labelled(const PString& label, const PVariant& value)
{
    return label + PString(": ") + value.toString();
}

} // namespace

// Shared body of the open and close calls. The opening flag picks the operation name, the warning
// text and the line numbers (1410/1440 for the warning, 1425/1455 for the printout). The session
// flag is set before printing, so it changes even when the view is inactive and printout returns
// at once.
PError PerformerBase::sessionOperation(bool opening)
{
    const char* name = opening ? "OpenSessionRegistrationKM" : "CloseSessionRegistrationKM";
    // A session opened twice or closed while none is open is only noted in the log.
    if ((d->kmSessionOpen != 0) == opening) {
        // The warning is built as a PError only to be written out as text; it never reaches the
        // caller or setLastError.
        const PError warning(200,
                             opening ? deviceText("SID_EXC_ERROR_KMSESSIONISALREADYOPENED", "KM Session is already opened",
                                                  "Сессия регистрации контрольных марок уже открыта.")
                                     : deviceText("SID_EXC_ERROR_KMSESSIONNOTOPENED", "KM registration sesiion not opened",
                                                  "Сессия регистрации контрольных марок не открыта."),
                             PString(performerSource), PString(name), opening ? 1410 : 1440);
        d->log(warning.toString().toStdString());
    }
    // Stored as 1 or 0 whatever it held before, so a repeated open leaves the session open rather
    // than counting opens.
    d->kmSessionOpen = opening ? 1 : 0;
    // The slip is a framed two-line title: the registration heading, then whether the session was
    // opened or closed.
    return printout(name, opening ? 1425 : 1455, [&] {
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_KMREGISTRATION", "KM REGISTRATION", "РЕГИСТРАЦИЯ КОНТРОЛЬНЫХ МАРОК"),
                        OperationView::AlignCentre);
        d->view.addLine(opening ? deviceText("SID_EXC_MESSAGE_KMSESSIONOPEN", "SESSION OPEN", "ОТКРЫТИИ СЕССИИ")
                                : deviceText("SID_EXC_MESSAGE_KMSESSIONCLOSED", "SESSION CLOSE", "ЗАКРЫТИИ СЕССИИ"),
                        OperationView::AlignCentre);
        d->view.addSeparator(L'-');
    });
}

PError PerformerBase::OpenSessionRegistrationKM()
{
    return sessionOperation(true);
}

PError PerformerBase::CloseSessionRegistrationKM()
{
    return sessionOperation(false);
}

// Checks only that the request is XML with a RequestKM element, then answers with both check flags
// false; nothing taken from the request reaches the answer.
PError PerformerBase::RequestKM(const PString& request, PString* output)
{
    // Stays empty when a check throws, so on failure output is still written, with an empty
    // string.
    PString answer;
    const PError result = performGuarded("RequestKM", 1520, [&] {
        PXmlDocument xml;
        // Unreadable XML throws code 2 before any answer is built.
        if (!xml.setContent(request))
            throw PError(2, deviceText("SID_EXC_ERROR_XMLREADFAILED", "fail to read xml", "Не удалось прочитать xml"),
                         PString(performerSource), PString("RequestKM"), 1478);
        // The RequestKM element must be a direct child of the document; any other root throws code
        // 2 with the bad-format text.
        if (!xml.firstChildElement(PString("RequestKM")).isValid())
            throw PError(2, deviceText("SID_EXC_ERROR_XMLBADFORMAT", "Bad xml format", "Не верный формат xml"),
                         PString(performerSource), PString("RequestKM"), 1483);

        PXmlDocument document;
        PXmlElement root = document.createElement(PString("RequestKMResult"));
        root.setAttribute(PString("Checking"), PVariant(false));
        root.setAttribute(PString("CheckingResult"), PVariant(false));
        document.appendChild(root);
        // The answer is kept before the view check, so it is returned even when nothing is shown.
        answer = document.toString();

        // With the view inactive the request is still answered and succeeds; only the slip is
        // skipped.
        if (!d->view.isActive())
            return;
        d->view.clear();
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_KMREQUEST", "KM REQUEST", "ЗАПРОС КМ"), OperationView::AlignCentre);
        d->view.addSeparator(L'-');
        d->view.addLine(deviceText("SID_EXC_MESSAGE_FNLOCALCHECKRESULT", "Result of local FN check",
                                   "Результат локальной проверки ФН"),
                        OperationView::AlignLeft);
        // Both lines print the same fixed false values that the answer carries in Checking and
        // CheckingResult.
        d->view.addLine(labelled(deviceText("SID_EXC_MESSAGE_FNKMCHECKED", "KM checked by FN", "КМ проверен ФН"),
                                 PVariant(false)),
                        OperationView::AlignLeft);
        d->view.addLine(labelled(deviceText("SID_EXC_MESSAGE_KMCHECKEDPOSITIVE", "KM checked is positive",
                                            "Проверка ФН положительная"),
                                 PVariant(false)),
                        OperationView::AlignLeft);
        d->view.addSeparator(L'-');
        d->view.show();
    });
    // Recorded whether or not the call failed, before output is filled.
    setLastError(result);
    if (output)
        *output = answer;
    return result;
}

// Builds the goods-tracking service's answer from the FFD12_* parameters alone, with the fixed
// GUID; the request itself is not consulted.
PError PerformerBase::GetProcessingKMResult(PString* output)
{
    PString answer;
    const PError result = performGuarded("GetProcessingKMResult", 1580, [&] {
        const bool checking = d->params.value(PString("FFD12_Checking"), PVariant()).toBool();
        const bool checkingResult = d->params.value(PString("FFD12_CheckingResult"), PVariant()).toBool();
        const bool serviceResult = d->params.value(PString("FFD12_OISM_Result"), PVariant()).toBool();
        const int statusInfo = d->params.value(PString("FFD12_OISM_StatusInfo"), PVariant()).toInt();
        const int handleCode = d->params.value(PString("FFD12_OISM_HandleCode"), PVariant()).toInt();
        // Bit flags: 1 when both checkingResult and serviceResult hold, 2 when checking holds, 4
        // when handleCode is 0. E.g. all three flags true with handleCode 0 give 1+2+4 = 7;
        // checking true, serviceResult false and handleCode 3 give 2.
        const int resultCode = (checkingResult && serviceResult ? 1 : 0) + (checking ? 2 : 0) + (handleCode == 0 ? 4 : 0);

        PXmlDocument document;
        PXmlElement root = document.createElement(PString("ProcessingKMResult"));
        root.setAttribute(PString("GUID"), PVariant(processingRequestId));
        // Result carries serviceResult alone, while bit 1 of ResultCode also needs checkingResult.
        root.setAttribute(PString("Result"), PVariant(serviceResult));
        root.setAttribute(PString("ResultCode"), PVariant(resultCode));
        root.setAttribute(PString("StatusInfo"), PVariant(statusInfo));
        root.setAttribute(PString("HandleCode"), PVariant(handleCode));
        document.appendChild(root);
        answer = document.toString();

        if (!d->view.isActive())
            return;
        d->view.clear();
        d->view.addLine(deviceText("SID_EXC_MESSAGE_OISMKMREQUEST", "KM REQUEST", "РЕЗУЛЬТАТ ЗАПРОСА О КМ В ОИСМ"),
                        OperationView::AlignCentre);
        d->view.addLine(deviceText("SID_EXC_MESSAGE_OISMCHECK", "OISM check", "Проверка ОИСМ"), OperationView::AlignCentre);
        d->view.addLine(labelled(deviceText("SID_EXC_MESSAGE_CHECKRESULT", "Check result", "Результат проверки"),
                                 PVariant(resultCode)),
                        OperationView::AlignLeft);
        d->view.addLine(labelled(deviceText("SID_EXC_MESSAGE_PRODUCTSTATUSINFO", "Product status info",
                                            "Ответ о статусе товара"),
                                 PVariant(statusInfo)),
                        OperationView::AlignLeft);
        d->view.addLine(labelled(deviceText("SID_EXC_MESSAGE_REQUESTHANDLECODE", "Request handle code",
                                            "Код обработки запроса"),
                                 PVariant(handleCode)),
                        OperationView::AlignLeft);
        d->view.show();
    });
    setLastError(result);
    if (output)
        *output = answer;
    return result;
}

// Prints the request id and the verdict only; nothing is stored, so later calls do not see the
// confirmation.
PError PerformerBase::ConfirmKM(const PString& requestId, unsigned confirmationType)
{
    return printout("ConfirmKM", 1640, [&] {
        d->view.addLine(deviceText("SID_EXC_MESSAGE_CONFIRMKMREQUEST", "CONFIRM KM REQUEST", "ПОДТВЕРДИТЬ КМ ЗАПРОСА"),
                        OperationView::AlignCentre);
        d->view.addLine(PString("GUID: ") + requestId, OperationView::AlignCentre);
        // Any nonzero confirmationType prints as rejected and only 0 as confirmed; e.g. 1 and 7
        // both read as rejected.
        d->view.addLine(confirmationType != 0 ? deviceText("SID_EXC_MESSAGE_KM_REJECTED", "KM REJECTED", "КМ - ОТКЛОНЕНА")
                                              : deviceText("SID_EXC_MESSAGE_KMCONFIRMED", "KM CONFIRMED", "КМ - ПОДТВЕРЖДЕНА"),
                        OperationView::AlignCentre);
    });
}
