#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core_engine/platform/mutex.h"
#include "core_engine/platform/stopwatch.h"

class TaskGroup;
class Worker;
class WorkerTask;

// Runs WorkerTasks on the main thread within a per-frame budget, or on n
// normal and n background worker threads for n processors. A counted
// singleton: get_instance acquires it, release_instance gives it back.
class WorkerPool {
 public:
  virtual ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Creates the pool on the first acquisition; reach it through `instance`.
  static void get_instance();
  // Destroys the pool when the last user releases it.
  static void release_instance();
  static WorkerPool* instance;

  // Processor count for pools created from now on; 0 asks the system.
  static void set_processor_count_override(int32_t count);

  // Queues by kind and priority (queue 0 or 1) and wakes a sleeping worker
  // of that queue's kind, if any: busy ones take it when they are done. A
  // task that cannot be queued is dropped, and freed when it is marked for
  // deletion.
  void add_task(WorkerTask* task);
  // Queues every task of the group on the worker queue of its priority and
  // wakes as many sleeping workers of each kind as it queued tasks for it.
  void add_group(TaskGroup* group);
  // The front task of that queue, or none.
  WorkerTask* pop_task(int32_t kind, int32_t queue);
  bool has_worker_task(int32_t queue);
  // Main thread only: runs queue 0, then queue 1, while the time spent stays
  // below `budget_ms` (0: no limit). Elsewhere it does nothing.
  void run_main_thread_tasks(uint32_t budget_ms);
  // Every sleeping worker, or one sleeping worker of each kind.
  void wake_workers(bool all);
  // How many workers serving `queue` wait for work, not yet woken.
  int32_t count_sleeping_workers(int32_t queue) const;

  int32_t get_processor_count() const { return processor_count; }
  // Position 0 (the main thread) is empty; 1..n normal, n+1..2n background.
  Worker* get_worker(int32_t position) const { return workers[position].get(); }
  int32_t get_worker_positions() const { return static_cast<int32_t>(workers.size()); }

 private:
  WorkerPool();
  // Wakes up to `count` sleeping workers of the kind serving `queue`.
  void wake_sleeping(int32_t queue, int32_t count);

  std::vector<std::unique_ptr<Worker>> workers;
  int32_t processor_count = 0;
  Stopwatch budget_clock;
  Mutex main_queue_mutex;
  std::deque<WorkerTask*> main_queues[2];
  Mutex worker_queue_mutex;
  std::deque<WorkerTask*> worker_queues[2];
};
