#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core_engine/platform/condition.h"

class WorkerTask;

// Tasks queued together with WorkerPool::add_group; `done` is signalled once
// when the last of them has run. The group does not own its tasks.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Makes the task a member (before the group is queued).
  void add(WorkerTask* task);
  // Polling only: the last task may still be signalling when this turns
  // true, so wait before destroying the group.
  bool is_done() const;
  // Blocks until every task has run.
  void wait();
  // Called by WorkerTask::execute after each member has run.
  void task_done();

  std::vector<WorkerTask*> tasks;
  int32_t completed = 0;
  Condition done;
  // How often `done` was signalled.
  std::atomic<int32_t> done_signals{0};
};
