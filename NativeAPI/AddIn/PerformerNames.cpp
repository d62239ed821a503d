/*
 * Turns message identifiers into device texts for the current interface language, and numeric
 * receipt codes into the names printed on the tape. deviceText keeps one cache for all callers
 * under a single mutex. The cache is emptied whenever the translation generation or the language
 * changes, is searched by the pair of text pointers, and is filled from tr() on a miss. The name
 * functions scan a fixed table for the code and fall back to a fixed row or to empty text.
 */
#include "PerformerNames.h"

#include "PLibraryUse.h"
#include "PTranslation.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Texts already looked up, by identifier and default, for one language and one state of the
// translation table: a receipt's tape asks for about a hundred, mostly the same ones.
struct DeviceTextCache
{
    // Copies of the identifier and the default are kept, so that a pointer pair that now points at
    // other text is not taken for a hit.
    struct Entry
    {
        std::string id;
        std::string defaultText;
        PString text;
    };

    // Guards every field below. It is also held across tr(), so misses are looked up one at a
    // time.
    std::mutex mutex;
    unsigned generation = 0;
    int language = 0;
    // Keyed by the pointers, which are cheap to compare; equal texts at different addresses just
    // make separate entries.
    std::map<std::pair<const char*, const char*>, Entry> entries;
};

DeviceTextCache& deviceTextCache()
{
    static PLibraryGlobal<DeviceTextCache> cache;
    return *cache;
}

} // namespace

PString deviceText(const char* id, const char* english, const char* russian)
{
    const int language = PTranslation::currentLanguage();
    // Only the Russian locale uses the Russian default; every other language uses the English one.
    const char* defaultText = language == PTranslation::RussianLocale ? russian : english;
    // Read before the look-up: a change made meanwhile empties the cache on the next call.
    const unsigned generation = PTranslation::generation();
    DeviceTextCache& cache = deviceTextCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // For example, switching from Russian to English drops every cached text, so no text of the
    // old language is returned afterwards.
    if (cache.generation != generation || cache.language != language) {
        cache.entries.clear();
        cache.generation = generation;
        cache.language = language;
    }
    const auto key = std::make_pair(id, defaultText);
    auto found = cache.entries.find(key);
    // The pointers are the key; the texts behind them are checked too.
    if (found != cache.entries.end() && found->second.id == id && found->second.defaultText == defaultText)
        return found->second.text;
    PString text = tr(PString(id), PString(defaultText));
    // Replaces any stale entry under the same pointer pair.
    cache.entries[key] = DeviceTextCache::Entry{id, defaultText, text};
    return text;
}

namespace {

struct NameRow
{
    int code;
    const char* id;
    const char* english;
    const char* russian;
};

// A code outside its table gives the fallback row, or the empty text without one.
template <std::size_t N>
PString lookupName(const NameRow (&rows)[N], int code, const NameRow* fallback)
{
    for (const NameRow& row : rows) {
        if (row.code == code)
            return deviceText(row.id, row.english, row.russian);
    }
    if (fallback)
        return deviceText(fallback->id, fallback->english, fallback->russian);
    return PString();
}

// Code 1 has no row here: it and every code outside 2..4 come from the income fallback row.
const NameRow operationTypes[] = {
    {2, "SID_EXC_PARAMETER_VALUE_PAYMENTTYPE_1", "IN RETURN", "ВОЗВРАТ ПРИХОДА"},
    {3, "SID_EXC_PARAMETER_VALUE_PAYMENTTYPE_2", "OUTCOME", "РАСХОД"},
    {4, "SID_EXC_PARAMETER_VALUE_PAYMENTTYPE_3", "OUTCOME RETURN", "ВОЗВРАТ РАСХОДА"},
};
const NameRow operationTypeIncome = {1, "SID_EXC_PARAMETER_VALUE_PAYMENTTYPE_4", "INCOME", "ПРИХОД"};

// No fallback is used, so codes outside 1..5 print as empty text.
const NameRow payTypes[] = {
    {1, "SID_EXC_PARAMETER_VALUE_PAYTYPE_1", "CASH", "НАЛИЧНЫМИ"},
    {2, "SID_EXC_PARAMETER_VALUE_PAYTYPE_2", "NOCASH", "БЕЗНАЛИЧНЫМИ"},
    {3, "SID_EXC_PARAMETER_VALUE_PAYTYPE_3", "PREPAY", "ПРЕДВАРИТЕЛЬНАЯ"},
    {4, "SID_EXC_PARAMETER_VALUE_PAYTYPE_4", "AFTERPAY", "ПОСЛЕДУЮЩАЯ"},
    {5, "SID_EXC_PARAMETER_VALUE_PAYTYPE_5", "OTHER FORM", "ИНАЯ ФОРМА"},
};

// Codes 0..5 are the same set as the TaxationSystems default of the register data; any other code
// gives empty text.
const NameRow taxationSystems[] = {
    {0, "SID_EXC_PARAMETER_VALUE_TAXVARIANT_1", "GENERAL", "ОБЩАЯ"},
    {1, "SID_EXC_PARAMETER_VALUE_TAXVARIANT_2", "CTRL. INCOME", "УПР.ДОХОД"},
    {2, "SID_EXC_PARAMETER_VALUE_TAXVARIANT_3", " CTRL. INCOME MINUS OUTCOME", "УПР.ДОХОД МИНУС РАСХОД"},
    {3, "SID_EXC_PARAMETER_VALUE_TAXVARIANT_4", "NALOG ON TIMED INCOME", "ЕД.НАЛОГ НА ВМЕН.ДОХОД"},
    {4, "SID_EXC_PARAMETER_VALUE_TAXVARIANT_5", "FARMER INCOME", "ЕД.СЕЛЬСКОХ.НАЛОГ"},
    {5, "SID_EXC_PARAMETER_VALUE_TAXVARIANT_6", "PATENT SYSTEM", "ПАТЕНТНАЯ СИСТЕМА НАЛОГ."},
};

// Codes 6 and 7 give the same texts in both languages.
const NameRow calculationMethods[] = {
    {1, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_1", "PREPAY 100%", "ПРЕДОПЛАТА 100%"},
    {2, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_2", "PREPAY", "ПРЕДОПЛАТА"},
    {3, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_3", "AVANS", "АВАНС"},
    {4, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_4", "FULL PAY", "ПОЛНЫЙ РАСЧЕТ"},
    {5, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_5", "PARTIAL PAY", "ЧАСТИЧНЫЙ РАСЧЕТ"},
    {6, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_6", "IN CREDIT", "ПЕРЕДАЧА В КРЕДИТ"},
    {7, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_7", "IN CREDIT", "ПЕРЕДАЧА В КРЕДИТ"},
};
// Given for any code outside 1..7, code 0 included.
const NameRow calculationMethodUnknown = {0, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_METHOD_0", "<!>", "<!>"};

const NameRow calculationSubjects[] = {
    {1, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_1", "Product", "ТОВАР"},
    {2, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_2", "ACSIZ Product", "ПОДАКЦИЗНЫЙ ТОВАР"},
    {3, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_3", "WORK", "РАБОТА"},
    {4, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_4", "SERVICE", "УСЛУГА"},
    {5, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_5", "BET GAMBLING", "СТАВКА АЗАРТ.ИГРЫ"},
    {6, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_6", "WIN GAMBLING", "ВЫИГРЫШ АЗАРТ.ИГРЫ"},
    {7, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_7", "LOTTERY BILET", "ЛОТЕРЕЙНЫЙ БИЛЕТ"},
    {8, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_8", "WIN LOTTERY", "ВЫИГРЫШ ЛОТЕРЕИ"},
    {9, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_9", "RID", "ПРЕДОСТАВЛЕНИЕ РИД"},
    {10, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_10", "PAY", "ПЛАТЕЖ/ВЫПЛАТА"},
    {11, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_11", "AGENCY PAY", "АГЕНТСКОЕ ВОЗНАГ."},
    {12, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_12", "COMPOSITE PAY", "СОСТАВНОЙ ПРЕД.РАСЧ."},
    {13, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_13", "OTHER PAY", "ИНОЙ ПРЕД.РАСЧ."},
    {14, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_14", "PROPERTY LAW", "ИМУЩЕСТВЕННОЕ ПРАВО"},
    {15, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_15", "NOT REALISED INCOME", "ВНЕРЕАЛИЗАЦИОННЫЙ ДОХОД"},
    {16, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_16", "INSUARANCE IN", "СТРАХОВЫЕ ВЗНОСЫ"},
    {17, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_17", "TRADE IN", "ТОРГОВЫЙ СБОР"},
    {18, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_18", "CURRORT IN", "КУРОРТНЫЙ СБОР"},
    {19, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_19", "Zalog", "ЗАЛОГ"},
    {20, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_20", "OUTCOME", "РАСХОД"},
    {21, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_21", "INSUARANCE IP", "ОБЯЗ.ПЕНС.СТРАХОВАНИЕ ИП"},
    {22, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_22", "INSUARANCE", "ОБЯЗ.ПЕНС.СТРАХОВАНИЕ"},
    {23, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_23", "INSUARANCE MED IP", "ОБЯЗ.МЕД.СТРАХОВАНИЕ ИП"},
    {24, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_24", "INSUARANCE MED", "ОБЯЗ.МЕДИ.СТРАХОВАНИЕ"},
    {25, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_25", "INSUARANCE SOC", "ОБЯЗ.СОЦ.СТРАХОВАНИЕ"},
    {26, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_26", "CASINO PAY", "ПЛАТЕЖ КАЗИНО"},
};
// Given for any code outside 1..26.
const NameRow calculationSubjectUnknown = {0, "SID_EXC_PARAMETER_VALUE_NAME_SIGN_OBJECT_0", "<!>", "<!>"};

} // namespace

PString operationTypeName(int code)
{
    return lookupName(operationTypes, code, &operationTypeIncome);
}

PString payTypeName(int code)
{
    return lookupName(payTypes, code, nullptr);
}

PString taxationSystemName(int code)
{
    return lookupName(taxationSystems, code, nullptr);
}

PString calculationMethodName(int code)
{
    return lookupName(calculationMethods, code, &calculationMethodUnknown);
}

PString calculationSubjectName(int code)
{
    return lookupName(calculationSubjects, code, &calculationSubjectUnknown);
}
