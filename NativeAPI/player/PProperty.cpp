/*
 * Carries out property reads and writes through the stored callbacks, with checks and error
 * records around them, and keeps PPropertyBag's named values copy-on-write. Both classes share
 * their data through PSharedDataPtr. A write to a bag detaches it first, so copies made earlier
 * keep their values.
 */
#include "PProperty.h"

#include "pconversion.h"

namespace {
const char* const kModule = "NativeAPI/player/PProperty";
}

// PProperty

PProperty::PProperty() : d(new PPropertyPrivate) {}

PProperty::PProperty(const PString& name, const PSemanticEntry& entry, PPropertyGetter getter,
                     PPropertySetter setter, PPropertyNotifier notifier)
    : d(new PPropertyPrivate)
{
    d->name = name;
    d->entry = entry;
    d->getter = std::move(getter);
    d->setter = std::move(setter);
    d->notifier = std::move(notifier);
}

// The moved-from property gets fresh empty data, so it stays usable and reports not valid.
PProperty::PProperty(PProperty&& other) : d(std::move(other.d))
{
    other.d.reset(new PPropertyPrivate);
}

PProperty& PProperty::operator=(PProperty&& other)
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(new PPropertyPrivate);
    }
    return *this;
}

PString PProperty::name() const { return d->name; }
PSemanticEntry PProperty::entry() const { return d->entry; }
bool PProperty::hasGetter() const { return static_cast<bool>(d->getter); }
bool PProperty::hasSetter() const { return static_cast<bool>(d->setter); }
bool PProperty::isValid() const { return d->name.size() > 0 && d->entry.isValid() && d->getter; }

void PProperty::setGetter(PPropertyGetter getter) { d->getter = std::move(getter); }
void PProperty::setSetter(PPropertySetter setter) { d->setter = std::move(setter); }
void PProperty::setNotifier(PPropertyNotifier notifier) { d->notifier = std::move(notifier); }
void PProperty::setMemoryManager(IMemoryManager* manager) { d->memoryManager = manager; }
void PProperty::detach() { d.detach(); }

bool PProperty::getValue(tVariant* out, PError* error)
{
    bool answer = false;
    // ok is pGuarded's answer and answer is the getter's; a true result needs both.
    const bool ok = pGuarded(error, kModule, "getValue", 205, [&](PError&) {
        if (!out)
            throw PError(101, PString(), PString(kModule), PString("getValue"), 192);
        if (!d->getter)
            throw PError(105, PString(), PString(kModule), PString("getValue"), 195);
        answer = d->getter(out, d->memoryManager);
    });
    return ok && answer;
}

#ifndef _WIN32
tVariant PProperty::getValue(PError* error)
{
    // The record is cleared first, so an empty value is returned on any failure.
    tVariant value;
    clearVar(&value);
    pGuarded(error, kModule, "getValue", 233, [&](PError&) {
        if (!d->getter)
            throw PError(105, PString(), PString(kModule), PString("getValue"), 223);
        // A getter that answers false has no value to give: that is a failure too.
        if (!d->getter(&value, d->memoryManager))
            throw PError(105, PString("property getter failed"), PString(kModule), PString("getValue"), 227);
    });
    return value;
}
#endif

bool PProperty::setValue(tVariant* value, PError* error)
{
    bool answer = false;
    const bool ok = pGuarded(error, kModule, "setValue", 173, [&](PError& kept) {
        // The check runs before the setter is looked for, so a bad value fails even on a property
        // that cannot be set.
        d->entry.check(value);
        if (!d->setter) {
            // A missing setter is not an error: the kept record has code 0, and the answer stays
            // false.
            kept = PError(0, PString(), PString(kModule), PString("setValue"), 160);
            return;
        }
        answer = d->setter(value);
        // The notifier runs only when the setter answered true.
        if (answer && d->notifier)
            d->notifier(value);
    });
    return ok && answer;
}

// PPropertyBag

PPropertyBag::PPropertyBag() : d(new PPropertyBagPrivate) {}

PPropertyBag::PPropertyBag(PPropertyBag&& other) : d(std::move(other.d))
{
    // The moved-from bag is left empty but usable.
    other.d.reset(new PPropertyBagPrivate);
}

PPropertyBag& PPropertyBag::operator=(PPropertyBag&& other)
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(new PPropertyBagPrivate);
    }
    return *this;
}

bool PPropertyBag::insertValue(const PString& key, const PVariant& value)
{
    d.detach();
    // The first value of a key stays: inserting "a" with 1 and then with 2 leaves 1 and answers
    // false.
    if (d->values.contains(key))
        return false;
    d->values.setValue(key, value);
    return true;
}

void PPropertyBag::updateValue(const PString& key, const PVariant& value)
{
    d.detach();
    // An absent key is ignored, not added.
    if (d->values.contains(key))
        d->values.setValue(key, value);
}

PVariant PPropertyBag::value(const PString& key, const PVariant& defaultValue) const
{
    return d->values.value(key, defaultValue);
}

std::vector<PString> PPropertyBag::keys() const { return d->values.keys(); }
size_t PPropertyBag::size() const { return d->values.size(); }
bool PPropertyBag::isEmpty() const { return size() == 0; }
bool PPropertyBag::contains(const PString& key) const { return d->values.contains(key); }

void PPropertyBag::clear()
{
    d.detach();
    // A fresh map after the detach leaves untouched any other bags that shared the data.
    d->values = KeyValue<PString, PVariant>();
}
