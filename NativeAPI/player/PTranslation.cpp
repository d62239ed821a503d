/*
 * Keeps one table of message texts per locale id behind a mutex, filled from XML documents or
 * single inserts and emptied by clear(). Changes lock through ChangeLock, which bumps a global
 * generation counter as each change ends. Reads such as translate() and stringIds() take the plain
 * lock and leave the counter alone. The interface language and the generation are separate atomics
 * read without the lock. tr() joins the process-wide instance with the current language.
 */
#include "PTranslation.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "KeyValue.h"
#include "PLibraryUse.h"
#include "PVariant.h"
#include "PXmlNodes.h"

namespace {

const char* const kSourceFile = "NativeAPI/player/PTranslation";
const char* const kBadFormat = "Invalid localization xml fromat";

// The current interface language; constant-initialised, so it is valid before
// and after every other global of the library.
std::atomic<int> g_currentLanguage{PTranslation::EnglishLocale};

typedef KeyValue<PString, PString> LocaleTexts;
typedef KeyValue<int, LocaleTexts> LocaleTable;

int localeIdOf(const PString& localeText)
{
    // "ru" is tried first, so a text holding both "ru" and "us" maps to Russian. "en_us" gives
    // English and "en_GB" gives OtherLocale.
    if (localeText.contains(PString("ru")))
        return PTranslation::RussianLocale;
    if (localeText.contains(PString("us")))
        return PTranslation::EnglishLocale;
    return PTranslation::OtherLocale;
}

PString attributeText(const PXmlElement& element, const char* name)
{
    return element.attribute(PString(name), PVariant(PString())).toString();
}

// Stores the "String" elements from the first one named so on, with every
// following sibling of any name, into texts.
void readStrings(const PXmlElement& parent, LocaleTexts& texts)
{
    for (PXmlElement item = parent.firstChildElement(PString("String")); item.isValid();
         item = item.nextSiblingElement())
        texts.setValue(attributeText(item, "id"), item.text());
}

} // namespace

class PTranslationPrivate
{
public:
    mutable std::mutex mutex;
    LocaleTable table;

    // Reads one locale's strings into the table. The texts go in once the
    // element is read, so a failure keeps what earlier locales stored.
    void readLocale(int localeId, const PXmlElement& parent)
    {
        // Starts from the locale's current texts, or an empty set for a new locale, so a reload
        // adds to the texts already there.
        LocaleTexts texts = table.value(localeId, LocaleTexts());
        table.setValue(localeId, LocaleTexts()); // leaves texts the sole owner: no copy per string
        try {
            readStrings(parent, texts);
        } catch (...) {
            // Also puts back the strings of this element read before the failure, not only those
            // stored by earlier locales.
            table.setValue(localeId, texts);
            throw;
        }
        table.setValue(localeId, texts);
    }
};

namespace {

std::atomic<unsigned> g_generation{0};

// Holds the table's lock for a change and counts the change once it is made (before the lock
// is let go), so that callers keeping looked-up texts know when to look them up again.
class ChangeLock
{
public:
    explicit ChangeLock(std::mutex& mutex) : m_lock(mutex) {}
    // Runs on every exit from the locked scope, so a failed load or clearing an empty table still
    // counts as a change.
    ~ChangeLock() { g_generation.fetch_add(1); }

private:
    std::lock_guard<std::mutex> m_lock;
};

} // namespace

PTranslation::PTranslation() : d(new PTranslationPrivate) {}

PTranslation::~PTranslation() = default;

PTranslation& PTranslation::instance()
{
    static PLibraryGlobal<PTranslation> translator;
    return *translator;
}

bool PTranslation::load(const std::string& xml, PError* error)
{
    // The lock also spans the XML parse, so translate() calls from other threads wait until
    // loading ends.
    ChangeLock lock(d->mutex);
    PError result;
    try {
        PXmlDocument document;
        PString parseError;
        if (!document.setContent(xml, &parseError)) {
            result = PError(100, parseError, kSourceFile, "load", 87);
        } else {
            PXmlElement locales = document.getElementByPath(PString("Settings/Locales"));
            if (!locales.isValid()) {
                result = PError(100, kBadFormat, kSourceFile, "load", 91);
            } else {
                for (PXmlElement locale = locales.firstChildElement(PString("Locale")); locale.isValid();
                     locale = locale.nextSiblingElement())
                    d->readLocale(localeIdOf(attributeText(locale, "id")), locale);
            }
        }
    } catch (const PError& e) {
        result = e;
    } catch (const std::exception& e) {
        result = PError(2, PString(e.what()), kSourceFile, "load", 116);
    } catch (...) {
        result = PError(2, "unexpected error", kSourceFile, "load", 120);
    }
    // Written on success as well, so the caller's PError is reset to the code-0 result.
    if (error)
        *error = result;
    return result.code() == 0;
}

PError PTranslation::loadTrForLocale(int localeId, const PString& xml)
{
    ChangeLock lock(d->mutex);
    try {
        PXmlDocument document;
        PString parseError;
        if (!document.setContent(xml, &parseError))
            return PError(100, parseError, kSourceFile, "loadTrForLocale", 135);
        // Takes the root element, then its first child element of any name; readStrings() looks
        // for "String" children inside that.
        PXmlElement strings = document.firstChildElement(PString()).firstChildElement(PString());
        if (!strings.isValid())
            return PError(100, kBadFormat, kSourceFile, "loadTrForLocale", 139);
        d->readLocale(localeId, strings);
    } catch (const PError& e) {
        return e;
    } catch (const std::exception& e) {
        return PError(2, PString(e.what()), kSourceFile, "loadTrForLocale", 157);
    } catch (...) {
        return PError(2, "unexpected error", kSourceFile, "loadTrForLocale", 161);
    }
    return PError();
}

PString PTranslation::translate(const PString& id, const PString& defaultText, int localeId) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Looks up through constMap() and find() rather than value(), so an unknown id never adds a
    // locale.
    const LocaleTable::Map& locales = d->table.constMap();
    auto locale = locales.find(localeId);
    if (locale == locales.end())
        return defaultText;
    return locale->second.value(id, defaultText);
}

void PTranslation::insert(const PString& id, int localeId, const PString& text)
{
    ChangeLock lock(d->mutex);
    // Copy out, change, store back: a missing locale starts empty and ends up holding just this
    // text.
    LocaleTexts texts = d->table.value(localeId, LocaleTexts());
    texts.setValue(id, text);
    d->table.setValue(localeId, texts);
}

std::vector<PString> PTranslation::stringIds(int localeId) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const LocaleTable::Map& locales = d->table.constMap();
    auto locale = locales.find(localeId);
    return locale == locales.end() ? std::vector<PString>() : locale->second.keys();
}

void PTranslation::clear()
{
    ChangeLock lock(d->mutex);
    d->table = LocaleTable();
}

bool PTranslation::isEmpty() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->table.isEmpty();
}

unsigned PTranslation::generation()
{
    // Read without the table's lock; a caller compares it with a value saved at its last lookup to
    // see whether anything has changed since.
    return g_generation.load();
}

int PTranslation::currentLanguage()
{
    return g_currentLanguage.load();
}

void PTranslation::setCurrentLanguage(int localeId)
{
    g_currentLanguage.store(localeId);
}

PString tr(const PString& id, const PString& defaultText)
{
    // The language is read once, before the translator's lock is taken, so this call keeps that
    // language even if setCurrentLanguage() runs meanwhile.
    return PTranslation::instance().translate(id, defaultText, PTranslation::currentLanguage());
}

PString russianOrEnglish(const PString& russian, const PString& english)
{
    return PTranslation::currentLanguage() == PTranslation::RussianLocale ? russian : english;
}
