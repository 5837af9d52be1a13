#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "tests/core_engine/entity_system/queue_test_support.h"

using Strings = std::vector<std::string>;

namespace {

// One push of a sequence: to the recorder of `to` with the given priority.
struct Push {
  const char* to;
  int32_t priority;
};

// The recorders "a" (the main queue) and "b" to "e" (queues of their own),
// all processed by the test's thread; the pushes come from another one.
class MessageBatchThreads : public testing::Test {
 protected:
  void SetUp() override {
    start = Message::get_message_count();
    world = std::make_unique<QueueWorld>();
    world->add("a", 0);
    for (int i = 0; i < 4; ++i) {
      const std::string name(1, static_cast<char>('b' + i));
      others.push_back(std::make_unique<EntityMessageQueue>());
      others.back()->set_entity_manager(&world->manager);
      world->add(name.c_str(), 0)->set_message_queue(others.back().get());
    }
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      const std::string name(1, static_cast<char>('b' + i));
      if (Entity* e = world->manager.get_entity(name.c_str(), 0)) e->set_message_queue(nullptr);
    }
    world.reset();
    others.clear();
    EXPECT_EQ(Message::get_message_count(), start);
  }

  void push_all(const std::vector<Push>& pushes) {
    int32_t n = 0;
    for (const Push& p : pushes) world->queue.push(make_message("m", p.to, 0, n++, p.priority));
  }
  int32_t waiting() {
    int32_t count = world->queue.get_message_count();
    for (auto& q : others) count += q->get_message_count();
    return count;
  }
  // Delivers everything, queue by queue, and returns what each recorder got.
  Strings deliver() {
    world->queue.process();
    for (auto& q : others) q->process();
    return world->take_journal();
  }

  int32_t start = 0;
  std::unique_ptr<QueueWorld> world;
  std::vector<std::unique_ptr<EntityMessageQueue>> others;
};

std::vector<Push> mixed(int32_t count, int32_t queues) {
  static const char* const names[] = {"a", "b", "c", "d", "e"};
  std::vector<Push> out;
  for (int32_t i = 0; i < count; ++i) {
    out.push_back({names[(i * 7 / 3) % queues], i % 5 == 2 ? Message::URGENT : Message::NORMAL});
  }
  return out;
}

}  // namespace

// What each queue receives from a batch, and in what order, is what the same
// pushes one by one would have given it, whether the outbox fills, holds
// messages for more queues than it keeps apart, or only closes at the end.
TEST_F(MessageBatchThreads, EachQueueGetsWhatOneByOnePushesWouldHaveGivenIt) {
  struct Case {
    const char* name;
    std::vector<Push> pushes;
  };
  const Case cases[] = {
      {"normal and urgent, one queue",
       {{"a", Message::NORMAL},
        {"a", Message::URGENT},
        {"a", Message::NORMAL},
        {"a", Message::URGENT}}},
      {"two queues", mixed(40, 2)},
      {"past the outbox's size", mixed(200, 2)},
      {"five queues", mixed(90, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    push_all(c.pushes);
    const Strings expected = deliver();
    ASSERT_EQ(expected.size(), c.pushes.size());

    std::thread sender([&] {
      const EntityMessageQueue::BatchScope batch;
      push_all(c.pushes);
    });
    sender.join();
    EXPECT_EQ(deliver(), expected);
  }
}

// Nothing waits past the scope or an explicit hand-over, an inner scope's
// close included; the queue the scope names as the thread's own gets its
// pushes at once.
TEST_F(MessageBatchThreads, TheOutboxIsHandedOverAtEachPointThatEndsAWait) {
  std::promise<void> pushed;
  std::promise<void> checked;
  std::promise<void> flushed;
  std::promise<void> checked_flush;
  std::promise<void> done;
  std::thread sender([&] {
    {
      // The sender's own queue is the last one.
      const EntityMessageQueue::BatchScope outer(others[3].get());
      {
        const EntityMessageQueue::BatchScope inner;
        world->queue.push(make_message("m", "a", 0, 1));
        others[0]->push_message(make_message("m", "b", 0, 2));
        pushed.set_value();
        checked.get_future().wait();
        EntityMessageQueue::flush_batch();
        flushed.set_value();
        checked_flush.get_future().wait();
        world->queue.push(make_message("m", "a", 0, 3));
      }
      // The inner scope's close handed its message over.
      EXPECT_EQ(world->queue.get_message_count(), 2);
      world->queue.push(make_message("m", "a", 0, 4));
      EXPECT_EQ(world->queue.get_message_count(), 2);
      others[3]->push_message(make_message("m", "e", 0, 5));
      EXPECT_EQ(others[3]->get_message_count(), 1);
    }
    done.set_value();
  });
  pushed.get_future().wait();
  EXPECT_EQ(waiting(), 0);
  checked.set_value();
  flushed.get_future().wait();
  EXPECT_EQ(world->queue.get_message_count(), 1);
  EXPECT_EQ(others[0]->get_message_count(), 1);
  checked_flush.set_value();
  done.get_future().wait();
  sender.join();
  EXPECT_EQ(world->queue.process(), EntityMessageQueue::PROCESS_OK);
  others[0]->process();
  EXPECT_EQ(world->take_journal(), (Strings{"a:0 m 1", "a:0 m 3", "a:0 m 4", "b:0 m 2"}));
  others[3]->process();
  EXPECT_EQ(world->take_journal(), (Strings{"e:0 m 5"}));
}

// A recipient killed while its message waits in an outbox is treated as if
// the message had arrived after the kill: returned, held or dropped as its
// options say.
TEST_F(MessageBatchThreads, ARecipientKilledWhileItsMessageWaitsIsAbsentOnDelivery) {
  Recorder* sender_entity = world->add("tester", 1);
  ASSERT_NE(sender_entity, nullptr);
  struct Case {
    const char* name;
    uint32_t options;
    Strings journal;
    size_t held;
  };
  const Case cases[] = {
      {"returned", Message::MO_RETURN_IF_NO_RECIPIENT, {"tester:1 recipient_not_available 7"}, 0},
      {"held", Message::MO_WAIT_FOR_RECIPIENT, {}, 1},
      {"dropped", Message::MO_DROP_IF_NO_RECIPIENT, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world->add("doomed", 0);
    std::promise<void> pushed;
    std::promise<void> killed;
    std::thread sender([&] {
      const EntityMessageQueue::BatchScope batch;
      world->queue.push(make_message("m", "doomed", 0, 7, Message::NORMAL, c.options));
      pushed.set_value();
      killed.get_future().wait();
    });
    pushed.get_future().wait();
    world->manager.kill_entity("doomed", 0);
    killed.set_value();
    sender.join();
    world->queue.process();
    // A returned message goes out in the next pass.
    world->queue.process();
    EXPECT_EQ(world->take_journal(), c.journal);
    EXPECT_EQ(world->queue.get_undelivered_count(EntityInfo("doomed", 0)), c.held);
    world->queue.discard_undelivered("doomed", 0);
    sender_entity->returned.clear();
  }
}

// A queue destroyed while another thread's outbox holds messages for it
// waits for that outbox, then frees them with the rest; one destroyed by
// the batching thread itself takes its messages from the outbox first.
TEST_F(MessageBatchThreads, AQueueDestroyedWhileABatchHoldsItsMessagesFreesThem) {
  {
    auto doomed = std::make_unique<EntityMessageQueue>();
    std::promise<void> pushed;
    std::atomic<bool> destroying{false};
    std::atomic<bool> closed{false};
    std::thread sender([&] {
      {
        const EntityMessageQueue::BatchScope batch;
        doomed->push_message(make_message("m", "nobody", 0, 1));
        doomed->push_message(make_message("m", "nobody", 0, 2, Message::URGENT));
        pushed.set_value();
        while (!destroying.load()) std::this_thread::yield();
        // Most likely the destructor waits by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        closed = true;
      }
    });
    pushed.get_future().wait();
    destroying = true;
    doomed.reset();
    EXPECT_TRUE(closed.load());
    sender.join();
  }
  EXPECT_EQ(Message::get_message_count(), start);

  std::thread own([&] {
    const EntityMessageQueue::BatchScope batch;
    auto doomed = std::make_unique<EntityMessageQueue>();
    doomed->push_message(make_message("m", "nobody", 0, 3));
    world->queue.push(make_message("m", "a", 0, 4));
    doomed.reset();
    // The hand-over went to every queue, the live one included.
    EXPECT_EQ(world->queue.get_message_count(), 1);
  });
  own.join();
  EXPECT_EQ(deliver(), (Strings{"a:0 m 4"}));
}
