/*
 * Wraps operating-system services for sleeping, cycle timing, per-thread records, process load and
 * memory, system identity and error texts. The settings and the thread records live in
 * function-local statics with a mutex each, while the extra sleep is an atomic that sleep_us reads
 * on every call. Elapsed times rest on a counter rate that is measured once and then reused, and
 * the process load keeps its last sample between calls.
 */
#include "core_engine/network/system_utilities.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "core_engine/platform/system_identity.h"

namespace {

constexpr int64_t kCpuUsageIntervalMs = 1000;
constexpr int64_t kPercentScale = 100;
constexpr size_t kMaxErrorText = 2047;

std::atomic<int32_t> extra_sleep{0};

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void sleep_for(int64_t nanoseconds) {
  timespec left{static_cast<time_t>(nanoseconds / 1000000000),
                static_cast<long>(nanoseconds % 1000000000)};
  // nanosleep puts the unslept time back into left, so after a signal the loop sleeps only the
  // rest and not the full span again.
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

// Values that the main thread sets and any thread reads.
struct Settings {
  std::mutex mutex;
  std::string path_override;
  int64_t cpu_wall_ms = 0;
  int64_t cpu_used_ms = 0;
  int32_t cpu_percent = 0;
};

Settings& settings() {
  static Settings s;
  return s;
}

struct ThreadRecords {
  std::mutex mutex;
  std::vector<std::unique_ptr<ThreadRecord>> records;
};

ThreadRecords& thread_records() {
  static ThreadRecords r;
  return r;
}

thread_local ThreadRecord* own_record = nullptr;

int64_t timeval_ms(const timeval& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

}  // namespace

// ---- sleeping and time ----

void set_extra_sleep(int32_t microseconds) {
  extra_sleep.store(microseconds);
}

int32_t get_extra_sleep() {
  return extra_sleep.load();
}

void sleep_us(int64_t microseconds) {
  const int64_t extra = extra_sleep.load();
  if (extra == 0 && microseconds == 0) return;
  const int64_t total = extra + microseconds;
  // An extra of 300 and an argument of 200 sleep 500000 nanoseconds; an extra of -500 with the
  // same argument sums to -300 and sleeps one nanosecond.
  sleep_for(total > 0 ? total * 1000 : 1);
}

void sleep_ms(int64_t milliseconds) {
  if (milliseconds > 0) sleep_for(milliseconds * 1000000);
}

uint64_t get_cycle_counter_rate() {
  static std::once_flag once;
  static uint64_t rate = 0;
  std::call_once(once, [] {
    // The counter read keeps only 32 bits, which a fast counter wraps in
    // about a second: the second is measured in tenths and summed, against
    // the monotonic clock since a sleep may run long.
    uint64_t ticks = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
      const uint32_t before = static_cast<uint32_t>(read_cycle_counter());
      sleep_ms(100);
      // Both reads are cut to 32 bits before the subtraction, so one wrap between them does no
      // harm: from 0xFFFFFFF0 to 0x10 gives 0x20, which is 32 ticks.
      ticks += static_cast<uint32_t>(static_cast<uint32_t>(read_cycle_counter()) - before);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    rate =
        ticks > 0 && seconds > 0 ? static_cast<uint64_t>(static_cast<double>(ticks) / seconds) : 1;
    // get_cycle_elapsed divides by the rate, so it must not be zero.
    if (rate == 0) rate = 1;
  });
  return rate;
}

int64_t get_cycle_elapsed(uint64_t start, int64_t units_per_second) {
  // Read before the rate is asked for, so the calibration second of a first call is not counted in
  // the result. Only the low 32 bits take part: a span of 2^32 ticks or more comes out short by
  // whole wraps.
  const uint32_t ticks = static_cast<uint32_t>(read_cycle_counter()) - static_cast<uint32_t>(start);
  const uint64_t rate = get_cycle_counter_rate();
  return static_cast<int64_t>(static_cast<double>(ticks) * static_cast<double>(units_per_second) /
                              static_cast<double>(rate));
}

void do_nothing() {}

// ---- processor and memory ----

ThreadRecord* get_thread_record() {
  if (own_record) return own_record;
  auto record = std::make_unique<ThreadRecord>();
  record->created_ms = wall_clock_ms();
  ThreadRecords& all = thread_records();
  std::lock_guard<std::mutex> hold(all.mutex);
  // The vector holds pointers to the records, so the address kept in own_record stays good when
  // the vector grows. Later calls on this thread return it without taking the mutex.
  all.records.push_back(std::move(record));
  own_record = all.records.back().get();
  return own_record;
}

int32_t get_thread_cpu_usage() {
  return get_thread_record()->cpu_usage;
}

int32_t get_thread_record_count() {
  ThreadRecords& all = thread_records();
  std::lock_guard<std::mutex> hold(all.mutex);
  return static_cast<int32_t>(all.records.size());
}

int32_t get_process_cpu_usage() {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.mutex);
  const int64_t now = wall_clock_ms();
  const int64_t wall = now - s.cpu_wall_ms;
  // Within a second of the last sample the stored figure is returned and the sample is left as it
  // is.
  if (wall <= kCpuUsageIntervalMs) return s.cpu_percent;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const int64_t used = timeval_ms(usage.ru_utime) + timeval_ms(usage.ru_stime);
  // 500 ms of processor time in 2000 ms gives 25. The time of all threads is summed, so two busy
  // threads reach about 200 and are cut to 100. The first call measures against zero stamps, that
  // is from the clock's epoch, so it yields 0 in practice and sets the baseline.
  int64_t percent = (used - s.cpu_used_ms) * kPercentScale / wall;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  s.cpu_wall_ms = now;
  s.cpu_used_ms = used;
  s.cpu_percent = static_cast<int32_t>(percent);
  return s.cpu_percent;
}

uint64_t get_resident_memory() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  if (read != 2 || page <= 0) return 0;
  // statm counts in pages: 2500 resident pages of 4096 bytes give 10240000 bytes.
  return resident * static_cast<uint64_t>(page);
}

uint64_t get_physical_memory() {
  return 0;
}

// ---- operating system ----

void get_os_version_string(OsVersionRecord& record) {
  std::snprintf(record.name, sizeof record.name, "%s", "Linux");
  get_os_version(&record.major, &record.minor, &record.patch);
  std::snprintf(record.version, sizeof record.version, "%d.%d.%d", record.major, record.minor,
                record.patch);
}

std::string get_os_info_text(const OsVersionRecord& record) {
  std::string text = record.name;
  if (record.version[0]) text += std::string(" ") + record.version;
  return text;
}

bool restart_executable(char* const* arguments) {
  if (!arguments) return false;
  // The program itself, whatever its first argument says: the list may come
  // from a launcher and need not name a file.
  execv("/proc/self/exe", arguments);
  // Reached only when execv failed, since a successful call replaces the running program.
  return false;
}

bool platform_startup_check() {
  return false;
}

void set_path_override(const std::string& text) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.path_override = text;
}

std::string get_path() {
  {
    Settings& s = settings();
    std::lock_guard<std::mutex> hold(s.mutex);
    // An empty override counts as not set, so setting an empty text brings the volume text back.
    if (!s.path_override.empty()) return s.path_override;
  }
  return get_volume_text();
}

int get_last_error() {
  return errno;
}

std::string get_last_error_text() {
  // Taken first, before another call can change it.
  const int error = errno;
  const char* text = strerrordesc_np(error);
  if (!text) return "unknown error";
  return std::string(text, strnlen(text, kMaxErrorText));
}
