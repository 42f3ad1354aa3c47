// The benchmarks' shared harness: each row times our code and its honest
// reference alternately in one run, and prints one line with the median and
// the range (lowest-highest) of each side and of the ratio over the runs:
//   ROW <tab> what <tab> now <tab> now range <tab> reference <tab> reference range
//       <tab> unit <tab> ratio <tab> ratio range <tab> goal <tab> met
// that scripts/bench gathers into its table. Ratios are now / reference for
// times and reference / now for rates, so that a ratio above 1 is always
// "slower than the reference"; the ratio's median and range are those of the
// runs' own ratios (each run times both sides back to back).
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

// One side's figures over the runs.
struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread SpreadOf(const std::vector<double>& values) {
    Spread s;
    if (values.empty()) return s;
    s.median = Median(values);
    s.low = *std::min_element(values.begin(), values.end());
    s.high = *std::max_element(values.begin(), values.end());
    return s;
}

// The runs' ratios: now / reference (times), or reference / now (rates).
inline std::vector<double> Ratios(const std::vector<double>& now, const std::vector<double>& reference,
                                  bool rates = false) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < now.size() && i < reference.size(); ++i) {
        const double top = rates ? reference[i] : now[i];
        const double bottom = rates ? now[i] : reference[i];
        if (bottom > 0) ratios.push_back(top / bottom);
    }
    return ratios;
}

// Four significant digits, whole numbers from 1,000 up (no exponents).
inline std::string Figure(double value, const char* format = "%.4g") {
    char text[32];
    std::snprintf(text, sizeof text, value >= 1000 ? "%.0f" : format, value);
    return text;
}

inline std::string RangeText(const Spread& s, const char* format = "%.3g") {
    return Figure(s.low, format) + "-" + Figure(s.high, format);
}

// A row whose goal is the largest acceptable ratio (its median).
inline void PrintRow(const std::string& what, const Spread& now, const Spread& reference, const char* unit,
                     const Spread& ratio, double goal) {
    const bool met = ratio.median <= goal;
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\t<= %.2gx\t%s\n", what.c_str(), Figure(now.median).c_str(),
                RangeText(now).c_str(), Figure(reference.median).c_str(), RangeText(reference).c_str(), unit, ratio.median,
                RangeText(ratio, "%.2f").c_str(), goal, met ? "yes" : "no");
    std::fflush(stdout);
}

// A row whose goal is not a ratio (a latency bound, no failure at all); the
// ratio is left out when there is none to give.
inline void PrintGoalRow(const std::string& what, const Spread& now, const Spread& reference, const char* unit,
                         const Spread* ratio, const std::string& goal, bool met) {
    char median[32] = "";
    if (ratio) std::snprintf(median, sizeof median, "%.2f", ratio->median);
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", what.c_str(), Figure(now.median).c_str(),
                RangeText(now).c_str(), Figure(reference.median).c_str(), RangeText(reference).c_str(), unit,
                median,
                ratio ? RangeText(*ratio, "%.2f").c_str() : "", goal.c_str(), met ? "yes" : "no");
    std::fflush(stdout);
}

// Times now and reference alternately (each run may prepare and clean up
// outside the timing through its own code) and prints their spreads.
inline void TimeRow(const std::string& what, const std::function<double()>& now,
                    const std::function<double()>& reference, double goal) {
    if (!Wanted(what)) return;
    std::vector<double> ours, theirs;
    for (int i = 0; i < Repetitions(); ++i) {
        ours.push_back(now());
        theirs.push_back(reference());
        if (std::getenv("VTL_BENCH_VERBOSE")) std::fprintf(stderr, "%s: %.4g / %.4g\n", what.c_str(), ours.back(), theirs.back());
    }
    PrintRow(what, SpreadOf(ours), SpreadOf(theirs), "s", SpreadOf(Ratios(ours, theirs)), goal);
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
