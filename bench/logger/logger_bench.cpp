/*
 * Times a logged line against a plain stdio line, both written below a temporary folder whose path
 * sits in one shared string. BenchFolder fills that string, the hook passes it to the logger, and
 * the anchor builds its file name from it. The folder has to come first and go last.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/misc/logging/logger.h"

// One INFO line to the main log file with the console off, against the same
// stamped line written with fprintf and fflush.
namespace {

const char kMessage[] = "Loaded resource pack 'terrain' with 128 entries in 12 ms";
const char kModule[] = "Resource Manager";
const char kSource[] = "game_engine/resources/resource_manager.cpp";
constexpr int kLine = 42;

std::string folder;
bool folder_hook(std::string& value) {
  value = folder;
  return true;
}

// A fresh folder for the run's files, removed at the end of the run.
struct BenchFolder {
  BenchFolder() {
    // An array, not a string literal pointer, because mkdtemp writes the chosen name over the six
    // X's.
    char name[] = "/tmp/orvane-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    folder = name;
  }
  ~BenchFolder() { std::filesystem::remove_all(folder); }
};

}  // namespace

static void BM_LoggerLogToFile(benchmark::State& state) {
  BenchFolder dir;
  LoggerConfigHooks hooks;
  hooks.get_log_path = &folder_hook;
  set_logger_config_hooks(hooks);
  {
    // The inner scope destroys the logger before the hooks are reset and before dir deletes the
    // folder.
    Logger logger;
    logger.set_output_to_screen(false);
    logger.set_output_filename("log.txt");
    for (auto _ : state) {
      benchmark::DoNotOptimize(logger.log(kMessage, "", kModule, Logger::INFO, kSource, kLine));
    }
  }
  set_logger_config_hooks(LoggerConfigHooks{});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLogToFile);

static void BM_FprintfFflush(benchmark::State& state) {
  BenchFolder dir;
  FILE* file = std::fopen((folder + "/anchor.txt").c_str(), "a");
  if (!file) {
    state.SkipWithError("cannot open the anchor file");
    return;
  }
  for (auto _ : state) {
    time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The stamp takes 19 characters and a terminator, so 32 bytes are enough.
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%d/%m/%Y %H:%M:%S", &local);
    // The bare file name is a literal here, while the logger is handed the full path in kSource.
    std::fprintf(file, "[%s] [%s][%s(%d)] %s\n", stamp, kModule, "resource_manager.cpp", kLine,
                 kMessage);
    std::fflush(file);
  }
  std::fclose(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfFflush);

ORV_BENCH_RATIO("BM_LoggerLogToFile", "BM_FprintfFflush", RatioReporter::TIME, 0);
