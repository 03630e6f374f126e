#pragma once
// The quick run of a benchmark: small inputs and one round, every step of the
// full run taken, no goal judged. The test suite runs each benchmark this way
// to its end, so that a benchmark that no longer runs is seen at once.
//
//   bench_<name> --quick      (or VORNA_BENCH_QUICK=1 in the environment)
//
// Children the benchmark starts of itself inherit the mode through the
// environment.
#include <cstdlib>
#include <cstring>

namespace bench {

inline bool &quickFlag()
{
    static bool quick = false;
    return quick;
}

// Takes "--quick" out of the arguments; true when the run is a quick one.
inline bool takeQuick(int &argc, char **argv)
{
    bool asked = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            asked = true;
        else
            argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
    const char *env = std::getenv("VORNA_BENCH_QUICK");
    if (env && *env && std::strcmp(env, "0") != 0)
        asked = true;
    if (asked)
        ::setenv("VORNA_BENCH_QUICK", "1", 1);
    quickFlag() = asked;
    return asked;
}

inline bool quick()
{
    return quickFlag();
}

// n in a full run, small in a quick one.
template <typename T>
inline T pick(T full, T small)
{
    return quick() ? small : full;
}

} // namespace bench
