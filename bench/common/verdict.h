#pragma once
// Goals and verdicts, the same in every benchmark: a figure that has a goal is
// printed with the goal, the verdict word ("met" or "missed") judged on the
// median of the alternating rounds, and the machine's load average (the
// one-minute figure of /proc/loadavg) when the benchmark started and when the
// figure was printed, so that a verdict that follows the load can be told
// apart. A quick run judges no goal.
//
//   std::printf("... ratio %.2f%s\n", r, bench::judge(r, "<=", 1.5).c_str());
//   -> "... ratio 1.62 (goal <= 1.5: missed; load 3.19 at start, 5.02 at end)"
#include "quick.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

// The one-minute load average, -1 when /proc/loadavg cannot be read.
inline double loadAverage()
{
    double one = -1;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = -1;
        std::fclose(f);
    }
    return one;
}

// The load when the program started (read before main runs).
inline const double startLoad = loadAverage();

// "load 3.19 at start, 5.02 at end"
inline std::string loadText()
{
    char text[80];
    std::snprintf(text, sizeof text, "load %.2f at start, %.2f at end", startLoad, loadAverage());
    return text;
}

// True when value stands in relation ("<=", "<", ">=", ">") to goal.
inline bool meets(double value, const char *relation, double goal)
{
    if (std::strcmp(relation, "<") == 0)
        return value < goal;
    if (std::strcmp(relation, ">=") == 0)
        return value >= goal;
    if (std::strcmp(relation, ">") == 0)
        return value > goal;
    return value <= goal;
}

// " (goal <= 1.5: met; load 3.19 at start, 5.02 at end)", the goal followed
// by unit (" ms", "%", " MB"); nothing in a quick run.
inline std::string judge(double value, const char *relation, double goal, const char *unit = "")
{
    if (quick())
        return std::string();
    char text[160];
    std::snprintf(text, sizeof text, " (goal %s %g%s: %s; %s)", relation, goal, unit,
                  meets(value, relation, goal) ? "met" : "missed", loadText().c_str());
    return text;
}

// What a quick run puts before each figure.
inline const char *quickPrefix()
{
    return quick() ? "quick run, no goal judged: " : "";
}

} // namespace bench
