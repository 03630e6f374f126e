#pragma once
// A test executable that includes this header (in its one test file) sees
// every rename it makes, Qt's included: the definitions below come before
// the C library's. The test counts the renames, stops the process dead at
// one of them as a crash or a power cut would, or does something at each.

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>

namespace RenameWatch {

inline std::atomic<int> renames{0};
// The rename at which the process is killed; 0 for none.
inline int killAt = 0;
// Run at each rename, before it happens.
inline std::function<void()> whileRenaming;

inline void renaming()
{
    const int n = ++renames;
    if (killAt > 0 && n == killAt)
        ::kill(::getpid(), SIGKILL);
    if (whileRenaming)
        whileRenaming();
}

template <class F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace RenameWatch

extern "C" int rename(const char *from, const char *to) noexcept
{
    RenameWatch::renaming();
    static const auto next = RenameWatch::real<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    RenameWatch::renaming();
    static const auto next = RenameWatch::real<int (*)(int, const char *, int, const char *)>("renameat");
    return next(fromDir, from, toDir, to);
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    RenameWatch::renaming();
    static const auto next =
        RenameWatch::real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return next(fromDir, from, toDir, to, flags);
}
