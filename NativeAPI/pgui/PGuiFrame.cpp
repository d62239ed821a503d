/*
 * Holds the platform-independent part of a frame. This covers position and size built on geometry
 * and setGeometry, toolkit input passes with their timing, visibility, title, style and a
 * process-wide registry. The constructor allocates the private part, lets the platform code set up
 * its own part, and then registers the frame. The registry keeps live frames and a map from native
 * window handles to frames, each guarded by one mutex.
 */
#include "PGuiFrame.h"
#include "PLasting.h"
#include "PEvent.h"
#include "PGuiFrame_p.h"
#include "PNuklear.h"

#include <map>
#include <mutex>
#include <set>

namespace {

struct FrameRegistry
{
    std::mutex mutex;
    std::set<PGuiFrame*> frames;
    std::map<std::uint64_t, PGuiFrame*> handles;
};

// Never destroyed: a window thread may still delete its frame while the process ends (exit()
// runs the static destructors under it); it lies in the library's own storage, so that an
// unload leaves nothing behind.
FrameRegistry& registry()
{
    static PLasting<FrameRegistry> instance;
    return *instance;
}

// The packed colour holds red in the low byte and alpha in the high byte. For example, 0xFF000010
// gives rgba 16, 0, 0, 255.
struct nk_color unpack(unsigned color)
{
    return nk_rgba(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, (color >> 24) & 0xFF);
}

} // namespace

PGuiFrame::PGuiFrame(int flags) : PObject(ObjectType), d(new PGuiFramePrivate)
{
    d->flags = flags;
    // initPlatform runs before registration, so a frame is in the registry only after its platform
    // part exists.
    initPlatform();
    registerFrame(this);
}

PGuiFrame::~PGuiFrame()
{
    // The platform part is released first, then the frame leaves the registry, and d is deleted
    // last.
    releasePlatform();
    unregisterFrame(this);
    delete d;
}

void PGuiFrame::setPosition(int x, int y)
{
    // The current geometry is read only to keep the size; ox and oy are discarded.
    int ox, oy, w, h;
    geometry(ox, oy, w, h);
    setGeometry(x, y, w, h);
}

void PGuiFrame::setSize(int w, int h)
{
    int x, y, ow, oh;
    geometry(x, y, ow, oh);
    setGeometry(x, y, w, h);
}

void PGuiFrame::position(int& x, int& y)
{
    int w, h;
    geometry(x, y, w, h);
}

void PGuiFrame::size(int& w, int& h)
{
    int x, y;
    geometry(x, y, w, h);
}

void PGuiFrame::inputBegin()
{
    // Each pass hands the toolkit the time since the previous one, which its timers run on.
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (d->context) {
        // A default time point marks the first pass, which gets a delta of 0 seconds. Passes 16 ms
        // apart give 0.016.
        const bool first = d->lastPass == std::chrono::steady_clock::time_point();
        d->context->delta_time_seconds = first ? 0.0f : std::chrono::duration<float>(now - d->lastPass).count();
        nk_input_begin(d->context);
    }
    // This is updated even without a context, so the first pass after a context appears measures
    // from the last call.
    d->lastPass = now;
}

void PGuiFrame::inputEnd()
{
    if (d->context)
        nk_input_end(d->context);
}

void PGuiFrame::postEvent(PEvent* event)
{
    // A plain frame has no queue; the event was handed over, so it ends here.
    delete event;
}

void PGuiFrame::processPendingEvents() {}

bool PGuiFrame::draw()
{
    return true;
}

void PGuiFrame::show()
{
    setVisible(true);
}

void PGuiFrame::hide()
{
    setVisible(false);
}

bool PGuiFrame::isVisible() const
{
    return d->visible;
}

PString PGuiFrame::title() const
{
    return d->title;
}

void PGuiFrame::setStyle(const PGuiStyle& style)
{
    d->style = style;
    applyStyle();
}

PGuiStyle PGuiFrame::style() const
{
    return d->style;
}

void PGuiFrame::applyStyle()
{
    if (!d->context)
        return;
    const PGuiStyle defaults = PGuiStyle::defaultStyle();
    struct nk_color table[NK_COLOR_COUNT];
    // Every toolkit colour starts as opaque black. Each id the default style knows is then taken
    // from this frame's style, with the default as fallback, and ids outside the toolkit's table
    // are ignored.
    for (int id = 0; id < NK_COLOR_COUNT; ++id)
        table[id] = nk_rgba(0, 0, 0, 255);
    for (unsigned id : defaults.ids()) {
        if (id < NK_COLOR_COUNT)
            table[id] = unpack(d->style.color(id, defaults.color(id)));
    }
    nk_style_from_table(d->context, table);
}

nk_context* PGuiFrame::context() const
{
    return d->context;
}

int PGuiFrame::flags() const
{
    return d->flags;
}

int PGuiFrame::registerFrame(PGuiFrame* frame)
{
    // A null frame is refused with 2; success returns 0.
    if (!frame)
        return 2;
    FrameRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Inserting the same frame twice keeps a single entry.
    r.frames.insert(frame);
    return 0;
}

int PGuiFrame::unregisterFrame(PGuiFrame* frame)
{
    FrameRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.frames.erase(frame);
    return 0;
}

void PGuiFrame::registerHandle(std::uint64_t handle, PGuiFrame* frame)
{
    if (!frame)
        return;
    FrameRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A handle registered again now points to the newer frame.
    r.handles[handle] = frame;
}

void PGuiFrame::unregisterHandle(std::uint64_t handle)
{
    FrameRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.handles.erase(handle);
}

PGuiFrame* PGuiFrame::frameForHandle(std::uint64_t handle)
{
    FrameRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.handles.find(handle);
    // Returns null for an unknown handle. The pointer is handed back after the lock is released.
    return it == r.handles.end() ? nullptr : it->second;
}
