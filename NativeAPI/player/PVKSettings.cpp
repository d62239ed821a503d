/*
 * Builds the XML description of settings pages, groups and parameters, and keeps the current value
 * of every parameter. A private object owns the tinyxml2 document, the name-to-record map and
 * pointers to the current root, page and group. Callers add pages, groups and parameters in
 * display order. Each addition attaches to the current container, and a new page clears the
 * current group. setParameter later replaces stored values through a converter or the generic
 * variant conversion, values() exports them all, and toXml() prints the document.
 */
#include "PVKSettings.h"

#include "pconversion.h"

#include <tinyxml2.h>

#include <map>

namespace {

const char* const kModule = "NativeAPI/player/PVKSettings";

// Every error built here names the module and "setParameter" as its place, with the line number
// taken as given.
PError settingsError(int code, const char* message, int line)
{
    return PError(code, PString(message), PString(kModule), PString("setParameter"), line);
}

// Any type other than the three known ones is written as an empty TypeValue by the overload with
// choices.
const char* typeName(int type)
{
    switch (type) {
    case PVKSettings::Boolean:
        return "Boolean";
    case PVKSettings::Number:
        return "Number";
    case PVKSettings::String:
        return "String";
    default:
        return "";
    }
}

std::string utf8(const PString& text)
{
    return text.toStdString();
}

} // namespace

// One parameter's record. hidden and readOnly only affect what is written to the document, while
// value is what values() reports.
class PVKSettingsParameter
{
public:
    bool hidden = false;
#ifndef _WIN32
    bool readOnly = false;
#endif
    PVKSettingsConverter converter;
    int type = 0;
    PVariant value;
};

class PVKSettingsPrivate
{
public:
    // The document processes entities and keeps whitespace as it is in text and attributes.
    PVKSettingsPrivate() : document(true, tinyxml2::PRESERVE_WHITESPACE) {}

    PError lastError;
    std::map<PString, PVKSettingsParameter> parameters;
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = nullptr;
    tinyxml2::XMLElement* page = nullptr;
    tinyxml2::XMLElement* group = nullptr;

    // A new element with the "Caption" attribute under parent: right after
    // `after` when there is one, else as the first child.
    tinyxml2::XMLElement* insertCaptioned(tinyxml2::XMLElement* parent, tinyxml2::XMLElement* after, const char* tag,
                                          const PString& caption)
    {
        // Passing the previous page or group as `after` keeps the elements in the order they were
        // added, even though the first one is inserted as the first child.
        tinyxml2::XMLElement* element = document.NewElement(tag);
        element->SetAttribute("Caption", caption.toStdString().c_str());
        if (after)
            parent->InsertAfterChild(after, element);
        else
            parent->InsertFirstChild(element);
        return element;
    }

    // Stores a new parameter's record; false when the name is taken.
    bool store(const PString& name, int type, const PString& defaultText, bool hidden,
               PVKSettingsConverter converter, bool readOnly)
    {
        // A repeated name is refused before anything is written, so the first record and its
        // element stay as they were.
        if (parameters.count(name))
            return false;
        PVKSettingsParameter& parameter = parameters[name];
        parameter.hidden = hidden;
#ifndef _WIN32
        parameter.readOnly = readOnly;
#else
        (void)readOnly;
#endif
        parameter.converter = std::move(converter);
        parameter.type = type;
        // The default is stored as a text variant whatever the declared type, and is converted
        // only when read.
        parameter.value = PVariant(defaultText);
        return true;
    }

    // A new element with the attributes in order, appended as the group's last
    // child; null without a group.
    tinyxml2::XMLElement* appendToGroup(const char* tag,
                                        const std::vector<std::pair<const char*, std::string>>& attributes)
    {
        // Without a current group the element is never created, so a parameter added before any
        // group has a value but no XML.
        if (!group)
            return nullptr;
        tinyxml2::XMLElement* element = document.NewElement(tag);
        for (const auto& attribute : attributes)
            element->SetAttribute(attribute.first, attribute.second.c_str());
        group->InsertEndChild(element);
        return element;
    }
};

PVKSettings::PVKSettings() : d(new PVKSettingsPrivate)
{
    initDocument();
}

PVKSettings::~PVKSettings()
{
    // The document, error and map are cleared explicitly before the private object is deleted.
    d->document.Clear();
    d->lastError = PError();
    d->parameters.clear();
    delete d;
}

void PVKSettings::initDocument()
{
    // The declaration is inserted first and the root right after it, so printing puts the
    // declaration at the top.
    tinyxml2::XMLDeclaration* declaration = d->document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    d->document.InsertFirstChild(declaration);
    d->root = d->document.NewElement("Settings");
    d->document.InsertAfterChild(declaration, d->root);
}

void PVKSettings::clear()
{
    d->document.Clear();
    // Clear frees every element, so the root, page and group pointers must be reset before
    // initDocument sets a new root.
    d->root = d->page = d->group = nullptr;
    initDocument();
    d->lastError = PError();
    d->parameters.clear();
}

void PVKSettings::addPage(const PString& caption)
{
    if (!d->root)
        return;
    // A new page goes after the current one, and dropping the group makes the page's first
    // addGroup insert at its start.
    d->page = d->insertCaptioned(d->root, d->page, "Page", caption);
    d->group = nullptr;
}

void PVKSettings::addGroup(const PString& caption)
{
    // Does nothing until a page exists.
    if (!d->page)
        return;
    d->group = d->insertCaptioned(d->page, d->group, "Group", caption);
}

void PVKSettings::addParameter(const PString& name, const PString& caption, const PString& description, int type,
                               const PString& defaultText, const PVKChoiceList& choices, bool hidden,
                               PVKSettingsConverter converter)
{
    // Only a name that is new and not hidden gets an element. A hidden parameter is still stored,
    // so it appears in values().
    if (d->store(name, type, defaultText, hidden, std::move(converter), false) && !hidden)
        appendParameterElement(name, caption, description, type, defaultText, choices);
}

void PVKSettings::appendParameterElement(const PString& name, const PString& caption, const PString& description,
                                         int type, const PString& defaultText, const PVKChoiceList& choices)
{
    tinyxml2::XMLElement* parameter = d->appendToGroup(
        "Parameter", {{"Name", utf8(name)}, {"Caption", utf8(caption)}, {"Description", utf8(description)},
                      {"TypeValue", typeName(type)}, {"DefaultValue", utf8(defaultText)}});
    // The choice list is skipped when the parameter element was not created, because there was no
    // group.
    if (!parameter || choices.empty())
        return;
    tinyxml2::XMLElement* list = d->document.NewElement("ChoiceList");
    parameter->InsertEndChild(list);
    // Each choice becomes an Item whose Value attribute is the stored value and whose text is the
    // title shown, in list order.
    for (const auto& choice : choices) {
        tinyxml2::XMLElement* item = d->document.NewElement("Item");
        item->SetAttribute("Value", utf8(choice.first).c_str());
        item->SetText(utf8(choice.second).c_str());
        list->InsertEndChild(item);
    }
}

#ifndef _WIN32
void PVKSettings::addParameter(const PString& name, const PString& caption, const PString& description, int type,
                               const PString& defaultText, PVKReadOnly readOnly, bool hidden,
                               PVKSettingsConverter converter)
{
    if (d->store(name, type, defaultText, hidden, std::move(converter), readOnly.value) && !hidden)
        appendParameterElement(name, caption, description, type, defaultText, readOnly.value);
}

void PVKSettings::appendParameterElement(const PString& name, const PString& caption, const PString& description,
                                         int type, const PString& defaultText, bool readOnly)
{
    // Any type other than Boolean or Number is written as "String" here, while the other overload
    // would write an empty name for unknown types.
    const char* typeValue = type == Boolean || type == Number ? typeName(type) : "String";
    d->appendToGroup("Parameter", {{"Name", utf8(name)},
                                   {"Caption", utf8(caption)},
                                   {"Description", utf8(description)},
                                   {"TypeValue", typeValue},
                                   {"DefaultValue", utf8(defaultText)},
                                   {"ReadOnly", readOnly ? "True" : "False"}});
}
#endif

bool PVKSettings::setParameter(const PString& name, tVariant* value)
{
    PError error;
    try {
        // The checks come before any assignment, so a failure leaves the stored value as it was.
        if (!value)
            throw settingsError(2, "Parameter value corrupted", 136);
        const auto it = d->parameters.find(name);
        if (it == d->parameters.end())
            throw settingsError(100, "Wrong parameter name", 140);
        PVariant converted;
        // A converter replaces the generic conversion completely. Its result is stored even when
        // invalid, and a PError it throws becomes the last error.
        if (it->second.converter) {
            converted = it->second.converter(value);
        } else {
            converted = var2PVariant(value);
            if (!converted.isValid())
                throw settingsError(100, "Wrong parameter type/value", 199);
        }
        // The last error is only replaced on failure, so a success leaves an earlier error in
        // place until clearError.
        it->second.value = converted;
    } catch (const PError& e) {
        error = e;
    } catch (...) {
        // Any other exception becomes code 2 with an empty message.
        error = PError(2, PString(), PString(kModule), PString("setParameter"), 209);
    }
    if (error.code() != 0)
        d->lastError = error;
    return error.code() == 0;
}

PPropertyBag PVKSettings::values() const
{
    PPropertyBag bag;
    // The map is ordered by name, so the bag receives parameters sorted by name rather than in the
    // order they were added.
    for (const auto& parameter : d->parameters)
        bag.insertValue(parameter.first, parameter.second.value);
    return bag;
}

PString PVKSettings::toXml() const
{
    tinyxml2::XMLPrinter printer;
    d->document.Print(&printer);
    return PString(std::string(printer.CStr()));
}

PError PVKSettings::getLastError() const
{
    return d->lastError;
}

void PVKSettings::clearError()
{
    d->lastError = PError();
}
