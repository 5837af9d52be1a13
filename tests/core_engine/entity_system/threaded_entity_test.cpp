/*
 * Checks which thread handles a ThreadedEntity's messages and how that thread starts, stops and
 * ends. Worker records each handled message in a list under a mutex, and the tests wait on that
 * list or on atomic flags instead of sleeping for fixed times. Messages arrive through an
 * EntitySystem, by post_message and then update, or directly through input_message on a worker
 * without a manager. Closing the worker's gate holds its thread inside an iteration, so a test can
 * fill the inbox or ask for a stop at a known point. The fixture compares the count of live
 * messages before and after each test, which exposes a message that was not freed.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/proxy_entity.h"
#include "core_engine/entity_system/threaded_entity.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/thread_number.h"
#include "tests/support/recording_logger.h"

namespace {

using Clock = std::chrono::steady_clock;

// Spins until `done` or a generous deadline; true when done.
bool wait_for(const std::function<bool()>& done) {
  // The deadline just turns a hang into a failure. The condition is tested before the time in each
  // turn, so a result that is already there returns at once.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Where a handler ran.
struct Seen {
  // Copied out of the message, which may be freed as soon as the handler returns.
  std::string type;
  std::thread::id thread;
  bool main_thread;
  int thread_number;
  // The type a message made inside the handler starts with.
  std::string new_msg_type;
};

// "work" is handled on the entity's thread while it runs, "ping" at once on
// whoever delivers it. The iteration can be held at a gate.
class Worker : public ThreadedEntity {
 public:
  // The counter is optional and not owned; it has to outlive the worker.
  explicit Worker(std::atomic<int>* alive = nullptr) : alive_(alive) {
    if (alive_) ++*alive_;
  }
  ~Worker() override {
    // The thread must end here, in the most derived destructor: it calls thread_iteration and note
    // and uses the mutex, list and flags below, which are destroyed right after this body. The
    // gate must be open by then, or the wait would not end.
    stop_and_flush();
    if (alive_) --*alive_;
  }

  // Both types lead to the same method, so a difference between their records comes from the kind
  // of registration alone.
  void register_message_handlers() override {
    ThreadedEntity::register_message_handlers();
    add_message_handler("work", &Worker::note);
    add_immediate_message_handler("ping", &Worker::note);
  }

  void note(Message* msg) {
    // new_msg takes its type from the message being handled. A "ping" on the main thread and a
    // "work" on the entity's thread can run at the same time, and each must see its own type here.
    Message* made = new_msg();
    Seen entry{msg->get_type(), std::this_thread::get_id(), is_main_thread(), get_thread_number(),
               made->get_type()};
    // Freed at once, or the fixture's message count would not balance.
    delete_msg(made);
    // note runs on two threads. The lock covers the push alone, so the handlers can overlap in the
    // part above.
    std::lock_guard<std::mutex> hold(seen_mutex);
    seen.push_back(std::move(entry));
  }

  void thread_iteration() override {
    // Marks the thread's end: thread-local objects die before a join
    // returns.
    struct ExitMark {
      // Points at the flag of the worker whose iteration created the mark. Nothing sets the flag
      // back, so after a restart it still tells of the first thread's end.
      std::atomic<bool>* flag;
      ~ExitMark() { *flag = true; }
    };
    // Built on the first pass of each thread and skipped on later ones, so a thread that never
    // reached an iteration leaves no mark.
    thread_local ExitMark mark{&thread_ended};
    static_cast<void>(mark);
    // Raised after the mark exists and before the inbox is taken in this pass. A test that sees it
    // knows both.
    at_gate = true;
    while (!gate_open.load()) std::this_thread::yield();
    ThreadedEntity::thread_iteration();
  }

  // Takes its notes before the base handler runs, so they show the state in which shutdown found
  // the thread.
  void shutdown_entity(Message* msg) override {
    running_at_shutdown = is_running();
    ended_at_shutdown = thread_ended.load();
    shutdown_on_main = is_main_thread();
    ThreadedEntity::shutdown_entity(msg);
  }

  std::vector<Seen> take_seen() {
    std::lock_guard<std::mutex> hold(seen_mutex);
    // Leaves an empty list behind, so seen_count() starts from 0 for the next step of a test.
    return std::exchange(seen, {});
  }
  size_t seen_count() {
    std::lock_guard<std::mutex> hold(seen_mutex);
    return seen.size();
  }

  std::mutex seen_mutex;
  std::vector<Seen> seen;
  std::atomic<bool> gate_open{true};
  std::atomic<bool> at_gate{false};
  std::atomic<bool> thread_ended{false};
  // These three start with the failing values, so a shutdown handler that never ran cannot pass
  // for a good one.
  bool running_at_shutdown = true;
  bool ended_at_shutdown = false;
  bool shutdown_on_main = false;

 private:
  std::atomic<int>* alive_;
};

// A message as a queue hands it over: one life.
Message* heap_message(const char* type) {
  // The caller owns the message until input_message returns true; otherwise it has to destroy it.
  auto* msg = new Message;
  msg->set_type(type);
  msg->set_sender("tester", 1);
  msg->life = 1;
  return msg;
}

// A worker outside any manager, delivered to directly.
std::unique_ptr<Worker> loose_worker() {
  // No manager prepares this worker, so its name and handlers are set here. Without the handlers
  // neither "work" nor "ping" would reach note.
  auto worker = std::make_unique<Worker>();
  worker->set_info("worker", 0);
  worker->register_message_handlers();
  return worker;
}

class ThreadedEntityThreads : public testing::Test {
 protected:
  void SetUp() override { start = Message::get_message_count(); }
  // Runs after the test body's locals are gone, so loose workers and systems have already released
  // their messages.
  void TearDown() override { EXPECT_EQ(Message::get_message_count(), start); }

  RecordingLogger logger;
  // Lets the shutdowns measure their wait.
  ManualClock clock;
  CentralTimer timer;
  int32_t start = 0;
};

}  // namespace

// Of the four combinations, only "work" sent to a running worker is queued. The other three are
// handled inside input_message, on the caller's thread, and the message stays with the caller.
TEST_F(ThreadedEntityThreads, DeliveryGoesWhereTheStateAndTypeSay) {
  struct Case {
    bool started;
    const char* type;
    bool on_entity_thread;
    bool consumed;
  };
  const Case cases[] = {
      {false, "work", false, false},
      {false, "ping", false, false},
      {true, "work", true, true},
      {true, "ping", false, false},
  };
  const std::thread::id main_id = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.started ? " running" : " stopped"));
    auto worker = loose_worker();
    if (c.started) worker->start_thread();
    Message* msg = heap_message(c.type);
    const bool consumed = worker->input_message(msg);
    EXPECT_EQ(consumed, c.consumed);
    // A consumed message belongs to the worker and may be gone already, so it is not touched
    // again.
    if (!consumed) Message::destroy(msg);
    // Needed for the queued case; in the others the record exists before input_message returns.
    ASSERT_TRUE(wait_for([&] { return worker->seen_count() == 1; }));
    const std::vector<Seen> seen = worker->take_seen();
    EXPECT_EQ(seen[0].thread != main_id, c.on_entity_thread);
    EXPECT_EQ(seen[0].main_thread, !c.on_entity_thread);
    if (c.on_entity_thread) {
      EXPECT_NE(seen[0].thread_number, 0);
    }
    EXPECT_EQ(seen[0].new_msg_type, c.type);
    worker->stop_and_flush();
  }
}

TEST_F(ThreadedEntityThreads, HandlersOfBothKindsOverlapWithoutMixingTheirTypes) {
  EntitySystem system;
  system.get_entity_manager()->register_entity_type("worker",
                                                    [] { return std::make_unique<Worker>(); });
  system.get_entity_manager()->initialize_entity("worker", 0);
  // The new entity is looked up after an update has processed its initialization.
  system.update();
  auto* worker = static_cast<Worker*>(system.get_entity_manager()->get_entity("worker", 0));
  worker->start_thread();
  // Twice: still one thread.
  worker->start_thread();

  constexpr int kEach = 300;
  for (int i = 0; i < kEach; ++i) {
    system.post_message("work", "worker", 0);
    system.post_message("ping", "worker", 0);
    // Delivering every tenth round sends batches of 20, so the entity's thread works through
    // "work" while this thread handles "ping". The last such update is at i = 290; the 18 messages
    // of the nine remaining rounds go out with the update after the loop.
    if (i % 10 == 0) system.update();
  }
  system.update();
  ASSERT_TRUE(wait_for([&] { return worker->seen_count() == 2 * kEach; }));

  std::set<std::thread::id> work_threads;
  int mixed = 0;
  for (const Seen& seen : worker->take_seen()) {
    if (seen.new_msg_type != seen.type) ++mixed;
    if (seen.type == "work") {
      work_threads.insert(seen.thread);
      EXPECT_FALSE(seen.main_thread);
    } else {
      EXPECT_EQ(seen.thread, std::this_thread::get_id());
    }
  }
  EXPECT_EQ(mixed, 0);
  // One id among all 300 "work" records shows that the second start_thread() added no thread.
  EXPECT_EQ(work_threads.size(), 1u);
  EXPECT_EQ(work_threads.count(std::this_thread::get_id()), 0u);

  // Stopped, messages are handled by whoever delivers them; restarted, by a
  // thread again.
  worker->stop_thread();
  EXPECT_FALSE(worker->is_running());
  system.post_message("work", "worker", 0);
  system.update();
  // No wait is needed: with the thread stopped, the handler ran inside update().
  ASSERT_EQ(worker->seen_count(), 1u);
  EXPECT_TRUE(worker->take_seen()[0].main_thread);
  worker->restart_thread();
  system.post_message("work", "worker", 0);
  system.update();
  ASSERT_TRUE(wait_for([&] { return worker->seen_count() == 1; }));
  EXPECT_FALSE(worker->take_seen()[0].main_thread);
  system.shutdown();
}

TEST_F(ThreadedEntityThreads, ShutdownJoinsTheThreadBeforeItsHandler) {
  // Declared outside the block because the worker's destructor still counts down in it.
  std::atomic<int> alive{0};
  Worker* worker = nullptr;
  {
    EntitySystem system;
    system.get_entity_manager()->register_entity_type(
        "worker", [&] { return std::make_unique<Worker>(&alive); });
    system.get_entity_manager()->initialize_entity("worker", 0);
    system.update();
    worker = static_cast<Worker*>(system.get_entity_manager()->get_entity("worker", 0));
    worker->start_thread();
    // Makes sure the thread has built its exit mark; without it thread_ended could not become
    // true.
    ASSERT_TRUE(wait_for([&] { return worker->at_gate.load(); }));

    bool handler_ok = false;
    sigc::connection check = system.frame_processed_signal().connect([&] {
      // Once handler_ok is set the worker is not read again, since later frames of the shutdown
      // may destroy it.
      if (!worker || handler_ok) return;
      if (worker->ended_at_shutdown) {
        handler_ok = !worker->running_at_shutdown && worker->shutdown_on_main;
      }
    });
    system.shutdown();
    // The lambda refers to locals of this block that are destroyed before the system.
    check.disconnect();
    EXPECT_TRUE(handler_ok);
    worker = nullptr;
    // Checked while the system still exists, so it was shutdown() that destroyed the worker and
    // not the system's destructor.
    EXPECT_EQ(alive.load(), 0);
  }
  // Read after the block so that lines from the system's destructor count too. The forced path
  // must not have been taken.
  for (const auto& call : logger.take()) EXPECT_NE(call.message, "Forcing shutdown.\n");
}

TEST_F(ThreadedEntityThreads, StopAndFlushFreesWhatTheInboxHeld) {
  auto worker = loose_worker();
  // Closed before the start, so the very first iteration stops at the gate and the five messages
  // stay in the inbox.
  worker->gate_open = false;
  worker->start_thread();
  ASSERT_TRUE(wait_for([&] { return worker->at_gate.load(); }));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(worker->input_message(heap_message("work")));
  EXPECT_EQ(worker->get_inbox_size(), 5u);

  // The stop is asked before the gate opens, so the loop ends without taking
  // the inbox again.
  std::thread stopper([&] { worker->stop_and_flush(); });
  // stop_and_flush clears the running state first and then waits for the held thread. Called from
  // this thread it would block for good, as the gate is opened below.
  ASSERT_TRUE(wait_for([&] { return !worker->is_running(); }));
  worker->gate_open = true;
  stopper.join();
  EXPECT_EQ(worker->seen_count(), 0u);
  EXPECT_EQ(worker->get_inbox_size(), 0u);
  EXPECT_TRUE(worker->thread_ended.load());
  // Tested while the worker is alive, which shows that the flush freed the five messages and not
  // the destructor.
  EXPECT_EQ(Message::get_message_count(), start);

  // Never started: nothing waits, nothing to free.
  auto idle = loose_worker();
  idle->stop_and_flush();
  EXPECT_EQ(idle->get_inbox_size(), 0u);
}

TEST_F(ThreadedEntityThreads, AProxyHandsItsCopyToARunningDestinationsInbox) {
  EntitySystem system;
  EntityManager* manager = system.get_entity_manager();
  manager->register_entity_type("worker", [] { return std::make_unique<Worker>(); });
  manager->register_entity_type("proxy_entity", &ProxyEntity::create);
  auto* init = new Message;
  // The proxy learns its target from these two variables: worker, instance 4.
  init->set_str_var("destination_name", "worker");
  init->set_int_var("destination_instance", 4);
  // init is handed over here and not freed by the test; the fixture's count confirms that it is
  // released.
  manager->initialize_entity("proxy_entity", 0, init);
  manager->initialize_entity("worker", 4);
  system.update();
  auto* worker = static_cast<Worker*>(manager->get_entity("worker", 4));
  worker->start_thread();

  system.post_message("work", "proxy_entity", 0, nullptr, "tester", 2);
  system.update();
  ASSERT_TRUE(wait_for([&] { return worker->seen_count() == 1; }));
  // The proxy forwards during update() on this thread, so a handler off the main thread proves the
  // copy went through the worker's inbox.
  EXPECT_FALSE(worker->take_seen()[0].main_thread);
  system.shutdown();
}
