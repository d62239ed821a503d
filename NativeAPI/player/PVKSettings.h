#ifndef PVKSETTINGS_H
#define PVKSETTINGS_H

// The driver's parameter pages: builds the "Settings" document of pages,
// groups and parameters that the platform shows, keeps each parameter's
// current value, converts the platform's values into them and hands all of
// them to a device as a PPropertyBag.
//
// Building order: clear(), then addPage / addGroup / addParameter in the order
// the elements are to appear. A parameter added while there is no group is
// kept (it has a value) but not written; so is a hidden one.

#include "PError.h"
#include "PProperty.h"
#include "PString.h"
#include "PVariant.h"
#include "PlatformTypes.h"

#include <functional>
#include <utility>
#include <vector>

// Turns the platform's value into the parameter's value.
typedef std::function<PVariant(tVariant* value)> PVKSettingsConverter;
// Pairs of (value, title), in display order.
typedef std::vector<std::pair<PString, PString>> PVKChoiceList;

class PVKSettingsPrivate;

#ifndef _WIN32
// The read-only flag of the overload without choices: a type of its own, so
// that a call passing "{}" for the choice list never picks that overload.
struct PVKReadOnly {
    explicit PVKReadOnly(bool readOnly) : value(readOnly) {}
    bool value;
};
#endif

class PVKSettings
{
public:
    enum ParameterType { Boolean = 1, Number = 2, String = 3 };

    PVKSettings();
    ~PVKSettings();
    PVKSettings(const PVKSettings&) = delete;
    PVKSettings& operator=(const PVKSettings&) = delete;

    // The declaration and an empty "Settings" root.
    void initDocument();
    // Drops every element, value and the last error; starts a new document.
    void clear();

    void addPage(const PString& caption);
    void addGroup(const PString& caption);
    // The first addition of a name wins; later ones change nothing.
    void addParameter(const PString& name, const PString& caption, const PString& description, int type,
                      const PString& defaultText, const PVKChoiceList& choices = PVKChoiceList(),
                      bool hidden = false, PVKSettingsConverter converter = PVKSettingsConverter());
#ifndef _WIN32
    // A parameter without choices, marked read-only in the document.
    void addParameter(const PString& name, const PString& caption, const PString& description, int type,
                      const PString& defaultText, PVKReadOnly readOnly, bool hidden,
                      PVKSettingsConverter converter = PVKSettingsConverter());
#endif

    // Stores the platform's value for a parameter: with its converter, or as
    // the platform's own kind (boolean, number, text). Failures (code 2
    // "Parameter value corrupted", 100 "Wrong parameter name", 100 "Wrong
    // parameter type/value") leave the value as it was and become the last
    // error; the answer is false.
    bool setParameter(const PString& name, tVariant* value);

    // Every parameter, hidden ones included: name -> current value.
    PPropertyBag values() const;
    // The document, indented by four blanks per level, declaration first.
    PString toXml() const;

    PError getLastError() const;
    void clearError();

private:
    void appendParameterElement(const PString& name, const PString& caption, const PString& description,
                                int type, const PString& defaultText, const PVKChoiceList& choices);
#ifndef _WIN32
    void appendParameterElement(const PString& name, const PString& caption, const PString& description,
                                int type, const PString& defaultText, bool readOnly);
#endif

    PVKSettingsPrivate* d;
};

#endif // PVKSETTINGS_H
