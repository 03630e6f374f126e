#pragma once
// What a probe loaded into a process tells of it from inside: the monotonic
// clock, a line of /proc/self/status and the shared libraries mapped. Shared
// by the start-up test's window probe and the start-up benchmark's probe.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>

#include <ctime>

namespace ProcessFacts {

inline long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The first word of a /proc/self/status field ("VmHWM" -> "26440"), "?" when unknown.
inline QByteArray statusField(const QByteArray &name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0);
    return "?";
}

// Each shared library mapped into the process, once.
inline QList<QByteArray> mappedLibraries()
{
    QList<QByteArray> libs;
    QSet<QByteArray> seen;
    QFile f(QStringLiteral("/proc/self/maps"));
    if (!f.open(QIODevice::ReadOnly))
        return libs;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (!path.contains(".so") || seen.contains(path))
            continue;
        seen.insert(path);
        libs << path;
    }
    return libs;
}

} // namespace ProcessFacts
