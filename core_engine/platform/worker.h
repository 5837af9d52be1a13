#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core_engine/platform/condition.h"
#include "core_engine/platform/thread.h"

class WorkerPool;

// One thread of the WorkerPool, serving the worker queue numbered `type`
// (0 normal, 1 background). The full name stays in Thread::name; the OS
// keeps only its first 15 characters.
class Worker : public Thread {
 public:
  Worker(WorkerPool* pool, int32_t worker_type);

  void run() override;
  // Wakes the worker if it waits for work and nobody has woken it yet;
  // returns whether this call did. Call after queueing the work.
  bool wake_if_sleeping();
  // Waiting for work, and not yet woken.
  bool is_sleeping() const { return sleeping_.load(); }
  // Makes the thread return; it finishes the task it is running first.
  void request_stop();

  int32_t type;
  Condition wake;
  std::atomic<bool> stop{false};

 private:
  WorkerPool* pool_;
  // Set under `wake`'s mutex before the queue is looked at; cleared by the
  // worker when it finds work and by whoever wakes it, so that a waker who
  // finds it set is sure to be heard and the next one picks another worker.
  std::atomic<bool> sleeping_{false};
};
