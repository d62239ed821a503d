#ifndef PPROPERTY_H
#define PPROPERTY_H

// A registered property of a component (PProperty) and the bag of named
// values that devices are opened with (PPropertyBag).

#include "KeyValue.h"
#include "PError.h"
#include "PSemanticEntry.h"
#include "PSharedDataPtr.h"
#include "PString.h"
#include "PVariant.h"
#include "PlatformTypes.h"

#include <functional>
#include <vector>

typedef std::function<bool(tVariant* out, IMemoryManager* manager)> PPropertyGetter;
typedef std::function<bool(tVariant* value)> PPropertySetter;
typedef std::function<void(tVariant* value)> PPropertyNotifier;

class PPropertyPrivate
{
public:
    IMemoryManager* memoryManager = nullptr;
    PString name;
    PSemanticEntry entry;
    PPropertyGetter getter;
    PPropertySetter setter;
    PPropertyNotifier notifier;
};

class PPropertyPrivateCopyer : public PDataCopyer<PPropertyPrivate>
{
};

class PProperty
{
public:
    PProperty();
    PProperty(const PString& name, const PSemanticEntry& entry, PPropertyGetter getter = PPropertyGetter(),
              PPropertySetter setter = PPropertySetter(), PPropertyNotifier notifier = PPropertyNotifier());
    PProperty(const PProperty& other) = default;
    PProperty(PProperty&& other);
    PProperty& operator=(const PProperty& other) = default;
    PProperty& operator=(PProperty&& other);

    PString name() const;
    PSemanticEntry entry() const;
    bool hasGetter() const;
    bool hasSetter() const;
    // Name not empty, entry valid and a getter set.
    bool isValid() const;

    void setGetter(PPropertyGetter getter);
    void setSetter(PPropertySetter setter);
    void setNotifier(PPropertyNotifier notifier);
    void setMemoryManager(IMemoryManager* manager);
    void detach();

    // The getter's answer; 101 for a null out, 105 without a getter.
    bool getValue(tVariant* out, PError* error = nullptr);
#ifndef _WIN32
    // The getter's value in a fresh record (empty when the getter is missing:
    // code 105); a failure is raised when no error record is given.
    tVariant getValue(PError* error);
#endif
    // Checks the value against the entry, then the setter's answer (false
    // without a setter); the notifier follows a successful set.
    bool setValue(tVariant* value, PError* error = nullptr);

private:
    PSharedDataPtr<PPropertyPrivate, PPropertyPrivateCopyer> d;
};

class PPropertyBagPrivate
{
public:
    KeyValue<PString, PVariant> values;
};

class PPropertyBagPrivateCopyer : public PDataCopyer<PPropertyBagPrivate>
{
};

// Named values, shared copy-on-write.
class PPropertyBag
{
public:
    PPropertyBag();
    PPropertyBag(const PPropertyBag& other) = default;
    PPropertyBag(PPropertyBag&& other);
    PPropertyBag& operator=(const PPropertyBag& other) = default;
    PPropertyBag& operator=(PPropertyBag&& other);

    // Adds the key; a present key keeps its value and the answer is false.
    bool insertValue(const PString& key, const PVariant& value);
    // Changes a present key only.
    void updateValue(const PString& key, const PVariant& value);
    PVariant value(const PString& key, const PVariant& defaultValue = PVariant()) const;
    std::vector<PString> keys() const;
    size_t size() const;
    bool isEmpty() const;
    bool contains(const PString& key) const;
    void clear();
#ifndef _WIN32
    // Takes every key of other: present keys get other's value, absent ones
    // are added; keys only this bag has stay. Returns this bag.
    PPropertyBag& merge(const PPropertyBag& other);
    // With keys: those keys' values are equal in both bags. Without: the same
    // keys in the same iteration order, with equal values.
    bool equals(const PPropertyBag& other, const std::vector<PString>& keys = std::vector<PString>()) const;
#endif

private:
    PSharedDataPtr<PPropertyBagPrivate, PPropertyBagPrivateCopyer> d;
};

#endif // PPROPERTY_H
