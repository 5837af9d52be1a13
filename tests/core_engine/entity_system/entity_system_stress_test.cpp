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
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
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

constexpr int kAddresses = 64;
constexpr int kChurnProducers = 3;
constexpr int kPerChurnProducer = 20000;

std::string address_name(int n) {
  return "churn_" + std::to_string(n % kAddresses);
}

// Counts the "work" it is given; ends itself when asked, by suicide or by a
// kill from inside its own delivery.
class ChurnTarget : public Entity {
 public:
  explicit ChurnTarget(std::atomic<int64_t>* delivered) : delivered_(delivered) {}
  void register_message_handlers() override {
    Entity::register_message_handlers();
    add_message_handler("work", &ChurnTarget::work);
    add_message_handler("quit", &ChurnTarget::quit);
    add_message_handler("kill_me", &ChurnTarget::kill_me);
  }
  void work(Message*) { ++*delivered_; }
  void quit(Message*) { suicide(); }
  void kill_me(Message*) { EntityManager::get_instance()->kill_entity(this); }

 private:
  std::atomic<int64_t>* delivered_;
};

// Counts the "work" that came back for want of a recipient.
class ReturnCounter : public Entity {
 public:
  explicit ReturnCounter(std::atomic<int64_t>* returned) : returned_(returned) {}
  void recipient_not_available(Message* msg) override {
    if (msg->metadata.get_str_var("__message_type") == "work") ++*returned_;
  }

 private:
  std::atomic<int64_t>* returned_;
};

// Counts the "work" it is given, and whether the queue delivering it is its
// own: a push that followed a stale route would reach the wrong one first.
class Roamer : public Entity {
 public:
  Roamer(std::atomic<int64_t>* delivered, EntityMessageQueue* const* processing)
      : delivered_(delivered), processing_(processing) {}
  void register_message_handlers() override {
    Entity::register_message_handlers();
    add_message_handler("work", &Roamer::work);
  }
  void work(Message*) {
    ++*delivered_;
    if (*processing_ != get_message_queue()) ++foreign;
  }
  int64_t foreign = 0;

 private:
  std::atomic<int64_t>* delivered_;
  EntityMessageQueue* const* processing_;
};

}  // namespace

// Entities come and go at 64 addresses while producers post to them and two
// threads kill them; every "work" message is either delivered or returned.
TEST(EntitySystemStress, EntitiesAreKilledOnEveryThreadWhileMessagesReachThem) {
  RecordingLogger logger;
  const int32_t start = Message::get_message_count();
  std::atomic<int64_t> delivered{0};
  std::atomic<int64_t> returned{0};
  {
    ManualClock clock;
    CentralTimer timer;
    EntityManager manager;
    EntityMessageQueue queue;
    MessagePoster poster(&queue);
    manager.set_message_poster(&poster);
    manager.register_entity_type("target",
                                 [&] { return std::make_unique<ChurnTarget>(&delivered); });
    manager.register_entity_type("producer",
                                 [&] { return std::make_unique<ReturnCounter>(&returned); });
    std::vector<Entity*> producers;
    for (int p = 0; p < kChurnProducers; ++p) {
      const int32_t instance = manager.initialize_entity("producer", -1);
      producers.push_back(manager.get_entity("producer", instance));
    }
    // Every address starts alive, and producers wait until the churn has
    // begun, so both deliveries and returns happen however the threads are
    // scheduled on a loaded machine.
    for (int a = 0; a < kAddresses; ++a) {
      manager.initialize_entity(address_name(a).c_str(), 0, "target", nullptr);
    }
    // One address no thread kills, so a delivery happens even when the
    // killers empty the churned addresses before the producers post.
    manager.initialize_entity("steady", 0, "target", nullptr);
    manager.activate_new_entities();

    std::atomic<int> running{kChurnProducers + 2};
    std::atomic<bool> producing{true};
    std::atomic<int> churn_rounds{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kChurnProducers; ++p) {
      threads.emplace_back([&, p] {
        Entity* self = producers[p];
        while (churn_rounds.load() < 4 * kAddresses) std::this_thread::yield();
        for (int n = 0; n < kPerChurnProducer; ++n) {
          auto* msg = new Message;
          msg->options = Message::MO_RETURN_IF_NO_RECIPIENT;
          const std::string to = n == 0 ? "steady" : address_name(n * 7 + p);
          self->send_message("work", to.c_str(), 0, msg);
        }
        --running;
      });
    }
    // Creates, asks to quit, asks to be killed from inside, and kills.
    threads.emplace_back([&] {
      for (int n = 0; producing.load(); ++n) {
        const std::string name = address_name(n * 13);
        switch (n % 4) {
          case 0:
            manager.initialize_entity(name.c_str(), 0, "target", nullptr);
            break;
          case 1: {
            auto* msg = new Message;
            msg->options = Message::MO_DROP_IF_NO_RECIPIENT;
            producers[0]->send_message(n % 8 == 1 ? "quit" : "kill_me", name.c_str(), 0, msg);
            break;
          }
          case 2:
            manager.initialize_entity(name.c_str(), 0, "target", nullptr);
            break;
          default:
            manager.kill_entity(name.c_str(), 0);
            break;
        }
        ++churn_rounds;
      }
      --running;
    });
    threads.emplace_back([&] {
      for (int n = 0; producing.load(); ++n) manager.kill_entity(address_name(n * 5).c_str(), 0);
      --running;
    });

    const int64_t posted = int64_t{kChurnProducers} * kPerChurnProducer;
    auto frame = [&] {
      queue.process();
      manager.activate_new_entities();
      clock.advance_milliseconds(1);
      timer.update();
    };
    while (running.load() > 2) frame();
    producing = false;
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 5; ++i) frame();
    while (queue.process() != EntityMessageQueue::PROCESS_NOTHING) {
    }

    EXPECT_EQ(delivered.load() + returned.load(), posted);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_GT(returned.load(), 0);
    EXPECT_EQ(queue.get_message_count(), 0);
    EXPECT_EQ(queue.get_undelivered_address_count(), 0u);
    manager.destroy_entities();
    manager.delete_destroyed_entities();
  }
  EXPECT_EQ(Message::get_message_count(), start);
}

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

// Producer threads remember where each address's messages go while the main
// thread makes the entities there again, every other time on a second queue
// of their own: every "work" message is delivered by the queue its entity
// has then, or returned.
TEST(EntitySystemStress, RoutesRememberedByProducersFollowEntitiesMadeAgainElsewhere) {
  RecordingLogger logger;
  const int32_t start = Message::get_message_count();
  constexpr int kRoaming = 8;
  constexpr int kRoutingProducers = 3;
  constexpr int kPerRoutingProducer = 20000;
  std::atomic<int64_t> delivered{0};
  std::atomic<int64_t> returned{0};
  {
    EntityManager manager;
    EntityMessageQueue queue;
    EntityMessageQueue second;
    MessagePoster poster(&queue);
    manager.set_message_poster(&poster);
    EntityMessageQueue* processing = nullptr;
    manager.register_entity_type("producer",
                                 [&] { return std::make_unique<ReturnCounter>(&returned); });
    std::vector<Entity*> producers;
    for (int p = 0; p < kRoutingProducers; ++p) {
      const int32_t instance = manager.initialize_entity("producer", -1);
      producers.push_back(manager.get_entity("producer", instance));
    }
    auto make = [&](int address, bool elsewhere) {
      auto* roamer = new Roamer(&delivered, &processing);
      if (elsewhere) roamer->set_message_queue(&second);
      const std::string name = "roaming_" + std::to_string(address);
      ASSERT_TRUE(manager.create_entity(name.c_str(), 0, roamer));
    };
    for (int a = 0; a < kRoaming; ++a) make(a, false);
    manager.activate_new_entities();

    std::atomic<int> running{kRoutingProducers};
    std::vector<std::thread> threads;
    for (int p = 0; p < kRoutingProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int n = 0; n < kPerRoutingProducer; ++n) {
          auto* msg = new Message;
          msg->options = Message::MO_RETURN_IF_NO_RECIPIENT;
          const std::string to = "roaming_" + std::to_string((n * 3 + p) % kRoaming);
          producers[p]->send_message("work", to.c_str(), 0, msg);
        }
        --running;
      });
    }
    // True when neither queue had anything.
    auto frame = [&] {
      processing = &queue;
      const bool idle = queue.process() == EntityMessageQueue::PROCESS_NOTHING;
      processing = &second;
      const bool second_idle = second.process() == EntityMessageQueue::PROCESS_NOTHING;
      manager.activate_new_entities();
      return idle && second_idle;
    };
    int64_t foreign = 0;
    for (int round = 0; running.load() > 0; ++round) {
      const int address = round % kRoaming;
      const std::string name = "roaming_" + std::to_string(address);
      foreign += static_cast<Roamer*>(manager.get_entity(name.c_str(), 0))->foreign;
      manager.kill_entity(name.c_str(), 0);
      make(address, round % 2 == 0);
      frame();
    }
    for (auto& thread : threads) thread.join();
    while (!frame()) {
    }
    for (int a = 0; a < kRoaming; ++a) {
      const std::string name = "roaming_" + std::to_string(a);
      foreign += static_cast<Roamer*>(manager.get_entity(name.c_str(), 0))->foreign;
    }

    EXPECT_EQ(delivered.load() + returned.load(), int64_t{kRoutingProducers} * kPerRoutingProducer);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(queue.get_message_count(), 0);
    EXPECT_EQ(second.get_message_count(), 0);
    manager.destroy_entities();
    manager.delete_destroyed_entities();
  }
  EXPECT_EQ(Message::get_message_count(), start);
}
