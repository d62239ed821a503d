// The acquiring terminal's handlers.
#include "AddInNative_p.h"

#include "PXmlNodes.h"
#include "pconversion.h"

#include <initializer_list>

namespace {

// The request bag of a card operation: parameter i (from 1) under the i-th key, as far as the
// call carries parameters, then an empty slip and department.
PPropertyBag readCardRequest(tVariant* params, long count, std::initializer_list<const char*> keys)
{
    // Starts at position 1 because params[0] is not part of the request. A key is filled only
    // while its position is below count, e.g. count 4 with six keys fills MerchantNumber, OpAmount
    // and CardNumber from params 1 to 3 and leaves the rest out. Slip and Department are always
    // added, empty, after the keys.
    PPropertyBag request;
    long position = 1;
    for (const char* key : keys) {
        if (count > position)
            request.insertValue(PString(key), var2PVariant(&params[position]));
        ++position;
    }
    request.insertValue(PString("Slip"), PVariant(PString()));
    request.insertValue(PString("Department"), PVariant(PString()));
    return request;
}

PString resultText(const PPropertyBag& result, const char* key)
{
    // A key missing from the result gives the string of an empty PVariant.
    return result.value(PString(key), PVariant()).toString();
}

// Parameters 4 to 8 of the operations that answer the card's data and the slip.
void writeCardOperationResult(tVariant* params, const PPropertyBag& result, IMemoryManager* memory)
{
    PString2var(&params[4], resultText(result, "CardNumber"), memory);
    PString2var(&params[5], resultText(result, "ReceiptNumber"), memory);
    PString2var(&params[6], resultText(result, "RRNCode"), memory);
    PString2var(&params[7], resultText(result, "AuthorizationCode"), memory);
    const bool shortSlip = result.value(PString("ShortSlip"), PVariant()).toBool();
    // The result's own ShortSlip flag picks which slip goes to params[8]: true gives the ShortSlip
    // text, anything else the Slip text.
    PString2var(&params[8], resultText(result, shortSlip ? "ShortSlip" : "Slip"), memory);
}

// Bits of the mask TerminalParameters returns; handlers test them with &, e.g. a mask of 12 has
// CashWithdrawal and ElectronicCertificates set.
enum TerminalFlag { SlipOnTerminal = 1, ShortSlip = 2, CashWithdrawal = 4, ElectronicCertificates = 8 };

} // namespace

// Serves the six plain card operations, which differ only in name and the device member called.
// Params 1 to 6 fill the request, and only the result's Slip text goes back, into params[7]; the
// card data the device returns is not written back.
bool Kassimo::cardOperation(const char* function, tVariant* ret, tVariant* params, long count, IMemoryManager* memory,
                            PError (PerformerBase::*operation)(const PPropertyBag&, PPropertyBag*))
{
    return runHandler(function, ret, params, [&](PerformerBase& device) {
        const PPropertyBag request = readCardRequest(
            params, count, {"MerchantNumber", "OpAmount", "CardNumber", "ReceiptNumber", "RRNCode", "AuthorizationCode"});
        PPropertyBag result;
        kassimo::check((device.*operation)(request, &result));
        PString2var(&params[7], resultText(result, "Slip"), memory);
    });
}

bool Kassimo::PayByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return cardOperation("PayByPaymentCard", ret, params, count, memory, &PerformerBase::PayByPaymentCard);
}

bool Kassimo::ReturnPaymentByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return cardOperation("ReturnPaymentByPaymentCard", ret, params, count, memory,
                         &PerformerBase::ReturnPaymentByPaymentCard);
}

bool Kassimo::CancelPaymentByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return cardOperation("CancelPaymentByPaymentCard", ret, params, count, memory,
                         &PerformerBase::CancelPaymentByPaymentCard);
}

bool Kassimo::AuthorisationByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return cardOperation("AuthorisationByPaymentCard", ret, params, count, memory,
                         &PerformerBase::AuthorisationByPaymentCard);
}

bool Kassimo::AuthConfirmationByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return cardOperation("AuthConfirmationByPaymentCard", ret, params, count, memory,
                         &PerformerBase::AuthConfirmationByPaymentCard);
}

bool Kassimo::CancelAuthorisationByPaymentCard(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    return cardOperation("CancelAuthorisationByPaymentCard", ret, params, count, memory,
                         &PerformerBase::CancelAuthorisationByPaymentCard);
}

bool Kassimo::PayByPaymentCardWithCashWithdrawal(tVariant* ret, tVariant* params, long count, IMemoryManager* memory)
{
    // Like cardOperation, with AmountCash inserted at params[3], so the later keys move up one.
    // writeCardOperationResult then puts each card field into the slot its input came from, params
    // 4 to 7, and the slip into params[8].
    return runHandler("PayByPaymentCardWithCashWithdrawal", ret, params, [&](PerformerBase& device) {
        const PPropertyBag request =
            readCardRequest(params, count, {"MerchantNumber", "OpAmount", "AmountCash", "CardNumber", "ReceiptNumber",
                                            "RRNCode", "AuthorizationCode"});
        PPropertyBag result;
        kassimo::check(device.PayByPaymentCardWithCashWithdrawal(request, &result));
        writeCardOperationResult(params, result, memory);
    });
}

// Serves both certificate operations. The device must report the ElectronicCertificates bit, else
// error 1 with the localised text ends the handler before any parameter is read; e.g. a mask of 4
// gives 4 & 8 = 0 and is refused. Params 1 to 4 are read without checking count, and no Slip or
// Department is added.
bool Kassimo::certificateOperation(const char* function, tVariant* ret, tVariant* params, IMemoryManager* memory,
                                   PError (PerformerBase::*operation)(const PPropertyBag&, PPropertyBag*))
{
    return runHandler(function, ret, params, [&](PerformerBase& device) {
        if (!(device.TerminalParameters() &
              ElectronicCertificates))
            throw kassimo::error(1,
                                 kassimo::text({"SID_EXC_ERROR_OPERATIONS_WITH_ECERTIFICATES_NOT_SUPPORTED",
                                                "Operations with electronic sertificates not supported",
                                                "Операции с электронными сертификатами не поддерживаются"}),
                                 function);
        PPropertyBag request;
        const char* const keys[] = {"MerchantNumber", "BasketID", "ElectronicCertificateAmount", "OwnFundsAmount"};
        for (int i = 0; i < 4; ++i)
            request.insertValue(PString(keys[i]), var2PVariant(&params[i + 1]));
        PPropertyBag result;
        kassimo::check((device.*operation)(request, &result));
        writeCardOperationResult(params, result, memory);
    });
}

bool Kassimo::PayElectronicCertificate(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return certificateOperation("PayElectronicCertificate", ret, params, memory,
                                &PerformerBase::PayElectronicCertificate);
}

bool Kassimo::ReturnElectronicCertificate(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return certificateOperation("ReturnElectronicCertificate", ret, params, memory,
                                &PerformerBase::ReturnElectronicCertificate);
}

// params[1] is passed through as CardParamsFromLastOperation; params 2 to 5 take text fields and
// params[6] the IsOwnCard value as an integer.
bool Kassimo::GetCardParametrs(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("GetCardParametrs", ret, params, [&](PerformerBase& device) {
        PPropertyBag request;
        request.insertValue(PString("CardParamsFromLastOperation"), var2PVariant(&params[1]));
        PPropertyBag result;
        kassimo::check(device.GetCardParametrs(request, &result));
        PString2var(&params[2], resultText(result, "CardNumber"), memory);
        PString2var(&params[3], resultText(result, "CardNumberHash64"), memory);
        PString2var(&params[4], resultText(result, "PARID"), memory);
        PString2var(&params[5], resultText(result, "CardType"), memory);
        int2var(&params[6], result.value(PString("IsOwnCard"), PVariant()).toLong(), 3);
    });
}

bool Kassimo::EmergencyReversal(tVariant* ret, tVariant* params, long, IMemoryManager*)
{
    return runHandler("EmergencyReversal", ret, params,
                      [&](PerformerBase& device) { kassimo::check(device.EmergencyReversal()); });
}

// The onFailure hook clears params[1]; on success it holds the device's text.
bool Kassimo::Settlement(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    HandlerOptions options;
    options.onFailure = [&] { clearVar(&params[1]); };
    return runHandler("Settlement", ret, params, [&](PerformerBase& device) {
        PString output;
        kassimo::check(device.Settlement(&output));
        PString2var(&params[1], output, memory);
    }, options);
}

// Mixes two sources: PrintSlipOnTerminal and ShortSlip are the settings values as parameterValues
// gives them, while CashWithdrawal and ElectronicCertificates come from the device's mask, e.g. a
// mask of 4 gives true and false.
bool Kassimo::TerminalParamters(tVariant* ret, tVariant* params, long, IMemoryManager* memory)
{
    return runHandler("TerminalParamters", ret, params, [&](PerformerBase& device) {
        const PPropertyBag values = parameterValues();
        const int flags = device.TerminalParameters();
        PXmlDocument document;
        PXmlElement root = document.createElement(PString("TerminalParameters"));
        root.setAttribute(PString("PrintSlipOnTerminal"), values.value(PString("PrintSlipOnTerminal"), PVariant()));
        root.setAttribute(PString("ShortSlip"), values.value(PString("ShortSlip"), PVariant()));
        root.setAttribute(PString("CashWithdrawal"), PVariant((flags & CashWithdrawal) != 0));
        root.setAttribute(PString("ElectronicCertificates"), PVariant((flags & ElectronicCertificates) != 0));
        document.appendChild(root);
        PString2var(&params[1], document.toString(), memory);
    });
}

// Answers from the settings alone, with no device and no runHandler: under the module mutex the
// PrintSlipOnTerminal value, as set or from the form, is written to ret as a boolean and true is
// returned.
bool Kassimo::PrintSlipOnTerminal(tVariant* ret, tVariant*, long, IMemoryManager*)
{
    std::lock_guard<std::mutex> lock(moduleMutex());
    bool2var(ret, parameterValues().value(PString("PrintSlipOnTerminal"), PVariant()).toBool());
    return true;
}
