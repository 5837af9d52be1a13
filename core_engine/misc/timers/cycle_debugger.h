#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/platform/stopwatch.h"

// A named probe measuring how many microseconds of each frame a section of
// code takes. Probes nest: an inner section's time is not counted in the
// outer one. Nothing is measured until set_enabled(true); the probes share a
// registry that lives from the first probe to the last.
class CycleDebugger : public IManagedObject {
 public:
  explicit CycleDebugger(const char* name);
  ~CycleDebugger() override;
  CycleDebugger(const CycleDebugger&) = delete;
  CycleDebugger& operator=(const CycleDebugger&) = delete;

  void begin() {
    if (switched_on.load(std::memory_order_relaxed)) begin_measured();
  }
  // Ends the innermost section, whichever probe calls it.
  void end() {
    if (switched_on.load(std::memory_order_relaxed)) end_measured();
  }
  // Closes the frame's accounting; called at the start of every frame.
  static void new_frame();
  static void set_enabled(bool on);
  // set_enabled from "dbg_enable_cycle_debuggers" (on when not 0).
  static void apply_enable_setting();
  static int64_t get_last_frame();
  static CycleDebugger* find(const char* name);
  // Empty without probes or while not enabled.
  static std::vector<std::string> get_names();

  const std::string& get_name() const { return name; }
  int64_t get_total() const { return total; }
  int64_t get_last_total() const { return last_total; }
  // The previous frame's share of the frame's length, in percent.
  double get_share() const { return share; }
  void end_frame();

  static constexpr double SHARE_SCALE = 100.0;

 private:
  void begin_measured();
  void end_measured();

  // The registry's switch, readable without it: a probe that measures
  // nothing costs one load.
  static inline std::atomic<bool> switched_on{false};

  std::string name;
  Stopwatch stopwatch;
  int64_t total = 0;
  int64_t last_total = 0;
  double share = 0;
};
