#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Console output, then one line per registered comparison: our median, the
// anchor's median and their ratio, so a reader sees the figure without
// arithmetic. Medians are of the CPU time per iteration over the
// repetitions (CPU time, because the machine is shared and wall time counts
// the time other builds hold the core), except for runs that time the wall
// clock themselves (UseRealTime, UseManualTime): their work happens on other
// threads or in a device, which the benchmark thread's CPU time misses.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum Kind {
    TIME,        // ours / anchor; at most `bound`
    THROUGHPUT,  // anchor / ours, our share of the anchor's rate; at least `bound`
    COUNTER,     // ours / anchor of the median of `counter`; at most `bound`
  };

  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  // Compares every run of the family `ours` with the run of the family
  // `anchor` that has the same arguments. A bound of 0 prints no verdict.
  // Returns a value so that a file can register from a static initialiser.
  static int compare(const char* ours, const char* anchor, Kind kind, double bound,
                     const char* counter = "");

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Comparison {
    std::string ours;
    std::string anchor;
    Kind kind;
    double bound;
    std::string counter;
  };
  struct Median {
    double seconds = 0;
    bool wall = false;
    int64_t repetitions = 0;
    std::map<std::string, double> counters;
  };
  static std::vector<Comparison>& comparisons();

  // Medians by function name, then by argument suffix.
  std::map<std::string, std::map<std::string, Median>> medians_;
};

#define ORV_BENCH_JOIN2(a, b) a##b
#define ORV_BENCH_JOIN(a, b) ORV_BENCH_JOIN2(a, b)
// ORV_BENCH_RATIO(ours, anchor, kind, bound [, counter]) at namespace scope.
#define ORV_BENCH_RATIO(...)                                               \
  [[maybe_unused]] static const int ORV_BENCH_JOIN(orv_ratio_, __LINE__) = \
      RatioReporter::compare(__VA_ARGS__)
