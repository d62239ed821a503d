// The driver settings form: four pages, five groups and 23 parameters, kept as data.
#include "AddInNative_p.h"

#include "PLibraryUse.h"
#include "PTranslation.h"
#include "PUtils.h"
#include "pconversion.h"

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using kassimo::Message;

namespace {

// Kind of a form row; fillParameters adds the rows in vector order, so a group or parameter
// follows the page or group it is listed under.
enum class Row { Page, Group, Parameter };
// Where a parameter's default comes from: Plain uses defaultText, Localised the localisedDefault
// message in the interface language, DataFolder a folder proposed anew on each call.
enum class Default { Plain, Localised, DataFolder };
// Kept with fixed values because they are passed to addParameter as its type number.
enum Type { Boolean = 1, Number = 2, String = 3 };

// One offered value and the title shown for it; the tape widths use a null id, so kassimo::text
// never looks them up and shows the default text.
struct Choice
{
    const char* value;
    Message title;
};

// A page, group or parameter; pages and groups fill only row and caption, leaving name null and
// type 0.
struct FormRow
{
    Row row;
    Message caption;
    const char* name = nullptr;
    int type = 0;
    const char* defaultText = "";
    Default defaultKind = Default::Plain;
    // Read only when defaultKind is Localised.
    Message localisedDefault = {nullptr, nullptr, nullptr};
    std::vector<Choice> choices = {};
};

FormRow page(Message caption) { return {Row::Page, caption}; }
FormRow group(Message caption) { return {Row::Group, caption}; }
// Makes a Plain parameter; the currency and data-folder rows are spelled out in full because they
// need another default kind.
FormRow parameter(const char* name, int type, const char* defaultText, Message caption,
                  std::vector<Choice> choices = {})
{
    return {Row::Parameter, caption, name, type, defaultText, Default::Plain, {nullptr, nullptr, nullptr},
            std::move(choices)};
}

// The whole form as data, built on the first call; a function-local static is initialised once
// even with concurrent callers.
const std::vector<FormRow>& form()
{
    static const PLibraryGlobal<const std::vector<FormRow>> rows(std::vector<FormRow>{
        page({"SID_EXC_PAGE_TITLE_DEVICE_PARAMETERS", "Device settings", "Параметры устройства"}),
        group({"SID_EXC_GROUP_TITLE_CONNECTION_PARAMETERS", "Connection options", "Параметры подключения"}),
        parameter("Size", Number, "36",
                  {"SID_EXC_PARAMETER_TITLE_SIZE", "Width of emulated receipt tape", "Ширина эмулируемой чековой ленты"},
                  {{"24", {nullptr, "24", "24"}},
                   {"32", {nullptr, "32", "32"}},
                   {"36", {nullptr, "36", "36"}},
                   {"40", {nullptr, "40", "40"}},
                   {"48", {nullptr, "48", "48"}}}),
        parameter("WindowShowType", Number, "2",
                  {"SID_EXC_PARAMETER_WINDOWSHOWTYPE", "Displaying the emulated receipt window on the screen",
                   "Отображение окна эмулируемого чека на экране"},
                  {{"0", {"SID_EXC_PARAMETER_WINDOWSHOWTYPE_VARIANT0", "Do not display", "Не показывать"}},
                   {"1", {"SID_EXC_PARAMETER_WINDOWSHOWTYPE_VARIANT1", "Show always", "Показывать всегда"}},
                   {"2", {"SID_EXC_PARAMETER_WINDOWSHOWTYPE_VARIANT2", "Hide after 15 seconds", "Скрывать через 15 секунд"}},
                   {"3", {"SID_EXC_PARAMETER_WINDOWSHOWTYPE_VARIANT3", "Hide after 30 seconds", "Скрывать через 30 секунд"}},
                   {"4", {"SID_EXC_PARAMETER_WINDOWSHOWTYPE_VARIANT4", "Hide after 60 seconds", "Скрывать через 60 секунд"}}}),
        {Row::Parameter, {"SID_EXC_PARAMETER_CURRENCY", "Currency name", "Наименование валюты"}, "Cur", String, "",
         Default::Localised, {"SID_EXC_PARAMETER_CURRENCY_DEFAULT_VALUE", "rub", "руб"}},
        {Row::Parameter, {"SID_EXC_PARAMETER_KKT_FOLDER", "KKT data folder", "Папка с данными ККТ"}, "KKTFolder", String,
         "", Default::DataFolder},

        page({"SID_EXC_PAGE_FFD12", "FFD 1.2", "ФФД 1.2"}),
        group({"SID_EXC_GROUP_FNCHECKRESULT", "Result of local FN check", "Результат локальной проверки ФН"}),
        parameter("FFD12_Checking", Boolean, "false",
                  {"SID_EXC_PARAMETER_FFD12CHECKING", "KM checked by FN", "КМ проверен ФН"}),
        parameter("FFD12_CheckingResult", Boolean, "false",
                  {"SID_EXC_PARAMETER_FFD12CHECKINGRESULT", "FN check positive", "Проверка ФН положительная"}),
        group({"SID_EXC_GROUP_OISMCHECKING", "OISM check", "Проверка ОИСМ"}),
        parameter("FFD12_OISM_Result", Boolean, "false",
                  {"SID_EXC_PARAMETER_FFD12OISMRESULT", "OISM result check", "Результат проверки"}),
        parameter("FFD12_OISM_StatusInfo", Number, "1",
                  {"SID_EXC_PARAMETER_OISMSTATUSINFO", "OISM good state responce", "Ответ о статусе товара"},
                  {{"1", {"SID_EXC_PARAMETER_VALUE_GOODSTATUSCORRECT", "good status correct",
                          "Планируемый статус товара корректен"}},
                   {"2", {"SID_EXC_PARAMETER_VALUE_GOODSTATUSINCORRECT", "good status incorrect",
                          "Планируемый статус товара некорректен"}},
                   {"3", {"SID_EXC_PARAMETER_VALUE_GOODTURNOVERISSTOPED", "good turnover is stoped",
                          "Оборот товара приостановлен"}}}),
        parameter("FFD12_OISM_HandleCode", Number, "0",
                  {"SID_EXC_PARAMETER_OISMHANDLECODE", "OISM handle code", "Код обработки запроса"},
                  {{"0", {"SID_EXC_PARAMETER_VALUE_REQUESTISFULLYCORRECT", "request is fully correct",
                          "Запрос имеет корректный формат, в том числе корректный формат кода маркировки"}},
                   {"1", {"SID_EXC_PARAMETER_VALU_REQUESTISINCORRECT", "request is incorrect",
                          "Запрос имеет некорректный формат"}},
                   {"2", {"SID_EXC_PARAMETER_VALUE_KMINVALID", "KM invalid(not recognized)",
                          "Указанный в запросе код маркировки имеет некорректный формат (не распознан)"}}}),

        page({"SID_EXC_PAGE_PAYMENTOPERATIONS", "Payment operations", "Платежные операции"}),
        group({"SID_EXC_GROUP_MAIN", "Main", "Основное"}),
        parameter("PrintSlipOnTerminal", Boolean, "false",
                  {"SID_EXC_PARAMETER_PRINTSLIPONTERMINAL", "Print slip on terminal", "Печать квитанций на терминале"}),
        parameter("ShortSlip", Boolean, "false",
                  {"SID_EXC_PARAMETER_SHORTSLIP", "Short slip", "Короткие слип чеки"}),
        parameter("CashWithdrawal", Boolean, "false",
                  {"SID_EXC_PARAMETER_CASHWIDTHDRAWAL", "Cash withdrawal", "Выдачи наличных денежных средств"}),
        parameter("ElectronicCertificates", Boolean, "false",
                  {"SID_EXC_PARAMETER_ELECTRONICCERTIFICATES", "Electronic certificates",
                   "Оплата электронными сертификатами ФЭС НСПК"}),
        parameter("CardNumber", String, "************1234",
                  {"SID_EXC_PARAMETER_CARDNUMBER", "Card number", "Номер карты"}),
        parameter("CardNumberHash", String, "94330A673933C8CE4B4D621D3CE358E2DA4A7C8BC5F554638A8085810AA20062",
                  {"SID_EXC_PARAMETER_CARDNUMBERHASH", "Card number hash", "Хеш номер карты"}),
        parameter("PAR", String, "011DDF21A3818103CCAEA6D8E8D24C37CFD6A6C3",
                  {"SID_EXC_PARAMETER_PAR", "Payment Account Reference", "Payment Account Reference"}),
        parameter("PositiveOperation", Number, "500",
                  {"SID_EXC_PARAMETER_POSITIVEOPERATION", "Positive operation", "Порог положительных операций (руб)"}),
        parameter("EmergencyReversal", Boolean, "true",
                  {"SID_EXC_PARAMETER_EMERGENCY_REVERSAL", "Emergency reversal", "Результат аварийной отмены операции"}),

        page({"SID_EXC_PAGE_CUSTOMER_DISPLAY", "Customer display", "Дисплей покупателя"}),
        group({"SID_EXC_GROUP_MAIN", "Main", "Основное"}),
        parameter("DisplayColumns", Number, "22",
                  {"SID_EXC_PARAMETER_DISPLAY_COLUMNS", "Display columns", "Количество столбцов на дисплее"}),
        parameter("DisplayRows", Number, "2",
                  {"SID_EXC_PARAMETER_DISPLAYROWS", "Display rows", "Количество строк на дисплее"}),
        parameter("DisplayText", Boolean, "true",
                  {"SID_EXC_PARAMETER_DISPLAYTEXT", "Display text", "Может отображать текст"}),
        parameter("DisplayGraphics", Boolean, "true",
                  {"SID_EXC_PARAMETER_DISPLAYGRAPHICS", "Display graphics", "Может отображать графику"}),
        parameter("DisplayQR", Boolean, "true",
                  {"SID_EXC_PARAMETER_DISPLAYQR", "Display QR", "Может отображать QR код"}),
    });
    // Every caller shares this one vector, which is const after building.
    return *rows;
}

// A new data folder under the temporary folder, proposed anew by every rebuild; its number
// comes from a generator seeded in each process, so that no other user knows it in advance.
PString defaultDataFolder()
{
    return kassimo::proposedDataFolder([] { return generateRandomString(10, RandomDigits); });
}

// The tape's width as the platform sets it: a whole number (or a text of one) among the widths
// the form offers; anything else is refused as a value of the wrong type.
PVariant tapeWidth(tVariant* value)
{
    // Reads the value once into a PVariant; an invalid one, one readNumber cannot read, a
    // fraction, or one outside narrowestTape to widestTape is refused. E.g. 36.5 fails because
    // floor gives 36; the test is a range, not a lookup of the five offered widths.
    const PVariant converted = var2PVariant(value);
    double width = 0.0;
    if (!converted.isValid() || !readNumber(converted, &width) || width != std::floor(width) || width < narrowestTape
        || width > widestTape)
        throw PError(100, PString("Wrong parameter type/value"), PString("NativeAPI/AddIn/AddInNative_settings"),
                     PString("setParameter"), 199);
    // The value goes back as the platform sent it, so a width given as text stays text after
    // passing the test.
    return converted;
}

// Computes the default each time it is asked, so a DataFolder row gets a new proposal on every
// call; the switch names every kind and Plain falls through to defaultText.
PString defaultText(const FormRow& row)
{
    switch (row.defaultKind) {
    case Default::Localised:
        return kassimo::text(row.localisedDefault);
    case Default::DataFolder:
        return defaultDataFolder();
    case Default::Plain:
        break;
    }
    return PString(row.defaultText);
}

} // namespace

// Draws up to 100 numbers and stops at the first name in the temporary folder that is missing, or
// is a folder isRefusedFolder accepts. proposed is set before the test, so if all 100 are passed
// over the last one drawn is still returned. E.g. temp /tmp and draw 0123456789 give
// /tmp/KKT_0123456789, put through weakly_canonical with a slash appended.
PString kassimo::proposedDataFolder(const std::function<std::string()>& drawNumber)
{
    namespace fs = boost::filesystem;
    const PVariant temp{PString(defaultTempFolder())};
    PString proposed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const PString name = PString("%1/KKT_%2").arg({temp, PVariant(PString(drawNumber()))});
        proposed = fromBoostPath(fs::weakly_canonical(toBoostPath(name + PString("/"))));
        // symlink_status does not follow links, so a link at the name is neither missing nor a
        // directory and its number is passed over; a plain file there is passed over too.
        const fs::file_status status = fs::symlink_status(toBoostPath(name));
        if (!fs::exists(status) || (fs::is_directory(status) && !kassimo::isRefusedFolder(name)))
            break;
    }
    return proposed;
}

// Picks the Russian or English default through russianOrEnglish, then lets tr replace it with the
// text under the id; a null id skips the lookup.
PString kassimo::text(const Message& message)
{
    const PString fallback = russianOrEnglish(PString(message.russian), PString(message.english));
    return message.id ? tr(PString(message.id), fallback) : fallback;
}

// Rebuilds the settings form from form(): the old contents are cleared, then pages, groups and
// parameters are added in order. Values set through SetParameter live in setValues, which this
// does not touch.
void Kassimo::fillParameters()
{
    PVKSettings& settings = *d->settings;
    settings.clear();
    for (const FormRow& row : form()) {
        switch (row.row) {
        case Row::Page:
            settings.addPage(kassimo::text(row.caption));
            break;
        case Row::Group:
            settings.addGroup(kassimo::text(row.caption));
            break;
        case Row::Parameter: {
            PVKChoiceList choices;
            for (const Choice& choice : row.choices)
                choices.emplace_back(PString(choice.value), kassimo::text(choice.title));
            // Only the tape's width is bound to what the form offers: a wider tape is no tape of
            // this register, and lays a long document out for seconds.
            settings.addParameter(PString(row.name), kassimo::text(row.caption), PString(), row.type, defaultText(row),
                                  choices, false,
                                  std::strcmp(row.name, "Size") == 0 ? tapeWidth : PVKSettingsConverter());
            break;
        }
        }
    }
}

// The values a device is opened with: the form's current values, with those the platform set
// since the object was made laid over them (a rebuild of the form does not forget them).
PPropertyBag Kassimo::parameterValues() const
{
    // Starts from the form's values and overlays each key the platform set, e.g. a form default of
    // false for PrintSlipOnTerminal with a set value of true yields true.
    PPropertyBag values = d->settings->values();
    for (const PString& key : d->setValues.keys())
        values.updateValue(key, d->setValues.value(key, PVariant()));
    return values;
}
