/* Linked into the test program that plays a platform's process (Linux). When the variable
   KASSIMO_TEST_SLOW_END_MS is set, the process's end takes that many milliseconds longer after
   the destructors of every library, libX11's among them, have run: as the end of a platform's
   process that still has work of its own to do then. A thread that calls into a library torn
   down by then meets it within that time, rather than only in the few microseconds before the
   process is gone. */
#include <errno.h>
#include <stdlib.h>
#include <time.h>

int __cxa_atexit(void (*handler)(void*), void* argument, void* library);

/* Kept here rather than handed to the handler: ThreadSanitizer's wrapper of __cxa_atexit drops
   the handler's argument. */
static long g_milliseconds;

static void slowEnd(void* unused)
{
    struct timespec wanted = {0, 0}, left;
    (void)unused;
    wanted.tv_sec = g_milliseconds / 1000;
    wanted.tv_nsec = g_milliseconds % 1000 * 1000000L;
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR)
        wanted = left;
}

/* Run before the program starts, as the libraries it needs are loaded: a handler registered now,
   and not as this library's own (which the loader would run with this library's destructors),
   runs after the loader's handler, which runs the destructors of every library. */
__attribute__((constructor)) static void arrangeSlowEnd(void)
{
    const char* text = getenv("KASSIMO_TEST_SLOW_END_MS");
    g_milliseconds = text ? atol(text) : 0;
    if (g_milliseconds > 0)
        __cxa_atexit(slowEnd, NULL, NULL);
}
