// Another copy of this library in the same process (the same build under another file name).
// Its connections are told by the marker each connection carries, naming the copy that owns
// it; its IO error handler is told as the same function of the same build, and can be asked
// for the chain of handlers it belongs to. A copy that cannot tell who may still hand on to
// its handler keeps itself mapped.
#include "PX11Display_p.h"

#include <dlfcn.h>

#include <cstring>

namespace {

const std::uint32_t kQueryMagic[4] = {0x4b617373, 0x696d6f58, 0x31314851, 0x75657279};

// The handler is this same function in another copy of the library (another file of the same
// build): the same place in its module and the same code.
bool isCopyOfOurs(XIOErrorHandler handler)
{
    using PX11DisplayPrivate::onIOError;
    if (!handler || handler == &onIOError)
        return false;
    Dl_info theirs, ours;
    const void* theirCode = reinterpret_cast<const void*>(handler);
    const void* ourCode = reinterpret_cast<const void*>(&onIOError);
    if (!dladdr(theirCode, &theirs) || !dladdr(ourCode, &ours) || !theirs.dli_fbase || !ours.dli_fbase ||
        theirs.dli_fbase == ours.dli_fbase)
        return false;
    const std::uintptr_t theirOffset =
        reinterpret_cast<std::uintptr_t>(theirCode) - reinterpret_cast<std::uintptr_t>(theirs.dli_fbase);
    const std::uintptr_t ourOffset =
        reinterpret_cast<std::uintptr_t>(ourCode) - reinterpret_cast<std::uintptr_t>(ours.dli_fbase);
    return theirOffset == ourOffset && std::memcmp(theirCode, ourCode, 32) == 0;
}

} // namespace

namespace PX11DisplayPrivate {

const Owner kOwner = {&ownIOError};

XContext markerContext()
{
    // A quark: the same number in every copy of the library.
    static const XContext context = XStringToContext("kassimo-x11-connection");
    return context;
}

HandlerQuery* asQuery(Display* display)
{
    HandlerQuery* query = reinterpret_cast<HandlerQuery*>(display);
    if (query->notADisplay != 1 || std::memcmp(query->magic, kQueryMagic, sizeof kQueryMagic) != 0)
        return nullptr;
    return query;
}

Chain* chainOf(XIOErrorHandler handler)
{
    if (!isCopyOfOurs(handler))
        return nullptr;
    HandlerQuery query;
    std::memset(&query, 0, sizeof query);
    query.notADisplay = 1;
    std::memcpy(query.magic, kQueryMagic, sizeof kQueryMagic);
    handler(reinterpret_cast<Display*>(&query));
    return query.chain;
}

} // namespace PX11DisplayPrivate
