/* Preloaded into 32-bit Wine processes that run under qemu-user.

   qemu-user hands a 32-bit program's fault handlers a machine context whose trap number
   (uc_mcontext.gregs[REG_TRAPNO]) is -1. Wine tells a page fault from an illegal
   instruction, a breakpoint or a division by zero by that number alone, so under qemu-user
   every handled access violation, C++ exception or stack growth could end the program.
   This library stands between the program and the C library's sigaction() and signal() for
   the fault signals: it installs its own handler in their place, which fills a missing trap
   number in from the signal information, as the kernel would have, and then calls the
   program's handler. Every other signal, and every context that has a trap number, is left
   alone.

   Built as a 32-bit shared object for the i386 library folder and as an empty one of the
   same name for the x86_64 folder, so that LD_PRELOAD=<dir>/$LIB/trapno_fix.so loads it into
   the 32-bit processes only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <ucontext.h>

#if defined(__i386__)

typedef int (*SigactionFn)(int, const struct sigaction*, struct sigaction*);

/* The program's own disposition of each fault signal, as it asked for it; the handler runs
   from a signal, so it reads these as plain words and takes no lock. */
struct Wanted {
    void* volatile handler; /* sa_sigaction or sa_handler, 0 when ours is not installed */
    volatile int flags;
    sigset_t mask;
};
static struct Wanted wanted[_NSIG];

static int isFaultSignal(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGTRAP || sig == SIGFPE;
}

static SigactionFn realSigaction(void)
{
    static SigactionFn real;
    if (!real)
        real = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
    return real;
}

/* x86 exception vectors, as the kernel reports them for these signals. */
static int trapNumber(int sig, const siginfo_t* info)
{
    switch (sig) {
    case SIGSEGV:
        return info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR ? 14 : 13;
    case SIGBUS:
        return 17;
    case SIGILL:
        return 6;
    case SIGTRAP:
        return info->si_code == TRAP_TRACE ? 1 : 3;
    case SIGFPE:
        return info->si_code == FPE_INTDIV ? 0 : info->si_code == FPE_INTOVF ? 4 : 16;
    }
    return -1;
}

/* Entered straight from the signal: the stack may be aligned only to four bytes. */
__attribute__((force_align_arg_pointer)) static void onFault(int sig, siginfo_t* info, void* context)
{
    ucontext_t* uc = (ucontext_t*)context;
    if (uc && info && uc->uc_mcontext.gregs[REG_TRAPNO] == -1)
        uc->uc_mcontext.gregs[REG_TRAPNO] = trapNumber(sig, info);
    void* handler = wanted[sig].handler;
    if (!handler)
        return;
    if (wanted[sig].flags & SA_SIGINFO)
        ((void (*)(int, siginfo_t*, void*))handler)(sig, info, context);
    else
        ((void (*)(int))handler)(sig);
}

/* Puts the program's disposition back into what it reads as the old one. */
static void showWanted(const struct Wanted* before, struct sigaction* old)
{
    if (!old || old->sa_sigaction != onFault)
        return;
    if (before->flags & SA_SIGINFO)
        old->sa_sigaction = (void (*)(int, siginfo_t*, void*))before->handler;
    else
        old->sa_handler = (void (*)(int))before->handler;
    old->sa_flags = before->flags;
    old->sa_mask = before->mask;
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old)
{
    SigactionFn real = realSigaction();
    if (!real)
        return -1;
    if (sig <= 0 || sig >= _NSIG || !isFaultSignal(sig))
        return real(sig, act, old);
    const struct Wanted before = wanted[sig];
    if (!act) {
        const int result = real(sig, NULL, old);
        if (result == 0)
            showWanted(&before, old);
        return result;
    }
    struct sigaction mine = *act; /* act and old may be the same record */
    void* handler = (mine.sa_flags & SA_SIGINFO) ? (void*)mine.sa_sigaction : (void*)mine.sa_handler;
    if (mine.sa_handler == SIG_DFL || mine.sa_handler == SIG_IGN) {
        const int result = real(sig, &mine, old);
        if (result == 0) {
            showWanted(&before, old);
            wanted[sig].handler = NULL;
        }
        return result;
    }
    /* Set before the switch, so that a fault on the way finds the new handler. */
    wanted[sig].flags = mine.sa_flags;
    wanted[sig].mask = mine.sa_mask;
    wanted[sig].handler = handler;
    mine.sa_sigaction = onFault;
    mine.sa_flags |= SA_SIGINFO;
    const int result = real(sig, &mine, old);
    if (result == 0)
        showWanted(&before, old);
    else
        wanted[sig] = before;
    return result;
}

/* signal() of a fault signal with the C library's (BSD) semantics, through the sigaction()
   above; every other signal goes straight to the C library. */
sighandler_t signal(int sig, sighandler_t handler)
{
    if (sig <= 0 || sig >= _NSIG || !isFaultSignal(sig)) {
        static sighandler_t (*real)(int, sighandler_t);
        if (!real)
            real = (sighandler_t(*)(int, sighandler_t))dlsym(RTLD_NEXT, "signal");
        return real ? real(sig, handler) : SIG_ERR;
    }
    struct sigaction act, old;
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    sigaddset(&act.sa_mask, sig);
    act.sa_flags = SA_RESTART;
    return sigaction(sig, &act, &old) == 0 ? old.sa_handler : SIG_ERR;
}

#endif /* __i386__ */
