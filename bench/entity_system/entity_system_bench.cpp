// Post → process → handler through the entity system, against a plain
// mutex-guarded deque with a handler map, and against a libsigc++ signal
// emitted per delivery. Every variant delivers the same heap messages with
// the same payload, created and freed in the timed loop.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

#include <sigc++/sigc++.h>
#include "bench/support/ratio_reporter.h"

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"

namespace {

const char* const kTypes[] = {"update_abs_pos", "resource_loaded", "chat_line", "tick"};
constexpr int kTypeCount = 4;

Message* make_message(int i) {
  auto* msg = std::make_unique<Message>().release();
  msg->set_type(kTypes[i % kTypeCount]);
  msg->set_sender("producer", 0);
  msg->set_recipient("sink", 0);
  msg->set_int_var("n", i);
  msg->life = 1;
  return msg;
}

class Sink : public Entity {
 public:
  void register_message_handlers() override {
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
  auto* sink = static_cast<Sink*>(manager.get_entity("sink", 0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) poster.post(make_message(i));
    queue.process();
  }
  benchmark::DoNotOptimize(sink->sum);
  state.SetItemsProcessed(state.iterations() * batch);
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
      std::lock_guard<std::mutex> hold(mutex);
      incoming.push_back(msg);
    }
    {
      std::lock_guard<std::mutex> hold(mutex);
      incoming.swap(processing);
    }
    for (Message* msg : processing) {
      auto found = handlers.find(msg->get_type());
      if (found != handlers.end()) found->second(msg);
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

}  // namespace

ORV_BENCH_RATIO("BM_EntityMessageQueue", "BM_MutexDequeFunctionMap", RatioReporter::TIME, 1.2);
ORV_BENCH_RATIO("BM_EntityMessageQueue", "BM_MutexDequeSigcEmit", RatioReporter::TIME, 0);
