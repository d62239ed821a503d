/*
 * Merges another bag into this one key by key, updating keys already present and inserting new
 * ones, and compares two bags on chosen keys or, by default, on all keys.
 */
#include "PProperty.h"

PPropertyBag& PPropertyBag::merge(const PPropertyBag& other)
{
    for (const PString& key : other.keys()) {
        const PVariant value = other.value(key, PVariant());
        if (contains(key))
            updateValue(key, value);
        else
            insertValue(key, value);
    }
    return *this;
}

bool PPropertyBag::equals(const PPropertyBag& other, const std::vector<PString>& keys) const
{
    std::vector<PString> compared = keys;
    if (compared.empty()) {
        compared = this->keys();
        // With no keys given, both bags must list the same keys in the same order.
        if (compared != other.keys())
            return false;
    }
    for (const PString& key : compared) {
        if (value(key, PVariant()) != other.value(key, PVariant()))
            return false;
    }
    return true;
}
