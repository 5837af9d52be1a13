#include "core_engine/platform/task_group.h"

#include <atomic>

#include "core_engine/platform/thread_number.h"
#include "core_engine/platform/worker_task.h"

void TaskGroup::add(WorkerTask* task) {
  task->group = this;
  tasks.push_back(task);
}

bool TaskGroup::is_done() const {
  int32_t c = std::atomic_ref<int32_t>(const_cast<int32_t&>(completed)).load();
  return c >= static_cast<int32_t>(tasks.size());
}

void TaskGroup::wait() {
  // Looked at only under the condition's mutex: seen there, the last
  // task_done has left it, and the owner may destroy the group.
  bool finished = false;
  while (!finished) done.wait_unless([this, &finished] { return finished = is_done(); });
}

void TaskGroup::task_done() {
  // Counted under the condition's mutex: the waiter cannot see the group
  // complete (and destroy it) before the signal is out.
  done.signal_if([this] {
    if (atomic_increment(&completed) != static_cast<int>(tasks.size())) return false;
    done_signals.fetch_add(1);
    return true;
  });
}
