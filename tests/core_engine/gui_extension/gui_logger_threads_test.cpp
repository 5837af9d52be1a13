// Eight threads log while the main thread flushes every frame: every line
// reaches the file, only the main thread touches an output.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui_extension/gui_logger.h"
#include "tests/core_engine/gui_extension/gui_logger_fixture.h"

namespace {

// Reads the base's console flag, which nothing may write while enabled.
class GUILoggerProbe : public GUILogger {
 public:
  static bool console_flag(const Logger& logger) {
    // The flag is not public. Naming it through the derived class passes the access check, yet the
    // pointer's type belongs to Logger, so it can be applied to a plain Logger.
    constexpr std::atomic<bool> Logger::*flag = &GUILoggerProbe::output_to_screen;
    return (logger.*flag).load();
  }
};

using GUILoggerThreads = GUILoggerTest;

TEST_F(GUILoggerThreads, WorkerLinesReachTheFileAndOnlyFlushesFillOutputs) {
  open_window();
  const bool console_before = GUILoggerProbe::console_flag(*logger);
  constexpr int kThreads = 8;
  constexpr int kLines = 10000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The number t is captured by value, as the loop changes it while threads run. The rest is
    // captured by reference and stays alive until the joins.
    workers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "worker " + std::to_string(t) + " line " + std::to_string(i);
        logger->log(text.c_str(), "", "Worker", Logger::INFO, "worker.cpp", t);
      }
      --running;
    });
  }
  // Flushes compete with the workers for as long as one of them is logging.
  while (running > 0) {
    frame();
    EXPECT_EQ(GUILoggerProbe::console_flag(*logger), console_before);
  }
  for (std::thread& worker : workers) worker.join();
  // Lines logged after the loop's last flush are still queued; this frame takes them out.
  frame();
  EXPECT_EQ(logger->get_queue_size(), 0u);
  const std::vector<std::string> lines = texts(output("default"));
  ASSERT_FALSE(lines.empty());
  // Which worker comes last is left open.
  EXPECT_NE(lines.back().find("worker "), std::string::npos) << lines.back();
  EXPECT_EQ(GUILoggerProbe::console_flag(*logger), console_before);

  const std::string file = log_text();
  size_t count = 0;
  // Counts the module tag, one per line: 8 threads times 10000 lines make 80000.
  for (size_t at = file.find("[Worker]"); at != std::string::npos;
       at = file.find("[Worker]", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads) * kLines);
}

}  // namespace
