// PLACEHOLDER Linux body of PGuiFrame, to be replaced by the X11 body.
// It opens no display: a frame never gets a window, so showing and hiding do
// nothing and the screen size is 0 x 0. Only the stored values are kept.
#include "PGuiFrame.h"
#include "PGuiFrame_p.h"

void PGuiFrame::initPlatform() {}

void PGuiFrame::releasePlatform() {}

bool PGuiFrame::hasWindow() const
{
    return false;
}

bool PGuiFrame::createWindow()
{
    return false;
}

void PGuiFrame::setVisible(bool)
{
    createWindow();
}

void PGuiFrame::render() {}

void PGuiFrame::setGeometry(int x, int y, int w, int h)
{
    d->x = x;
    d->y = y;
    d->w = w;
    d->h = h;
}

void PGuiFrame::geometry(int& x, int& y, int& w, int& h)
{
    x = d->x;
    y = d->y;
    w = d->w;
    h = d->h;
}

void PGuiFrame::screenSize(int& x, int& y, int& w, int& h)
{
    x = y = w = h = 0;
}

PNativeHandle PGuiFrame::nativeHandle() const
{
    return PNativeHandle();
}

void PGuiFrame::setTitle(const PString& title)
{
    d->title = title;
}

bool PGuiFrame::setFont(const PString&, int)
{
    return false;
}
