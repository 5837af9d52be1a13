#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/entity_system/queue_test_support.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

using Strings = std::vector<std::string>;

namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class EntityMessageQueueTest : public testing::Test {
 protected:
  void SetUp() override { start = Message::get_message_count(); }
  void TearDown() override {
    world.reset();
    EXPECT_EQ(Message::get_message_count(), start);
  }

  std::vector<RecordingLogger::Call> logged(int level) {
    std::vector<RecordingLogger::Call> out;
    for (auto& call : logger.take()) {
      if (call.level == level) out.push_back(call);
    }
    return out;
  }

  RecordingLogger logger;
  int32_t start = 0;
  std::unique_ptr<QueueWorld> world = std::make_unique<QueueWorld>();
  EntityMessageQueue& queue = world->queue;
};

}  // namespace

TEST_F(EntityMessageQueueTest, UrgentMessagesJumpAheadOfNormalOnes) {
  world->add("sink", 0);
  queue.push(make_message("n", "sink", 0, 1));
  queue.push(make_message("u", "sink", 0, 2, Message::URGENT));
  queue.push(make_message("n", "sink", 0, 3));
  queue.push(make_message("u", "sink", 0, 4, Message::URGENT));
  EXPECT_EQ(queue.get_message_count(), 4);

  EXPECT_EQ(queue.process(), EntityMessageQueue::PROCESS_OK);
  EXPECT_EQ(queue.get_processed_count(), 4);
  EXPECT_EQ(world->take_journal(),
            (Strings{"sink:0 u 4", "sink:0 u 2", "sink:0 n 1", "sink:0 n 3"}));
  EXPECT_TRUE(queue.is_empty());

  EXPECT_EQ(queue.process(), EntityMessageQueue::PROCESS_NOTHING);
  EXPECT_EQ(queue.get_processed_count(), 0);
}

TEST_F(EntityMessageQueueTest, TimeSliceLimitsNormalMessagesByTheirTypesAverage) {
  struct Case {
    const char* name;
    int32_t slice_ms;
    int64_t handler_ms;
    int32_t priority;
    // Messages "n" delivered by each process call after the warm-up.
    std::vector<Strings> calls;
    // Deliveries that left the slice unspent are the ones counted.
    int32_t counted_per_delivery;
  };
  const Case cases[] = {
      // An average of 3 ms fits once more after 0 ms of work, not after 3:
      // the second message waits, behind the rest of its batch.
      {"3 ms in a 5 ms slice", 5, 3, Message::NORMAL, {{"1"}, {"3"}, {"2"}}, 1},
      // An average above the slice is delivered anyway; the call then stops.
      {"8 ms in a 5 ms slice", 5, 8, Message::NORMAL, {{"1"}, {"2"}, {"3"}}, 0},
      {"1 ms in a 5 ms slice", 5, 1, Message::NORMAL, {{"1", "2", "3"}}, 1},
      {"8 ms without a slice", 0, 8, Message::NORMAL, {{"1", "2", "3"}}, 1},
      // URGENT messages are never held back by the slice.
      {"URGENT 8 ms in a 5 ms slice", 5, 8, Message::URGENT, {{"3", "2", "1"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    ManualClock clock;
    Recorder* sink = world->add("sink", 0);
    sink->action = [&](Recorder&, Message*) { clock.advance_milliseconds(c.handler_ms); };
    q.set_time_slice(c.slice_ms);
    EXPECT_EQ(q.get_time_slice(), c.slice_ms * 1000);

    // One delivery gives the type its first average.
    q.push(make_message("work", "sink", 0, 0, c.priority));
    EXPECT_EQ(q.process(), EntityMessageQueue::PROCESS_OK);
    world->take_journal();

    for (int n = 1; n <= 3; ++n) q.push(make_message("work", "sink", 0, n, c.priority));
    const int64_t before = clock.now_microseconds();
    int32_t remaining = 3;
    for (const Strings& expected : c.calls) {
      EXPECT_EQ(q.process(), EntityMessageQueue::PROCESS_OK);
      Strings got;
      for (const std::string& line : world->take_journal()) got.push_back(line.substr(12));
      EXPECT_EQ(got, expected);
      EXPECT_EQ(q.get_processed_count(),
                static_cast<int32_t>(expected.size()) * c.counted_per_delivery);
      remaining -= static_cast<int32_t>(expected.size());
      EXPECT_EQ(q.get_message_count(), remaining);
    }
    EXPECT_EQ(q.process(), EntityMessageQueue::PROCESS_NOTHING);
    // Postponed messages ran their handler once each: no delivery was lost
    // or repeated.
    EXPECT_EQ(clock.now_microseconds() - before, 3 * c.handler_ms * 1000);
  }
}

TEST_F(EntityMessageQueueTest, MissingRecipientsAreHeldDroppedOrReturned) {
  struct Case {
    uint32_t options;
    bool keep_undelivered;
    size_t held;
    bool returned;
  };
  const Case cases[] = {
      {Message::MO_NO_OPTIONS, true, 1, false},
      {Message::MO_NO_OPTIONS, false, 0, false},
      {Message::MO_DROP_IF_NO_RECIPIENT, true, 0, false},
      {Message::MO_DROP_IF_NO_RECIPIENT | Message::MO_WAIT_FOR_RECIPIENT, false, 1, false},
      {Message::MO_RETURN_IF_NO_RECIPIENT, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options) + " keep " +
                 std::to_string(c.keep_undelivered));
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    Recorder* tester = world->add("tester", 1);
    q.set_keep_undelivered(c.keep_undelivered);
    const int32_t live = Message::get_message_count();

    Message* msg = make_message("lookup", "ghost", 3, 7, Message::URGENT, c.options);
    msg->metadata.set_int_var("request", 11);
    q.push(msg);
    EXPECT_EQ(q.process(), EntityMessageQueue::PROCESS_OK);
    EXPECT_EQ(q.get_processed_count(), 1);
    EXPECT_EQ(q.get_undelivered_count(EntityInfo("ghost", 3)), c.held);
    EXPECT_EQ(q.get_undelivered_address_count(), c.held);
    // Held: still alive; otherwise the original is freed (and the copy for
    // the sender waits in the queue).
    EXPECT_EQ(Message::get_message_count(), live + (c.held || c.returned ? 1 : 0));
    EXPECT_EQ(q.get_message_count(), c.returned ? 1 : 0);

    q.process();
    ASSERT_EQ(tester->returned.size(), c.returned ? 1u : 0u);
    if (c.returned) {
      const Message& back = tester->returned[0];
      EXPECT_STREQ(back.get_type(), "recipient_not_available");
      EXPECT_EQ(back.sender, EntityInfo("ghost", 3));
      EXPECT_EQ(back.recipient, EntityInfo("tester", 1));
      EXPECT_EQ(back.metadata.get_str_var("__message_type"), "lookup");
      EXPECT_EQ(back.metadata.get_int_var("request"), 11);
      EXPECT_EQ(back.get_int_var("n"), 7);
      EXPECT_EQ(back.priority, Message::URGENT);
      // Cannot bounce back.
      EXPECT_EQ(back.options & Message::MO_RETURN_IF_NO_RECIPIENT, 0u);
      EXPECT_EQ(world->take_journal(), Strings{"tester:1 recipient_not_available 7"});
    }
    // The recorder keeps a copy of what came back.
    EXPECT_EQ(Message::get_message_count(), live + (c.held || c.returned ? 1 : 0));
  }
}

TEST_F(EntityMessageQueueTest, ReturnedMessageWithoutItsSenderStaysPut) {
  // The sender is gone too: the returned copy is held, not returned again.
  queue.push(
      make_message("lookup", "ghost", 3, 7, Message::NORMAL, Message::MO_RETURN_IF_NO_RECIPIENT));
  queue.process();
  queue.process();
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("tester", 1)), 1u);
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("ghost", 3)), 0u);
  EXPECT_EQ(queue.process(), EntityMessageQueue::PROCESS_NOTHING);
}

TEST_F(EntityMessageQueueTest, TheThousandAndFirstHeldMessageWritesTheList) {
  TempDir dir;
  WorkingFolderGuard folder(dir.path());
  const std::string dump = dir.file("undelivered_messages_ghost.txt");
  for (int n = 0; n < 1000; ++n) queue.push(make_message("lookup", "ghost", 3, n));
  queue.process();
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("ghost", 3)), 1000u);
  EXPECT_FALSE(std::filesystem::exists(dump));
  EXPECT_TRUE(logged(Logger::WARNING).empty());

  queue.push(make_message("lookup", "ghost", 3, 1000));
  queue.process();
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("ghost", 3)), 1001u);
  ASSERT_TRUE(std::filesystem::exists(dump));
  std::ifstream in(dump, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(count_of(text, "Message: undelivered_message?\n"), 1000u);
  EXPECT_EQ(count_of(text, "( MSG lookup, life: 1 )"), 1000u);
  const auto warnings = logged(Logger::WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "Undelivered message limit reached, dumping message list contents\n");
  EXPECT_EQ(warnings[0].module, "Entity Message Queue");

  // Written once: a longer list is not dumped again.
  std::filesystem::remove(dump);
  queue.push(make_message("lookup", "ghost", 3, 1001));
  queue.process();
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("ghost", 3)), 1002u);
  EXPECT_FALSE(std::filesystem::exists(dump));
  EXPECT_TRUE(logged(Logger::WARNING).empty());
}

TEST_F(EntityMessageQueueTest, HeldMessagesReachTheEntityOnceActivated) {
  for (bool takes : {true, false}) {
    SCOPED_TRACE(takes ? "takes held messages" : "refuses held messages");
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    EntityManager& manager = world->manager;
    const int32_t live = Message::get_message_count();
    for (int n = 1; n <= 3; ++n) q.push(make_message("early", "late", 1, n));
    q.process();
    EXPECT_EQ(q.get_undelivered_count(EntityInfo("late", 1)), 3u);

    ASSERT_EQ(manager.initialize_entity("late", 1, "recorder", nullptr), 1);
    manager.get_entity("late", 1)->takes_undelivered_messages() = takes;
    // Registered but not activated: still absent for the queue.
    q.push(make_message("early", "late", 1, 4));
    q.process();
    EXPECT_EQ(q.get_undelivered_count(EntityInfo("late", 1)), 4u);
    EXPECT_TRUE(world->take_journal().empty());

    manager.activate_new_entities();
    EXPECT_EQ(q.get_undelivered_address_count(), 0u);
    q.push(make_message("fresh", "late", 1, 5));
    q.process();
    if (takes) {
      EXPECT_EQ(world->take_journal(),
                (Strings{"late:1 early 1", "late:1 early 2", "late:1 early 3", "late:1 early 4",
                         "late:1 fresh 5"}));
    } else {
      EXPECT_EQ(world->take_journal(), Strings{"late:1 fresh 5"});
    }
    EXPECT_EQ(Message::get_message_count(), live);
  }
}

// Held lists of many addresses at once, over rounds that reuse what the
// earlier ones freed: each entity gets its own messages in their order, after
// what the queue held already, on the queue it has when it is activated.
TEST_F(EntityMessageQueueTest, HeldMessagesOfManyEntitiesFollowEachActivation) {
  EntityMessageQueue other;
  struct Case {
    const char* name;
    bool own_queue;
  };
  const Case cases[] = {{"on the main queue", false}, {"on a queue of their own", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    other.set_entity_manager(&world->manager);
    world->add("steady", 0);
    const int32_t live = Message::get_message_count();
    constexpr int32_t kEntities = 40;
    for (int32_t round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Instance i holds i % 3 + 1 messages, pushed interleaved.
      int32_t held = 0;
      for (int32_t k = 0; k < 3; ++k) {
        for (int32_t i = 0; i < kEntities; ++i) {
          if (k > i % 3) continue;
          q.push(make_message("early", "late", i, k));
          ++held;
        }
      }
      q.process();
      ASSERT_EQ(q.get_undelivered_address_count(), static_cast<size_t>(kEntities));
      for (int32_t i = 0; i < kEntities; ++i) {
        ASSERT_EQ(world->manager.initialize_entity("late", i, "recorder", nullptr), i);
        if (c.own_queue) world->manager.get_entity("late", i)->set_message_queue(&other);
      }
      q.push(make_message("first", "steady", 0, 0));
      world->manager.activate_new_entities();
      EXPECT_EQ(q.get_undelivered_address_count(), 0u);
      EXPECT_EQ(q.get_message_count(), c.own_queue ? 1 : 1 + held);
      EXPECT_EQ(other.get_message_count(), c.own_queue ? held : 0);
      while (q.process() != EntityMessageQueue::PROCESS_NOTHING ||
             other.process() != EntityMessageQueue::PROCESS_NOTHING) {
      }
      Strings expected{"steady:0 first 0"};
      for (int32_t i = 0; i < kEntities; ++i) {
        for (int32_t k = 0; k <= i % 3; ++k) {
          expected.push_back("late:" + std::to_string(i) + " early " + std::to_string(k));
        }
      }
      EXPECT_EQ(world->take_journal(), expected);
      for (int32_t i = 0; i < kEntities; ++i) {
        world->manager.get_entity("late", i)->set_message_queue(nullptr);
        world->manager.kill_entity("late", i);
      }
      EXPECT_EQ(Message::get_message_count(), live);
    }
    other.set_entity_manager(nullptr);
    world.reset();
  }
}

// Messages for entities registered but not yet activated: whatever happens
// to the entities and the held lists before the activation, each message
// goes where it would go held by its address, in its order.
TEST_F(EntityMessageQueueTest, MessagesForWaitingEntitiesGoWhereTheirAddressSends) {
  struct Case {
    const char* what;
    std::function<void(QueueWorld&)> between;
    // After the activation, then after "w":0 is registered and activated
    // anew.
    Strings journal;
    size_t left_for_w0;
    Strings journal_later;
  };
  const auto push = [](QueueWorld& w, const char* name, int32_t instance, int32_t n) {
    w.queue.push(make_message("early", name, instance, n));
    w.queue.process();
  };
  const std::vector<Case> cases = {
      {"nothing happens", [](QueueWorld&) {}, {"w:0 early 1", "w:1 early 2"}, 0, {}},
      {"a second message for one",
       [&](QueueWorld& w) { push(w, "w", 0, 3); },
       {"w:0 early 1", "w:0 early 3", "w:1 early 2"},
       0,
       {}},
      {"a message for an address nobody holds",
       [&](QueueWorld& w) {
         push(w, "ghost", 0, 3);
         push(w, "w", 1, 4);
       },
       {"w:0 early 1", "w:1 early 2", "w:1 early 4"},
       0,
       {}},
      {"one is killed",
       [](QueueWorld& w) { w.manager.kill_entity("w", 0); },
       {"w:1 early 2"},
       1,
       {"w:0 early 1"}},
      {"one is replaced at its address",
       [](QueueWorld& w) {
         w.manager.kill_entity("w", 0);
         w.manager.initialize_entity("w", 0, "recorder", nullptr);
       },
       {"w:1 early 2", "w:0 early 1"},
       0,
       {}},
      {"one is replaced and its successor sent to",
       [&](QueueWorld& w) {
         w.manager.kill_entity("w", 0);
         w.manager.initialize_entity("w", 0, "recorder", nullptr);
         push(w, "w", 0, 3);
       },
       {"w:1 early 2", "w:0 early 1", "w:0 early 3"},
       0,
       {}},
      {"one is renamed",
       [](QueueWorld& w) { w.manager.get_entity("w", 0)->set_info("v", 0); },
       {"w:1 early 2"},
       1,
       {"w:0 early 1"}},
      {"one refuses held messages",
       [](QueueWorld& w) { w.manager.get_entity("w", 0)->takes_undelivered_messages() = false; },
       {"w:1 early 2"},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world = std::make_unique<QueueWorld>();
    QueueWorld& w = *world;
    // A round before, so that the queue knows it is the one activation
    // reads.
    w.add("steady", 0);
    push(w, "steady", 0, 0);
    w.take_journal();
    const int32_t live = Message::get_message_count();
    ASSERT_EQ(w.manager.initialize_entity("w", 0, "recorder", nullptr), 0);
    ASSERT_EQ(w.manager.initialize_entity("w", 1, "recorder", nullptr), 1);
    push(w, "w", 0, 1);
    push(w, "w", 1, 2);
    EXPECT_EQ(w.queue.get_undelivered_count(EntityInfo("w", 0)), 1u);
    EXPECT_EQ(w.queue.get_undelivered_address_count(), 2u);
    c.between(w);
    w.manager.activate_new_entities();
    while (w.queue.process() != EntityMessageQueue::PROCESS_NOTHING) {
    }
    EXPECT_EQ(w.take_journal(), c.journal);
    EXPECT_EQ(w.queue.get_undelivered_count(EntityInfo("w", 0)), c.left_for_w0);
    // Whatever stands at the address now goes, and a new entity takes what
    // is still held for it.
    if (w.manager.get_entity("w", 0)) w.manager.kill_entity("w", 0);
    ASSERT_EQ(w.manager.initialize_entity("w", 0, "recorder", nullptr), 0);
    w.manager.activate_new_entities();
    while (w.queue.process() != EntityMessageQueue::PROCESS_NOTHING) {
    }
    EXPECT_EQ(w.take_journal(), c.journal_later);
    EXPECT_EQ(w.queue.get_undelivered_count(EntityInfo("w", 0)), 0u);
    w.manager.kill_entity("w", 0);
    w.manager.kill_entity("w", 1);
    // Only what the ghost was sent is left.
    EXPECT_EQ(Message::get_message_count() - live,
              static_cast<int32_t>(w.queue.get_undelivered_count(EntityInfo("ghost", 0))));
  }
}

// A queue cleared while it holds messages for waiting entities frees them,
// and holds again afterwards.
TEST_F(EntityMessageQueueTest, ClearingFreesWhatWaitingEntitiesWereHeld) {
  world->add("steady", 0);
  queue.push(make_message("early", "steady", 0, 0));
  queue.process();
  world->take_journal();
  const int32_t live = Message::get_message_count();
  ASSERT_EQ(world->manager.initialize_entity("w", 0, "recorder", nullptr), 0);
  queue.push(make_message("early", "w", 0, 1));
  queue.process();
  EXPECT_EQ(Message::get_message_count(), live + 1);
  queue.clear();
  EXPECT_EQ(Message::get_message_count(), live);
  EXPECT_EQ(queue.get_undelivered_address_count(), 0u);
  queue.push(make_message("early", "w", 0, 2));
  queue.process();
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("w", 0)), 1u);
  world->manager.activate_new_entities();
  queue.process();
  EXPECT_EQ(world->take_journal(), Strings{"w:0 early 2"});
}

// An entity renamed before its activation is given what was held for its
// new address.
TEST_F(EntityMessageQueueTest, AnEntityRenamedBeforeActivationTakesItsNewAddresssMessages) {
  queue.push(make_message("early", "old", 0, 1));
  queue.push(make_message("early", "new", 0, 2));
  queue.process();
  ASSERT_EQ(world->manager.initialize_entity("old", 0, "recorder", nullptr), 0);
  world->manager.get_entity("old", 0)->set_info("new", 0);
  world->manager.activate_new_entities();
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("new", 0)), 0u);
  EXPECT_EQ(queue.get_undelivered_count(EntityInfo("old", 0)), 1u);
  EXPECT_EQ(queue.get_message_count(), 1);
}

// A queued message remembers where its recipient was found; what happens to
// the address before delivery still decides where it goes.
TEST_F(EntityMessageQueueTest, RecipientChangesBetweenPushAndDeliveryAreFollowed) {
  struct Case {
    const char* what;
    std::function<void(QueueWorld&, Message*)> change;
    Strings journal;
  };
  const std::vector<Case> cases = {
      {"nothing changes", [](QueueWorld&, Message*) {}, {"a:0 m 1"}},
      {"the recipient is replaced at its address",
       [](QueueWorld& w, Message*) {
         w.manager.kill_entity("a", 0);
         w.add("a", 0);
       },
       {"a:0 m 1"}},
      {"the message is readdressed",
       [](QueueWorld&, Message* msg) { msg->set_recipient("b", 0); },
       {"b:0 m 1"}},
      {"the recipient is killed",
       [](QueueWorld& w, Message*) { w.manager.kill_entity("a", 0); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    q.set_keep_undelivered(false);
    world->add("a", 0);
    world->add("b", 0);
    Message* msg = make_message("m", "a", 0, 1);
    q.push(msg);
    c.change(*world, msg);
    q.process();
    EXPECT_EQ(world->take_journal(), c.journal);
  }
}

TEST_F(EntityMessageQueueTest, HandlerThatTakesItsMessageOverKeepsItFromTheQueue) {
  struct Case {
    const char* name;
    std::function<void(Recorder&, Message*)> action;
    Strings journal;
  };
  const Case cases[] = {
      {"re-sent",
       [](Recorder& self, Message* msg) {
         if (msg->is_type("relay")) self.send_message("relayed", "sink", 0, msg);
       },
       {"echo:0 relay 9", "sink:0 relayed 9"}},
      {"freed", [](Recorder& self, Message* msg) { self.delete_msg(msg); }, {"echo:0 relay 9"}},
      {"neither", [](Recorder&, Message*) {}, {"echo:0 relay 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    world->add("sink", 0);
    world->add("echo", 0)->action = c.action;
    const int32_t live = Message::get_message_count();
    q.push(make_message("relay", "echo", 0, 9));
    q.process();
    // A re-sent message waits in the queue with the life it had.
    q.process();
    EXPECT_EQ(world->take_journal(), c.journal);
    EXPECT_EQ(q.get_message_count(), 0);
    EXPECT_EQ(Message::get_message_count(), live);
  }
}

TEST_F(EntityMessageQueueTest, MessagesForAnotherQueuesEntityMoveThere) {
  EntityMessageQueue other;
  Recorder* worker = world->add("worker", 0);
  worker->set_message_queue(&other);

  // Pushed here: routed at once.
  queue.push(make_message("job", "worker", 0, 1));
  EXPECT_EQ(queue.get_message_count(), 0);
  EXPECT_EQ(other.get_message_count(), 1);

  // Already queued here when the entity moved: moved on delivery.
  worker->set_message_queue(nullptr);
  queue.push(make_message("job", "worker", 0, 2));
  worker->set_message_queue(&other);
  EXPECT_EQ(queue.process(), EntityMessageQueue::PROCESS_OK);
  EXPECT_TRUE(world->take_journal().empty());
  EXPECT_EQ(other.get_message_count(), 2);

  EXPECT_EQ(other.process(), EntityMessageQueue::PROCESS_OK);
  EXPECT_EQ(world->take_journal(), (Strings{"worker:0 job 1", "worker:0 job 2"}));
  worker->set_message_queue(nullptr);
}

// Pushes remember where each address's messages go; every change that moves
// them elsewhere is seen by the next push, not only by the delivery.
TEST_F(EntityMessageQueueTest, PushesFollowRouteChangesAfterTheAddressWasUsed) {
  EntityMessageQueue other;
  MessagePoster other_poster(&other);
  struct Case {
    const char* name;
    std::function<void(QueueWorld&)> change;
    // The queue the next push must reach; null: the main queue.
    EntityMessageQueue* expected;
  };
  const Case cases[] = {
      {"own queue set",
       [&](QueueWorld& w) { w.manager.get_entity("worker", 0)->set_message_queue(&other); },
       &other},
      {"poster changed",
       [&](QueueWorld& w) { w.manager.get_entity("worker", 0)->set_message_poster(&other_poster); },
       &other},
      {"poster's queue changed", [&](QueueWorld& w) { w.poster.set_queue(&other); }, &other},
      {"killed", [](QueueWorld& w) { w.manager.kill_entity("worker", 0); }, nullptr},
      {"made again with its own queue",
       [&](QueueWorld& w) {
         w.manager.kill_entity("worker", 0);
         auto* again = new Recorder(&w.journal);
         again->set_message_queue(&other);
         ASSERT_TRUE(w.manager.create_entity("worker", 0, again));
         w.manager.activate_new_entities();
       },
       &other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world = std::make_unique<QueueWorld>();
    EntityMessageQueue& q = world->queue;
    other.set_entity_manager(&world->manager);
    world->add("worker", 0);
    // Remembered here: the first push goes to the main queue.
    q.push(make_message("job", "worker", 0, 1));
    ASSERT_EQ(q.get_message_count(), 1);
    c.change(*world);
    q.push(make_message("job", "worker", 0, 2));
    EntityMessageQueue* reached = other.get_message_count() == 1 ? &other : nullptr;
    EXPECT_EQ(reached, c.expected);
    EXPECT_EQ(q.get_message_count(), c.expected ? 1 : 2);
    world->poster.set_queue(&world->queue);
    while (q.process() != EntityMessageQueue::PROCESS_NOTHING ||
           other.process() != EntityMessageQueue::PROCESS_NOTHING) {
    }
    other.clear();
    other.set_entity_manager(nullptr);
    world.reset();
  }
}

// A push to an address with no entity is remembered too; an entity made
// there later, whose queue was chosen before it was registered, is reached by
// the next push. Routes to other addresses stay as they were.
TEST_F(EntityMessageQueueTest, AnEntityMadeWhereAPushFoundNoneIsReachedByTheNextPush) {
  EntityMessageQueue other;
  other.set_entity_manager(&world->manager);
  world->add("steady", 0);
  queue.push(make_message("job", "steady", 0, 1));
  queue.push(make_message("job", "late", 0, 2));
  ASSERT_EQ(queue.get_message_count(), 2);
  auto* late = new Recorder(&world->journal);
  late->set_message_queue(&other);
  ASSERT_TRUE(world->manager.create_entity("late", 0, late));
  world->manager.activate_new_entities();
  queue.push(make_message("job", "late", 0, 3));
  EXPECT_EQ(other.get_message_count(), 1);
  queue.push(make_message("job", "steady", 0, 4));
  EXPECT_EQ(queue.get_message_count(), 3);
  while (queue.process() != EntityMessageQueue::PROCESS_NOTHING ||
         other.process() != EntityMessageQueue::PROCESS_NOTHING) {
  }
  other.clear();
  other.set_entity_manager(nullptr);
  world.reset();
}

TEST_F(EntityMessageQueueTest, ProcessingOneEntitysOrOneNamesMessages) {
  world->add("a", 1);
  world->add("a", 2);
  world->add("b", 1);
  queue.push(make_message("m", "a", 1, 1));
  queue.push(make_message("m", "b", 1, 2));
  queue.push(make_message("m", "a", 2, 3));
  queue.push(make_message("m", "a", 1, 4));

  EXPECT_EQ(queue.process_entity_messages(world->manager.get_entity("a", 1)),
            EntityMessageQueue::PROCESS_OK);
  EXPECT_EQ(world->take_journal(), (Strings{"a:1 m 1", "a:1 m 4"}));
  EXPECT_EQ(queue.process_name_messages("c"), 0);
  EXPECT_EQ(queue.process_name_messages("a"), EntityMessageQueue::PROCESS_OK);
  EXPECT_EQ(world->take_journal(), Strings{"a:2 m 3"});
  EXPECT_EQ(queue.get_message_count(), 1);
  queue.process();
  EXPECT_EQ(world->take_journal(), Strings{"b:1 m 2"});
  EXPECT_EQ(queue.process_name_messages("a"), EntityMessageQueue::PROCESS_NOTHING);
}

TEST_F(EntityMessageQueueTest, NullMessagesLivesAndSlicesAreReported) {
  world->add("sink", 0);
  logger.take();
  queue.push(nullptr);
  EXPECT_EQ(queue.process_a_message(nullptr), EntityMessageQueue::PROCESS_ERROR);
  queue.set_time_slice(4);
  queue.set_time_slice(-1);
  EXPECT_EQ(queue.get_time_slice(), 4000);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, "Trying to push a NULL message\n");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  EXPECT_EQ(calls[1].message, "process_a_message got a NULL message\n");
  EXPECT_EQ(calls[1].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[2].message, "Invalid message processing timeslice: -1\n");
  EXPECT_EQ(calls[2].module, "EntityMessageQueue");

  // A message nobody holds is still delivered, then freed with a warning.
  Message* orphan = make_message("m", "sink", 0, 1);
  orphan->life = 0;
  queue.push(orphan);
  queue.process();
  EXPECT_EQ(world->take_journal(), Strings{"sink:0 m 1"});
  const auto warnings = logged(Logger::WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "Message with life < 0: m(tester:1-->sink:0)\n");

  // A message with two holders outlives the queue's release.
  Message* shared = make_message("m", "sink", 0, 2);
  shared->life = 2;
  queue.push(shared);
  queue.process();
  EXPECT_EQ(shared->life, 1);
  EntityMessageQueue::free_message(shared);
  EntityMessageQueue::free_message(nullptr);
}

TEST_F(EntityMessageQueueTest, ClearFreesQueuedAndHeldMessages) {
  world->add("sink", 0);
  queue.push(make_message("m", "sink", 0, 1));
  queue.push(make_message("m", "ghost", 0, 2));
  queue.process();
  queue.push(make_message("m", "sink", 0, 3));
  EXPECT_EQ(queue.get_message_count(), 1);
  EXPECT_EQ(queue.get_undelivered_address_count(), 1u);
  world->take_journal();
  queue.clear();
  EXPECT_EQ(queue.get_message_count(), 0);
  EXPECT_EQ(queue.get_undelivered_address_count(), 0u);
  EXPECT_EQ(queue.process(), EntityMessageQueue::PROCESS_NOTHING);
  EXPECT_TRUE(world->take_journal().empty());
}

// Entities registered, killed and registered again at their addresses on
// another thread while the queue holds and hands over their messages: each
// message reaches an entity at its address exactly once, whichever way it
// was held.
TEST(EntityManagerThreads, MessagesForEntitiesReplacedElsewhereArriveOnce) {
  RecordingLogger logger;
  const int32_t start = Message::get_message_count();
  {
    QueueWorld w;
    constexpr int32_t kAddresses = 3000;
    constexpr int32_t kChunk = 50;
    // Addresses the other thread has registered once, those sent to, those
    // whose replacement is done, and those whose replacement is activated.
    std::atomic<int32_t> announced{0};
    std::atomic<int32_t> sent_up_to{0};
    std::atomic<int32_t> replaced_up_to{0};
    std::atomic<int32_t> settled_up_to{0};
    std::thread maker([&] {
      for (int32_t first = 0; first < kAddresses; first += kChunk) {
        const int32_t end = first + kChunk;
        // Each chunk waits for its messages while one of it is replaced.
        while (settled_up_to.load() < first) std::this_thread::yield();
        for (int32_t i = first; i < end; ++i) {
          w.manager.initialize_entity("w", i, "recorder", nullptr);
        }
        announced.store(end);
        while (sent_up_to.load() < end) std::this_thread::yield();
        // One of the chunk, at a place that moves: waiting, held or
        // activated already.
        const int32_t i = first + (first / kChunk) % kChunk;
        w.manager.kill_entity("w", i);
        // A kill during a delivery or activation waits for it to end.
        while (w.manager.initialize_entity("w", i, "recorder", nullptr) < 0) {
          std::this_thread::yield();
        }
        replaced_up_to.store(end);
      }
    });
    int32_t sent = 0;
    std::vector<int32_t> sent_to;
    int32_t next = 0;
    const auto send_up_to = [&](int32_t end) {
      for (; next < end; ++next) {
        // The last of a chunk is sent two: the second is held by address.
        for (int32_t k = 0; k < (next % kChunk == kChunk - 1 ? 2 : 1); ++k) {
          w.queue.push(make_message("early", "w", next, sent++));
          sent_to.push_back(next);
        }
      }
    };
    while (settled_up_to.load() < kAddresses) {
      if (const int32_t end = announced.load(); end > next) {
        send_up_to(end);
        sent_up_to.store(next);
        w.queue.process();
        w.manager.activate_new_entities();
      } else if (const int32_t replaced = replaced_up_to.load(); replaced > settled_up_to.load()) {
        w.queue.process();
        w.manager.activate_new_entities();
        settled_up_to.store(replaced);
      } else {
        std::this_thread::yield();
      }
    }
    maker.join();
    w.manager.activate_new_entities();
    while (w.queue.process() != EntityMessageQueue::PROCESS_NOTHING) {
    }
    EXPECT_EQ(w.queue.get_undelivered_address_count(), 0u);
    std::vector<int32_t> times(static_cast<size_t>(sent), 0);
    for (const std::string& line : w.take_journal()) {
      int32_t instance = -1;
      int32_t n = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "w:%d early %d", &instance, &n), 2) << line;
      ASSERT_GE(n, 0);
      ASSERT_LT(n, sent);
      EXPECT_EQ(instance, sent_to[static_cast<size_t>(n)]) << line;
      ++times[static_cast<size_t>(n)];
    }
    EXPECT_EQ(std::count(times.begin(), times.end(), 1), sent);
  }
  EXPECT_EQ(Message::get_message_count(), start);
}
