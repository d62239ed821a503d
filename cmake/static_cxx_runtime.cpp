// Built into a deliverable that carries its own C++ runtime (linked statically).
#ifdef __linux__
#include <cstdarg>
#include <fcntl.h>
#endif

// That runtime sets a block of memory aside at load, for exceptions thrown when memory runs out,
// and never gives it back: a library loaded and unloaded again and again in one process would
// lose the block each time. It is handed back when the library is unloaded, after every other
// destructor of the library has run (the lowest priority runs last).
namespace __gnu_cxx {
void __freeres();
}

namespace {

__attribute__((destructor(101))) void releaseRuntimeReserve()
{
    __gnu_cxx::__freeres();
}

} // namespace

#ifdef __linux__
// The runtime was compiled with the system's default file offsets, 32-bit ones on a 32-bit
// system, and opens files itself (std::random_device its entropy device). Linked with
// --wrap=open, its calls of open come here and go on to open64, as the library's own calls do:
// no call in the library meets EOVERFLOW on a large file. (Named, not left to the headers: a
// call of open here would come back here.)
extern "C" int __wrap_open(const char* path, int flags, ...)
{
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    return ::open64(path, flags, static_cast<mode_t>(mode));
}
#endif
