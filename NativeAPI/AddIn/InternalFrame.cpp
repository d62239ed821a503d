#include "InternalFrame.h"

#include "PEvent.h"
#include "PGuiManager.h"
#include "PGuiManager_p.h"
#include "PNuklear.h"
#include "PString.h"
#include "PTime.h"
#include "PTimer.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

const char kVersion[] = "5.0.1.2";
const int kWidth = 315;
const int kHeight = 650;
const int kLineHeight = 18;

#ifdef _WIN32
const char kFontFace[] = "Consolas";
const int kFontSize = 14;
#else
const char kFontFace[] = "-*-*-*-*-*-*-12-*-*-*-*-*-koi8-*";
const int kFontSize = 12;
#endif

} // namespace

class InternalFramePrivate
{
public:
    int showTimeout = -1; // milliseconds; -1 shown for good
    std::vector<std::string> lines;
    PEventQueue queue;
    PTime time;
    PTimer hideTimer;
    int commandType = PGuiCommand::Type;
    void (*quit)() = &PGuiManagerPlatform::quitLoop;
    // The text command still in the queue, if any, and the lock of that pointer.
    std::mutex textMutex;
    PEvent* queuedText = nullptr;
    // Seconds without pointer input over the window: the group's scrollbar hides past the
    // toolkit's timeout.
    float scrollbarIdle = 0;

    bool isText(const PEvent& event) const
    {
        return event.type() == commandType
               && event.value(PString("type"), PVariant()).toInt() == PGuiManager::CommandText;
    }
};

InternalFrame::InternalFrame(int commandType, void (*quit)()) : InternalFrame()
{
    d->commandType = commandType;
    d->quit = quit;
}

InternalFrame::InternalFrame() : PGuiFrame(8), d(new InternalFramePrivate)
{
    int sx, sy, sw, sh;
    screenSize(sx, sy, sw, sh);
    setGeometry(sw - kWidth, sh - 700, kWidth, kHeight);
    setTitle(PString(std::string("Kassimo ") + kVersion));

    PGuiStyle style = PGuiStyle::defaultStyle();
    srand(colorSeed(kVersion));
    const unsigned r = rand() % 100 + 150;
    const unsigned g = rand() % 100 + 150;
    const unsigned b = rand() % 100 + 150;
    style.setColor(1, PGuiStyle::packColor(r, g, b));  // window
    style.setColor(2, PGuiStyle::packColor(250, 250, 250));  // header
    style.setColor(17, PGuiStyle::packColor(250, 250, 250)); // edit
    setStyle(style);
    setFont(PString(kFontFace), kFontSize);
}

InternalFrame::~InternalFrame()
{
    // The timer first: its callback posts into the queue.
    d->hideTimer.stop();
    d->queue.clear();
    delete d;
}

unsigned InternalFrame::colorSeed(const std::string& version)
{
    unsigned seed = 0;
    const std::vector<std::string> parts = splitString(version, '.');
    for (size_t i = 0; i < parts.size(); ++i) {
        const double term = std::pow(10.0, 7.0 - static_cast<double>(i)) * static_cast<double>(i + 1) *
                            static_cast<double>(atoi(parts[i].c_str()) + 1);
        seed += static_cast<unsigned>(static_cast<long long>(term));
    }
    return seed;
}

void InternalFrame::postEvent(PEvent* event)
{
    // A text replaces the lines wholesale and the frame draws only once the queue is
    // drained, so a newer text supersedes one still queued: the older one is emptied into
    // a command that is ignored. Queued texts thus never pile up while callers post
    // faster than the GUI thread's pass.
    if (event && d->isText(*event)) {
        std::lock_guard<std::mutex> lock(d->textMutex);
        if (d->queuedText) {
            d->queuedText->setValue(PString("data"), PVariant());
            d->queuedText->setValue(PString("type"), PVariant(0));
        }
        d->queuedText = event;
        d->queue.post(event);
        return;
    }
    d->queue.post(event);
}

void InternalFrame::processPendingEvents()
{
    // The events queued when the pass began: what other threads post meanwhile waits for the
    // next pass, and nothing queued is ever dropped here.
    for (std::size_t count = d->queue.size(); count > 0; --count) {
        PEvent* taken = d->queue.take();
        if (!taken)
            break;
        {
            std::lock_guard<std::mutex> lock(d->textMutex);
            if (d->queuedText == taken)
                d->queuedText = nullptr;
        }
        std::unique_ptr<PEvent> event(taken);
        if (event->type() != d->commandType)
            continue;
        switch (event->value(PString("type"), PVariant()).toInt()) {
        case PGuiManager::CommandQuit:
            d->quit();
            break;
        case PGuiManager::CommandShow:
            show();
            armHideTimer();
            break;
        case PGuiManager::CommandHide:
            hide();
            break;
        case PGuiManager::CommandShowTimeout:
            d->showTimeout = event->value(PString("data"), PVariant(-1)).toInt();
            break;
        case PGuiManager::CommandText:
            setText(event->value(PString("data"), PVariant(PString())).toString());
            break;
        case PGuiManager::CommandClear:
            setText(PString());
            break;
        default: // 1 and unknown numbers
            break;
        }
    }
}

// The frame is shared by every device: the latest show decides. A timeout of
// -1 or 0 ends a running countdown, the same timeout starts it again from now,
// another timeout re-arms it with the new interval.
void InternalFrame::armHideTimer()
{
    const int timeout = d->showTimeout;
    PTimer& timer = d->hideTimer;
    if (timeout <= 0) {
        timer.stop();
        return;
    }
    if (timer.isActive() && timer.interval() == timeout) {
        timer.restart(0);
        return;
    }
    timer.stop();
    // Taken now, on the GUI thread: the callback reads nothing the manager guards.
    const std::uint32_t guiThread = PGuiManagerPlatform::currentThreadId();
    const int commandType = d->commandType;
    timer.setCallback([this, guiThread, commandType] {
        PEvent* hide = commandType == PGuiCommand::Type ? new PGuiCommand : new PEvent(commandType);
        PGuiManager::fillCommand(*hide, PGuiManager::CommandHide, 1, PVariant());
        postEvent(hide);
        PGuiManagerPlatform::wake(guiThread);
    });
    timer.start(timeout, 0, -1);
}

void InternalFrame::stopHideTimer()
{
    d->hideTimer.stop();
}

bool InternalFrame::isHideTimerActive() const
{
    return d->hideTimer.isActive();
}

int InternalFrame::showTimeout() const
{
    return d->showTimeout;
}

void InternalFrame::setText(const PString& text)
{
    d->lines = splitString(text.toStdString(), '\n');
}

std::vector<std::string> InternalFrame::lines() const
{
    return d->lines;
}

bool InternalFrame::draw()
{
    nk_context* ctx = context();
    if (!ctx)
        return true;
    ctx->style.window.header.align = NK_HEADER_RIGHT;
    const nk_flags flags = NK_WINDOW_BORDER | NK_WINDOW_SCALABLE | NK_WINDOW_NO_SCROLLBAR | NK_WINDOW_SCALE_LEFT;
    if (nk_begin(ctx, "KKT", nk_rect(0, 0, kWidth, kHeight), flags)) {
        const struct nk_rect bounds = ctx->begin->bounds;
        const int itemWidth = static_cast<int>(0.95 * bounds.w);
        nk_layout_row_static(ctx, bounds.h, itemWidth, 1);
        // The toolkit keeps a group's hiding timer in a window record that it makes anew every
        // frame, so a group's scrollbar never hides by itself: the frame keeps the timer, by the
        // toolkit's rule (pointer input over the window resets it, the time between passes
        // runs it), and leaves the scrollbar out once the timer has passed the timeout.
        const struct nk_mouse& mouse = ctx->input.mouse;
        const bool input = mouse.delta.x != 0 || mouse.delta.y != 0 || mouse.scroll_delta.y != 0;
        if (input && nk_window_is_hovered(ctx))
            d->scrollbarIdle = 0;
        else
            d->scrollbarIdle += ctx->delta_time_seconds;
        nk_flags groupFlags = NK_WINDOW_SCROLL_AUTO_HIDE;
        if (d->scrollbarIdle >= NK_SCROLLBAR_HIDING_TIMEOUT)
            groupFlags |= NK_WINDOW_NO_SCROLLBAR;
        if (nk_group_begin(ctx, "Group", groupFlags)) {
            for (const std::string& line : d->lines) {
                nk_layout_row_static(ctx, kLineHeight, itemWidth, 1);
                nk_label(ctx, line.c_str(), NK_TEXT_LEFT);
            }
            nk_group_end(ctx);
        }
    }
    nk_end(ctx);
    return true;
}
