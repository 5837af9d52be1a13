/*
 * Exercises helpers that report on or change the running process: sleeping, CPU and memory
 * figures, version text, the path override, error text, the cycle counter, restarting, and
 * per-thread records. Several of them share process-wide settings, so the fixture puts the extra
 * sleep and the path override back after each of its tests. The restart test relies on a static
 * initializer in this same program: the forked child restarts with an environment variable set,
 * and the new image writes down its arguments and exits before main begins.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/system_identity.h"
#include "tests/support/temp_dir.h"

namespace {

// A restarted copy of this program writes the arguments it was given to the
// file named by the variable and ends before any test runs.
const char* const kRestartMarker = "ORV_RESTART_MARKER";

// The initializer runs while the program's statics are set up. Without the variable it yields
// false and the tests go ahead; with it the process ends here, so a restarted copy cannot run the
// tests and restart itself again.
[[maybe_unused]] const bool restarted_copy = [] {
  const char* path = std::getenv(kRestartMarker);
  if (!path) return false;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream is a temporary that is flushed and closed at the end of this statement. That has to
  // happen before _Exit, which runs no destructors and flushes nothing.
  std::ofstream(path, std::ios::binary) << arguments;
  std::_Exit(0);
}();

int64_t elapsed_us(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

class SystemUtilities : public testing::Test {
 protected:
  // Both settings outlive a test, so a leftover sleep or path would otherwise leak into the next
  // one.
  void TearDown() override {
    set_extra_sleep(0);
    set_path_override("");
  }
};

}  // namespace

TEST_F(SystemUtilities, SleepAddsTheExtraSleep) {
  struct Case {
    int32_t extra;
    int64_t argument;
    int64_t at_least_us;
  };
  // Both inputs are microseconds and add up: an extra 300 with an argument of 700 must take at
  // least 1000. Only lower bounds are checked, since a sleep may overrun on a busy machine.
  const Case cases[] = {
      {500, 0, 500},
      {0, 2000, 2000},
      {300, 700, 1000},
      {0, 1500000, 1500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.extra) + " + " + std::to_string(c.argument));
    set_extra_sleep(c.extra);
    EXPECT_EQ(get_extra_sleep(), c.extra);
    const auto start = std::chrono::steady_clock::now();
    sleep_us(c.argument);
    EXPECT_GE(elapsed_us(start), c.at_least_us);
  }
  const auto start = std::chrono::steady_clock::now();
  // The last row left the extra sleep at 0, so the 20 ms argument alone must account for the 20000
  // microseconds.
  sleep_ms(20);
  EXPECT_GE(elapsed_us(start), 20000);
}

TEST_F(SystemUtilities, ProcessCpuUsageIsComputedAtMostOnceASecond) {
  const int32_t first = get_process_cpu_usage();
  // The two calls fall well inside one second, so the second has to repeat the first figure rather
  // than measure a tiny interval.
  EXPECT_EQ(get_process_cpu_usage(), first);
  EXPECT_GE(first, 0);
  EXPECT_LE(first, 100);

  // A busy second gives a new, non-zero figure.
  const auto start = std::chrono::steady_clock::now();
  // Volatile keeps the compiler from removing the loop. It spins for 1.1 s, just past the
  // one-second interval, so the next call has to work out a new figure.
  volatile uint64_t sink = 0;
  while (elapsed_us(start) < 1100000) sink = sink + 1;
  const int32_t busy = get_process_cpu_usage();
  EXPECT_GT(busy, 0);
  EXPECT_LE(busy, 100);
}

TEST_F(SystemUtilities, ResidentMemoryGrowsWithTouchedPages) {
  const uint64_t before = get_resident_memory();
  EXPECT_GT(before, 0u);
  constexpr size_t kBytes = 64u << 20;
  // Filling the block with ones writes to its pages, which makes them resident; merely reserving
  // them would not. Half of the 64 MiB is enough to pass, leaving 32 MiB of slack for other
  // changes in the process.
  std::vector<char> block(kBytes, 1);
  EXPECT_GE(get_resident_memory(), before + kBytes / 2);
  EXPECT_EQ(block[kBytes - 1], 1);
  EXPECT_EQ(get_physical_memory(), 0u);
}

TEST_F(SystemUtilities, OsVersionRecordAndText) {
  OsVersionRecord record;
  get_os_version_string(record);
  int32_t major = -1;
  int32_t minor = -1;
  int32_t patch = -1;
  get_os_version(&major, &minor, &patch);
  EXPECT_STREQ(record.name, "Linux");
  EXPECT_EQ(record.major, major);
  EXPECT_EQ(record.minor, minor);
  EXPECT_EQ(record.patch, patch);
  const std::string version =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  EXPECT_EQ(record.version, version);
  EXPECT_EQ(get_os_info_text(record), "Linux " + version);

  // With only the name filled in, the text is the bare name, with no trailing space and no zero
  // version.
  OsVersionRecord bare;
  std::snprintf(bare.name, sizeof bare.name, "%s", "Linux");
  EXPECT_EQ(get_os_info_text(bare), "Linux");
  EXPECT_FALSE(platform_startup_check());
}

TEST_F(SystemUtilities, PathOverrideWinsUntilEmptied) {
  // Without an override the path is the volume text, so this value serves as the expected fallback
  // both before and after the override.
  const std::string system = get_volume_text();
  EXPECT_EQ(get_path(), system);
  set_path_override("installation-7");
  EXPECT_EQ(get_path(), "installation-7");
  set_path_override("");
  EXPECT_EQ(get_path(), system);
}

TEST_F(SystemUtilities, LastErrorAndItsText) {
  struct Case {
    int error;
    std::string text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {12345, "unknown error"},
      {-1, "unknown error"},
  };
  for (const Case& c : cases) {
    errno = c.error;
    EXPECT_EQ(get_last_error(), c.error);
    // Set again because the assertion above may run library code that changes errno before the
    // text is looked up.
    errno = c.error;
    EXPECT_EQ(get_last_error_text(), c.text) << c.error;
  }
}

TEST_F(SystemUtilities, CycleCounterElapsedFollowsTheClock) {
  EXPECT_GT(get_cycle_counter_rate(), 1u);
  // The wall clock brackets the counter, so it measures at least as long.
  const auto wall = std::chrono::steady_clock::now();
  const uint64_t start = read_cycle_counter();
  sleep_ms(50);
  // The second argument is the number of units per second, so 1000000 gives microseconds,
  // comparable with the wall clock. For a 50 ms sleep the floor is 45000; if the wall clock
  // measures 50000, the ceiling is 50000 * 11 / 10 + 1000 = 56000.
  const int64_t counted = get_cycle_elapsed(start, 1000000);
  const int64_t measured = elapsed_us(wall);
  EXPECT_GE(counted, 45000);
  EXPECT_LE(counted, measured * 11 / 10 + 1000);
  do_nothing();
}

TEST_F(SystemUtilities, RestartRunsThisProgramWithTheSameArguments) {
  EXPECT_FALSE(restart_executable(nullptr));

  TempDir dir;
  const std::string marker = dir.file("arguments");
  // The first argument need not name a file: the program itself is run.
  std::string program = "/no/such/program";
  std::string first = "--first=1";
  std::string second = "two words";
  // The array ends in null, as an exec-style argument list must. It points into the three strings,
  // which therefore have to stay alive and unchanged until the child has used them.
  char* const arguments[] = {program.data(), first.data(), second.data(), nullptr};

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child only, so the parent's environment stays as it was while the restarted image
    // inherits the marker path.
    setenv(kRestartMarker, marker.c_str(), 1);
    restart_executable(arguments);
    // Reached only if the restart returned. Status 3 tells that failure apart from the 0 of a
    // restarted copy, and _Exit keeps the child from running on into the parent's remaining tests.
    std::_Exit(3);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can give up at the
  // deadline instead of blocking for good.
  while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    // The killed child still has to be collected, or it would remain as a zombie.
    waitpid(child, &status, 0);
    FAIL() << "the restarted program did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(marker, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The kernel's command line ends each argument with a zero byte, so "two words" must come back
  // as one argument with its space, and the made-up program name must come through unchanged.
  EXPECT_EQ(got, program + '\0' + first + '\0' + second + '\0');
}

TEST(SystemUtilitiesThreads, EachThreadHasItsOwnRecord) {
  // Fetched before the count is taken, so this thread's own record is already included and only
  // the new threads can raise the number.
  ThreadRecord* own = get_thread_record();
  EXPECT_EQ(get_thread_record(), own);
  const int32_t count = get_thread_record_count();
  constexpr int kThreads = 4;
  std::vector<ThreadRecord*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element, so the vector needs no lock.
    threads.emplace_back([&seen, i] {
      ThreadRecord* record = get_thread_record();
      // Null marks a thread whose two calls disagreed; the check for null in the set below then
      // fails.
      seen[i] = get_thread_record() == record ? record : nullptr;
      EXPECT_EQ(get_thread_cpu_usage(), 0);
    });
  }
  for (auto& t : threads) t.join();
  std::set<ThreadRecord*> distinct(seen.begin(), seen.end());
  distinct.insert(own);
  EXPECT_EQ(distinct.size(), size_t{kThreads} + 1);
  EXPECT_EQ(distinct.count(nullptr), 0u);
  // The count is read after the joins, so records must still be counted once their threads have
  // ended: four more than before.
  EXPECT_EQ(get_thread_record_count(), count + kThreads);
  EXPECT_EQ(own->cpu_usage, 0);
  EXPECT_EQ(own->slot, -1);
  EXPECT_GT(own->created_ms, 0);
}

TEST(SystemUtilitiesThreads, SettingsSetHereAreReadElsewhere) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string path = get_path();
      const int32_t extra = get_extra_sleep();
      const int32_t usage = get_process_cpu_usage();
      // A round counts only if the path is non-empty and both numbers are non-negative. The path
      // qualifies even before the first override, provided the fallback text is not empty.
      if (!path.empty() && extra >= 0 && usage >= 0) ++reads;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    set_path_override("override-" + std::to_string(i));
    set_extra_sleep(i % 7);
    get_process_cpu_usage();
  }
  // The 2000 updates may finish before the reader completes a single round, so it gets up to 20
  // seconds to do so before being stopped.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(get_path(), "override-1999");
  // This test does not use the fixture, so it has to undo its own settings.
  set_path_override("");
  set_extra_sleep(0);
}
