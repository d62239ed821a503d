#ifndef PMODULE_H
#define PMODULE_H

// This library as the system's loader holds it. A thread of the library that may outlive the
// caller's hold on it (the receipt window's thread, an X error handler another copy hands on to)
// keeps it mapped with these.
namespace PModule {

// A hold on this library that keeps it loaded until release() (null where it cannot be told).
void* hold();
void release(void* module);
// Keeps this library mapped for the rest of the process: a thread left running in it, or a
// handler someone may still call, never finds its code gone.
void pin();

} // namespace PModule

#endif // PMODULE_H
