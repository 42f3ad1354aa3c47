// The benchmarks' shared harness: each row times our code and its honest
// reference alternately in one run, takes the medians and prints one line
//   ROW <tab> what <tab> now <tab> reference <tab> unit <tab> ratio <tab> goal <tab> met
// that scripts/bench gathers into its table. Ratios are now / reference for
// times and reference / now for rates, so that a ratio above 1 is always
// "slower than the reference".
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vtlbench {

inline int Repetitions(int fallback = 5) {
    const char* text = std::getenv("VTL_BENCH_RUNS");
    const int runs = text ? std::atoi(text) : 0;
    return runs > 0 ? runs : fallback;
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// VTL_BENCH_ONLY=word runs only the rows whose name holds the word.
inline bool Wanted(const std::string& what) {
    const char* only = std::getenv("VTL_BENCH_ONLY");
    return !only || !*only || what.find(only) != std::string::npos;
}

// goal: the largest acceptable ratio.
inline void PrintRow(const std::string& what, double now, double reference, const char* unit, double ratio,
                     double goal, const std::string& note = std::string()) {
    const bool met = ratio <= goal;
    std::printf("ROW\t%s\t%.4g\t%.4g\t%s\t%.2f\t<= %.2gx%s\t%s\n", what.c_str(), now, reference, unit, ratio, goal,
                note.empty() ? "" : (" " + note).c_str(), met ? "yes" : "no");
    std::fflush(stdout);
}

// A row whose goal is not a ratio (a latency bound, no failure at all).
inline void PrintGoalRow(const std::string& what, double now, double reference, const char* unit, double ratio,
                         const std::string& goal, bool met) {
    std::printf("ROW\t%s\t%.4g\t%.4g\t%s\t%.2f\t%s\t%s\n", what.c_str(), now, reference, unit, ratio, goal.c_str(),
                met ? "yes" : "no");
    std::fflush(stdout);
}

// Times now and reference alternately (each run may prepare and clean up
// outside the timing through its own code) and prints the medians.
inline void TimeRow(const std::string& what, const std::function<double()>& now,
                    const std::function<double()>& reference, double goal) {
    if (!Wanted(what)) return;
    std::vector<double> ours, theirs;
    for (int i = 0; i < Repetitions(); ++i) {
        ours.push_back(now());
        theirs.push_back(reference());
        if (std::getenv("VTL_BENCH_VERBOSE")) std::fprintf(stderr, "%s: %.4g / %.4g\n", what.c_str(), ours.back(), theirs.back());
    }
    const double a = Median(ours), b = Median(theirs);
    PrintRow(what, a, b, "s", b > 0 ? a / b : 0, goal);
}

// The peak resident memory of this process so far, in MiB.
inline double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

}  // namespace vtlbench
