#include "PObject.h"
#include "PLasting.h"

#include <map>
#include <mutex>

struct PObjectPrivate
{
    int type;
};

namespace {

struct ObjectRegistry
{
    std::mutex mutex;
    std::map<const void*, PObject*> objects;
};

// Made on first use, so objects built during static start-up find it ready. Never destroyed:
// a thread of the library may still make or delete an object while the process ends (exit()
// runs the static destructors under it); it lies in the library's own storage, so that an
// unload leaves nothing behind.
ObjectRegistry& registry()
{
    static PLasting<ObjectRegistry> instance;
    return *instance;
}

} // namespace

PObject::PObject(int type) : d(new PObjectPrivate{type})
{
    ObjectRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.objects[this] = this;
}

#ifndef _WIN32
PObject::PObject() : PObject(0) {}
#endif

PObject::~PObject()
{
    {
        ObjectRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.objects.erase(this);
    }
    delete d;
}

int PObject::type() const
{
    return d->type;
}

void PObject::initRegistry()
{
    registry();
}

bool PObject::isAlive(const void* p)
{
    if (!p)
        return false;
    ObjectRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.objects.count(p) != 0;
}
