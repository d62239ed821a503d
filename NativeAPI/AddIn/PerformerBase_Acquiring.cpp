// The acquiring terminal: card operations, emergency reversal, card data,
// settlement and the terminal's capabilities.

#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PUtils.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Formats an amount for the tape's SUMM line through cNumberText with 2 as its second argument.
PString amountText(double value)
{
    return PString(cNumberText(value, 2));
}

// Reads a key of a property bag as text. It is used both for the device's settings and for the
// request.
PString settingText(const PPropertyBag& params, const char* key)
{
    return params.value(PString(key), PVariant()).toString();
}

// Makes a "label=value" tape line. Card, PRN and authorization code lines are built this way.
PString labelled(const char* label, const PString& value)
{
    return PString("%1=%2").arg(PVariant(PString(label)), PVariant(value));
}

} // namespace

// Keeps the last four characters only when the number has more than four. For example,
// "1234567890" becomes "******7890". A number of four characters or fewer is starred in full, so
// "1234" becomes "****". An empty number stays empty.
PString maskedCardNumber(const PString& number)
{
    const std::size_t shown = number.size() > 4 ? 4 : 0;
    return PString(number.size() - shown, L'*') + number.substr(number.size() - shown);
}

// open() passes each parameter through this before writing it to "log.txt". The card number is
// masked. Its hash and PAR are replaced by as many stars as they have characters. Every other key
// is logged as given.
PVariant loggedValue(const PString& key, const PVariant& value)
{
    if (key == PString("CardNumber"))
        return PVariant(maskedCardNumber(value.toString()));
    if (key == PString("CardNumberHash") || key == PString("PAR"))
        return PVariant(PString(value.toString().size(), L'*'));
    return value;
}

PError PerformerBase::cardOperation(const char* name, const PString& title, const PPropertyBag& request,
                                    PPropertyBag* output)
{
    // The card named in the request wins over the device's "CardNumber" setting. It is used only
    // in the dump. The answer bag below always carries the setting.
    const PString requestCard = request.value(PString("CardNumber"), d->params.value(PString("CardNumber"), PVariant()))
                                    .toString();
    const PVariant amountValue = request.value(PString("OpAmount"), PVariant());
    const PString receiptNumber = settingText(request, "ReceiptNumber");

    // The dump never holds a whole card number.
    const PError dumped =
        dumpOperation(PString(name),
                      PString("%1, %2, %3, %4, %5")
                          .arg(std::vector<PVariant>{PVariant(maskedCardNumber(requestCard)), amountValue,
                                                     PVariant(receiptNumber), request.value(PString("AuthorizationCode")),
                                                     request.value(PString("RRNCode"))}));
    // dumpOperation has already recorded its own failure as the last error. Nothing is checked,
    // shown or answered without a dump.
    if (dumped.code() != 0)
        return dumped;

    // A terminal approves no payment of nothing or less: an amount given must be above zero.
    // (The certificate operations give theirs under other names, and none here.)
    double amount = 0.0;
    // readNumber counts an absent OpAmount as 0 and reads it as a number. The contains() check
    // therefore refuses zero or less only when an amount was actually given. For example, "0" is
    // refused as not above zero, "abc" is refused as not a number, and a request with no OpAmount
    // goes on with amount 0.
    const bool number = readNumber(amountValue, &amount);
    if (!number || (request.contains(PString("OpAmount")) && amount <= 0)) {
        const PError refused(100,
                             number ? deviceText("SID_EXC_ERROR_AMOUNTNOTPOSITIVE", "The amount is not above zero",
                                                 "Сумма не больше нуля")
                                    : deviceText("SID_EXC_ERROR_BADAMOUNT", "The amount is not a number",
                                                 "Сумма не является числом"),
                             PString(performerSource), PString("PaymentCardOperation"), 1702);
        setLastError(refused);
        return refused;
    }

    // The setting "PositiveOperation" is the largest amount the emulated terminal approves, 200 by
    // default. With the default, 150 is approved and 250 is rejected with code 65535. A rejected
    // operation still fills the answer and prints its slip.
    const double threshold = d->params.value(PString("PositiveOperation"), PVariant(200.0)).toDouble();
    const bool approved = amount <= threshold; // false for a NaN threshold
    const PString resultText =
        approved ? deviceText("SID_EXC_AQUIRINGOPERATIONSUCCESS", "OPERATION RESULT - SUCCESS", "РЕЗУЛЬТАТ ОПЕРАЦИИ - УСПЕШНО")
                 : deviceText("SID_EXC_AQUIRINGOPERATIONREJECTED", "OPERATION RESULT - REJECTED",
                              "РЕЗУЛЬТАТ ОПЕРАЦИИ - ОТКЛОНЕНА");
    PError result;
    if (!approved)
        result = PError(65535, resultText, PString(performerSource), PString("PaymentCardOperation"), 1720);

    const PError failure = performGuarded("PaymentCardOperation", 1790, [&] {
        const PString heading =
            deviceText("SID_EXC_MESSAGE_AQUIRINGOPERATION", "AQUIRING OPERATION", "ЭКВАЙРИНГОВАЯ ОПЕРАЦИЯ");
        // The RRN is the whole current time text. The authorization code takes characters 10 to 13
        // of that text and then 12 to 13, giving six digits. It is empty when the time text is not
        // 14 characters long.
        const std::string now = currentDateTime("%Y%m%d%H%M%S");
        const PString rrn(now);
        const PString authorization(now.size() == 14 ? now.substr(10, 4) + now.substr(12, 2) : std::string());
        const PString cardNumber = settingText(d->params, "CardNumber");

        // The answer bag is filled before the tape and whatever the approval is. A caller
        // therefore gets card data, RRN and slip even for a rejection or with the window off.
        PPropertyBag bag;
        bag.insertValue(PString("CardNumber"), PVariant(cardNumber));
        bag.insertValue(PString("CardNumberHash"), PVariant(settingText(d->params, "CardNumberHash")));
        bag.insertValue(PString("OpAmount"), PVariant(amount));
        bag.insertValue(PString("ReceiptNumber"), PVariant(receiptNumber));
        bag.insertValue(PString("RRNCode"), PVariant(rrn));
        bag.insertValue(PString("AuthorizationCode"), PVariant(authorization));
        bag.insertValue(PString("PARID"), PVariant(settingText(d->params, "PAR")));
        bag.insertValue(PString("Slip"), PVariant(PString("%1\n%2").arg(PVariant(heading), PVariant(resultText))));
        if (output)
            *output = bag;

        // With the window off, nothing is printed. The answer already set above stands.
        if (!d->view.isActive())
            return;
        d->view.clear();
        d->view.addSeparator(L'-');
        d->view.addLine(heading, OperationView::AlignCentre);
        d->view.addLine(title, OperationView::AlignCentre);
        d->view.addSeparator(L'-');
        d->view.addLine(PString("%1=%2").arg(PVariant(deviceText("SID_EXC_MESSAGE_AQUIRINGSUMM", "SUMM", "СУММА")),
                                             PVariant(amountText(amount))),
                        OperationView::AlignCentre);
        d->view.addSeparator(L'-');
        d->view.addLine(labelled("Card", cardNumber), OperationView::AlignCentre);
        d->view.addLine(labelled("PRN", rrn), OperationView::AlignCentre);
        d->view.addLine(labelled("AuthorizationCoder", authorization), OperationView::AlignCentre);
        d->view.addSeparator(L'-');
        d->view.addLine(resultText, OperationView::AlignCentre);
        d->view.addSeparator(L'-');
        d->view.show();
    });
    // An exception while laying out the tape replaces the approval result, including a rejection.
    if (failure.code() != 0)
        result = failure;
    // With the window off and no tape failure, the result goes back without setLastError. Every
    // other result passes through setLastError, which records only a nonzero code.
    if (!d->view.isActive() && failure.code() == 0)
        return result;
    setLastError(result);
    return result;
}

PError PerformerBase::PaymentCardOperation(const PString& title, const PPropertyBag& request, PPropertyBag* result)
{
    // Each card operation below differs only in the name given to cardOperation, which names its
    // dump file, and the title on the slip's second line.
    return cardOperation("PaymentCardOperation", title, request, result);
}

PError PerformerBase::PayByPaymentCard(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("PayByPaymentCard", deviceText("SID_EXC_OPERATION_PAYBYCARD", "PAYMENT", "ОПЛАТА КАРТОЙ"),
                         request, result);
}

PError PerformerBase::ReturnPaymentByPaymentCard(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("ReturnPaymentByPaymentCard",
                         deviceText("SID_EXC_OPERATION_RETURNBYCARD", "RETURN", "ВОЗВРАТ ПЛАТЕЖА"), request, result);
}

PError PerformerBase::CancelPaymentByPaymentCard(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("CancelPaymentByPaymentCard",
                         deviceText("SID_EXC_OPERATION_CANCELBYCARD", "CANCEL", "ОТМЕНА ПЛАТЕЖА"), request, result);
}

PError PerformerBase::AuthorisationByPaymentCard(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("AuthorisationByPaymentCard",
                         deviceText("SID_EXC_OPERATION_AUTHORIZATION", "AUTHORIZATION", "ПРЕДАВТОРИЗАЦИЯ"), request,
                         result);
}

PError PerformerBase::AuthConfirmationByPaymentCard(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("AuthConfirmationByPaymentCard",
                         deviceText("SID_EXC_OPERATION_AUTHORIZATIONCONFIRM", "AUTHORIZATION CONFIRMATION",
                                    "ПРЕДАВТОРИЗАЦИЯ ПОДТВЕРЖДЕНИЕ"),
                         request, result);
}

PError PerformerBase::CancelAuthorisationByPaymentCard(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("CancelAuthorisationByPaymentCard",
                         deviceText("SID_EXC_OPERATION_AUTHORIZATIONCANCEL", "AUTHORIZATION CANCEL",
                                    "ПРЕДАВТОРИЗАЦИЯ ОТМЕНА"),
                         request, result);
}

PError PerformerBase::PayByPaymentCardWithCashWithdrawal(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("PayByPaymentCardWithCashWithdrawal",
                         deviceText("SID_EXC_OPERATION_PAYBYCARDWITHCASHWIDTHDRAWAL", "PAY WITH CASH WITHDRAWAL",
                                    "ОПЛАТА КАРТОЙ С ВЫДАЧЕЙ НАЛИЧНЫХ"),
                         request, result);
}

PError PerformerBase::PayElectronicCertificate(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("PayElectronicCertificate",
                         deviceText("SID_EXC_OPERATION_PAYBYCERTIFICATE", "CERTIFICATE PAY",
                                    "ОПЛАТА ЭЛЕКТРОННЫМ СЕРТИФИКАТОМ"),
                         request, result);
}

PError PerformerBase::ReturnElectronicCertificate(const PPropertyBag& request, PPropertyBag* result)
{
    return cardOperation("ReturnElectronicCertificate",
                         deviceText("SID_EXC_OPERATION_RETURNBYCERTIFICATE", "CERTIFICATE RETURN",
                                    "ВОЗВРАТ ЭЛЕКТРОННЫМ СЕРТИФИКАТОМ"),
                         request, result);
}

PError PerformerBase::EmergencyReversal()
{
    PError result;
    // The reversal succeeds only when the setting "EmergencyReversal" is true. Otherwise it fails
    // with code 65536, and the failure is recorded even when nothing is shown.
    if (!d->params.value(PString("EmergencyReversal"), PVariant(false)).toBool())
        result = PError(65536,
                        deviceText("SID_EXC_ERROR_EMERGENCYREVERSAL", "Emergency reversal error", "Ошибка аварийной отмены"),
                        PString(performerSource), PString("EmergencyReversal"), 1845);
    if (d->view.isActive()) {
        const PError failure = performGuarded("EmergencyReversal", 1860, [&] {
            d->view.clear();
            d->view.addSeparator(L'-');
            // The tape shows the failure's own message or the success text, so the printout always
            // matches the answer.
            d->view.addLine(result.code() != 0 ? result.message()
                                               : deviceText("SID_EXC_MESSAGE_EMERGENCYRESERSALSUCCESS",
                                                            "Emergensy reversal success", "Успешная аварийная отмена"),
                            OperationView::AlignCentre);
            d->view.addSeparator(L'-');
            d->view.show();
        });
        // A failure of the tape itself replaces the result, whether that result was success or the
        // 65536 error.
        if (failure.code() != 0)
            result = failure;
    }
    setLastError(result);
    return result;
}

// The request is not read. Every answer comes from the device's settings, with a fixed card type
// and "IsOwnCard" of 0.
PError PerformerBase::GetCardParametrs(const PPropertyBag& request, PPropertyBag* result)
{
    (void)request;
    if (result) {
        PPropertyBag card;
        card.insertValue(PString("CardNumber"), PVariant(settingText(d->params, "CardNumber")));
        // The setting "CardNumberHash" is answered under the key "CardNumberHash64".
        card.insertValue(PString("CardNumberHash64"), PVariant(settingText(d->params, "CardNumberHash")));
        card.insertValue(PString("PARID"), PVariant(settingText(d->params, "PAR")));
        card.insertValue(PString("CardType"), PVariant("VISA"));
        card.insertValue(PString("IsOwnCard"), PVariant(0));
        *result = card;
    }
    return PError();
}

PError PerformerBase::Settlement(PString* output)
{
    // With the window off, the settlement succeeds at once and output is left as the caller passed
    // it.
    if (!d->view.isActive())
        return PError();
    const PString title = deviceText("SID_EXC_OPERATION_SETTLEMENT", "SETTLEMENT", "ИТОГИ ДНЯ ПО КАРТАМ");
    // An empty input is passed as the header's source. The output is set to the title only inside
    // the body, so only once the header has been read and printing has begun.
    return headerPrintout("Settlement", 1900, PString(), title, [&] {
        if (output)
            *output = title;
    });
}

// Builds the terminal's capability mask from boolean settings, one bit for each. For example,
// "PrintSlipOnTerminal" and "CashWithdrawal" both true give 1 | 4 = 5. A missing setting counts as
// false.
int PerformerBase::TerminalParameters()
{
    const struct
    {
        const char* setting;
        int flag;
    } capabilities[] = {{"PrintSlipOnTerminal", 1}, {"ShortSlip", 2}, {"CashWithdrawal", 4}, {"ElectronicCertificates", 8}};
    int flags = 0;
    for (const auto& capability : capabilities) {
        if (d->params.value(PString(capability.setting), PVariant(false)).toBool())
            flags |= capability.flag;
    }
    return flags;
}
