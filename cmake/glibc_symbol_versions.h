/* Included before every source of the Linux builds made in the Debian 11 root, so that the
 * libraries need no glibc newer than 2.17.
 * glibc 2.27 gave expf, exp2f, logf, log2f and powf new versions, and glibc 2.29 exp, exp2, log,
 * log2 and pow (same results, other error handling); calls are bound to the versions every
 * glibc has.
 * glibc 2.28 added fcntl64, which the headers call for fcntl with 64-bit file offsets (and gave
 * the i386 fcntl without them a new version); calls are bound to the old fcntl. The two differ
 * only in the record locks' struct flock (its offsets on i386). The library and its tests call
 * fcntl only to read and set a descriptor's flags (F_GETFL, F_SETFL, F_GETFD, F_SETFD) and lock
 * files with flock, never with fcntl: for them the old fcntl does the same.
 * glibc 2.30 added the pthread_*_clock* waits that the C++ library's headers use when they find
 * them; the headers are told they are absent, and fall back to the waits with a deadline. That
 * brings in <features.h> before anything else: a source that chooses its own file-offset size
 * must have it on its command line, as every Linux build has _FILE_OFFSET_BITS=64. */
#ifndef KASSIMO_GLIBC_SYMBOL_VERSIONS_H
#define KASSIMO_GLIBC_SYMBOL_VERSIONS_H

/* The calls of `call` go to `name` of that version. */
#define KASSIMO_GLIBC_OLD_AS(call, name, version) __asm__(".symver " #call "," #name "@GLIBC_" version);
#define KASSIMO_GLIBC_OLD(name, version) KASSIMO_GLIBC_OLD_AS(name, name, version)

#if defined(__x86_64__)
KASSIMO_GLIBC_OLD(exp, "2.2.5")
KASSIMO_GLIBC_OLD(exp2, "2.2.5")
KASSIMO_GLIBC_OLD(log, "2.2.5")
KASSIMO_GLIBC_OLD(log2, "2.2.5")
KASSIMO_GLIBC_OLD(pow, "2.2.5")
KASSIMO_GLIBC_OLD(expf, "2.2.5")
KASSIMO_GLIBC_OLD(exp2f, "2.2.5")
KASSIMO_GLIBC_OLD(logf, "2.2.5")
KASSIMO_GLIBC_OLD(log2f, "2.2.5")
KASSIMO_GLIBC_OLD(powf, "2.2.5")
#if defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64
KASSIMO_GLIBC_OLD_AS(fcntl64, fcntl, "2.2.5")
#endif
#elif defined(__i386__)
KASSIMO_GLIBC_OLD(exp, "2.0")
KASSIMO_GLIBC_OLD(exp2, "2.1")
KASSIMO_GLIBC_OLD(log, "2.0")
KASSIMO_GLIBC_OLD(log2, "2.1")
KASSIMO_GLIBC_OLD(pow, "2.0")
KASSIMO_GLIBC_OLD(expf, "2.0")
KASSIMO_GLIBC_OLD(exp2f, "2.1")
KASSIMO_GLIBC_OLD(logf, "2.0")
KASSIMO_GLIBC_OLD(log2f, "2.1")
KASSIMO_GLIBC_OLD(powf, "2.0")
#if defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64
KASSIMO_GLIBC_OLD_AS(fcntl64, fcntl, "2.0")
#else
KASSIMO_GLIBC_OLD(fcntl, "2.0")
#endif
#endif

#ifdef __cplusplus
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#endif

#endif
