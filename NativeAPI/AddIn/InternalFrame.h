#ifndef INTERNALFRAME_H
#define INTERNALFRAME_H

#include "PGuiFrame.h"

#include <string>
#include <vector>

class InternalFramePrivate;

// The receipt window: the tape's lines drawn as a scrolling list, fed by the
// commands of the GUI manager through the frame's event queue. Lives on the GUI
// thread; only postEvent may be called from other threads.
class InternalFrame : public PGuiFrame
{
public:
    InternalFrame();
    ~InternalFrame() override;

    void postEvent(PEvent* event) override;
    void processPendingEvents() override;
    bool draw() override;

    // Replaces the lines by the text split at "\n" (a trailing "\n" adds no line).
    void setText(const PString& text);
    std::vector<std::string> lines() const;
    int showTimeout() const;
    bool isHideTimerActive() const;
    void stopHideTimer();

    // The seed of the window colour, made from a dotted version.
    static unsigned colorSeed(const std::string& version);

protected:
    // A frame of another command protocol: the event type it takes (and posts
    // from its hide timer), and what its quit command does.
    InternalFrame(int commandType, void (*quit)());

private:
    void armHideTimer();

    InternalFramePrivate* d;
};

#endif // INTERNALFRAME_H
