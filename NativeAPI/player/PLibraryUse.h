#ifndef PLIBRARYUSE_H
#define PLIBRARYUSE_H

// Whether the library is in use as its globals go. The globals are destroyed when the library
// is unloaded, once nothing uses it. But the process may also end (exit() from any thread, main
// returning) while it is in use: component objects alive, a call of the platform under way, a
// window thread running. Its other threads then run on through the end, inside the library too,
// and the globals they use must stay: a global of the library (PLibraryGlobal) is destroyed only
// when the library is no longer in use, and left as it is otherwise.
//
// Once its globals begin to go, the library takes no new use: a call of the platform that comes
// after that (from a thread that goes on while the process ends) is refused.

#include "PLasting.h"

namespace PLibraryUse {

// One use of the library while it lasts: a call of the platform through the library's exported
// functions, a window thread (a component object takes one with acquire()). Refused (granted()
// false) once the globals begin to go: the caller then touches nothing of the library.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool granted() const { return m_granted; }

private:
    bool m_granted;
};

// Takes a use for a component object, until release(); false when refused (see Hold).
bool acquire();
void release();

// For a thread of the library whose use was refused: the process is ending, and the thread
// waits for that end, for good.
[[noreturn]] void waitForTheEnd();

// Whether anything uses the library, asked by a global as it goes: from then on no new use is
// granted.
bool inUseAtItsEnd();

} // namespace PLibraryUse

// A global of the library, made as a function-local static or a global object is, destroyed
// with the library's other globals when nothing uses the library, and left as it is (with what
// it holds) when the process ends while the library is in use.
//
//     PTranslation& PTranslation::instance()
//     {
//         static PLibraryGlobal<PTranslation> translator;
//         return *translator;
//     }
template <class T>
class PLibraryGlobal : public PLasting<T>
{
public:
    using PLasting<T>::PLasting;
    ~PLibraryGlobal()
    {
        if (!PLibraryUse::inUseAtItsEnd())
            (**this).~T();
    }
};

#endif // PLIBRARYUSE_H
