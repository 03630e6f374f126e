#pragma once
// A test executable that includes this header (in its one test file) sees
// every rename and every removal (unlink, rmdir) it makes, Qt's included: the
// definitions below come before the C library's. The test counts them, stops
// the process dead at one of them as a crash or a power cut would, or does
// something at each rename.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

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
// File removals are counted apart; the one at which the process is killed, 0 for none.
inline std::atomic<int> removals{0};
inline int killAtRemoval = 0;
// The process is killed just after the rename or removal numbered killAt or
// killAtRemoval has been done, rather than at it.
inline bool killAfter = false;

inline int renaming()
{
    const int n = ++renames;
    if (!killAfter && killAt > 0 && n == killAt)
        ::kill(::getpid(), SIGKILL);
    if (whileRenaming)
        whileRenaming();
    return n;
}

inline int removing()
{
    const int n = ++removals;
    if (!killAfter && killAtRemoval > 0 && n == killAtRemoval)
        ::kill(::getpid(), SIGKILL);
    return n;
}

inline int done(int result, int n, int at)
{
    if (killAfter && at > 0 && n == at)
        ::kill(::getpid(), SIGKILL);
    return result;
}

template <class F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs this executable again with vars added to its environment, as a child
// that does one job and prints the number of renames it made. Gives that
// number, -1 when the child was killed, -2 when it did not end in time, -3
// when it failed (its error output is logged).
inline int runChild(const QList<std::pair<QString, QString>> &vars)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : vars)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(60000))
        return -2;
    if (child.exitStatus() == QProcess::CrashExit)
        return -1;
    if (child.exitCode() != 0)
        qWarning("the child failed: %s", child.readAllStandardError().constData());
    return child.exitCode() == 0 ? child.readAllStandardOutput().trimmed().toInt() : -3;
}

} // namespace RenameWatch

extern "C" int rename(const char *from, const char *to) noexcept
{
    const int n = RenameWatch::renaming();
    static const auto next = RenameWatch::real<int (*)(const char *, const char *)>("rename");
    return RenameWatch::done(next(from, to), n, RenameWatch::killAt);
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    const int n = RenameWatch::renaming();
    static const auto next = RenameWatch::real<int (*)(int, const char *, int, const char *)>("renameat");
    return RenameWatch::done(next(fromDir, from, toDir, to), n, RenameWatch::killAt);
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    const int n = RenameWatch::renaming();
    static const auto next =
        RenameWatch::real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return RenameWatch::done(next(fromDir, from, toDir, to, flags), n, RenameWatch::killAt);
}

extern "C" int unlink(const char *path) noexcept
{
    const int n = RenameWatch::removing();
    static const auto next = RenameWatch::real<int (*)(const char *)>("unlink");
    return RenameWatch::done(next(path), n, RenameWatch::killAtRemoval);
}

extern "C" int unlinkat(int dir, const char *path, int flags) noexcept
{
    const int n = RenameWatch::removing();
    static const auto next = RenameWatch::real<int (*)(int, const char *, int)>("unlinkat");
    return RenameWatch::done(next(dir, path, flags), n, RenameWatch::killAtRemoval);
}

extern "C" int rmdir(const char *path) noexcept
{
    const int n = RenameWatch::removing();
    static const auto next = RenameWatch::real<int (*)(const char *)>("rmdir");
    return RenameWatch::done(next(path), n, RenameWatch::killAtRemoval);
}
