#pragma once
// What the in-process benchmarks share: the median of a series and the
// kernel's figures of this process's memory.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>

namespace Bench {

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    if (n == 0)
        return 0;
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

// Runs ours and the peer in alternating rounds, the peer first in every
// other one; each returns its time in ms.
template <typename A, typename B>
void alternate(int rounds, QList<double> &ours, A &&a, QList<double> &theirs, B &&b)
{
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            theirs << b();
            ours << a();
        } else {
            ours << a();
            theirs << b();
        }
    }
}

// A field of /proc/self/status ("VmHWM:", "VmRSS:") in kilobytes, -1 when unreadable.
inline qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The kernel's peak of this process's resident memory.
inline qint64 peakRssKb()
{
    return statusKb("VmHWM:");
}

// From here on VmHWM counts the peak above the present size.
inline bool resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace Bench
