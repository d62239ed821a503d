#ifndef KEYVALUE_H
#define KEYVALUE_H

#include <memory>
#include <unordered_map>
#include <vector>

// Minimal map interface: store a value, read a value with a fallback.
template <class K, class V>
class KeyValueInterface
{
public:
    virtual ~KeyValueInterface() = default;
    virtual void setValue(const K& key, const V& value) = 0;
    virtual V value(const K& key, const V& defaultValue) const = 0;
};

// Hash map shared copy-on-write between copies. Reading never inserts and never
// copies; every change detaches first. Iteration order is the map's bucket order.
template <class K, class V, class M = std::unordered_map<K, V>>
class KeyValue : public KeyValueInterface<K, V>
{
public:
    typedef M Map;

    KeyValue() : d(std::make_shared<KeyValuePrivate>()) {}

    void setValue(const K& key, const V& value) override
    {
        detach();
        d->map[key] = value;
    }

    V value(const K& key, const V& defaultValue = V()) const override
    {
        if (d) {
            auto it = d->map.find(key);
            if (it != d->map.end())
                return it->second;
        }
        return defaultValue;
    }

    bool contains(const K& key) const { return d && d->map.find(key) != d->map.end(); }
    // Removes the key when present (detaching first); true when it was there.
    bool remove(const K& key)
    {
        if (!contains(key))
            return false;
        detach();
        d->map.erase(key);
        return true;
    }
    // Empties the map; copies that shared it keep their entries.
    void clear() { d = std::make_shared<KeyValuePrivate>(); }
    size_t size() const { return d ? d->map.size() : 0; }
    bool isEmpty() const { return size() == 0; }

    // All keys in iteration order.
    std::vector<K> keys() const
    {
        std::vector<K> result;
        if (d) {
            result.reserve(d->map.size());
            for (const auto& entry : d->map)
                result.push_back(entry.first);
        }
        return result;
    }

    // Read-only view of the entries, for walking keys and values together.
    const Map& constMap() const
    {
        static const Map empty;
        return d ? d->map : empty;
    }

    // Gives this map a private of its own when it shares one (or has none).
    void detach()
    {
        if (!d)
            d = std::make_shared<KeyValuePrivate>();
        else if (d.use_count() != 1)
            d = std::make_shared<KeyValuePrivate>(*d);
    }

private:
    struct KeyValuePrivate
    {
        Map map;
    };
    std::shared_ptr<KeyValuePrivate> d;
};

#endif // KEYVALUE_H
