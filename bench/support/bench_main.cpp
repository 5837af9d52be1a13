// main of the benchmarks that print ratios. Repetitions, aggregates only and
// interleaved repetitions are defaults that a later flag on the command line
// overrides: interleaving spreads the load of a shared machine over ours and
// the anchor alike.
#include <unistd.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

int main(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=9";
  static char min_time[] = "--benchmark_min_time=0.25";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (char* flag : {repetitions, min_time, aggregates, interleave}) args.push_back(flag);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                               : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
