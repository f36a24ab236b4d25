// Side-by-side figures for the summary table that `make bench` prints after every benchmark.
// A benchmark times the project and its peer in the same run (interleaved, median of the runs)
// and reports one row per figure; scripts/bench collects the rows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace benchtable {

// Seconds one call of f takes.
template <class F> double secondsOf(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Runs project and peer alternately `runs` times; medians of their seconds.
template <class P, class Q> std::pair<double, double> interleaved(int runs, P &&project, Q &&peer)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(secondsOf(project));
        b.push_back(secondsOf(peer));
    }
    return {median(a), median(b)};
}

// One row: figure, the project's and the peer's value (same unit), their ratio and the goal,
// e.g. row("CSV read 72 MB", 0.41, 0.95, "s", "<= 0.5").
inline void row(const std::string &figure, double project, double peer, const std::string &unit,
                const std::string &goal)
{
    const double ratio = peer > 0 ? project / peer : 0.0;
    std::printf("TABLE\t%s\t%.4g %s\t%.4g %s\t%.3f\t%s\n", figure.c_str(), project, unit.c_str(),
                peer, unit.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

} // namespace benchtable
