#ifndef PNUKLEAR_H
#define PNUKLEAR_H

// The one place that configures the toolkit: every source that includes it sees
// the same structure layouts. The implementation is compiled once, in PNuklear.c.
#define NK_INCLUDE_FIXED_TYPES
#define NK_INCLUDE_STANDARD_IO
#define NK_INCLUDE_STANDARD_VARARGS
#define NK_INCLUDE_DEFAULT_ALLOCATOR

#include <nuklear.h>

#endif // PNUKLEAR_H
