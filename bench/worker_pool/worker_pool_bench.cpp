#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/platform/task_group.h"
#include "core_engine/platform/worker_pool.h"
#include "core_engine/platform/worker_task.h"

namespace {

constexpr int kTasks = 1000;

class EmptyTask : public WorkerTask {
 public:
  EmptyTask() : WorkerTask(WORKER_THREAD, 0) {}
  void run() override {}
};

// The anchor: one mutex and condition variable in front of a deque, served
// by as many threads as the pool has normal workers.
class PlainQueue {
 public:
  explicit PlainQueue(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void add(WorkerTask* task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(task);
    }
    wake_.notify_one();
  }
  void wait_for(int count) {
    std::unique_lock<std::mutex> lock(done_mutex_);
    done_cv_.wait(lock, [&] { return done_ >= count; });
    done_ = 0;
  }

 private:
  void serve() {
    for (;;) {
      WorkerTask* task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        task = queue_.front();
        queue_.pop_front();
      }
      task->run();
      {
        std::lock_guard<std::mutex> lock(done_mutex_);
        ++done_;
      }
      done_cv_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WorkerTask*> queue_;
  bool stop_ = false;
  std::mutex done_mutex_;
  std::condition_variable done_cv_;
  int done_ = 0;
  std::vector<std::thread> threads_;
};

std::vector<std::unique_ptr<EmptyTask>> make_tasks() {
  std::vector<std::unique_ptr<EmptyTask>> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(std::make_unique<EmptyTask>());
  return tasks;
}

}  // namespace

// 1000 empty tasks added one by one and waited for as a group.
static void BM_WorkerPoolEmptyTasks(benchmark::State& state) {
  WorkerPool::get_instance();
  WorkerPool* pool = WorkerPool::instance;
  auto tasks = make_tasks();
  for (auto _ : state) {
    TaskGroup group;
    for (auto& t : tasks) group.add(t.get());
    for (auto& t : tasks) pool->add_task(t.get());
    group.wait();
  }
  WorkerPool::release_instance();
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_WorkerPoolEmptyTasks)->UseRealTime();

static void BM_PlainQueueEmptyTasks(benchmark::State& state) {
  WorkerPool::get_instance();
  int threads = WorkerPool::instance->get_processor_count();
  WorkerPool::release_instance();
  PlainQueue queue(threads);
  auto tasks = make_tasks();
  for (auto _ : state) {
    for (auto& t : tasks) queue.add(t.get());
    queue.wait_for(kTasks);
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlainQueueEmptyTasks)->UseRealTime();

ORV_BENCH_RATIO("BM_WorkerPoolEmptyTasks", "BM_PlainQueueEmptyTasks", RatioReporter::TIME, 0);
