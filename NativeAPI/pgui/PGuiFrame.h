#ifndef PGUIFRAME_H
#define PGUIFRAME_H

#include "PGuiStyle.h"
#include "PObject.h"
#include "PString.h"

#include <cstdint>

struct nk_context;
class PEvent;
class PGuiFramePrivate;

#ifdef _WIN32
struct HWND__;
#else
union _XEvent;
struct PXlibImage;
#endif

// The native window of a frame: Windows gives the window handle alone; X11 the
// display connection and the window.
struct PNativeHandle
{
    std::uint64_t display = 0;
    std::uint64_t window = 0;
};

// One native window whose client area the toolkit draws. Every operation runs on
// the thread that owns the frame (the GUI thread). The platform bodies live in
// PGuiFrame_p_win.cpp and PGuiFrame_p_lin_x11.cpp; the rest is shared.
class PGuiFrame : public PObject
{
public:
    enum { ObjectType = 4097 };

    explicit PGuiFrame(int flags = 0);
    ~PGuiFrame() override;

    virtual void setPosition(int x, int y);
    virtual void setSize(int w, int h);
    virtual void setGeometry(int x, int y, int w, int h);
    virtual void position(int& x, int& y);
    virtual void size(int& w, int& h);
    virtual void geometry(int& x, int& y, int& w, int& h);
    virtual void render();
    virtual void inputBegin();
    virtual void inputEnd();
    virtual void postEvent(PEvent* event);
    virtual void processPendingEvents();
    virtual PNativeHandle nativeHandle() const;
    virtual bool draw();

    void show();
    void hide();
    void setVisible(bool visible);
    bool isVisible() const;
    // A context, a platform part and a native window exist.
    bool hasWindow() const;
    bool createWindow();

    void setTitle(const PString& title);
    PString title() const;
    // False (the old font kept) when the face cannot be made.
    bool setFont(const PString& face, int size);
    void setStyle(const PGuiStyle& style);
    PGuiStyle style() const;
    void applyStyle();

    nk_context* context() const;
    int flags() const;
    static void screenSize(int& x, int& y, int& w, int& h);

    // Registry of live frames and of native window handles, behind one mutex.
    static int registerFrame(PGuiFrame* frame);
    static int unregisterFrame(PGuiFrame* frame);
    static void registerHandle(std::uint64_t handle, PGuiFrame* frame);
    static void unregisterHandle(std::uint64_t handle);
    static PGuiFrame* frameForHandle(std::uint64_t handle);

#ifndef _WIN32
    // X11: hands one event of the frame's own display connection to the backend.
    void handleEvent(union _XEvent* event);
    // Releases the window, its display connection and the backend.
    void destroyWindow();
    // An image for the toolkit: with width and height 0 the data is an encoded
    // image, otherwise pixels of bytesPerPixel bytes. False when none was made.
    bool loadImage(PXlibImage* image, const unsigned char* data, int size, int width, int height,
                   int bytesPerPixel);
    void releaseImage(PXlibImage* image);
    // Shows the frame and runs its own loop on the calling thread until its
    // window is closed or a pass fails; then hides it.
    void showModal();
    // Keeps a callback (and, on the first call, the arguments) for other users.
    static void registerCallback(void (*callback)(PString*), int argc, const char* const* argv);
#endif

#ifdef _WIN32
    // The window procedure of every frame; the types are those of WNDPROC.
#ifdef _WIN64
    typedef long long LResult;
    typedef unsigned long long WParam;
#else
    typedef long LResult;
    typedef unsigned int WParam;
#endif
    static LResult __stdcall windowProc(HWND__* window, unsigned int message, WParam wParam,
                                        LResult lParam);
#endif

private:
    // Platform bodies: allocate and release the platform part.
    void initPlatform();
    void releasePlatform();
#ifdef _WIN32
    // Lets go of a window that is being destroyed: its handle, backend and
    // device context; the next show makes a new window.
    void forgetWindow();
#endif

    PGuiFramePrivate* d;
};

#endif // PGUIFRAME_H
