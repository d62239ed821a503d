// The driver library as the platform meets it: the exports, the objects' life, the description,
// the settings form, the parameters and the opening and closing of devices.
#include "DeviceFolder.h"
#include "KassimoDriver.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using device_folder::utf8;

const std::u16string kClass = u"KassimoArdeno4";

#ifdef _WIN32
// The temporary folder that the description reports as LogPath. On POSIX, the shared temporary
// folder test also builds its folders directly under it rather than under fs::temp_directory_path.
const char* const kTempFolder = "C:\\temp\\";
#else
const char* const kTempFolder = "/tmp/";
#endif

// A folder of its own for each test, removed afterwards.
fs::path freshFolder(const std::string& tag)
{
    // The counter is atomic, so calls made at the same time still get different numbers. Joined
    // with the steady clock count, two calls in one clock tick still differ, for example
    // "kassimo-keep-<ticks>-0" and then "-1".
    static std::atomic<int> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // Only the path is built here; nothing is created on disk. Removal is done by the fixture's
    // TearDown when the path is recorded in folders, or else by the caller.
    fs::path folder = fs::temp_directory_path() / ("kassimo-" + tag + "-" + std::to_string(stamp) + "-" +
                                                   std::to_string(serial++));
    return folder;
}

// Each test gets its own driver, loaded from the library path given by the build. Every folder
// path handed out through folder() is recorded and removed after the test.
class KassimoComponent : public ::testing::Test
{
protected:
    // A driver that failed to load or initialise stops the test at once, and its failure reason is
    // printed.
    void SetUp() override { ASSERT_TRUE(driver.ready()) << driver.failure(); }
    void TearDown() override
    {
        // Tests switch the object's locale while they run, so it is set back to English before the
        // folders are removed.
        driver.object().setLocaleCode(u"en");
        for (const fs::path& folder : folders) {
            // Removal errors are ignored, so a folder that the test never created does not fail
            // the teardown.
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }

    // The path is recorded for removal and then returned. Creating the folder is left to the
    // driver or to the test.
    fs::path folder(const std::string& tag)
    {
        folders.push_back(freshFolder(tag));
        return folders.back();
    }

    // "GetParameters", then the data folder and the window off; the device's identifier.
    std::u16string openDevice(const fs::path& dataFolder)
    {
        // The form must be built before its values can be set. WindowShowType 0 is the form's "Do
        // not display" choice, so the opened device shows no receipt window.
        driver.call(u"GetParameters", {HostValue::empty()});
        EXPECT_TRUE(driver.setParameter(u"KKTFolder", textValue(utf8(dataFolder))));
        EXPECT_TRUE(driver.setParameter(u"WindowShowType", HostValue::int32(0)));
        // An empty identifier means the open failed. Callers assert that it is not empty and print
        // lastError.
        return driver.open();
    }

    KassimoDriver driver{KASSIMO_COMPONENT_LIBRARY};
    std::vector<fs::path> folders;
};

TEST_F(KassimoComponent, ExportsAnswerThePlatform)
{
    HostLibrary& library = driver.library();
    // The class list holds exactly one name, kClass.
    EXPECT_EQ(library.classNames(), kClass);
    // The exported class list keeps the same address from call to call.
    EXPECT_EQ(library.classNamesPointer(), library.classNamesPointer());
    // Whatever capabilities the platform offers, here 0, 2, 3 or 7, the library answers 3.
    for (int capabilities : {0, 2, 3, 7})
        EXPECT_EQ(library.setPlatformCapabilities(capabilities), 3) << capabilities;

    // Names are matched exactly, so a change of case, a trailing space, a shorter prefix or an
    // empty name each gets 0. The output slot still holds the marker's address afterwards.
    for (const char16_t* name : {u"kassimoardeno4", u"KassimoArdeno4 ", u"KassimoArdeno", u""}) {
        int marker = 0;
        void* out = &marker;
        EXPECT_EQ(library.getClassObject(name, &out), 0) << host::toUtf8(name);
        EXPECT_EQ(out, &marker);
    }
    // A null slot pointer answers -1, while a slot that holds null answers 0.
    EXPECT_EQ(library.destroyObject(nullptr), -1);
    void* none = nullptr;
    EXPECT_EQ(library.destroyObject(&none), 0);

    // createObject gives a nonzero answer and a new instance, separate from the fixture's object,
    // which is destroyed here with result 0.
    long answer = 0;
    auto object = library.createObject(kClass, &answer);
    ASSERT_TRUE(object);
    EXPECT_NE(answer, 0);
    EXPECT_NE(object->raw(), driver.object().raw());
    EXPECT_EQ(object->destroy(), 0);
}

// The message table is loaded with the first object and dropped with the last: texts the
// platform set through "SetLocalization" live exactly as long as some object does.
TEST(KassimoLibrary, TranslatorLivesWithTheObjects)
{
    // The library is loaded by hand, without KassimoDriver, so that the test controls when each
    // object is created and destroyed.
    HostLibrary library;
    ASSERT_TRUE(library.load(KASSIMO_COMPONENT_LIBRARY)) << library.error();

    auto first = library.createObject(kClass);
    auto second = library.createObject(kClass);
    ASSERT_TRUE(first && second);
    // Each object needs a memory manager and Init before any of its methods are called.
    for (HostObject* object : {first.get(), second.get()}) {
        object->setMemoryManager();
        object->init();
    }
    // A localization pattern that replaces a single string id, the one that feeds EquipmentType in
    // the description.
    const std::string pattern = "<ExtCompT progId=\"KassimoArdeno4\"><Strings>"
                                "<String id=\"SID_EXC_PARAMETER_VALUE_EQUIPMENT\">Testgerät</String>"
                                "</Strings></ExtCompT>";
    // The texts are set through the first object only, yet the second object reads them, so the
    // message table belongs to the library and not to one object.
    ASSERT_TRUE(first->call(u"SetLocalization", {textValue("de"), textValue(pattern)}).ok);
    // Pulls the EquipmentType attribute out of the description XML and returns an empty string
    // when the attribute is missing.
    auto equipment = [](HostObject& object) {
        const std::string description = object.call(u"GetDescription", {HostValue::empty()}).params[0].utf8();
        std::smatch match;
        std::regex_search(description, match, std::regex("EquipmentType=\"([^\"]*)\""));
        return match.size() > 1 ? match[1].str() : std::string();
    };
    EXPECT_EQ(equipment(*second), "Testgerät");
    EXPECT_EQ(first->destroy(), 0);
    // Destroying the first object keeps the texts, because the second object is still alive.
    EXPECT_EQ(equipment(*second), "Testgerät");
    EXPECT_EQ(second->destroy(), 0);

    auto third = library.createObject(kClass);
    ASSERT_TRUE(third);
    third->setMemoryManager();
    third->init();
    EXPECT_EQ(equipment(*third), "Kassimo"); // the platform's texts went with the last object
    third->setLocaleCode(u"en");
    const std::string table = third->call(u"GetLocalizationPattern", {HostValue::empty()}).params[0].utf8();
    EXPECT_NE(table.find("<String id=\"SID_EXC_ERROR_BAD_DEVICE_ID\">bad dev id</String>"), std::string::npos)
        << "the built-in table is loaded again";
    // With the last object gone, the table is dropped again.
    third->destroy();
}

TEST_F(KassimoComponent, InitRegistersTheMethodsOnce)
{
    auto object = driver.library().createObject(kClass);
    ASSERT_TRUE(object);
    object->setMemoryManager();
    // Init is called once with false and twice with true. The count stays at 62 each time, so the
    // methods are not registered a second time.
    EXPECT_TRUE(object->init(false));
    EXPECT_EQ(object->methodCount(), 62);
    EXPECT_TRUE(object->init(true));
    EXPECT_EQ(object->methodCount(), 62);
    EXPECT_TRUE(object->init(true));
    EXPECT_EQ(object->methodCount(), 62);
    // The second Init stored the connection: a failing call is posted to it.
    EXPECT_FALSE(object->call(u"SetParameter", {textValue("Version"), textValue("1")}).result.asBool());
    ASSERT_EQ(object->connection().errors.size(), 1u);
    // The posted error carries wcode 1003, scode 100 and the same text that the driver returns as
    // its last error.
    EXPECT_EQ(object->connection().errors[0].wcode, 1003);
    EXPECT_EQ(object->connection().errors[0].utf8(), "Wrong parameter name");
    EXPECT_EQ(object->connection().errors[0].scode, 100);

    HostText name;
    // RegisterExtensionAs hands back the class name, and the interface version reported is 4000.
    EXPECT_TRUE(object->registerExtensionName(&name));
    EXPECT_EQ(name.text, kClass);
    EXPECT_EQ(object->interfaceVersion(), 4000);
}

TEST_F(KassimoComponent, DescriptionInBothLanguages)
{
    // The part shared by both languages. Only Name, Description and EquipmentType change with the
    // locale, and LogPath is kTempFolder.
    const std::string tail = std::string(" IntegrationComponent=\"false\" MainDriverInstalled=\"true\" DriverVersion=\"5.0.1.2\""
                                         " IntegrationComponentVersion=\"5.0.1.2\""
                                         " DownloadURL=\"https://www.example.com/kassimo/download/\" LogIsEnabled=\"true\""
                                         " LogPath=\"") +
                             kTempFolder + "\"/>";
    const struct {
        std::u16string locale;
        std::string head;
    } cases[] = {
        {u"en", "<DriverDescription Name=\"Ardeno: Kassimo, scales, printer, customer display and terminal\""
                " Description=\"Ardeno: Kassimo, scales, printer, customer display and terminal\""
                " EquipmentType=\"Kassimo\""},
        {u"ru_RU", "<DriverDescription Name=\"Ardeno: Кассимо, электронных весов, принтера этикеток, дисплея "
                   "покупателя, эквайрингового терминала\" Description=\"Ardeno: Кассимо, электронных весов, "
                   "принтера этикеток, дисплея покупателя, эквайрингового терминала для подключения к Ardeno\""
                   " EquipmentType=\"Кассимо\""},
    };
    // "en" and "ru_RU" are the two locales checked. The whole document, XML prolog included, must
    // match exactly.
    for (const auto& c : cases) {
        driver.object().setLocaleCode(c.locale);
        const HostCall call = driver.call(u"GetDescription", {HostValue::empty()});
        ASSERT_TRUE(call.ok);
        EXPECT_TRUE(call.result.asBool());
        EXPECT_EQ(call.params[0].utf8(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.head + tail);
    }
}

// The form as lines: pages, groups, parameters (name, type, default, caption) and choice items.
std::string formLines(const std::string& xml, std::string* folder)
{
    // A parse failure returns "unparsable", so the comparison with the expected lines fails with
    // readable output.
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS)
        return "unparsable";
    std::ostringstream out;
    auto attribute = [](const tinyxml2::XMLElement* e, const char* name) {
        return std::string(e->Attribute(name) ? e->Attribute(name) : "<none>");
    };
    // The form is walked as Settings, then page, then group, then parameter. Element names are
    // printed but not checked at any level.
    const tinyxml2::XMLElement* root = document.FirstChildElement("Settings");
    for (auto* page = root ? root->FirstChildElement() : nullptr; page; page = page->NextSiblingElement()) {
        out << page->Name() << "|" << attribute(page, "Caption") << "\n";
        for (auto* group = page->FirstChildElement(); group; group = group->NextSiblingElement()) {
            out << group->Name() << "|" << attribute(group, "Caption") << "\n";
            for (auto* p = group->FirstChildElement(); p; p = p->NextSiblingElement()) {
                std::string value = attribute(p, "DefaultValue");
                // The KKTFolder default changes on every call. It is moved out through folder and
                // replaced by "<folder>", so the rest of the form compares equal from call to
                // call. The folder pointer must be valid whenever the form has that parameter.
                if (attribute(p, "Name") == "KKTFolder") {
                    *folder = value;
                    value = "<folder>";
                }
                out << p->Name() << "|" << attribute(p, "Name") << "|" << attribute(p, "TypeValue") << "|" << value
                    << "|" << attribute(p, "Caption") << "|" << attribute(p, "Description") << "\n";
                // Choice items are printed indented, with their Value and their text. For example,
                // Size gives "Parameter|Size|Number|36|Width of emulated receipt tape|" followed
                // by "  Item|24|24".
                const tinyxml2::XMLElement* list = p->FirstChildElement("ChoiceList");
                for (auto* item = list ? list->FirstChildElement() : nullptr; item; item = item->NextSiblingElement())
                    out << "  " << item->Name() << "|" << attribute(item, "Value") << "|"
                        << (item->GetText() ? item->GetText() : "") << "\n";
            }
        }
    }
    return out.str();
}

// The expected formLines output for English. Page, group, parameter and item order all count,
// because the whole string is compared at once.
const char* const kFormEnglish = R"(Page|Device settings
Group|Connection options
Parameter|Size|Number|36|Width of emulated receipt tape|
  Item|24|24
  Item|32|32
  Item|36|36
  Item|40|40
  Item|48|48
Parameter|WindowShowType|Number|2|Displaying the emulated receipt window on the screen|
  Item|0|Do not display
  Item|1|Show always
  Item|2|Hide after 15 seconds
  Item|3|Hide after 30 seconds
  Item|4|Hide after 60 seconds
Parameter|Cur|String|rub|Currency name|
Parameter|KKTFolder|String|<folder>|KKT data folder|
Page|FFD 1.2
Group|Result of local FN check
Parameter|FFD12_Checking|Boolean|false|KM checked by FN|
Parameter|FFD12_CheckingResult|Boolean|false|FN check positive|
Group|OISM check
Parameter|FFD12_OISM_Result|Boolean|false|OISM result check|
Parameter|FFD12_OISM_StatusInfo|Number|1|OISM good state responce|
  Item|1|good status correct
  Item|2|good status incorrect
  Item|3|good turnover is stoped
Parameter|FFD12_OISM_HandleCode|Number|0|OISM handle code|
  Item|0|request is fully correct
  Item|1|request is incorrect
  Item|2|KM invalid(not recognized)
Page|Payment operations
Group|Main
Parameter|PrintSlipOnTerminal|Boolean|false|Print slip on terminal|
Parameter|ShortSlip|Boolean|false|Short slip|
Parameter|CashWithdrawal|Boolean|false|Cash withdrawal|
Parameter|ElectronicCertificates|Boolean|false|Electronic certificates|
Parameter|CardNumber|String|************1234|Card number|
Parameter|CardNumberHash|String|94330A673933C8CE4B4D621D3CE358E2DA4A7C8BC5F554638A8085810AA20062|Card number hash|
Parameter|PAR|String|011DDF21A3818103CCAEA6D8E8D24C37CFD6A6C3|Payment Account Reference|
Parameter|PositiveOperation|Number|500|Positive operation|
Parameter|EmergencyReversal|Boolean|true|Emergency reversal|
Page|Customer display
Group|Main
Parameter|DisplayColumns|Number|22|Display columns|
Parameter|DisplayRows|Number|2|Display rows|
Parameter|DisplayText|Boolean|true|Display text|
Parameter|DisplayGraphics|Boolean|true|Display graphics|
Parameter|DisplayQR|Boolean|true|Display QR|
)";

// Same structure as the English form, with only the texts translated. The currency default becomes
// "руб", and the PAR caption stays the same in both languages.
const char* const kFormRussian = R"(Page|Параметры устройства
Group|Параметры подключения
Parameter|Size|Number|36|Ширина эмулируемой чековой ленты|
  Item|24|24
  Item|32|32
  Item|36|36
  Item|40|40
  Item|48|48
Parameter|WindowShowType|Number|2|Отображение окна эмулируемого чека на экране|
  Item|0|Не показывать
  Item|1|Показывать всегда
  Item|2|Скрывать через 15 секунд
  Item|3|Скрывать через 30 секунд
  Item|4|Скрывать через 60 секунд
Parameter|Cur|String|руб|Наименование валюты|
Parameter|KKTFolder|String|<folder>|Папка с данными ККТ|
Page|ФФД 1.2
Group|Результат локальной проверки ФН
Parameter|FFD12_Checking|Boolean|false|КМ проверен ФН|
Parameter|FFD12_CheckingResult|Boolean|false|Проверка ФН положительная|
Group|Проверка ОИСМ
Parameter|FFD12_OISM_Result|Boolean|false|Результат проверки|
Parameter|FFD12_OISM_StatusInfo|Number|1|Ответ о статусе товара|
  Item|1|Планируемый статус товара корректен
  Item|2|Планируемый статус товара некорректен
  Item|3|Оборот товара приостановлен
Parameter|FFD12_OISM_HandleCode|Number|0|Код обработки запроса|
  Item|0|Запрос имеет корректный формат, в том числе корректный формат кода маркировки
  Item|1|Запрос имеет некорректный формат
  Item|2|Указанный в запросе код маркировки имеет некорректный формат (не распознан)
Page|Платежные операции
Group|Основное
Parameter|PrintSlipOnTerminal|Boolean|false|Печать квитанций на терминале|
Parameter|ShortSlip|Boolean|false|Короткие слип чеки|
Parameter|CashWithdrawal|Boolean|false|Выдачи наличных денежных средств|
Parameter|ElectronicCertificates|Boolean|false|Оплата электронными сертификатами ФЭС НСПК|
Parameter|CardNumber|String|************1234|Номер карты|
Parameter|CardNumberHash|String|94330A673933C8CE4B4D621D3CE358E2DA4A7C8BC5F554638A8085810AA20062|Хеш номер карты|
Parameter|PAR|String|011DDF21A3818103CCAEA6D8E8D24C37CFD6A6C3|Payment Account Reference|
Parameter|PositiveOperation|Number|500|Порог положительных операций (руб)|
Parameter|EmergencyReversal|Boolean|true|Результат аварийной отмены операции|
Page|Дисплей покупателя
Group|Основное
Parameter|DisplayColumns|Number|22|Количество столбцов на дисплее|
Parameter|DisplayRows|Number|2|Количество строк на дисплее|
Parameter|DisplayText|Boolean|true|Может отображать текст|
Parameter|DisplayGraphics|Boolean|true|Может отображать графику|
Parameter|DisplayQR|Boolean|true|Может отображать QR код|
)";

TEST_F(KassimoComponent, SettingsFormInBothLanguages)
{
    const struct {
        std::u16string locale;
        const char* lines;
    } cases[] = {{u"en", kFormEnglish}, {u"ru", kFormRussian}};
    for (const auto& c : cases) {
        driver.object().setLocaleCode(c.locale);
        const HostCall first = driver.call(u"GetParameters", {HostValue::empty()});
        ASSERT_TRUE(first.ok);
        EXPECT_TRUE(first.result.asBool());
        std::string folder1, folder2;
        EXPECT_EQ(formLines(first.params[0].utf8(), &folder1), c.lines);
        // Every rebuild proposes another data folder "KKT_<number>" in the temporary folder.
        const HostCall second = driver.call(u"GetParameters", {HostValue::empty()});
        EXPECT_EQ(formLines(second.params[0].utf8(), &folder2), c.lines);
        // Two rebuilds give the same form lines but different proposed folders. The first folder
        // must contain "KKT_" followed by digits.
        EXPECT_NE(folder1, folder2);
        EXPECT_TRUE(std::regex_search(folder1, std::regex("KKT_[0-9]+"))) << folder1;
    }
}

// The proposed data folder does not follow the C library's generator, which every process starts
// alike, so another user cannot make that folder first: reseeding it does not repeat the name.
TEST_F(KassimoComponent, ProposedDataFolderIsNotForeseeable)
{
    std::string folders[2];
    for (std::string& folder : folders) {
        // The C generator is reseeded with the same value before each call. If the name came from
        // rand, both calls would produce the same folder and the check below would fail.
        std::srand(1);
        formLines(driver.call(u"GetParameters", {HostValue::empty()}).params.at(0).utf8(), &folder);
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_TRUE(std::regex_search(folders[0], std::regex("KKT_[0-9]+"))) << folders[0];
}

TEST_F(KassimoComponent, SetParameterAnswers)
{
    driver.call(u"GetParameters", {HostValue::empty()});
    // EquipmentType is accepted with any text.
    EXPECT_TRUE(driver.setParameter(u"EquipmentType", textValue("anything")));
    // Size accepts an integer, a text of digits and a whole-valued real: 48, 24, "32" and 40.0 all
    // pass.
    for (const HostValue& width : {HostValue::int32(48), HostValue::int32(24), textValue("32"), HostValue::real(40.0)})
        EXPECT_TRUE(driver.setParameter(u"Size", width));

    // Parameter names are case-sensitive ("size" is refused). A value must be present, whole and
    // between 24 and 48, so 23, 49, 200, 36.5, an empty value and "wide" are all refused.
    const struct {
        std::u16string name;
        HostValue value;
        int code;
        const char* message;
    } refused[] = {
        {u"Version", textValue("1"), 100, "Wrong parameter name"},
        {u"size", HostValue::int32(24), 100, "Wrong parameter name"},
        {u"Size", HostValue::empty(), 100, "Wrong parameter type/value"},
        // The form offers widths of 24 to 48 characters.
        {u"Size", HostValue::int32(200), 100, "Wrong parameter type/value"},
        {u"Size", HostValue::int32(23), 100, "Wrong parameter type/value"},
        {u"Size", HostValue::int32(49), 100, "Wrong parameter type/value"},
        {u"Size", HostValue::real(36.5), 100, "Wrong parameter type/value"},
        {u"Size", textValue("wide"), 100, "Wrong parameter type/value"},
    };
    for (const auto& r : refused) {
        // Each refusal stores code 100 with its message as the last error and also posts exactly
        // one error, with wcode 1003, to the connection.
        const size_t posted = driver.object().connection().errors.size();
        EXPECT_FALSE(driver.setParameter(r.name, r.value)) << r.message;
        EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(r.code), std::string(r.message)));
        ASSERT_EQ(driver.object().connection().errors.size(), posted + 1);
        EXPECT_EQ(driver.object().connection().errors.back().wcode, 1003);
    }
}

// The values the platform set survive every rebuild of the form, the data folder among them.
TEST_F(KassimoComponent, RebuildingTheFormKeepsTheValuesSet)
{
    const fs::path data = folder("keep");
    driver.call(u"GetParameters", {HostValue::empty()});
    ASSERT_TRUE(driver.setParameter(u"KKTFolder", textValue(utf8(data))));
    ASSERT_TRUE(driver.setParameter(u"WindowShowType", HostValue::int32(0)));
    ASSERT_TRUE(driver.setParameter(u"Size", HostValue::int32(48)));
    // The form is rebuilt in Russian between setting the values and opening the device. The values
    // set before that rebuild must still hold.
    driver.object().setLocaleCode(u"ru");
    driver.call(u"GetParameters", {HostValue::empty()});
    driver.object().setLocaleCode(u"en");

    // Open uses the data folder set before the rebuild; KKT.ini appearing there shows it.
    const std::u16string device = driver.open();
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    EXPECT_TRUE(fs::exists(data / "KKT.ini"));
    const HostCall width = driver.call(u"GetLineLength", {HostValue::wstr(device), HostValue::empty()});
    EXPECT_TRUE(width.result.asBool());
    // The width comes back with type 3 and value 48, the value set before the rebuild, not the
    // form default of 36.
    EXPECT_EQ(width.params[1].type, 3);
    EXPECT_EQ(width.params[1].asInt32(), 48);
    EXPECT_TRUE(driver.call(u"Close", {HostValue::wstr(device)}).result.asBool());
}

TEST_F(KassimoComponent, OpenBeforeAnyFormHasNoFolder)
{
    // A fresh object on which GetParameters was never called, so no data folder has been proposed
    // or set.
    auto object = driver.library().createObject(kClass);
    ASSERT_TRUE(object);
    object->setMemoryManager();
    object->init();
    const HostCall open = object->call(u"Open", {textValue("kept?")});
    ASSERT_TRUE(open.ok);
    EXPECT_FALSE(open.result.asBool());
    // No identifier is handed back (type 0), and GetLastError gives code 2 with "KKT Folder not
    // set".
    EXPECT_EQ(open.params[0].type, 0);
    const HostCall error = object->call(u"GetLastError", {HostValue::empty()});
    EXPECT_EQ(error.result.asInt32(), 2);
    EXPECT_EQ(error.params[0].utf8(), "KKT Folder not set");
    EXPECT_TRUE(object->connection().errors.empty()) << "Open stores its error without posting it";
    object->destroy();
}

// "Open" that cannot hand the identifier back, with no memory manager or with one that refuses
// the block, fails with its own error; a later "Open" that can works as ever.
TEST_F(KassimoComponent, OpenThatCannotHandTheIdentifierBack)
{
    driver.call(u"GetParameters", {HostValue::empty()});
    ASSERT_TRUE(driver.setParameter(u"KKTFolder", textValue(utf8(folder("unnamed")))));
    ASSERT_TRUE(driver.setParameter(u"WindowShowType", HostValue::int32(0)));
    HostObject& object = driver.object();
    // In the false round the memory manager is removed; in the true round one is installed that
    // refuses the allocation.
    for (const bool refusingManager : {false, true}) {
        object.setMemoryManager(refusingManager);
        object.memory().setRefuse(refusingManager);
        const HostCall open = object.call(u"Open", {HostValue::empty()});
        // The default manager is restored before any assertion, so a failing ASSERT does not leave
        // the object without one for the final Open.
        object.memory().setRefuse(false);
        object.setMemoryManager();
        ASSERT_TRUE(open.ok);
        EXPECT_FALSE(open.result.asBool()) << refusingManager;
        EXPECT_EQ(open.params[0].type, 0) << refusingManager;
        // Both rounds end with code 2 and the same message about the identifier's memory.
        EXPECT_EQ(driver.lastError(),
                  std::make_pair(int32_t(2), std::string("The platform gave no memory for the device identifier")))
            << refusingManager;
    }
    EXPECT_TRUE(object.connection().errors.empty()) << "Open stores its error without posting it";
    const std::u16string device = driver.open();
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    EXPECT_TRUE(driver.call(u"Close", {HostValue::wstr(device)}).result.asBool());
}

// "DestroyObject" finds the address in the registry before it touches anything there: a foreign
// object and an object already destroyed answer 0, delete nothing and are never read or cast
// (the sanitizers' build checks every cast to the component and every read of freed memory).
TEST_F(KassimoComponent, DestroyObjectOfAForeignOrDestroyedObject)
{
    const std::u16string device = openDevice(folder("survivor"));
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    HostLibrary& library = driver.library();

    // Looks like an interface part to whoever reads it: a table pointer, then data.
    static const void* const foreignTable[4] = {};
    struct Foreign
    {
        const void* const* table;
        int data;
    } foreign{foreignTable, 7};
    void* slot = &foreign;
    // A foreign address answers 0. The slot still points at the struct and its data is unchanged.
    EXPECT_EQ(library.destroyObject(&slot), 0);
    EXPECT_EQ(slot, static_cast<void*>(&foreign)) << "the slot is the platform's";
    EXPECT_EQ(foreign.data, 7);

    auto second = library.createObject(kClass);
    ASSERT_TRUE(second);
    // The address is kept before the object is destroyed. Passing it to DestroyObject a second
    // time answers 0.
    void* destroyed = second->raw();
    EXPECT_EQ(second->destroy(), 0);
    EXPECT_EQ(library.destroyObject(&destroyed), 0);

    // The object that is still registered lives on with its device.
    const HostCall status = driver.call(u"GetLineLength", {HostValue::wstr(device), HostValue::empty()});
    EXPECT_TRUE(status.ok);
    // 36 is the form's default Size, so the fixture's object and its device were left untouched.
    EXPECT_EQ(status.params[1].asInt32(), 36);
    EXPECT_TRUE(driver.call(u"Close", {HostValue::wstr(device)}).result.asBool());
}

TEST_F(KassimoComponent, OpenAndCloseDevices)
{
    const fs::path data = folder("open");
    const std::u16string first = openDevice(data);
    ASSERT_FALSE(first.empty()) << driver.lastError().second;
    // Identifiers are "ksmo_dev" followed by exactly 12 digits.
    EXPECT_TRUE(std::regex_match(host::toUtf8(first), std::regex("ksmo_dev[0-9]{12}")));
    // Opening writes KKT.ini and log.txt into the data folder.
    EXPECT_TRUE(fs::is_regular_file(data / "KKT.ini"));
    EXPECT_TRUE(fs::is_regular_file(data / "log.txt"));
    std::ifstream ini(data / "KKT.ini");
    std::stringstream content;
    content << ini.rdbuf();
    // The serial number line is matched including the space before the newline.
    EXPECT_NE(content.str().find("KKTSerialNumber=100000001 \n"), std::string::npos) << content.str();

    // A second Open with the same settings gives a different device.
    const std::u16string second = driver.open();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);

    for (const std::u16string& device : {first, second}) {
        const HostCall close = driver.call(u"Close", {HostValue::wstr(device)});
        ASSERT_TRUE(close.ok);
        EXPECT_TRUE(close.result.asBool());
    }
    // Closing an already closed device fails with code 2 and "Fail to get device".
    const HostCall again = driver.call(u"Close", {HostValue::wstr(first)});
    EXPECT_FALSE(again.result.asBool());
    EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string("Fail to get device")));
}

// "Dispose" closes every device of the object; the object goes on with its methods.
TEST_F(KassimoComponent, DisposeClosesEveryDevice)
{
    const std::u16string first = openDevice(folder("dispose"));
    ASSERT_FALSE(first.empty()) << driver.lastError().second;
    const std::u16string second = driver.open();
    ASSERT_FALSE(second.empty()) << driver.lastError().second;

    // After Dispose, both identifiers are unknown. The method table still has 62 entries, and a
    // new Open gives an identifier unlike the first.
    driver.object().dispose();
    for (const std::u16string& device : {first, second}) {
        const HostCall status =
            driver.call(u"GetCurrentStatus", {HostValue::wstr(device), textValue(""), HostValue::empty()});
        ASSERT_TRUE(status.ok);
        EXPECT_FALSE(status.result.asBool());
        EXPECT_EQ(driver.lastError(), std::make_pair(int32_t(2), std::string("Fail to get device")));
    }
    EXPECT_EQ(driver.object().methodCount(), 62);
    const std::u16string third = driver.open();
    ASSERT_FALSE(third.empty()) << driver.lastError().second;
    EXPECT_NE(third, first);
    EXPECT_TRUE(driver.call(u"Close", {HostValue::wstr(third)}).result.asBool());
}

TEST_F(KassimoComponent, DeviceTestAndAdditionalActions)
{
    for (const auto& c : {std::make_pair(u"en", "Success connect"), std::make_pair(u"ru", "Успешное подключение")}) {
        driver.object().setLocaleCode(c.first);
        // DeviceTest returns its text in the current language. Its second output has type 22 and
        // length 0.
        const HostCall test = driver.call(u"DeviceTest", {HostValue::empty(), HostValue::empty()});
        EXPECT_TRUE(test.result.asBool());
        EXPECT_EQ(test.params[0].utf8(), c.second);
        EXPECT_EQ(test.params[1].type, 22);
        EXPECT_EQ(test.params[1].length, 0u);
    }
    // GetAdditionalActions also returns type 22 with length 0. DoAdditionalAction accepts any name
    // and returns true, with its parameter left at type 1.
    const HostCall actions = driver.call(u"GetAdditionalActions", {HostValue::empty()});
    EXPECT_TRUE(actions.result.asBool());
    EXPECT_EQ(actions.params[0].type, 22);
    EXPECT_EQ(actions.params[0].length, 0u);
    const HostCall action = driver.call(u"DoAdditionalAction", {textValue("anything")});
    EXPECT_TRUE(action.result.asBool());
    EXPECT_EQ(action.params[0].type, 1);
}

// Russian exactly when the locale code holds "ru" somewhere, in lower case; English otherwise.
TEST_F(KassimoComponent, LocaleCodeSelectsTheLanguage)
{
    const char* const russian = "Успешное подключение";
    const char* const english = "Success connect";
    const struct {
        std::u16string code;
        const char* text;
    } cases[] = {
        {u"ru", russian}, {u"RU", english}, {u"ru_RU", russian}, {u"us", english},
        {u"x-ru", russian}, {u"", english}, {u"ru-RU", russian}, {u"en", english},
    };
    for (const auto& c : cases) {
        driver.object().setLocaleCode(c.code);
        const HostCall test = driver.call(u"DeviceTest", {HostValue::empty(), HostValue::empty()});
        EXPECT_EQ(test.params[0].utf8(), c.text) << host::toUtf8(c.code);
    }
}

#ifndef _WIN32
// In the shared temporary folder a data folder is made for the owner alone; a link placed
// there, or a folder of another user, is refused by "Open" with a clear error.
TEST_F(KassimoComponent, DataFolderInTheSharedTemporaryFolder)
{
    // The base folder sits directly in kTempFolder and is registered for removal. Open must create
    // it with mode 0700.
    const fs::path base = fs::path(kTempFolder) / freshFolder("shared").filename();
    folders.push_back(base);
    const std::u16string device = openDevice(base);
    ASSERT_FALSE(device.empty()) << driver.lastError().second;
    struct stat info;
    ASSERT_EQ(::stat(base.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    driver.call(u"Close", {HostValue::wstr(device)});

    const fs::path target = folder("target");
    fs::create_directories(target);
    const fs::path link = fs::path(kTempFolder) / freshFolder("link").filename();
    // The link points to a folder the test owns, so anything written through the link would show
    // up in target.
    fs::create_directory_symlink(target, link);
    folders.push_back(link);
    EXPECT_TRUE(openDevice(link).empty());
    const auto error = driver.lastError();
    // Open fails with code 200, and the message mentions the symbolic link.
    EXPECT_EQ(error.first, 200);
    EXPECT_NE(error.second.find("symbolic link"), std::string::npos) << error.second;
    EXPECT_TRUE(fs::is_empty(target)) << "nothing is written through the link";

    // Only root can give a folder to another owner, so this case runs only as root.
    if (::geteuid() == 0) {
        const fs::path foreign = fs::path(kTempFolder) / freshFolder("foreign").filename();
        fs::create_directory(foreign);
        folders.push_back(foreign);
        // The folder is handed to another user and group id. Open must refuse it with code 200 and
        // write no KKT.ini.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(openDevice(foreign).empty());
        EXPECT_EQ(driver.lastError().first, 200);
        EXPECT_FALSE(fs::exists(foreign / "KKT.ini"));
    }
}
#endif

TEST(KassimoLibrary, LoadsUsesAndUnloadsThreeTimes)
{
    // Three rounds in one process. Each round loads the library, opens a device, prints a receipt,
    // destroys the object and unloads the library.
    for (int round = 0; round < 3; ++round) {
        const fs::path data = freshFolder("round");
        {
            KassimoDriver driver(KASSIMO_COMPONENT_LIBRARY);
            ASSERT_TRUE(driver.ready()) << driver.failure();
            driver.call(u"GetParameters", {HostValue::empty()});
            // The results of these setters are not checked here; the assertion on Open below
            // catches a failure.
            driver.setParameter(u"KKTFolder", textValue(utf8(data)));
            driver.setParameter(u"WindowShowType", HostValue::int32(0));
            const std::u16string device = driver.open();
            ASSERT_FALSE(device.empty()) << round;
            // ProcessCheck is called for the device with false and the receipt XML; its output
            // comes back in the fourth parameter.
            const HostCall receipt = driver.call(u"ProcessCheck", {HostValue::wstr(device), HostValue::boolean(false),
                                                                   textValue(kassimo_day::cashReceipt()),
                                                                   HostValue::empty()});
            EXPECT_TRUE(receipt.result.asBool()) << round;
            // Each round has a fresh data folder, and its first receipt is expected to carry
            // CheckNumber 1.
            EXPECT_NE(receipt.params[3].utf8().find("CheckNumber=\"1\""), std::string::npos);
            // The object is destroyed explicitly while the library is still loaded, before the
            // driver leaves scope.
            EXPECT_EQ(driver.object().destroy(), 0);
        } // the library is unloaded here
        std::error_code ignored;
        // No fixture runs in this test, so the round's data folder is removed here.
        fs::remove_all(data, ignored);
    }
}

} // namespace
