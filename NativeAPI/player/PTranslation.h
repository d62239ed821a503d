#ifndef PTRANSLATION_H
#define PTRANSLATION_H

#include <memory>
#include <string>
#include <vector>

#include "PError.h"
#include "PString.h"

class PTranslationPrivate;

// Message texts per locale, keyed by message identifiers such as
// "SID_EXC_ERROR_BAD_DEVICE_ID". Every operation holds the translator's own
// mutex, so one table may be used from any thread.
class PTranslation
{
public:
    // Locale ids. Any locale text other than one containing "ru" or "us" maps
    // to OtherLocale (the texts the platform hands over through "SetLocalization").
    enum Locale { EnglishLocale = 1, RussianLocale = 2, OtherLocale = 0x10000 };

    PTranslation();
    virtual ~PTranslation();

    PTranslation(const PTranslation&) = delete;
    PTranslation& operator=(const PTranslation&) = delete;

    // The process-wide translator, built on first use and destroyed at exit;
    // the library's start-up calls this in the translator's place among its globals.
    static PTranslation& instance();

    // Fills the table from a document of the built-in format: "Settings/Locales"
    // with "Locale" elements (attribute "id") holding "String" elements
    // (attribute "id", the text as content). Locales and identifiers the
    // document does not mention stay. True when no error occurred; *error
    // (when given) receives the result, code 0 on success. Never throws.
    bool load(const std::string& xml, PError* error = nullptr);

    // Fills one locale from a document the platform hands over: the "String"
    // elements under the first element of the root. Never throws.
    PError loadTrForLocale(int localeId, const PString& xml);

    // The text of id in the locale, or defaultText when the table lacks it.
    // Never adds anything to the table.
    PString translate(const PString& id, const PString& defaultText, int localeId) const;

    // Stores one text, replacing an earlier one; creates the locale when missing.
    void insert(const PString& id, int localeId, const PString& text);

    // The identifiers of the locale in the table's iteration order; empty when
    // the locale is absent.
    std::vector<PString> stringIds(int localeId) const;

    // Removes every locale.
    void clear();
    // True when the table holds no locale.
    bool isEmpty() const;

    // The current interface language, a locale id (initially 1, English).
    // Grows with every change of any table's texts (load, insert, clear).
    static unsigned generation();

    // Atomic; takes no lock.
    static int currentLanguage();
    static void setCurrentLanguage(int localeId);

private:
    std::unique_ptr<PTranslationPrivate> d;
};

// translate() on the process-wide translator in the current interface language.
PString tr(const PString& id, const PString& defaultText);

// A copy of the Russian text when the current interface language is Russian,
// else of the English one. Callers pass the result to tr() as the default.
PString russianOrEnglish(const PString& russian, const PString& english);

#endif // PTRANSLATION_H
