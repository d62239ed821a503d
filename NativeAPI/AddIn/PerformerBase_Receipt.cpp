// Receipts and correction receipts.

#include "PerformerBase.h"
#include "PerformerBase_p.h"

#include "PTranslation.h"
#include "PUtils.h"
#include "PXmlNodes.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Amounts are formatted with precision 2 and quantities (below) with 3, both through cNumberText.
PString amountText(double value)
{
    return PString(cNumberText(value, 2));
}

PString quantityText(double value)
{
    return PString(cNumberText(value, 3));
}

// An amount in whole kopecks, kept as a double: a package may carry amounts that
// are not finite or do not fit an integer, and those compare as plain numbers.
double kopecks(double amount)
{
    // E.g. 10.5 gives 1050; the change computation below compares amounts in this form.
    return std::round(amount * 100.0);
}

// Reads an attribute as text; an absent one yields the text of defaultValue, which stays empty
// unless a caller passes one such as "<>".
PString textAttribute(const PXmlElement& element, const char* name, const PVariant& defaultValue = PVariant())
{
    return element.attribute(name, defaultValue).toString();
}

// A quantity, price or amount of the package: an absent or empty attribute is 0. Anything but a
// finite number, or a negative one where none may be, refuses the receipt.
double packageNumber(const PXmlElement& element, const char* name, bool mayBeNegative = false)
{
    // A whitespace-only value is replaced by an empty PVariant, so that readNumber treats it like
    // an absent attribute.
    PVariant value = element.attribute(name, PVariant());
    PString text = value.toString();
    text.trim();
    if (text.size() == 0)
        value = PVariant();
    double number = 0.0;
    if (!readNumber(value, &number) || (!mayBeNegative && number < 0))
        throw PError(100,
                     deviceText("SID_EXC_ERROR_BADNUMBERATTRIBUTE", "Wrong number in attribute %1",
                                "Неверное число в атрибуте %1")
                         .arg(PVariant(PString(name))),
                     PString(performerSource), PString("ProcessCheck"), 800);
    return number;
}

PString trimmedText(const PVariant& value)
{
    PString text = value.toString();
    text.trim();
    return text;
}

// Appends ` name="value"` as the XML printer writes an attribute: the value up to its first
// 0 byte, with the five predefined entities escaped. The answer document is small and always
// the same shape, so it is printed at once rather than built node by node.
void appendAttribute(std::string& xml, const char* name, const std::string& value)
{
    xml += ' ';
    xml += name;
    xml += "=\"";
    const char* c = value.c_str();
    while (*c) {
        // strcspn gives the length of the run before the next special character, and that run is
        // appended in one piece. E.g. a<b&c becomes a&lt;b&amp;c.
        const std::size_t plain = std::strcspn(c, "\"&'<>");
        xml.append(c, plain);
        c += plain;
        switch (*c) {
        case '"': xml += "&quot;"; break;
        case '&': xml += "&amp;"; break;
        case '\'': xml += "&apos;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        // Reached only at the terminating 0: continue jumps to the loop test, which sees *c == 0
        // and ends the loop without the ++c.
        default: continue; // the end of the value
        }
        ++c;
    }
    xml += '"';
}

// The payment kinds 1..5 of a receipt's "Payments", in this order.
const char* const paymentKinds[] = {"Cash", "ElectronicPayment", "AdvancePayment", "PostPayment", "Barter"};

} // namespace

// Lays out a receipt from the CheckPackage XML and answers with the updated counters. The
// correction flag only switches the header and adds the CorrectionData lines.
PError PerformerBase::ProcessCheck(bool flag, const PString& package, PString* answer, bool correction)
{
    (void)flag;
    const PError dumped = dumpOperation(PString("ProcessCheck"), package);
    if (dumped.code() != 0)
        return dumped; // not kept: not counted either

    // Counts the receipt and answers with the counters as they now stand.
    auto countAndAnswer = [this, answer]() {
        // Both counters rise together for each counted receipt; shiftNumber is only read here.
        ++d->documentNumber;
        ++d->checksInShift;

        // FNSWebSite is preferred; FNSURL is used only when FNSWebSite is not a valid variant.
        PVariant site = d->params.value(PString("FNSWebSite"), PVariant());
        if (!site.isValid())
            site = d->params.value(PString("FNSURL"), PVariant());

        // Built by hand with appendAttribute, so attribute order and escaping follow that
        // function; the counters are written after the increments above.
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DocumentOutputParameters><Parameters";
        appendAttribute(xml, "ShiftNumber", std::to_string(d->shiftNumber));
        appendAttribute(xml, "CheckNumber", std::to_string(d->documentNumber));
        appendAttribute(xml, "ShiftClosingCheckNumber", std::to_string(d->checksInShift));
        appendAttribute(xml, "AddressSiteInspections", site.toStdString());
        // FiscalSign and DateTime are produced anew on each call.
        appendAttribute(xml, "FiscalSign", generateRandomString(10, 1));
        appendAttribute(xml, "DateTime", currentDateTime("%Y-%m-%dT%H:%M:%S"));
        xml += "/></DocumentOutputParameters>";

        const PString text(xml);
        if (PDebugGlobal::globalLevel() >= 5) // the process-wide log takes it: converted only then
            PDebug(5) << xml;
        // With a null answer pointer the receipt is still counted; only the text is dropped.
        if (answer)
            *answer = text;
    };

    // With the view inactive the package is not parsed at all. Any package, even a malformed one,
    // is counted and answered, and setLastError is not called.
    if (!d->view.isActive()) {
        countAndAnswer();
        return PError();
    }

    OperationView& view = d->view;
    // A throw inside leaves before countAndAnswer, so a refused receipt is not counted and answer
    // is left unchanged.
    PError result = performGuarded("ProcessCheck", 916, [&] {
        PXmlDocument document;
        if (!document.setContent(package))
            throw PError(2, deviceText("SID_EXC_ERROR_XMLBADFORMAT", "Bad xml format", "Не верный формат xml"),
                         PString(performerSource), PString("ProcessCheck"), 756);

        const PXmlElement parameters = document.getElementByPath(PString("CheckPackage/Parameters"));
        const PXmlElement positions = document.getElementByPath(PString("CheckPackage/Positions"));
        const PXmlElement payments = document.getElementByPath(PString("CheckPackage/Payments"));
        if (!parameters.isValid() || !positions.isValid() || !payments.isValid())
            throw PError(100, deviceText("SID_EXC_ERROR_CHECKDATA", "Check data package error", "Ошибка данных чека"),
                         PString(performerSource), PString("ProcessCheck"), 763);

        // Cleared only after the package has parsed and the three sections were found, so a format
        // error leaves the earlier contents in the view.
        view.clear();

        // A missing OperationType counts as 1, and a missing TaxationSystem (below) as -1; each is
        // mapped to a name by its helper.
        const PString operationName =
            operationTypeName(parameters.attribute("OperationType", PVariant(1)).toInt());
        OperationView::HeaderRecord header;
        // Each of the four keys goes into the header, an absent one as empty text.
        for (const char* key : {"CashierName", "CashierINN", "SaleAddress", "SaleLocation"})
            header.setValue(PString(key), PVariant(textAttribute(parameters, key)));

        if (correction) {
            view.addHeader(deviceText("SID_EXC_MESSAGE_CORRECTION_CHECK", "CORRECTION CHECK", "ЧЕК КОРРЕКЦИИ - ")
                               + operationName,
                           header);
            // The header is already added when a missing CorrectionData throws, but show is never
            // reached, so that partial slip is not shown.
            const PXmlElement correctionData = parameters.firstChildElement(PString("CorrectionData"));
            if (!correctionData.isValid())
                throw PError(100,
                             deviceText("SID_EXC_ERROR_CHECKCORRECTIONDATAEPSAN",
                                        "parameter description for corrention check error",
                                        "Отсутствуют данные для чека коррекции"),
                             PString(performerSource), PString("ProcessCheck"), 785);
            view.addLine(deviceText("SID_EXC_MESSAGE_CORRECTION", "CORRECTION", "КОРРЕКЦИЯ"), OperationView::AlignCentre);
            const struct
            {
                const char* attribute;
                PString label;
            } correctionLines[] = {
                {"Type", deviceText("SID_EXC_MESSAGE_CORRECTION_TYPE", "*      correction type: ", "*      Тип коррекции: ")},
                {"Description", deviceText("SID_EXC_MESSAGE_CORRECTION_DESCRIPTION", "*      description: ",
                                           "*      Описание: ")},
                {"Date", deviceText("SID_EXC_MESSAGE_CORRECTION_DATE", "*      pay date: ", "*      Дата расчета ")},
                {"Number", russianOrEnglish(PString("*      Номер предписания: "), PString("*      Number: "))},
            };
            // Only non-empty CorrectionData attributes get a line, in the order of the table
            // above.
            for (const auto& line : correctionLines) {
                const PString value = textAttribute(correctionData, line.attribute);
                if (value.size() != 0)
                    view.addLine(line.label + value, OperationView::AlignLeft);
            }
        } else {
            view.addHeader(deviceText("SID_EXC_MESSAGE_CORRECTION_NUMBER", "KKT CHECK", "ЧЕК ККТ - ") + operationName,
                           header);
        }

        // The e-mail and phone lines print even when empty, unlike the four optional customer
        // lines below.
        view.addLine(deviceText("SID_EXC_MESSAGE_CLIENTEMAIL", "  Client E-mail: ", "  Покупатель E-mail: ")
                         + textAttribute(parameters, "CustomerEmail"),
                     OperationView::AlignLeft);
        view.addLine(deviceText("SID_EXC_MESSAGE_CLIENTPHONENUMBER", "  Client phone.: ", "  Покупатель телеф.: ")
                         + textAttribute(parameters, "CustomerPhone"),
                     OperationView::AlignLeft);
        const struct
        {
            const char* attribute;
            PString label;
        } customerLines[] = {
            {"SenderEmail", deviceText("SID_EXC_MESSAGE_SENDEREMAIL", "  E-mail sender: ", "  E-mail отправителя: ")},
            {"CustomerInfo", deviceText("SID_EXC_MESSAGE_CLIENT", "client:", " Покупатель(клиент): ")},
            {"CustomerINN", russianOrEnglish(PString("    Покупатель ИНН:"), PString("    Client VATIN:"))},
            {"AdditionalAttribute", deviceText("SID_EXC_MESSAGE_CLIENTINN", " add.req check: ", " Доп.реквизит чека: ")},
        };
        for (const auto& line : customerLines) {
            const PString value = textAttribute(parameters, line.attribute);
            if (value.size() != 0)
                view.addLine(line.label + value, OperationView::AlignLeft);
        }

        view.addLine(deviceText("SID_EXC_MESSAGE_SNO", "SNO: ", "СНО: ")
                         + taxationSystemName(parameters.attribute("TaxationSystem", PVariant(-1)).toInt()),
                     OperationView::AlignCentre);

        // Reset before the positions, because printPosition adds each amount to it; the total
        // printed later is this sum, not a value from the package.
        d->receiptTotal = 0.0;
        view.addSeparator(L'-');

        // Children are walked in document order; tags other than the three handled here are
        // skipped without error.
        for (PXmlElement item = positions.firstChildElement(PString()); item.isValid();
             item = item.nextSiblingElement()) {
            const PString tag = item.name();
            if (tag == PString("TextString")) {
                view.addLine(textAttribute(item, "Text"), OperationView::AlignCentre);
            } else if (tag == PString("Barcode")) {
                view.addLine(textAttribute(item, "Type") + PString(" ") + textAttribute(item, "Value"),
                             OperationView::AlignCentre);
            } else if (tag == PString("FiscalString")) {
                const PString vatRate = textAttribute(item, "VATRate");
                PString vatText;
                // "none" prints the no-VAT label, an empty rate prints nothing, and any other rate
                // is appended to the VAT label as given.
                if (vatRate == PString("none"))
                    vatText = deviceText("SID_EXC_MESSAGE_WITHOUTNDS", "NO NDS", "БЕЗ НДС");
                else if (vatRate.size() != 0)
                    vatText = deviceText("SID_EXC_MESSAGE_NDS", "NDS", "НДС") + vatRate;

                // A negative discount is a surcharge.
                const double quantity = packageNumber(item, "Quantity");
                // All four numbers are checked before printPosition, so a bad value throws before
                // that position's amount joins the total.
                const double price = packageNumber(item, "PriceWithDiscount");
                const double amount = packageNumber(item, "AmountWithDiscount");
                // Only DiscountAmount may be negative; a negative quantity, price or amount
                // refuses the receipt.
                const double discount = packageNumber(item, "DiscountAmount", true);
                // PaymentMethod and CalculationSubject are converted from text to int through
                // PVariant.
                printPosition(textAttribute(item, "Name", PVariant(PString("<>"))),
                              PVariant(textAttribute(item, "PaymentMethod")).toInt(),
                              PVariant(textAttribute(item, "CalculationSubject")).toInt(), vatText, quantity, price,
                              amount, discount);

                const struct
                {
                    const char* attribute;
                    PString label;
                    bool trim;
                } optionalLines[] = {
                    {"MeasurementUnit", deviceText("SID_EXC_MESSAGE_UNIT", "UNIT:", "ЕДИНИЦА ИЗМЕРЕНИЯ:"), true},
                    {"СountryOfOrigin", deviceText("SID_EXC_MESSAGE_COUNTRYCODE", "COUNTRY CODE:", "КОД СТРАНЫ:"), true},
                    {"CustomsDeclaration", deviceText("SID_EXC_MESSAGE_DECLARATION", "DECLARATION", "ДЕКЛАРАЦИЯ:"), true},
                    {"ExciseAmount", deviceText("SID_EXC_MESSAGE_ACSIZ", "ACSIZ:", "АКЦИЗ:"), false},
                };
                // A line appears whenever the attribute exists, even if it is empty; ExciseAmount
                // alone is printed untrimmed.
                for (const auto& line : optionalLines) {
                    const PVariant value = item.attribute(line.attribute, PVariant());
                    if (value.isValid())
                        view.addLine(line.label + (line.trim ? trimmedText(value) : value.toString()),
                                     OperationView::AlignRight);
                }

                const struct
                {
                    const char* attribute;
                    PString label;
                } markingLines[] = {
                    {"StampType", deviceText("SID_EXC_MESSAGE_MARKTYPE", "Mark type:", "Тип маркировки:")},
                    {"Stamp", deviceText("SID_EXC_MESSAGE_KiZ", "KiZ:", "КиЗ:")},
                    {"GTIN", PString("GTIN:")},
                    {"SerialNumber", deviceText("SID_EXC_MESSAGE_SERIALNUMBER", "Serial number:", "Серийный номер:")},
                    {"MarkingCode", PString()},
                };
                // Each GoodCodeData child gets its own group of lines; other child elements are
                // skipped.
                for (PXmlElement code = item.firstChildElement(PString()); code.isValid();
                     code = code.nextSiblingElement()) {
                    if (code.name() != PString("GoodCodeData"))
                        continue;
                    // MarkingCode has an empty label, so the code itself prints alone, trimmed.
                    for (const auto& line : markingLines) {
                        const PVariant value = code.attribute(line.attribute, PVariant());
                        if (value.isValid())
                            view.addLine(line.label + trimmedText(value), OperationView::AlignRight);
                    }
                }
                view.addSeparator(L'-');
            }
        }

        // All five kinds are read, so a bad or negative payment refuses the receipt even after the
        // positions were laid out.
        double amounts[5];
        double paid = 0.0;
        for (int i = 0; i < 5; ++i) {
            amounts[i] = packageNumber(payments, paymentKinds[i]);
            paid += amounts[i];
        }
        view.addSeparator(L'-');
        view.addLine(PString("ИТОГ: ") + amountText(d->receiptTotal), OperationView::AlignLeft);
        view.addSeparator(L'-');
        // payTypeName takes kinds 1..5, hence i + 1; every kind prints, zero amounts included.
        for (int i = 0; i < 5; ++i)
            view.addLine(payTypeName(i + 1) + PString(": ") + amountText(amounts[i]), OperationView::AlignLeft);
        view.addSeparator(L'-');

        // Compared in whole kopecks: paid 100.00 against a total of 99.99 gives 10000 - 9999 = 1,
        // printed as 0.01. An exact or short payment prints no change line.
        const double change = kopecks(paid) - kopecks(d->receiptTotal);
        if (change > 0)
            view.addLine(deviceText("SID_EXC_MESSAGE_CHANGE", "CHANGE:", "СДАЧА: ") + amountText(change / 100.0),
                         OperationView::AlignLeft);
        view.addSeparator(L'-');

        // Only a receipt laid out whole is counted.
        countAndAnswer();
        view.show();
    });
    // Only the active-view path stores the outcome; the inactive path above returns before
    // reaching this.
    setLastError(result);
    return result;
}

// Adds amount to receiptTotal and prints the position as its name, a sums row, a discount/VAT row
// and a method/subject row, fitted to lineLength.
void PerformerBase::printPosition(const PString& name, int paymentMethod, int calculationSubject,
                                  const PString& vatText, double quantity, double price, double amount,
                                  double discount)
{
    OperationView& view = d->view;
    const int width = d->lineLength;
    d->receiptTotal += amount;

    view.addLine(name, OperationView::AlignLeft);

    const PString q = quantityText(quantity);
    const PString p = amountText(price);
    const PString s = amountText(amount);
    // A width of 36 or more puts quantity, price and amount on one line; narrower widths split
    // them over two. A negative lineLength becomes a large unsigned value and so takes the
    // one-line form.
    if (static_cast<unsigned>(width) >= 36u) {
        view.addLine(q + PString(" x ") + p + PString(" = ") + s, OperationView::AlignRight);
    } else {
        view.addLine(q + PString(" x ") + p, OperationView::AlignLeft);
        view.addLine(s, OperationView::AlignRight);
    }

    PString discountText;
    // Zero shows no discount text; either sign prints the absolute value.
    if (discount < 0 || discount > 0)
        discountText = deviceText("SID_EXC_PARAMETER_VALUE_NAME_DISCOUNT_TYPE_DISCOUNT", "ADD PAY", "НАЦЕНКА")
                       + PString(" = ") + amountText(std::fabs(discount));
    const long used = static_cast<long>(discountText.size() + vatText.size());
    // Padding pushes the two texts to the ends of the row; e.g. width 32 with texts of 12 and 6
    // characters gives 14 spaces. When they do not fit within the width the row is dropped, and
    // with both texts empty a row of width spaces is printed.
    if (used < width)
        view.addLine(discountText + PString(static_cast<std::size_t>(width - used), L' ') + vatText,
                     OperationView::AlignLeft);

    const PString method = calculationMethodName(paymentMethod);
    const PString subject = calculationSubjectName(calculationSubject);
    // At least one space separates the two names: width 32 with names of 10 and 30 characters
    // gives gap -8, so one space is used.
    const long gap = width - static_cast<long>(method.size()) - static_cast<long>(subject.size());
    view.addLine(method + PString(gap >= 1 ? static_cast<std::size_t>(gap) : 1u, L' ') + subject,
                 OperationView::AlignCentre);
}
