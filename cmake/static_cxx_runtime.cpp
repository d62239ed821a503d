// Built into a deliverable that carries its own C++ runtime (linked statically). That runtime
// sets a block of memory aside at load, for exceptions thrown when memory runs out, and never
// gives it back: a library loaded and unloaded again and again in one process would lose the
// block each time. It is handed back when the library is unloaded, after every other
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
