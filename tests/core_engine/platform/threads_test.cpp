/*
 * Checks the threading layer: mutexes, conditions, per-thread values, thread numbers and the
 * Thread class with its run signal. Results from other threads are written to locals and read
 * after join(), or passed through atomics while the thread is still running. Thread numbers come
 * from one counter for the whole process, so those tests compare numbers with each other and not
 * with fixed values, except for the main thread's 0.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros. Clang is asked through __has_feature, which sits
// in a nested condition because a preprocessor without it could not parse the expression.
#define HEAP_STATISTICS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_STATISTICS 1
#endif
#endif
#ifdef HEAP_STATISTICS
// The sanitizers' runtime; GCC installs no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "core_engine/platform/condition.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/system_utilities.h"
#include "core_engine/platform/thread.h"
#include "core_engine/platform/thread_local.h"
#include "core_engine/platform/thread_number.h"

using namespace std::chrono_literals;

TEST(Mutex, NameIsCopiedAndCanBeCleared) {
  Mutex unnamed;
  EXPECT_EQ(unnamed.get_name(), nullptr);
  std::string n = "screen_shot_mutex";
  Mutex named(n.c_str());
  n[0] = 'X';
  EXPECT_STREQ(named.get_name(), "screen_shot_mutex");
  named.set_name("other");
  EXPECT_STREQ(named.get_name(), "other");
  named.set_name(nullptr);
  EXPECT_EQ(named.get_name(), nullptr);
}

TEST(Mutex, RecursiveLockBlocksOtherThreadsUntilBothUnlocks) {
  Mutex m("recursive");
  ASSERT_EQ(m.lock(), 0);
  ASSERT_EQ(m.lock(), 0);
  // The attempt needs a thread of its own, since the owner of a recursive mutex would always
  // succeed. A lock that is obtained is given back at once, so the probe leaves the mutex as it
  // was.
  auto other_try = [&] {
    bool got = false;
    std::thread t([&] {
      got = m.try_lock();
      if (got) m.unlock();
    });
    t.join();
    return got;
  };
  EXPECT_FALSE(other_try());
  m.unlock();
  EXPECT_FALSE(other_try());
  m.unlock();
  EXPECT_TRUE(other_try());
}

TEST(Mutex, NonRecursiveTryLockFailsOnSecondAttempt) {
  // The second argument makes the mutex non-recursive, so even the owning thread is refused a
  // second lock.
  Mutex m(nullptr, true);
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());
  m.unlock();
}

TEST(Condition, TimedWaitWithoutSignalReturnsAfterItsTime) {
  Condition c;
  auto t0 = std::chrono::steady_clock::now();
  c.wait_for(300);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  // Only the lower bound is checked; a loaded machine may wake the thread much later.
  EXPECT_GE(elapsed, 300ms);
}

TEST(Condition, SignalBeforeWaitIsLost) {
  Condition c;
  c.signal();  // nobody waits: lost
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    c.wait();
    woke = true;
  });
  std::this_thread::sleep_for(100ms);
  // The early signal was not stored: after 100 ms the waiter, which began after it, is still
  // waiting.
  EXPECT_FALSE(woke.load());
  // Keep signalling until the waiter is in its wait (a signal can be lost
  // again if it races ahead of the wait).
  while (!woke.load()) {
    c.signal();
    std::this_thread::sleep_for(1ms);
  }
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST(ThreadLocal, ValuesDifferPerThread) {
  ThreadLocal<int> tl;
  tl.get() = 7;
  int seen_in_other = -1;
  std::thread t([&] {
    seen_in_other = tl.get();
    tl.get() = 99;
  });
  t.join();
  // A thread's first access finds a fresh 0, not the 7 held by the creating thread.
  EXPECT_EQ(seen_in_other, 0);
  EXPECT_EQ(tl.get(), 7);
}

TEST(ThreadNumbers, GetNeverAssignsAndAssignIsStable) {
  int got = -1, first = -1, second = -1, after = -1;
  std::thread t([&] {
    got = get_thread_number();
    first = assign_thread_number();
    second = assign_thread_number();
    after = get_thread_number();
  });
  t.join();
  // 0 means "no number yet" here, but it is also the main thread's number, so get_thread_number()
  // alone can't tell the two apart.
  EXPECT_EQ(got, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(after, first);
  int a = -1, b = -1;
  std::thread t2([&] { a = assign_thread_number(); });
  t2.join();
  std::thread t3([&] { b = assign_thread_number(); });
  t3.join();
  EXPECT_EQ(b, a + 1);  // one number consumed per thread
}

TEST(ThreadNumbers, MainThreadHoldsZeroAndNoOtherThreadIsGivenIt) {
  EXPECT_EQ(get_thread_number(), 0);
  EXPECT_EQ(assign_thread_number(), 0);
  int other = -1;
  std::thread t([&] { other = assign_thread_number(); });
  t.join();
  EXPECT_GT(other, 0);
  EXPECT_EQ(get_thread_number(), 0);
}

TEST(ThreadNumbers, MainThreadIsRecognised) {
  EXPECT_TRUE(is_main_thread());
  // Starts as true, so the check passes only if the thread really ran and wrote false.
  bool other = true;
  std::thread t([&] { other = is_main_thread(); });
  t.join();
  EXPECT_FALSE(other);
}

TEST(Atomics, ReturnTheNewValue) {
  int v = 5;
  EXPECT_EQ(atomic_increment(&v), 6);
  EXPECT_EQ(atomic_decrement(&v), 5);
}

namespace {
// Reads the name the kernel holds for a thread. The entry disappears with the thread, so the
// caller has to keep it alive meanwhile.
std::string read_comm(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string s;
  std::getline(in, s);
  return s;
}
}  // namespace

TEST(Thread, DefaultRunPublishesNumberEmitsSignalAndNamesOsThread) {
  Thread t;
  // A number set before start() is the one the new thread reports, instead of one from the
  // counter.
  t.number = 42;
  std::atomic<bool> release{false};
  std::atomic<int> seen_number{-1};
  std::atomic<pid_t> tid{0};
  t.signal_run.connect([&] {
    seen_number = get_thread_number();
    // The id is stored last and doubles as the sign that the handler is running; the test waits
    // for it to leave 0.
    tid = gettid();
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_EQ(t.start("WorkerBackgroundLongName7"), 0);
  while (tid.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(t.get_name(), "WorkerBackgroundLongName7");
  EXPECT_EQ(read_comm(tid.load()), "WorkerBackgroun");  // cut to 15 bytes
  release = true;
  EXPECT_EQ(t.join(), 0);
  EXPECT_EQ(seen_number.load(), 42);
  EXPECT_EQ(t.state, 0u);
}

TEST(Thread, DefaultRunOfAnUnnumberedThreadTakesTheNextNumber) {
  Thread a, b;
  int seen_a = -1, seen_b = -1;
  a.signal_run.connect([&] { seen_a = get_thread_number(); });
  b.signal_run.connect([&] { seen_b = get_thread_number(); });
  ASSERT_EQ(a.start("unnumbered_a"), 0);
  a.join();
  ASSERT_EQ(b.start("unnumbered_b"), 0);
  b.join();
  EXPECT_GT(seen_a, 0);
  EXPECT_GT(seen_b, seen_a);
  EXPECT_EQ(a.number, 0);  // the creator's field is left alone
}

TEST(Thread, CanBeStartedAgainAfterJoin) {
  Thread t;
  std::atomic<int> runs{0};
  t.signal_run.connect([&] { ++runs; });
  ASSERT_EQ(t.start("again"), 0);
  t.join();
  // A null name keeps the one from the earlier start, as the last check shows.
  ASSERT_EQ(t.start(nullptr), 0);
  t.join();
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(t.get_name(), "again");
}

// An entity's thread starts again after every immediate load: the numbers of
// ended threads must not pile up.
TEST(Thread, EndedThreadsLeaveNothingOnTheHeap) {
#ifndef HEAP_STATISTICS
  GTEST_SKIP() << "needs a sanitizer's heap statistics";
#else
  Thread t;
  t.signal_run.connect([] {});
  // The first start may fill the C library's caches for threads.
  ASSERT_EQ(t.start("heap_probe"), 0);
  t.join();
  // Measured after one full round, so only growth per start counts. If each of the 64 rounds left
  // a single byte behind, the totals would differ.
  const size_t before = __sanitizer_get_current_allocated_bytes();
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(t.start(nullptr), 0);
    t.join();
  }
  EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
#endif
}

TEST(Thread, PriorityLevelsMapToNiceValues) {
  struct Case {
    int level;
    int nice;
  };
  // Levels 0 to 2 map to -5, 0 and 5. Anything else, such as 7 or -1, is treated as normal and
  // gives 0.
  for (Case c : {Case{0, -5}, Case{1, 0}, Case{2, 5}, Case{7, 0}, Case{-1, 0}}) {
    EXPECT_EQ(Thread::priority_nice_value(c.level), c.nice) << c.level;
  }
  // +5 is always allowed; the running thread's nice value shows it.
  Thread t;
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  t.signal_run.connect([&] {
    started = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_EQ(t.start("prio"), 0);
  while (!started.load()) std::this_thread::sleep_for(1ms);
  // On Linux the nice value belongs to a thread, and getpriority() accepts a thread id here. The
  // thread is held in its handler so that the id stays valid.
  int before = getpriority(PRIO_PROCESS, static_cast<id_t>(t.get_os_id()));
  t.set_priority(2);
  int after = getpriority(PRIO_PROCESS, static_cast<id_t>(t.get_os_id()));
  release = true;
  t.join();
  // If the process already runs at a nice value above 5, setting 5 would raise its priority, which
  // needs a privilege, so nothing is checked then.
  if (before <= 5) {
    EXPECT_EQ(after, 5);
  }
}

TEST(SystemUtilities, ProcessorCountIsStableAndPositive) {
  int32_t n = get_processor_count();
  EXPECT_GT(n, 0);
  EXPECT_EQ(get_processor_count(), n);
  // Counts configured processors, which can be more than those online at the moment.
  EXPECT_EQ(n, static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF)));
}

TEST(SystemUtilities, CycleCounterFitsIn32Bits) {
  for (int i = 0; i < 100; ++i) EXPECT_LE(read_cycle_counter(), 0xFFFFFFFFull);
}

TEST(ThreadNumbers, AskingFirstDoesNotKeepANumberFromTheCounter) {
  int asked = -1, mine = -1, next = -1;
  std::thread t([&] {
    asked = get_thread_number();
    mine = assign_thread_number();
  });
  t.join();
  std::thread t2([&] { next = assign_thread_number(); });
  t2.join();
  EXPECT_EQ(asked, 0);
  // Had the first question tied the thread to 0, assigning would have taken nothing from the
  // counter and the second thread could have received the same number.
  EXPECT_NE(mine, next);  // the asking thread took its own number
  EXPECT_EQ(next, mine + 1);
}
