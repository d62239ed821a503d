#ifndef PMETHOD_H
#define PMETHOD_H

// The method registry of a component: PMethod (name, signature and body) and
// PVKExtention (methods and properties by index, own name and alias).

#include "PError.h"
#include "PProperty.h"
#include "PSemanticEntry.h"
#include "PSharedDataPtr.h"
#include "PString.h"
#include "PlatformTypes.h"

#include <functional>

// A method's body: (result, parameter array, parameter count, memory manager).
// Its bool answer is not used by the dispatch.
typedef std::function<bool(tVariant* result, tVariant* params, long count, IMemoryManager* manager)> PMethodBody;

class PMethodPrivate
{
public:
    PString name;
    PMethodSemantic semantic;
    PMethodBody body;
    IMemoryManager* memoryManager = nullptr;
};

class PMethodPrivateCopyer : public PDataCopyer<PMethodPrivate>
{
};

class PMethod
{
public:
    PMethod();
    PMethod(const PString& name, const PMethodSemantic& semantic, PMethodBody body);
    PMethod(const PMethod& other) = default;
    PMethod(PMethod&& other);
    PMethod& operator=(const PMethod& other) = default;
    PMethod& operator=(PMethod&& other);

    PString name() const;
    PMethodSemantic semantic() const;
    // Name not empty and a body set.
    bool isValid() const;
    bool hasRetVal() const;
    IMemoryManager* memoryManager() const;

    void setFunction(PMethodBody body);
    void setMemoryManager(IMemoryManager* manager);
    void detach();

    // Checks the call against the signature (112 no result record, 113 wrong
    // parameter count, the parameter checks, 114 no body), presets the result
    // (empty; boolean false for BOOL), then runs the body.
    bool operator()(tVariant* result, tVariant* params, long count, PError* error = nullptr);

private:
    PSharedDataPtr<PMethodPrivate, PMethodPrivateCopyer> d;
};

class PVKExtentionPrivate;

// Methods and properties in registration order (the index is the position),
// found by own name or alias. A name registered again is found at its later
// registration; the earlier one stays reachable by index.
class PVKExtention
{
public:
    PVKExtention();
    virtual ~PVKExtention();
    PVKExtention(const PVKExtention&) = delete;
    PVKExtention& operator=(const PVKExtention&) = delete;

    void addMethod(const PMethod& method, const PString& alias);
    // Index by own name, then by alias; -1 when none or not valid.
    int findMethod(const PString& name) const;
    long methodCount() const;
    // The registration at the index; an empty method out of range.
    PMethod methodAt(long index) const;
    // The alias registered for an own name; empty when none.
    PString methodAlias(const PString& name) const;
    // Moves a method's alias; false when the name has none.
    bool setMethodAlias(const PString& name, const PString& alias);

    // aliases: ";"-separated, empty parts skipped.
    void addProperty(const PProperty& property, const PString& aliases = PString());
    int findProp(const PString& name) const;
    long propertyCount() const;
    PProperty propertyAt(long index) const;
    // The first alias of a property's own name; empty when none.
    PString propertyAlias(const PString& name) const;
    bool setPropertyAlias(const PString& name, const PString& alias);

private:
    PVKExtentionPrivate* d;
};

#endif // PMETHOD_H
