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
  void wake_up() { wake.signal(); }
  // Makes the thread return; it finishes the task it is running first.
  void request_stop();

  int32_t type;
  Condition wake;
  std::atomic<bool> stop{false};

 private:
  WorkerPool* pool_;
};
