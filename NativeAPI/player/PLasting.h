#ifndef PLASTING_H
#define PLASTING_H

// A process-lifetime object: made on first use (as a function-local static is, thread-safely)
// and never destroyed. For what a thread of the library may still use while the process ends
// (exit() runs the static destructors under threads still running). It lies in the library's
// own storage, so an unload leaves nothing behind as long as the object holds nothing by then.
//
//     Registry& registry()
//     {
//         static PLasting<Registry> instance;
//         return *instance;
//     }

#include <new>
#include <utility>

template <class T>
class PLasting
{
public:
    template <class... Args>
    explicit PLasting(Args&&... args)
    {
        m_object = new (m_storage) T(std::forward<Args>(args)...);
    }
    PLasting(const PLasting&) = delete;
    PLasting& operator=(const PLasting&) = delete;

    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
    T* m_object;
};

#endif // PLASTING_H
