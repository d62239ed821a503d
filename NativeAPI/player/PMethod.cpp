/*
 * Holds a component's methods and properties and dispatches calls to method bodies. A PMethod
 * shares its name, signature, body and memory manager through a copy-on-write pointer, so the
 * copies kept in the registry's vector and maps are cheap. operator() checks a call against the
 * signature before it runs the body. PVKExtention keeps each registration in a vector whose
 * position is its index, plus maps from own name and alias to records and from own name to index.
 * findRegistered turns a name into that index, and every registry method holds the mutex for its
 * whole body.
 */
#include "PMethod.h"

#include "pconversion.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

const char* const kModule = "NativeAPI/player/PMethod";

// Call failures carry only a code, no message.
PError callError(int code, int line)
{
    return PError(code, PString(), PString(kModule), PString("operator ()"), line);
}

} // namespace

// PMethod

PMethod::PMethod() : d(new PMethodPrivate) {}

PMethod::PMethod(const PString& name, const PMethodSemantic& semantic, PMethodBody body)
    : d(new PMethodPrivate)
{
    d->name = name;
    d->semantic = semantic;
    d->body = std::move(body);
}

// The moved-from method gets fresh empty data rather than none, so it stays usable and reports not
// valid.
PMethod::PMethod(PMethod&& other) : d(std::move(other.d))
{
    other.d.reset(new PMethodPrivate);
}

PMethod& PMethod::operator=(PMethod&& other)
{
    // A self-move leaves the method as it is.
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(new PMethodPrivate);
    }
    return *this;
}

PString PMethod::name() const { return d->name; }
PMethodSemantic PMethod::semantic() const { return d->semantic; }
bool PMethod::isValid() const { return d->name.size() > 0 && static_cast<bool>(d->body); }
bool PMethod::hasRetVal() const { return d->semantic.hasRetVal(); }
IMemoryManager* PMethod::memoryManager() const { return d->memoryManager; }

void PMethod::setFunction(PMethodBody body) { d->body = std::move(body); }
void PMethod::setMemoryManager(IMemoryManager* manager) { d->memoryManager = manager; }
void PMethod::detach() { d.detach(); }

bool PMethod::operator()(tVariant* result, tVariant* params, long count, PError* error)
{
    const PMethodPrivate& m = *d.constData();
    return pGuarded(error, kModule, "operator ()", 452, [&](PError&) {
        const size_t declared = m.semantic.paramCount();
        if (!result && m.semantic.hasRetVal())
            throw callError(112, 431);
        // The count must match the signature exactly: a method of two parameters called with one
        // or three fails with 113. A null params array is accepted only when no parameters are
        // declared.
        if ((!params && declared > 0) || count < 0 || static_cast<size_t>(count) != declared)
            throw callError(113, 434);
        // Parameter checks run before the body check, so a method without a body still reports bad
        // parameters first.
        m.semantic.check(params);
        if (!m.body)
            throw callError(114, 439);
        // A method with no return value may be given a null result. When a result is given, it is
        // cleared even if the method declares none.
        if (result) {
            clearVar(result);
            // A BOOL method whose body sets nothing therefore answers false rather than an empty
            // value.
            if (m.semantic.returnEntry().type() == VTYPE_BOOL)
                bool2var(result, false);
        }
        m.body(result, params, count, m.memoryManager);
    });
}

// PVKExtention

namespace {

// By own name, then by alias; -1 when neither has it or the record is not valid.
template <class Record>
int findRegistered(const std::map<PString, Record>& byName, const std::map<PString, Record>& byAlias,
                   const std::map<PString, long>& indexes, const PString& name)
{
    // The own name wins over an alias: if "Play" is one method's name and another's alias, the
    // first method is found.
    auto it = byName.find(name);
    if (it == byName.end()) {
        it = byAlias.find(name);
        if (it == byAlias.end())
            return -1;
    }
    if (!it->second.isValid())
        return -1;
    // The index is looked up by the record's own name, so a lookup by alias gives the position of
    // that name's latest registration.
    const auto index = indexes.find(it->second.name());
    return index == indexes.end() ? -1 : static_cast<int>(index->second);
}

} // namespace

// The platform may look methods up and call them from several threads while the component
// still registers them: every reader and writer of the maps takes the registry's lock, for
// no longer than a lookup or a copy of one record.
class PVKExtentionPrivate
{
public:
    // mutable so that the const lookups can lock it.
    mutable std::mutex mutex;

    std::vector<PProperty> properties;
    std::map<PString, PProperty> propertyByName;
    std::map<PString, PProperty> propertyByAlias;
    // A property may have several aliases, while a method has one.
    std::map<PString, std::vector<PString>> propertyAliases;
    std::map<PString, long> propertyIndex;

    std::vector<PMethod> methods;
    std::map<PString, PMethod> methodByName;
    std::map<PString, PMethod> methodByAlias;
    std::map<PString, PString> methodAliases;
    std::map<PString, long> methodIndex;
};

PVKExtention::PVKExtention() : d(new PVKExtentionPrivate) {}

PVKExtention::~PVKExtention() { delete d; }

void PVKExtention::addMethod(const PMethod& method, const PString& alias)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const PString name = method.name();
    // With "Play" at index 0, a second addMethod of "Play" makes findMethod answer 1, while
    // methodAt(0) still gives the first registration.
    d->methods.push_back(method);
    d->methodByName[name] = method;
    d->methodByAlias[alias] = method;
    d->methodAliases[name] = alias;
    // The position is taken after the push_back, so the first method gets 0.
    d->methodIndex[name] = static_cast<long>(d->methods.size()) - 1;
}

int PVKExtention::findMethod(const PString& name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return findRegistered(d->methodByName, d->methodByAlias, d->methodIndex, name);
}

long PVKExtention::methodCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<long>(d->methods.size());
}

PMethod PVKExtention::methodAt(long index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A negative or too large index gives an empty method, which isValid reports as not valid.
    if (index < 0 || static_cast<size_t>(index) >= d->methods.size())
        return PMethod();
    return d->methods[static_cast<size_t>(index)];
}

PString PVKExtention::methodAlias(const PString& name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->methodAliases.find(name);
    return it == d->methodAliases.end() ? PString() : it->second;
}

bool PVKExtention::setMethodAlias(const PString& name, const PString& alias)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->methodAliases.find(name);
    if (it == d->methodAliases.end())
        return false;
    // The old alias stops finding anything. The new alias maps to the name's current record, or to
    // an empty method when there is none, which findRegistered answers with -1.
    d->methodByAlias.erase(it->second);
    const auto method = d->methodByName.find(name);
    d->methodByAlias[alias] = method == d->methodByName.end() ? PMethod() : method->second;
    it->second = alias;
    return true;
}

void PVKExtention::addProperty(const PProperty& property, const PString& aliases)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const PString name = property.name();
    d->properties.push_back(property);
    d->propertyByName[name] = property;
    d->propertyIndex[name] = static_cast<long>(d->properties.size()) - 1;
    // "Volume;Level" gives two aliases, while ";;" or an empty string gives none.
    for (const PString& alias : aliases.split(PString(";"), true)) {
        if (alias.size() == 0)
            continue;
        d->propertyByAlias[alias] = property;
        d->propertyAliases[name].push_back(alias);
    }
}

int PVKExtention::findProp(const PString& name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return findRegistered(d->propertyByName, d->propertyByAlias, d->propertyIndex, name);
}

long PVKExtention::propertyCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return static_cast<long>(d->properties.size());
}

PProperty PVKExtention::propertyAt(long index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (index < 0 || static_cast<size_t>(index) >= d->properties.size())
        return PProperty();
    return d->properties[static_cast<size_t>(index)];
}

PString PVKExtention::propertyAlias(const PString& name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->propertyAliases.find(name);
    // Only the first alias is given; the others still find the property.
    return it == d->propertyAliases.end() || it->second.empty() ? PString() : it->second.front();
}

bool PVKExtention::setPropertyAlias(const PString& name, const PString& alias)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->propertyAliases.find(name);
    if (it == d->propertyAliases.end() || it->second.empty())
        return false;
    const auto property = d->propertyByName.find(name);
    // Only the first alias is replaced: with "Volume;Level", setting "Loud" leaves "Loud" and
    // "Level".
    d->propertyByAlias.erase(it->second.front());
    d->propertyByAlias[alias] = property == d->propertyByName.end() ? PProperty() : property->second;
    it->second.front() = alias;
    return true;
}
