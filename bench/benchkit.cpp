/*
 * Times callables between two performance counter reads and keeps the shortest of several runs,
 * since outside interruptions can only lengthen one. compare draws its samples from time_best, one
 * repeat at a time and alternating the two sides. Both forms of keep add into one volatile sum, so
 * a value computed inside a timed body counts as used.
 */
#include "benchkit.h"

#include <stdio.h>
#include <windows.h>

namespace benchkit {

namespace {
volatile unsigned long long g_sink;
}

void keep(const void *p) { g_sink = g_sink + reinterpret_cast<unsigned long long>(p); }
void keep(unsigned long long v) { g_sink = g_sink + v; }

double time_best(const std::function<void()> &fn, int rounds, int repeats)
{
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        QueryPerformanceCounter(&a);
        for (int i = 0; i < rounds; ++i) fn();
        QueryPerformanceCounter(&b);
        double s = double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
        if (s < best) best = s;
    }
    return best;
}

double compare(const std::string &name, const std::function<void()> &ours,
               const std::function<void()> &peer, int rounds, int repeats)
{
    // interleave the two so that machine noise falls on both alike
    double o = 1e30, p = 1e30;
    for (int r = 0; r < repeats; ++r) {
        double x = time_best(ours, rounds, 1), y = time_best(peer, rounds, 1);
        if (x < o) o = x;
        if (y < p) p = y;
    }
    // A peer time of zero gives ratio 0 instead of a division by zero.
    double ratio = p > 0 ? o / p : 0;
    printf("%-48s ours %9.3f ms  peer %9.3f ms  ratio %.3f\n", name.c_str(), o * 1e3, p * 1e3, ratio);
    fflush(stdout);
    return ratio;
}

} // namespace benchkit
