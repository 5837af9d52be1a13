#include "core_engine/platform/worker_task.h"

#include "core_engine/platform/task_group.h"
#include "core_engine/platform/thread_number.h"

namespace {
int task_ids = 0;
}

WorkerTask::WorkerTask(int32_t task_kind, int32_t queue, uint8_t task_flag, bool delete_after_run,
                       int32_t value)
    : id(atomic_increment(&task_ids)),
      priority(queue),
      kind(task_kind),
      user_value(value),
      flag(task_flag),
      auto_delete(delete_after_run) {}

WorkerTask::~WorkerTask() = default;

void WorkerTask::execute() {
  state.store(RUNNING);
  run();
  // Read before DONE: an owner watching the state may free the task then.
  TaskGroup* g = group;
  state.store(DONE);
  if (g) g->task_done();
}
