/*
 * Turns the medians of a benchmark run into ratio lines below the usual console output.
 * Comparisons gather in one process-wide list, which static initialisers can fill before main;
 * ReportRuns then stores the median of each family and argument set as results arrive, and
 * Finalize joins the two by name and prints. Nothing is compared before Finalize, so ours and the
 * anchor may run in either order or interleaved.
 */
#include "bench/support/ratio_reporter.h"

#include <cstdio>
#include <ostream>

namespace {
// Picks the largest unit that keeps the figure at 1 or more: 0.00025 fails the 1e-3 test, passes
// 1e-6 and prints as 250.000 us. Zero ends up in nanoseconds.
std::string format_seconds(double s) {
  char text[32];
  if (s >= 1) {
    std::snprintf(text, sizeof text, "%.3f s", s);
  } else if (s >= 1e-3) {
    std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
  } else if (s >= 1e-6) {
    std::snprintf(text, sizeof text, "%.3f us", s * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f ns", s * 1e9);
  }
  return text;
}

std::string format_ratio(double r) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3fx", r);
  return text;
}
}  // namespace

std::vector<RatioReporter::Comparison>& RatioReporter::comparisons() {
  // Built on the first call, so registration from a static initialiser in another source file
  // works whatever order those files are initialised in.
  static std::vector<Comparison> all;
  return all;
}

int RatioReporter::compare(const char* ours, const char* anchor, Kind kind, double bound,
                           const char* counter) {
  comparisons().push_back({ours, anchor, kind, bound, counter ? counter : ""});
  return static_cast<int>(comparisons().size());
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // A single repetition has no aggregates: its run stands for the median.
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!median && !single) continue;
    Median& m = medians_[run.run_name.function_name][run.run_name.args];
    // A run named ".../real_time" or ".../manual_time" measures the wall clock.
    const std::string& clock = run.run_name.time_type;
    m.wall = clock.find("real_time") != std::string::npos ||
             clock.find("manual_time") != std::string::npos;
    // The adjusted times are per iteration in the run's own unit, so dividing by that unit's
    // multiplier gives seconds: 2.5 ms / 1000 = 0.0025.
    m.seconds = (m.wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                benchmark::GetTimeUnitMultiplier(run.time_unit);
    m.repetitions = run.repetitions;
    for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  bool header = false;
  for (const Comparison& c : comparisons()) {
    auto ours = medians_.find(c.ours);
    auto anchor = medians_.find(c.anchor);
    // A family that was filtered out or failed has no median, and its comparison is left out
    // silently.
    if (ours == medians_.end() || anchor == medians_.end()) continue;
    for (const auto& [args, ours_median] : ours->second) {
      auto a = anchor->second.find(args);
      if (a == anchor->second.end()) continue;
      const Median& anchor_median = a->second;
      if (!header) {
        out << "\nRatios of medians over the repetitions (CPU time per iteration, wall time for "
               "real- and manual-time runs, or the counter named):\n";
        header = true;
      }
      const std::string suffix = args.empty() ? "" : "/" + args;
      out << "  " << c.ours << suffix << " vs " << c.anchor << suffix << ": ";
      double ratio = 0;
      if (c.kind == COUNTER) {
        const double o =
            ours_median.counters.count(c.counter) ? ours_median.counters.at(c.counter) : 0;
        const double n =
            anchor_median.counters.count(c.counter) ? anchor_median.counters.at(c.counter) : 0;
        ratio = n > 0 ? o / n : 0;
        char text[96];
        std::snprintf(text, sizeof text, "%s ours %.4g, anchor %.4g, ratio ", c.counter.c_str(), o,
                      n);
        out << text << format_ratio(ratio);
      } else {
        const double o = ours_median.seconds, n = anchor_median.seconds;
        // THROUGHPUT inverts the times, since a rate is the reciprocal of a time: ours 2 ms
        // against 1 ms gives 0.5, half the anchor's rate. A zero divisor yields 0 instead of a
        // division by zero.
        ratio = c.kind == TIME ? (n > 0 ? o / n : 0) : (o > 0 ? n / o : 0);
        out << "ours " << format_seconds(o) << ", anchor " << format_seconds(n) << ", "
            << (ours_median.wall || anchor_median.wall ? "wall " : "")
            << (c.kind == TIME ? "time ratio " : "throughput ratio ") << format_ratio(ratio);
      }
      out << " (" << ours_median.repetitions << " repetitions)";
      if (c.bound > 0) {
        const bool met = c.kind == THROUGHPUT ? ratio >= c.bound : ratio <= c.bound;
        out << ", required " << (c.kind == THROUGHPUT ? ">= " : "<= ") << format_ratio(c.bound)
            << (met ? ": met" : ": MISSED");
      }
      out << "\n";
    }
  }
  out.flush();
}
