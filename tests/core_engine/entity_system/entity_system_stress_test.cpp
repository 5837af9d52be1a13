#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "tests/support/recording_logger.h"

namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 25000;

// Counts what it is given, per producer, and checks each producer's NORMAL
// messages arrive in the order they were sent. Runs on the main thread only.
class Sink : public Entity {
 public:
  void register_message_handlers() override {
    Entity::register_message_handlers();
    add_message_handler("work", &Sink::work);
    add_message_handler("urgent", &Sink::urgent);
    add_message_handler("echo", &Sink::echo);
  }

  void work(Message* msg) {
    const int32_t producer = msg->get_int_var("producer");
    const int32_t n = msg->get_int_var("n");
    if (n <= last[producer]) ++out_of_order;
    last[producer] = n;
    ++delivered;
    // Now and then a handler posts to its own queue while producers push.
    if (n % 1000 == 0) send_message("echo", get_name(), get_instance());
  }
  void urgent(Message*) { ++delivered; }
  void echo(Message*) { ++echoes; }

  int64_t delivered = 0;
  int64_t echoes = 0;
  int64_t out_of_order = 0;
  int32_t last[kProducers] = {-1, -1, -1, -1};
};

// Sends from its own thread through the manager's poster.
class Producer : public Entity {};

}  // namespace

TEST(EntitySystemStress, ProducersPostWhileTheMainThreadProcesses) {
  RecordingLogger logger;
  const int32_t start = Message::get_message_count();
  {
    EntityManager manager;
    EntityMessageQueue queue;
    MessagePoster poster(&queue);
    manager.set_message_poster(&poster);
    manager.register_entity_type("sink", [] { return std::make_unique<Sink>(); });
    manager.register_entity_type("producer", [] { return std::make_unique<Producer>(); });
    ASSERT_EQ(manager.initialize_entity("sink", 0), 0);
    std::vector<Entity*> producers;
    for (int p = 0; p < kProducers; ++p) {
      const int32_t instance = manager.initialize_entity("producer", -1);
      producers.push_back(manager.get_entity("producer", instance));
    }
    manager.activate_new_entities();
    auto* sink = static_cast<Sink*>(manager.get_entity("sink", 0));

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        Entity* self = producers[p];
        for (int n = 0; n < kPerProducer; ++n) {
          auto* msg = std::make_unique<Message>().release();
          msg->set_int_var("producer", p);
          msg->set_int_var("n", n);
          if (n % 100 == 99) {
            msg->priority = Message::URGENT;
            self->send_message("urgent", "sink", 0, msg);
          } else if (n % 100 == 50) {
            // Nobody there: dropped by the processing thread.
            msg->options = Message::MO_DROP_IF_NO_RECIPIENT;
            self->send_message("lost", "nobody", 0, msg);
          } else {
            self->send_message("work", "sink", 0, msg);
          }
        }
      });
    }

    constexpr int64_t kDeliverable = int64_t{kProducers} * kPerProducer * 99 / 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (sink->delivered < kDeliverable && std::chrono::steady_clock::now() < deadline) {
      if (queue.process() == EntityMessageQueue::PROCESS_NOTHING) std::this_thread::yield();
    }
    for (auto& thread : threads) thread.join();
    while (queue.process() != EntityMessageQueue::PROCESS_NOTHING) {
    }

    EXPECT_EQ(sink->delivered, kDeliverable);
    EXPECT_EQ(sink->echoes, int64_t{kProducers} * (kPerProducer / 1000));
    EXPECT_EQ(sink->out_of_order, 0);
    EXPECT_EQ(queue.get_message_count(), 0);
    EXPECT_EQ(queue.get_undelivered_address_count(), 0u);
    manager.destroy_entities();
    manager.delete_destroyed_entities();
  }
  EXPECT_EQ(Message::get_message_count(), start);
}
