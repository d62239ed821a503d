/* Included before every source of the Linux builds made in the Debian 11 root, so that the
 * libraries need no glibc newer than 2.28.
 * glibc 2.29 gave exp, exp2, log, log2 and pow new versions (same results, other error
 * handling); calls are bound to the versions every glibc has. glibc 2.30 added the
 * pthread_*_clock* waits that the C++ library's headers use when they find them; the
 * headers are told they are absent, and fall back to the waits with a deadline. That brings
 * in <features.h> before anything else: a source that chooses its own file-offset size must
 * have it on its command line. */
#ifndef KASSIMO_GLIBC_SYMBOL_VERSIONS_H
#define KASSIMO_GLIBC_SYMBOL_VERSIONS_H

#if defined(__x86_64__)
#define KASSIMO_GLIBC_OLD(name, version) __asm__(".symver " #name "," #name "@GLIBC_" version);
KASSIMO_GLIBC_OLD(exp, "2.2.5")
KASSIMO_GLIBC_OLD(exp2, "2.2.5")
KASSIMO_GLIBC_OLD(log, "2.2.5")
KASSIMO_GLIBC_OLD(log2, "2.2.5")
KASSIMO_GLIBC_OLD(pow, "2.2.5")
#elif defined(__i386__)
#define KASSIMO_GLIBC_OLD(name, version) __asm__(".symver " #name "," #name "@GLIBC_" version);
KASSIMO_GLIBC_OLD(exp, "2.0")
KASSIMO_GLIBC_OLD(exp2, "2.1")
KASSIMO_GLIBC_OLD(log, "2.0")
KASSIMO_GLIBC_OLD(log2, "2.1")
KASSIMO_GLIBC_OLD(pow, "2.0")
#endif

#ifdef __cplusplus
#include <bits/c++config.h>
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#endif

#endif
