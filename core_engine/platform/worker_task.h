#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/platform/mutex.h"

class TaskGroup;

// A unit of work for the WorkerPool, run on the main thread (kind 0) or on a
// worker thread (kind 1). Subclasses implement run.
class WorkerTask {
 public:
  enum Kind : int32_t { MAIN_THREAD = 0, WORKER_THREAD = 1 };
  enum State : int32_t { WAITING = 0, RUNNING = 1, DONE = 2 };

  WorkerTask(int32_t kind, int32_t priority, uint8_t flag = 0, bool auto_delete = false,
             int32_t user_value = 0);
  virtual ~WorkerTask();
  WorkerTask(const WorkerTask&) = delete;
  WorkerTask& operator=(const WorkerTask&) = delete;

  // Runs the task and counts it done in its group.
  void execute();
  virtual void run() = 0;

  // Whether whoever ran the task must destroy it now.
  bool should_delete_after_run() const { return auto_delete && !group; }

  int32_t get_state() const { return state.load(); }

  int32_t id;
  // Queue index, 0 or 1.
  int32_t priority;
  int32_t kind;
  int32_t user_value;
  std::atomic<int32_t> state{WAITING};
  uint8_t flag;
  bool auto_delete;
  TaskGroup* group = nullptr;

 protected:
  // Free for subclasses; the base only frees them.
  std::vector<void*> pointers;
  std::unique_ptr<Mutex> mutex;
  int32_t counter = 0;
  uint8_t counter_flag = 0;
};
