#include "core_engine/platform/worker.h"

#include "core_engine/platform/thread_number.h"
#include "core_engine/platform/worker_pool.h"
#include "core_engine/platform/worker_task.h"

Worker::Worker(WorkerPool* pool, int32_t worker_type) : type(worker_type), pool_(pool) {}

void Worker::request_stop() {
  wake.signal_if([this] {
    stop.store(true);
    return true;
  });
}

bool Worker::wake_if_sleeping() {
  // A worker seen awake here looks at the queue again before it sleeps, and
  // sees work queued before this call.
  if (!sleeping_.load()) return false;
  bool woke = false;
  wake.signal_if([this, &woke] {
    // Cleared here so that the next waker picks another worker.
    woke = sleeping_.exchange(false);
    return woke;
  });
  return woke;
}

void Worker::run() {
  assign_thread_number();
  while (!stop.load()) {
    if (WorkerTask* task = pool_->pop_task(WorkerTask::WORKER_THREAD, type)) {
      // Decided before running: a group's owner may free the task as soon
      // as it has run.
      bool free_after = task->should_delete_after_run();
      task->execute();
      if (free_after) delete task;
      continue;
    }
    // Queue and stop are looked at again under the condition's mutex, so a
    // task added or a stop requested meanwhile is not slept through. The
    // flag goes up first: a task queued after the look finds it up.
    wake.wait_unless([this] {
      sleeping_.store(true);
      if (!stop.load() && !pool_->has_worker_task(type)) return false;
      sleeping_.store(false);
      return true;
    });
    sleeping_.store(false);
  }
}
