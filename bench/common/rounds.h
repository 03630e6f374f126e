// Child processes and alternating rounds for the benchmarks that compare a
// whole process of ours with whole processes of a peer: wall time of the
// children, their peak memory from the kernel (wait4's ru_maxrss), medians of
// at least five rounds, the peer first in half of them.
//
// The kernel carries the peak of the process a child was spawned from over
// into the child's ru_maxrss (posix_spawn shares the parent's memory until the
// exec). So the children are started by a launcher forked at the very start
// of main, while the benchmark is still small: call startLauncher() first.
#pragma once

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QtGlobal>

#include "quick.h"
#include "verdict.h"

extern char **environ;

namespace bench {

struct Run {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;    // the largest single process
    long sumPeakKb = 0; // the peaks of the processes that ran side by side, added (an upper bound)
};

using Argv = std::vector<std::string>;

// The child's standard output goes nowhere (a listing is work the peer does,
// not text for the benchmark's output); its errors stay visible.
inline pid_t spawn(const Argv &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Runs the jobs with at most `parallel` of them at a time, here.
inline Run runJobsHere(const std::vector<Argv> &jobs, int parallel)
{
    Run r;
    r.ok = true;
    const auto start = std::chrono::steady_clock::now();
    std::map<pid_t, size_t> running;
    size_t next = 0;
    std::vector<long> windowPeaks;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && int(running.size()) < parallel) {
            const pid_t pid = spawn(jobs[next]);
            if (pid < 0) {
                r.ok = false;
                return r;
            }
            running[pid] = next++;
        }
        int status = 0;
        struct rusage usage { };
        const pid_t done = wait4(-1, &status, 0, &usage);
        if (done < 0)
            break;
        running.erase(done);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            r.ok = false;
        r.peakKb = std::max(r.peakKb, long(usage.ru_maxrss));
        windowPeaks.push_back(usage.ru_maxrss);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The `parallel` largest peaks could have been in memory at once.
    std::sort(windowPeaks.rbegin(), windowPeaks.rend());
    for (int i = 0; i < parallel && i < int(windowPeaks.size()); ++i)
        r.sumPeakKb += windowPeaks[size_t(i)];
    return r;
}

struct Launcher {
    int toLauncher = -1;
    int fromLauncher = -1;
};

inline Launcher &launcher()
{
    static Launcher l;
    return l;
}

inline bool readAll(int fd, void *into, size_t n)
{
    auto *p = static_cast<char *>(into);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

inline bool writeAll(int fd, const void *from, size_t n)
{
    const auto *p = static_cast<const char *>(from);
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

// Forks the small launcher process that starts every child; call it before
// the benchmark allocates anything large.
inline void startLauncher()
{
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid < 0)
        return;
    if (pid > 0) {
        ::close(down[0]);
        ::close(up[1]);
        launcher().toLauncher = down[1];
        launcher().fromLauncher = up[0];
        return;
    }
    ::close(down[1]);
    ::close(up[0]);
    for (;;) {
        int parallel = 0;
        quint32 count = 0;
        if (!readAll(down[0], &parallel, sizeof parallel) || !readAll(down[0], &count, sizeof count))
            ::_exit(0);
        std::vector<Argv> jobs(count);
        for (Argv &argv : jobs) {
            quint32 words = 0;
            readAll(down[0], &words, sizeof words);
            for (quint32 w = 0; w < words; ++w) {
                quint32 length = 0;
                readAll(down[0], &length, sizeof length);
                std::string word(length, '\0');
                readAll(down[0], word.data(), length);
                argv.push_back(word);
            }
        }
        const Run r = runJobsHere(jobs, parallel);
        writeAll(up[1], &r, sizeof r);
    }
}

inline Run runJobs(const std::vector<Argv> &jobs, int parallel)
{
    const Launcher &l = launcher();
    if (l.toLauncher < 0)
        return runJobsHere(jobs, parallel);
    const quint32 count = quint32(jobs.size());
    writeAll(l.toLauncher, &parallel, sizeof parallel);
    writeAll(l.toLauncher, &count, sizeof count);
    for (const Argv &argv : jobs) {
        const quint32 words = quint32(argv.size());
        writeAll(l.toLauncher, &words, sizeof words);
        for (const std::string &w : argv) {
            const quint32 length = quint32(w.size());
            writeAll(l.toLauncher, &length, sizeof length);
            writeAll(l.toLauncher, w.data(), length);
        }
    }
    Run r;
    if (!readAll(l.fromLauncher, &r, sizeof r))
        r.ok = false;
    return r;
}

inline Run runChild(const Argv &argv)
{
    return runJobs({argv}, 1);
}

// A peer's command followed by sync(1) of the file it wrote and of that
// file's folder (an fsync of each): the same work as a write of ours that
// puts its file and its name on the disk before it ends. file is absolute.
inline Argv thenSynced(const std::string &file, const Argv &argv)
{
    Argv out{"/bin/sh", "-c", "f=$1; shift; \"$@\" && exec sync -- \"$f\" \"${f%/*}\"", "sh", file};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// Runs one round of a comparison: ours first in even rounds, the peer first
// in odd ones, so that neither always finds the caches the other warmed.
inline void inTurn(int round, const std::function<void()> &ours, const std::function<void()> &peer)
{
    if (round % 2) {
        peer();
        ours();
    } else {
        ours();
        peer();
    }
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Series {
    std::vector<double> seconds;
    std::vector<double> peakKb;
    std::vector<double> sumPeakKb;
    void add(const Run &r)
    {
        seconds.push_back(r.seconds);
        peakKb.push_back(double(r.peakKb));
        sumPeakKb.push_back(double(r.sumPeakKb));
    }
    double spread() const // (max - min) / median, in per cent
    {
        const auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
        return 100.0 * (*hi - *lo) / median(seconds);
    }
};

// rounds alternating rounds; in the odd ones the peer goes first.
inline bool alternate(int rounds, const std::function<Run()> &ours, const std::function<Run()> &peer, Series &o,
                      Series &p)
{
    for (int k = 0; k < rounds; ++k) {
        Run a, b;
        if (k % 2) {
            b = peer();
            a = ours();
        } else {
            a = ours();
            b = peer();
        }
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "round %d failed (ours %d, peer %d)\n", k + 1, int(a.ok), int(b.ok));
            return false;
        }
        o.add(a);
        p.add(b);
    }
    return true;
}

// " (goal <= 1.5: met; load ...)", or nothing without a goal; a quick run judges none.
inline std::string goalText(double ratio, double goal)
{
    return goal > 0 ? judge(ratio, "<=", goal) : std::string();
}

// One comparison line: medians, the ratio, the spreads, peak memory. The
// memory is judged against the peer's largest single process; when the peer
// ran processes side by side, their peaks added are given too (an upper
// bound of what they held at once).
inline void report(const char *what, const char *peerName, const Series &o, const Series &p, double timeGoal,
                   double memoryGoal, bool peerMemoryIsSum)
{
    const double ot = median(o.seconds), pt = median(p.seconds);
    const double om = median(o.peakKb);
    const double pm = median(p.peakKb);
    std::printf("%s%s: ours %.3f s (spread %.0f%%) %.0f MB, %s %.3f s (spread %.0f%%) %.0f MB%s, "
                "time ratio %.2f%s, memory ratio %.2f%s",
                quickPrefix(), what, ot, o.spread(), om / 1024, peerName, pt, p.spread(), pm / 1024,
                peerMemoryIsSum ? " (its largest single process)" : "", ot / pt, goalText(ot / pt, timeGoal).c_str(),
                om / pm, goalText(om / pm, memoryGoal).c_str());
    if (peerMemoryIsSum) {
        const double sum = median(p.sumPeakKb);
        std::printf("; the peer's parallel processes' peaks added %.0f MB (ratio %.2f, not judged)", sum / 1024,
                    om / sum);
    }
    std::printf(", medians of %zu alternating rounds\n", o.seconds.size());
    std::fflush(stdout);
}

} // namespace bench
