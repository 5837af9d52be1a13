/*
 * Exercises the shared worker pool from acquisition to release. Tasks carry a kind and a priority:
 * kind 0 waits until the main thread calls run_main_thread_tasks(), kind 1 goes to worker threads,
 * and the priority picks one of two queues. Tasks are added singly or as a group whose completion
 * can be awaited. The pool is one counted instance for the process, so each test has to give it
 * back before anything its tasks refer to is destroyed.
 */
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/task_group.h"
#include "core_engine/platform/thread.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/platform/worker.h"
#include "core_engine/platform/worker_pool.h"
#include "core_engine/platform/worker_task.h"

namespace {

// Wraps a callable as a task, so that each test can state its work in place. With auto_delete the
// pool frees the task; otherwise the creator owns it and has to keep it alive until it has run or
// the pool is gone.
class FunctionTask : public WorkerTask {
 public:
  FunctionTask(int32_t kind, int32_t priority, std::function<void()> body, bool auto_delete = false)
      : WorkerTask(kind, priority, 0, auto_delete), body_(std::move(body)) {}
  void run() override {
    // An empty body is allowed, for tasks where only queueing and freeing matter.
    if (body_) body_();
  }

 private:
  std::function<void()> body_;
};

// Polls `done` (work on other threads, not time) until the deadline.
bool eventually(const std::function<bool()>& done,
                std::chrono::seconds deadline = std::chrono::seconds(20)) {
  // Uses the real clock on purpose: a ManualClock stands still between steps and would never reach
  // the deadline.
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Collects the kernel's names of the threads in this process. It is a multiset because names cut
// to 15 characters can coincide. A thread that ends during the listing may add an empty name.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  closedir(dir);
  return names;
}

// Gives every test a fresh pool. TearDown releases until the count reaches zero, whatever a failed
// test still held, and then removes the processor count override so the next pool sees the real
// machine.
class WorkerPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (WorkerPool::instance) WorkerPool::release_instance();
    WorkerPool::set_processor_count_override(0);
  }
};

}  // namespace

TEST_F(WorkerPoolTest, TenThousandTasksOfAGroupComplete) {
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  ASSERT_NE(pool, nullptr);
  int32_t n = pool->get_processor_count();
  // Position 0 stands for the main thread and has no worker. Positions 1 to n are the normal
  // workers and n + 1 to 2n the background ones, so 4 processors give 9 positions.
  ASSERT_EQ(pool->get_worker_positions(), 2 * n + 1);
  EXPECT_EQ(pool->get_worker(0), nullptr);

  std::atomic<int> ran{0};
  std::vector<std::unique_ptr<WorkerTask>> tasks;
  TaskGroup group;
  for (int i = 0; i < 10000; ++i) {
    // Auto-delete tasks of a group stay with their owner.
    tasks.push_back(std::make_unique<FunctionTask>(
        1, i % 2, [&] { ++ran; }, true));
    group.add(tasks.back().get());
  }
  pool->add_group(&group);
  group.wait();
  EXPECT_EQ(ran.load(), 10000);
  EXPECT_EQ(group.completed, 10000);
  // Completion is signalled once for the whole group, not once per task.
  EXPECT_EQ(group.done_signals.load(), 1);
  for (auto& t : tasks) EXPECT_EQ(t->get_state(), WorkerTask::DONE);

  // Thread names: the OS keeps 15 characters, the objects the whole name.
  std::multiset<std::string> expected;
  for (int32_t i = 0; i < n; ++i) {
    std::string normal = "WorkerNormal" + std::to_string(i);
    std::string background = "WorkerBackground" + std::to_string(i);
    EXPECT_EQ(pool->get_worker(1 + i)->get_name(), normal);
    EXPECT_EQ(pool->get_worker(1 + i)->type, 0);
    EXPECT_EQ(pool->get_worker(1 + n + i)->get_name(), background);
    EXPECT_EQ(pool->get_worker(1 + n + i)->type, 1);
    expected.insert(normal);
    // "WorkerBackground0" is cut to "WorkerBackgroun", which loses the index. With n processors
    // the same text is therefore expected n times.
    expected.insert(background.substr(0, 15));
  }
  std::multiset<std::string> seen;
  // Polled, since a worker that has just started may not carry its OS name yet.
  EXPECT_TRUE(eventually([&] {
    std::multiset<std::string> all = thread_names();
    seen.clear();
    for (const std::string& s : all) {
      // Leaves out the test's own thread and any others that are not workers.
      if (s.rfind("Worker", 0) == 0) seen.insert(s);
    }
    return seen == expected;
  }));
  EXPECT_EQ(seen, expected);
}

TEST_F(WorkerPoolTest, MainThreadTasksRunWithinTheBudget) {
  ManualClock clock;
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) {
    pool->add_task(new FunctionTask(
        0, 0,
        [&, i] {
          ran.push_back(i);
          clock.advance_milliseconds(10);
        },
        true));
  }
  // The budget is checked between tasks and a running one is not cut short. After the first task
  // 10 of the 16 ms are used, so a second one starts; at 20 ms the call stops with three tasks
  // left.
  pool->run_main_thread_tasks(16);
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
  pool->run_main_thread_tasks(16);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  pool->add_task(new FunctionTask(
      0, 1, [&] { ran.push_back(5); }, true));
  // A budget of 0 means no limit: task 4 moves the clock by 10 ms, and task 5 in the second queue
  // still runs.
  pool->run_main_thread_tasks(0);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // The workers stop before the clock goes.
  WorkerPool::release_instance();
}

TEST_F(WorkerPoolTest, MainThreadQueuesRunInOrder) {
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  std::string order;
  pool->add_task(new FunctionTask(
      0, 1,
      [&] {
        order += "b";
        // Queue 0 was found empty already: this waits for the next call.
        pool->add_task(new FunctionTask(
            0, 0, [&] { order += "c"; }, true));
      },
      true));
  // Added after "b" but placed in queue 0, which is emptied before queue 1, so "a" comes first.
  pool->add_task(new FunctionTask(
      0, 0, [&] { order += "a"; }, true));
  pool->run_main_thread_tasks(0);
  EXPECT_EQ(order, "ab");
  pool->run_main_thread_tasks(0);
  EXPECT_EQ(order, "abc");
}

TEST_F(WorkerPoolTest, MainThreadTasksDoNotRunOnAWorker) {
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  bool main_ran = false;
  pool->add_task(new FunctionTask(
      0, 0, [&] { main_ran = true; }, true));
  TaskGroup group;
  FunctionTask from_worker(1, 0, [&] { pool->run_main_thread_tasks(0); });
  // The task lives on the stack and the pool does not free it; group.wait() below makes sure it
  // has finished before it goes out of scope.
  group.add(&from_worker);
  pool->add_group(&group);
  group.wait();
  // The call made on the worker returned without touching the queue, so the task is still there
  // for the main thread.
  EXPECT_FALSE(main_ran);
  pool->run_main_thread_tasks(0);
  EXPECT_TRUE(main_ran);
}

TEST_F(WorkerPoolTest, EveryWorkerTaskRunsWithOneProcessor) {
  WorkerPool::set_processor_count_override(1);
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  // The main thread's position, one normal worker and one background worker: the smallest pool in
  // which both queues can be served.
  ASSERT_EQ(pool->get_worker_positions(), 3);
  for (int32_t queue : {0, 1}) {
    for (int round = 0; round < 3; ++round) {
      std::atomic<bool> ran{false};
      // Each added task wakes a worker, also once the worker sleeps.
      pool->add_task(new FunctionTask(
          1, queue, [&] { ran = true; }, true));
      EXPECT_TRUE(eventually([&] { return ran.load(); })) << queue << " " << round;
    }
  }
}

TEST_F(WorkerPoolTest, CountedAcquisition) {
  WorkerPool::set_processor_count_override(1);
  WorkerPool::get_instance();
  WorkerPool* first = WorkerPool::instance;
  WorkerPool::get_instance();
  EXPECT_EQ(WorkerPool::instance, first);
  // The second acquisition only raised the count, so this release lowers it and the pool stays.
  // The next one destroys it.
  WorkerPool::release_instance();
  EXPECT_EQ(WorkerPool::instance, first);
  WorkerPool::release_instance();
  EXPECT_EQ(WorkerPool::instance, nullptr);
  WorkerPool::release_instance();  // unbalanced: nothing
}

TEST_F(WorkerPoolTest, QueuedTasksAreNotRunAndFreedWhenMarked) {
  WorkerPool::set_processor_count_override(2);
  std::atomic<int> main_ran{0};
  // The pool is started and stopped with work still queued a thousand times, because an error in
  // shutdown may depend on timing and show up only now and then.
  for (int cycle = 0; cycle < 1000; ++cycle) {
    WorkerPool::get_instance();
    WorkerPool* pool = WorkerPool::instance;
    // Not marked for deletion and declared inside the loop, so the pool must neither free it nor
    // touch it after the release below.
    FunctionTask kept_main(0, 1, [&] { ++main_ran; });
    FunctionTask unknown_kept(7, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
      pool->add_task(new FunctionTask(
          0, i % 2, [&] { ++main_ran; }, true));
      // A worker may or may not reach this task before the release. Either way the pool has to
      // free it exactly once.
      pool->add_task(new FunctionTask(1, i % 2, nullptr, true));
    }
    pool->add_task(&kept_main);
    pool->add_task(new FunctionTask(7, 0, nullptr, true));  // unknown kind: freed
    pool->add_task(new FunctionTask(1, 9, nullptr, true));  // no such queue: freed
    pool->add_task(&unknown_kept);                          // not ours to free
    WorkerPool::release_instance();
    ASSERT_EQ(WorkerPool::instance, nullptr);
    // The object can still be read after the pool is gone, and its state shows that it was never
    // started.
    EXPECT_EQ(kept_main.get_state(), WorkerTask::WAITING);
  }
  // Nobody calls run_main_thread_tasks() here, so a count above 0 would mean that shutdown had run
  // main-thread work.
  EXPECT_EQ(main_ran.load(), 0);
}

TEST_F(WorkerPoolTest, AThreadLeftUnnumberedRunsNoMainThreadTasks) {
  WorkerPool::set_processor_count_override(1);
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  bool main_ran = false;
  pool->add_task(new FunctionTask(
      0, 0, [&] { main_ran = true; }, true));
  // Its number is left unset, so it takes one from the counter when it runs. If it kept 0 it would
  // look like the main thread and would run the queued task.
  Thread other;
  int other_number = 0;
  other.signal_run.connect([&] {
    other_number = get_thread_number();
    pool->run_main_thread_tasks(0);
  });
  ASSERT_EQ(other.start("unnumbered"), 0);
  other.join();
  EXPECT_NE(other_number, 0);
  EXPECT_FALSE(main_ran);
  pool->run_main_thread_tasks(0);
  EXPECT_TRUE(main_ran);
}

TEST_F(WorkerPoolTest, ANewTaskWakesTheSleepingWorkerNotTheBusyOne) {
  WorkerPool::set_processor_count_override(2);
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  const auto deadline = std::chrono::seconds(5);
  // Keeps one normal worker inside its task until the guard below counts down.
  std::latch unblock(1);
  std::atomic<bool> blocking{false};
  std::atomic<bool> ran[2] = {false, false};
  // Whatever fails, the blocked worker is let go and every worker joined
  // before the flags above go away.
  struct Release {
    std::latch& unblock;
    ~Release() {
      // The latch has to open first: releasing the pool joins its workers, and the blocked one
      // could not end before that.
      unblock.count_down();
      while (WorkerPool::instance) WorkerPool::release_instance();
    }
  } release{unblock};

  pool->add_task(new FunctionTask(
      1, 0,
      [&] {
        blocking = true;
        unblock.wait();
      },
      true));
  // One worker holds the latch, the other waits for work.
  ASSERT_TRUE(eventually([&] { return blocking.load() && pool->count_sleeping_workers(0) == 1; },
                         deadline));
  // One at a time: the turn of each task would fall once on the busy worker
  // if tasks were handed out in turn.
  for (int i = 0; i < 2; ++i) {
    pool->add_task(new FunctionTask(
        1, 0, [&ran, i] { ran[i] = true; }, true));
    ASSERT_TRUE(eventually([&] { return ran[i].load(); }, deadline))
        << "task " << i << " waits for the busy worker";
    // Waits until the free worker sleeps again, so the second task meets the same situation as the
    // first: one worker busy, one asleep.
    ASSERT_TRUE(eventually([&] { return pool->count_sleeping_workers(0) == 1; }, deadline));
  }
}

TEST_F(WorkerPoolTest, EachQueueRunsOnlyOnWorkersOfItsKind) {
  WorkerPool::set_processor_count_override(2);
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  const int32_t n = pool->get_processor_count();
  struct Case {
    bool as_group;
    int32_t queue;
  };
  for (Case c : {Case{false, 0}, Case{false, 1}, Case{true, 0}, Case{true, 1}}) {
    SCOPED_TRACE(testing::Message() << "group " << c.as_group << " queue " << c.queue);
    constexpr int kTasks = 50;
    // Each task writes only its own slot, and the slots are read after the group is done, so no
    // lock is needed.
    std::vector<pthread_t> ran_on(kTasks);
    std::vector<std::unique_ptr<WorkerTask>> tasks;
    TaskGroup group;
    for (int i = 0; i < kTasks; ++i) {
      tasks.push_back(std::make_unique<FunctionTask>(1, c.queue, [&ran_on, i] {
        ran_on[i] = pthread_self();
        // Long enough for the others to be handed to more than one worker.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }));
      group.add(tasks.back().get());
    }
    if (c.as_group) {
      pool->add_group(&group);
    } else {
      // Tasks added one by one still report to the group they were put in, so the same wait works
      // for both ways of adding.
      for (auto& t : tasks) pool->add_task(t.get());
    }
    // Polling first turns a task that never runs into a failure after the deadline; going straight
    // to group.wait() would hang.
    if (!eventually([&] { return group.is_done(); })) {
      // Joins the workers before the tasks go away; queued ones stay unrun.
      WorkerPool::release_instance();
      FAIL() << "the tasks did not all run";
    }
    group.wait();
    for (int i = 0; i < kTasks; ++i) {
      bool own_kind = false;
      for (int32_t w = 0; w < n; ++w) {
        // Queue 0 belongs to positions 1 to n and queue 1 to the n after them. With n = 2, queue 1
        // is compared with the workers at 3 and 4.
        const Worker* worker = pool->get_worker(1 + c.queue * n + w);
        own_kind = own_kind || (worker && pthread_equal(worker->get_handle(), ran_on[i]));
      }
      EXPECT_TRUE(own_kind) << "task " << i;
    }
  }
}
