#ifndef PSHAREDDATAPTR_H
#define PSHAREDDATAPTR_H

// Copy-on-write handle for the private records of the value classes.
//
// Copies of a handle share one private; the owning class calls detach()
// (or uses the non-const accessors, which detach) before it writes, so a
// shared private is deep-copied by the copier class first. Reads through
// the const accessors never copy.
//
// A copier is a class with a static `T* clone(const T&)` that returns a new
// private equal to the given one. Privates that copy-construct correctly
// derive their copier from PDataCopyer:
//
//     class PFooPrivateCopyer : public PDataCopyer<PFooPrivate> {};

#include "PLasting.h"

#include <memory>
#include <utility>

template <class T>
class PDataCopyer
{
public:
    static T *clone(const T &source) { return new T(source); }
};

template <class T, class Copyer = PDataCopyer<T>>
class PSharedDataPtr
{
public:
    PSharedDataPtr() = default;
    explicit PSharedDataPtr(T *data) : d(data) {}
    explicit PSharedDataPtr(std::shared_ptr<T> data) : d(std::move(data)) {}
    PSharedDataPtr(const PSharedDataPtr &other) = default;
    PSharedDataPtr(PSharedDataPtr &&other) noexcept : d(std::move(other.d)) {}
    virtual ~PSharedDataPtr() = default;

    PSharedDataPtr &operator=(const PSharedDataPtr &other) = default;
    // Takes the source's private; the source is left empty (isNull()).
    PSharedDataPtr &operator=(PSharedDataPtr &&other) noexcept
    {
        if (this != &other)
            d = std::move(other.d);
        return *this;
    }

    // Makes this handle the sole owner of its private: a shared private is
    // cloned and this handle moves to the clone.
    virtual void detach()
    {
        // A count other than one: shared, or a default private that no count owns.
        if (d && d.use_count() != 1)
            d = std::shared_ptr<T>(Copyer::clone(*d));
    }

    T *data()
    {
        detach();
        return d.get();
    }
    const T *data() const { return d.get(); }
    const T *constData() const { return d.get(); }

    T *operator->() { return data(); }
    const T *operator->() const { return d.get(); }
    T &operator*() { return *data(); }
    const T &operator*() const { return *d; }

    bool isNull() const { return !d; }
    explicit operator bool() const { return static_cast<bool>(d); }
    long useCount() const { return d.use_count(); }

    // Replaces the private by a new one (null releases it).
    void reset(T *data = nullptr) { d.reset(data); }

private:
    std::shared_ptr<T> d;
};

// The one default private of a class, shared by all its empty values until one is written
// to (copied on write): empty texts, errors and variants, made by the thousand per call,
// cost no block.
// It lies in the library's own storage, owned by no count (use_count() 0) and never destroyed:
// a thread of the library may still make empty values while exit() runs the static destructors.
template <class T>
const std::shared_ptr<T> &pSharedDefault()
{
    static PLasting<T> object;
    static PLasting<const std::shared_ptr<T>> shared(std::shared_ptr<T>(), &*object);
    return *shared;
}

#endif // PSHAREDDATAPTR_H
