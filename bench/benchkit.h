// Benchmark harness: times an operation of the library and a peer doing the
// same job in one process, and prints both times and their ratio.
#pragma once

#include <functional>
#include <string>

namespace benchkit {

// Seconds for `rounds` calls of fn, best of `repeats` runs.
double time_best(const std::function<void()> &fn, int rounds, int repeats = 5);

// Times ours and the peer, prints one line "name: ours X ms, peer Y ms, ratio R"
// (ratio = ours / peer; below 1 means ours is faster) and returns the ratio.
double compare(const std::string &name, const std::function<void()> &ours,
               const std::function<void()> &peer, int rounds, int repeats = 5);

// Keeps the optimiser from dropping a computed value.
void keep(const void *p);
void keep(unsigned long long v);

} // namespace benchkit
