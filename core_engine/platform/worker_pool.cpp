/*
 * Keeps tasks in two main-thread queues and two worker queues, each pair behind its own mutex.
 * Worker threads take tasks with pop_task and sleep when their queue is empty; the main thread
 * drains its own queues in run_main_thread_tasks. Adding worker tasks first queues them and then
 * wakes sleepers, an order that keeps a task from being slept through. The pool lives from the
 * first get_instance to the matching last release_instance.
 */
#include "core_engine/platform/worker_pool.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "core_engine/platform/system_utilities.h"
#include "core_engine/platform/task_group.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/platform/worker.h"
#include "core_engine/platform/worker_task.h"

WorkerPool* WorkerPool::instance = nullptr;

namespace {

// Guards usage_count and pool_holder.
std::mutex usage_mutex;
uint32_t usage_count = 0;
std::unique_ptr<WorkerPool> pool_holder;
std::atomic<int32_t> processor_count_override{0};

bool valid_queue(int32_t queue) {
  return queue == 0 || queue == 1;
}

// A task that cannot be queued is still released as its owner asked.
void drop(WorkerTask* task) {
  if (task && task->should_delete_after_run()) delete task;
}

}  // namespace

void WorkerPool::get_instance() {
  std::lock_guard<std::mutex> lock(usage_mutex);
  if (usage_count == 0) pool_holder.reset(new WorkerPool());  // sets `instance`
  ++usage_count;
}

void WorkerPool::release_instance() {
  std::lock_guard<std::mutex> lock(usage_mutex);
  if (usage_count == 0) return;
  if (--usage_count == 0) {
    // The destructor joins the workers while usage_mutex is held, so a get_instance on another
    // thread waits until the old pool is gone. `instance` still points to the pool meanwhile, for
    // tasks that are just finishing.
    pool_holder.reset();
    instance = nullptr;
  }
}

void WorkerPool::set_processor_count_override(int32_t count) {
  processor_count_override.store(count);
}

WorkerPool::WorkerPool() : budget_clock(true), main_queue_mutex(), worker_queue_mutex() {
  // Set before the first worker starts, since tasks may reach the pool through it.
  instance = this;
  int32_t forced = processor_count_override.load();
  processor_count = forced > 0 ? forced : ::get_processor_count();
  int32_t n = processor_count;
  // For n = 4 that is 9 positions: 0 empty, 1 to 4 normal, 5 to 8 background.
  workers.resize(2 * n + 1);
  char name[32];
  for (int32_t i = 0; i < n; ++i) {
    auto w = std::make_unique<Worker>(this, 0);
    std::snprintf(name, sizeof(name), "WorkerNormal%i", i);
    if (w->start(name) != 0) continue;  // no thread: the position stays empty
    w->set_priority(1);
    workers[i + 1] = std::move(w);
  }
  for (int32_t j = 0; j < n; ++j) {
    auto w = std::make_unique<Worker>(this, 1);
    std::snprintf(name, sizeof(name), "WorkerBackground%i", j);
    if (w->start(name) != 0) continue;
    // Level 2 is nice value 5, which lets the normal workers go first when processors are short.
    w->set_priority(2);
    workers[n + 1 + j] = std::move(w);
  }
}

WorkerPool::~WorkerPool() {
  // All workers are told to stop before the first join, so they finish their current tasks side by
  // side rather than one after another.
  for (auto& w : workers) {
    if (w) w->request_stop();
  }
  for (auto& w : workers) {
    if (w) w->join();
  }
  // The threads have ended by now, so no worker can still be using its object or the queues.
  workers.clear();
  // Queued tasks are not run; those marked for deletion are freed.
  for (auto* queues : {main_queues, worker_queues}) {
    for (int q = 0; q < 2; ++q) {
      for (WorkerTask* t : queues[q]) drop(t);
      queues[q].clear();
    }
  }
}

void WorkerPool::add_task(WorkerTask* task) {
  if (!task) return;
  if (!valid_queue(task->priority)) {
    drop(task);
    return;
  }
  // Read before queueing: a worker may run and free the task at once.
  int32_t queue = task->priority;
  if (task->kind == WorkerTask::WORKER_THREAD) {
    worker_queue_mutex.lock();
    worker_queues[queue].push_back(task);
    worker_queue_mutex.unlock();
    // Must follow the push: a worker that is still awake is not signalled and finds the task by
    // looking at the queue again.
    wake_sleeping(queue, 1);
  } else if (task->kind == WorkerTask::MAIN_THREAD) {
    // Nobody is woken for these: they wait for the next run_main_thread_tasks.
    main_queue_mutex.lock();
    main_queues[queue].push_back(task);
    main_queue_mutex.unlock();
  } else {
    drop(task);
  }
}

void WorkerPool::add_group(TaskGroup* group) {
  // Counted locally because the group may not be touched after the unlock: its tasks may already
  // have run and its owner may have destroyed it.
  int32_t queued[2] = {0, 0};
  worker_queue_mutex.lock();
  // The task's kind is not looked at here: members go to the worker queues whatever it says.
  for (WorkerTask* t : group->tasks) {
    if (!t || !valid_queue(t->priority)) continue;
    worker_queues[t->priority].push_back(t);
    ++queued[t->priority];
  }
  worker_queue_mutex.unlock();
  for (int32_t q = 0; q < 2; ++q) wake_sleeping(q, queued[q]);
}

WorkerTask* WorkerPool::pop_task(int32_t kind, int32_t queue) {
  if (!valid_queue(queue)) return nullptr;
  std::deque<WorkerTask*>* queues;
  Mutex* mutex;
  if (kind == WorkerTask::WORKER_THREAD) {
    queues = worker_queues;
    mutex = &worker_queue_mutex;
  } else if (kind == WorkerTask::MAIN_THREAD) {
    queues = main_queues;
    mutex = &main_queue_mutex;
  } else {
    return nullptr;
  }
  // Held from the empty check to the removal, so two workers cannot take the same task.
  MutexLock lock(*mutex);
  if (queues[queue].empty()) return nullptr;
  WorkerTask* t = queues[queue].front();
  queues[queue].pop_front();
  return t;
}

// `queue` must be 0 or 1; it is not checked here.
bool WorkerPool::has_worker_task(int32_t queue) {
  MutexLock lock(worker_queue_mutex);
  return !worker_queues[queue].empty();
}

void WorkerPool::run_main_thread_tasks(uint32_t budget_ms) {
  if (!is_main_thread()) return;
  int64_t elapsed = 0;
  if (budget_ms) {
    budget_clock.restart();
    elapsed = budget_clock.get_elapsed() / 1000;
    if (elapsed >= budget_ms) return;
  }
  // Queue 1 is reached once queue 0 is empty, and q does not go back: a queue 0 task added by a
  // queue 1 task waits for the next call.
  int q = 0;
  // The budget is compared between tasks: one task may run past it.
  while (q < 2 && (budget_ms == 0 || elapsed < budget_ms)) {
    main_queue_mutex.lock();
    if (main_queues[q].empty()) {
      main_queue_mutex.unlock();
      ++q;
      continue;
    }
    WorkerTask* task = main_queues[q].front();
    main_queues[q].pop_front();
    // Released before the task runs, so the task can queue further main-thread work itself.
    main_queue_mutex.unlock();
    if (!task) {
      ++q;
      continue;
    }
    bool free_after = task->should_delete_after_run();
    task->execute();
    if (free_after) delete task;
    // With a budget of 5 and tasks of 3 ms each, elapsed is 3 after the first and 6 after the
    // second, which ends the loop.
    if (budget_ms) elapsed = budget_clock.get_elapsed() / 1000;
  }
}

void WorkerPool::wake_sleeping(int32_t queue, int32_t count) {
  int32_t n = processor_count;
  // Normal workers sit at 1..n, background ones at n+1..2n. Workers that
  // are awake look at the queue before they sleep again.
  for (int32_t i = 0; i < n && count > 0; ++i) {
    Worker* w = workers[1 + queue * n + i].get();
    // Only a worker woken by this very call counts, so concurrent callers wake different workers.
    if (w && w->wake_if_sleeping()) --count;
  }
}

// A snapshot: workers may fall asleep or be woken during the count.
int32_t WorkerPool::count_sleeping_workers(int32_t queue) const {
  if (!valid_queue(queue)) return 0;
  int32_t n = processor_count;
  int32_t sleeping = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Worker* w = workers[1 + queue * n + i].get();
    if (w && w->is_sleeping()) ++sleeping;
  }
  return sleeping;
}

void WorkerPool::wake_workers(bool all) {
  for (int32_t q = 0; q < 2; ++q) wake_sleeping(q, all ? processor_count : 1);
}
