// Post → process → handler through the entity system, against a plain
// mutex-guarded deque with a handler map, and against a libsigc++ signal
// emitted per delivery. Every variant delivers the same heap messages with
// the same payload, created and freed in the timed loop.
//
// Also: delivery from this thread to a ThreadedEntity's thread until its
// handler has seen every message (wall time), against a consumer thread on
// a mutex + condition variable queue; the frame update of the entity system
// with N entities that each get one message per frame, against the same
// messages dispatched through a map of the N handlers by address; and the
// entity creation and destruction rate, against allocating the same entity
// objects into a map by address and freeing them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <sigc++/sigc++.h>
#include "bench/support/ratio_reporter.h"

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/entity_system/threaded_entity.h"

namespace {

// Each benchmark builds its messages with make_message, passes them to a handler that adds up the
// payload, and has a counterpart doing the same with standard containers. The single-threaded ones
// queue a batch and then drain it on the same thread. The cross-thread ones hand messages to a
// consumer and spin in wait_until until its handled counter reaches the running total sent.
// Entities must be registered, initialized and activated before messages go to them, and they are
// torn down after the loop, outside the measured time.
const char* const kTypes[] = {"update_abs_pos", "resource_loaded", "chat_line", "tick"};
constexpr int kTypeCount = 4;

// Returns a raw pointer that the caller has to pass on or destroy. Types cycle through kTypes, so
// i = 5 gives index 1, "resource_loaded". The life of 1 stands for a single holder: whoever drops
// it to 0 destroys the message.
Message* make_message(int i) {
  auto* msg = std::make_unique<Message>().release();
  msg->set_type(kTypes[i % kTypeCount]);
  msg->set_sender("producer", 0);
  msg->set_recipient("sink", 0);
  msg->set_int_var("n", i);
  msg->life = 1;
  return msg;
}

// Adding the payload to a member gives each delivery a small, observable effect, so the time
// measured is mostly that of the delivery itself.
class Sink : public Entity {
 public:
  void register_message_handlers() override {
    // The base registration runs too, so the entity also carries whatever handlers Entity sets up
    // for itself.
    Entity::register_message_handlers();
    for (const char* type : kTypes) add_message_handler(type, &Sink::handle);
  }
  void handle(Message* msg) { sum += msg->get_int_var("n"); }
  int64_t sum = 0;
};

void BM_EntityMessageQueue(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  EntityManager manager;
  EntityMessageQueue queue;
  MessagePoster poster(&queue);
  manager.set_message_poster(&poster);
  manager.register_entity_type("sink", [] { return std::make_unique<Sink>(); });
  manager.initialize_entity("sink", 0);
  manager.activate_new_entities();
  // A borrowed pointer to the manager's entity, looked up after activation and not to be used once
  // the entities are destroyed below.
  auto* sink = static_cast<Sink*>(manager.get_entity("sink", 0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) poster.post(make_message(i));
    queue.process();
  }
  benchmark::DoNotOptimize(sink->sum);
  state.SetItemsProcessed(state.iterations() * batch);
  // The poster and queue are declared after the manager and so are destroyed before it; clearing
  // the entities here does it while both still exist.
  manager.destroy_entities();
  manager.delete_destroyed_entities();
}
BENCHMARK(BM_EntityMessageQueue)->Arg(1)->Arg(256);

// The anchor: std::mutex + std::deque + a handler map by type.
void BM_MutexDequeFunctionMap(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  std::mutex mutex;
  std::deque<Message*> incoming;
  std::deque<Message*> processing;
  int64_t sum = 0;
  std::unordered_map<std::string, std::function<void(Message*)>> handlers;
  for (const char* type : kTypes) {
    handlers[type] = [&sum](Message* msg) { sum += msg->get_int_var("n"); };
  }
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      Message* msg = make_message(i);
      // Taken after the message is built, so the lock covers only the push.
      std::lock_guard<std::mutex> hold(mutex);
      incoming.push_back(msg);
    }
    {
      std::lock_guard<std::mutex> hold(mutex);
      // Swapping takes the whole batch in constant time and lets the handlers run without the
      // lock. The deque handed back is empty, because processing is cleared at the end of each
      // round.
      incoming.swap(processing);
    }
    for (Message* msg : processing) {
      auto found = handlers.find(msg->get_type());
      if (found != handlers.end()) found->second(msg);
      // Runs whether or not a handler was found, so every message made in the round is also freed
      // in it.
      Message::destroy(msg);
    }
    processing.clear();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MutexDequeFunctionMap)->Arg(1)->Arg(256);

// The same queue, delivering through one libsigc++ signal per type.
void BM_MutexDequeSigcEmit(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  std::mutex mutex;
  std::deque<Message*> incoming;
  std::deque<Message*> processing;
  int64_t sum = 0;
  std::unordered_map<std::string, sigc::signal<void, Message*>> signals;
  for (const char* type : kTypes) {
    // The subscript creates the signal for this type and one slot is connected to it, so each emit
    // calls a single handler.
    signals[type].connect([&sum](Message* msg) { sum += msg->get_int_var("n"); });
  }
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      Message* msg = make_message(i);
      std::lock_guard<std::mutex> hold(mutex);
      incoming.push_back(msg);
    }
    {
      std::lock_guard<std::mutex> hold(mutex);
      incoming.swap(processing);
    }
    for (Message* msg : processing) {
      auto found = signals.find(msg->get_type());
      if (found != signals.end()) found->second.emit(msg);
      Message::destroy(msg);
    }
    processing.clear();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MutexDequeSigcEmit)->Arg(1)->Arg(256);

// ---- cross-thread delivery ----

class ThreadedSink : public ThreadedEntity {
 public:
  // The thread has to stop here rather than in the base destructor: by then sum and handled, which
  // the handler writes, would already be gone.
  ~ThreadedSink() override { stop_and_flush(); }
  void register_message_handlers() override {
    ThreadedEntity::register_message_handlers();
    for (const char* type : kTypes) add_message_handler(type, &ThreadedSink::handle);
  }
  // The release increment comes after the addition, so a thread that sees the new count through an
  // acquire load also sees the sum behind it.
  void handle(Message* msg) {
    sum += msg->get_int_var("n");
    handled.fetch_add(1, std::memory_order_release);
  }
  int64_t sum = 0;
  std::atomic<int64_t> handled{0};
};

// Spins with a yield instead of sleeping, so no second wake-up is added to the delivery time. The
// count is cumulative, and so must the target be.
void wait_until(const std::atomic<int64_t>& count, int64_t target) {
  while (count.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void BM_ThreadedEntityDelivery(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  EntityManager manager;
  manager.register_entity_type("threaded", [] { return std::make_unique<ThreadedSink>(); });
  // The type is registered as "threaded" but the entity is named "sink", which is the recipient
  // that make_message writes.
  manager.initialize_entity("sink", 0, "threaded", nullptr);
  manager.activate_new_entities();
  auto* sink = static_cast<ThreadedSink*>(manager.get_entity("sink", 0));
  // The loop waits for messages to be handled, so the thread must be running before the first one
  // is sent.
  sink->start_thread();
  int64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      Message* msg = make_message(i);
      // A false return leaves the message with this thread, which drops its one life from 1 to 0
      // and destroys it.
      if (!sink->input_message(msg) && --msg->life <= 0) Message::destroy(msg);
    }
    // handled is not reset between rounds: with a batch of 256 the second round waits for 512.
    sent += batch;
    wait_until(sink->handled, sent);
  }
  // Stopped before the manager destroys the entity the thread works on.
  sink->stop_thread();
  state.SetItemsProcessed(state.iterations() * batch);
  manager.destroy_entities();
  manager.delete_destroyed_entities();
}
// Wall time, because the handling happens on another thread and this thread's CPU time would not
// include it.
BENCHMARK(BM_ThreadedEntityDelivery)->Arg(1)->Arg(256)->UseRealTime();

// The anchor: a consumer thread waiting on a condition variable.
void BM_MutexCondvarThreadQueue(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Message*> incoming;
  bool stop = false;
  std::atomic<int64_t> handled{0};
  int64_t sum = 0;
  std::unordered_map<std::string, std::function<void(Message*)>> handlers;
  for (const char* type : kTypes) {
    handlers[type] = [&sum](Message* msg) { sum += msg->get_int_var("n"); };
  }
  std::thread consumer([&] {
    std::deque<Message*> processing;
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mutex);
        // The predicate covers spurious wake-ups and also messages pushed before the wait began,
        // whose notification nobody was there to receive.
        wake.wait(hold, [&] { return stop || !incoming.empty(); });
        // Leaves only once the queue is empty, so messages still queued when stop is set are
        // handled and freed first.
        if (stop && incoming.empty()) return;
        incoming.swap(processing);
      }
      for (Message* msg : processing) {
        auto found = handlers.find(msg->get_type());
        if (found != handlers.end()) found->second(msg);
        Message::destroy(msg);
        // Counted after the destroy, so the producer's wait includes freeing the message.
        handled.fetch_add(1, std::memory_order_release);
      }
      processing.clear();
    }
  });
  int64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      Message* msg = make_message(i);
      bool was_empty;
      {
        std::lock_guard<std::mutex> hold(mutex);
        // Read under the same lock as the push. If the queue already held something, the consumer
        // will find it non-empty before its next sleep, so no notification is needed.
        was_empty = incoming.empty();
        incoming.push_back(msg);
      }
      // The consumer sleeps only on an empty queue.
      if (was_empty) wake.notify_one();
    }
    sent += batch;
    wait_until(handled, sent);
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Set under the mutex so that the change cannot slip between the consumer's predicate check
    // and its sleep, which would lose the notification and hang the join.
    stop = true;
  }
  wake.notify_one();
  // Joining makes the consumer's last writes to sum visible to the read that follows.
  consumer.join();
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MutexCondvarThreadQueue)->Arg(1)->Arg(256)->UseRealTime();

// ---- the frame update with N entities ----

Message* message_to(int instance, int i) {
  // make_message always addresses instance 0, so the recipient is replaced here with the wanted
  // instance.
  Message* msg = make_message(i);
  msg->set_recipient("sink", instance);
  return msg;
}

void BM_EntitySystemFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  EntityManager manager;
  EntityMessageQueue queue;
  MessagePoster poster(&queue);
  manager.set_message_poster(&poster);
  manager.register_entity_type("sink", [] { return std::make_unique<Sink>(); });
  for (int i = 0; i < count; ++i) manager.initialize_entity("sink", i);
  manager.activate_new_entities();
  for (auto _ : state) {
    // Message i goes to instance i, so the batch visits every entity once instead of hitting one
    // entity repeatedly.
    for (int i = 0; i < count; ++i) poster.post(message_to(i, i));
    queue.process();
    // Nothing is created inside the loop, so this adds the cost of the call when no new entity is
    // waiting.
    manager.activate_new_entities();
  }
  state.SetItemsProcessed(state.iterations() * count);
  manager.destroy_entities();
  manager.delete_destroyed_entities();
}
BENCHMARK(BM_EntitySystemFrame)->Arg(100)->Arg(10000);

// The instance hash is shifted before the XOR. Where std::hash of an int is the int itself,
// instance 3 contributes 6; with the name fixed at "sink", different instances then still hash
// differently.
struct PairHash {
  size_t operator()(const std::pair<std::string, int>& key) const {
    return std::hash<std::string>()(key.first) ^ (std::hash<int>()(key.second) << 1);
  }
};
using HandlerMap =
    std::unordered_map<std::pair<std::string, int>, std::function<void(Message*)>, PairHash>;

// The anchor: the same messages through one locked queue, each handed to
// the handler found by its recipient's name and instance.
void BM_AddressedHandlerMapFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::mutex mutex;
  std::deque<Message*> incoming;
  std::deque<Message*> processing;
  std::vector<int64_t> sums(static_cast<size_t>(count));
  HandlerMap handlers;
  for (int i = 0; i < count; ++i) {
    // i is captured by value, because the loop variable changes, and sums by reference, which
    // works because the vector gets its full size up front and is never resized.
    handlers[{"sink", i}] = [&sums, i](Message* msg) { sums[i] += msg->get_int_var("n"); };
  }
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      Message* msg = message_to(i, i);
      std::lock_guard<std::mutex> hold(mutex);
      incoming.push_back(msg);
    }
    {
      std::lock_guard<std::mutex> hold(mutex);
      incoming.swap(processing);
    }
    for (Message* msg : processing) {
      // Each lookup builds a temporary pair as its key, and that is part of the cost measured
      // here.
      auto found = handlers.find({msg->recipient.name, msg->recipient.instance});
      if (found != handlers.end()) found->second(msg);
      Message::destroy(msg);
    }
    processing.clear();
  }
  benchmark::DoNotOptimize(sums.data());
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddressedHandlerMapFrame)->Arg(100)->Arg(10000);

// ---- creation and destruction ----

void BM_EntityCreateDestroy(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  EntityManager manager;
  manager.register_entity_type("sink", [] { return std::make_unique<Sink>(); });
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) manager.initialize_entity("sink", i);
    // Activation sits between the two loops, so the entities killed are active ones and not merely
    // pending.
    manager.activate_new_entities();
    for (int i = 0; i < count; ++i) manager.kill_entity("sink", i);
  }
  // One item is a full life, creation plus kill, as in the map anchor.
  state.SetItemsProcessed(state.iterations() * count);
  manager.destroy_entities();
  manager.delete_destroyed_entities();
}
BENCHMARK(BM_EntityCreateDestroy)->Arg(100)->Arg(1000);

// The anchor: the same entity objects made, their handlers registered, kept
// in a map by address, then taken out and freed.
void BM_EntityObjectsInMap(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::unordered_map<std::pair<std::string, int>, std::unique_ptr<Sink>, PairHash> entities;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      auto sink = std::make_unique<Sink>();
      // No manager is involved here, so the handler registration is called by hand to keep that
      // work in the comparison.
      sink->register_message_handlers();
      // emplace would insert nothing for a key already present; erasing all keys at the end of
      // each round keeps them free for the next.
      entities.emplace(std::make_pair(std::string("sink"), i), std::move(sink));
    }
    for (int i = 0; i < count; ++i) entities.erase({"sink", i});
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EntityObjectsInMap)->Arg(100)->Arg(1000);

}  // namespace

ORV_BENCH_RATIO("BM_ThreadedEntityDelivery", "BM_MutexCondvarThreadQueue", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_EntitySystemFrame", "BM_AddressedHandlerMapFrame", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_EntityCreateDestroy", "BM_EntityObjectsInMap", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_EntityMessageQueue", "BM_MutexDequeFunctionMap", RatioReporter::TIME, 1.2);
ORV_BENCH_RATIO("BM_EntityMessageQueue", "BM_MutexDequeSigcEmit", RatioReporter::TIME, 0);
