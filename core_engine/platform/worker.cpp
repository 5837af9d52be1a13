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
    // task added or a stop requested meanwhile is not slept through.
    wake.wait_unless([this] { return stop.load() || pool_->has_worker_task(type); });
  }
}
