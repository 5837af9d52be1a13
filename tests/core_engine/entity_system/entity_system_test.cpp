/*
 * Drives a whole EntitySystem through real messages and checks what it does from entities, log
 * lines and counts. A fixture builds a fresh system per test and registers Probe objects that
 * record what reaches them. Tests post messages or make probes, run update passes to have them
 * handled, then read the probes and the recorded log. Shutdown tests also move a manual clock from
 * inside the system's own frame signal, so a wait of a minute takes no real time. After each test
 * the system is destroyed, and the live probes and messages must be back to their starting counts.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_manager_entity.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/recording_logger.h"

namespace {

// An entity that keeps a copy of every message it is given and counts the
// objects of its kind alive. How it meets "shutdown_entity" is chosen per
// object.
class Probe : public Entity {
 public:
  // ANSWER passes the request on to Entity's own handler, IGNORE only records it, and
  // ANSWER_AND_DIE lets Entity handle it and then calls suicide().
  enum class OnShutdown { ANSWER, IGNORE, ANSWER_AND_DIE };

  // The counter is borrowed and written again in the destructor, so it must outlive the probe. The
  // fixture's own counter does, because TearDown destroys the system before the fixture's members
  // go.
  Probe(int* alive, OnShutdown on_shutdown) : alive_(alive), on_shutdown_(on_shutdown) {
    ++*alive_;
  }
  ~Probe() override { --*alive_; }

  // Recording comes before the early return, so a probe that ignores the request still shows that
  // it was asked.
  void shutdown_entity(Message* msg) override {
    received.push_back(*msg);
    if (on_shutdown_ == OnShutdown::IGNORE) return;
    Entity::shutdown_entity(msg);
    if (on_shutdown_ == OnShutdown::ANSWER_AND_DIE) suicide();
  }
  // Keeps a copy rather than the pointer, so a test can read type, sender and variables long after
  // the delivery is over.
  bool process_message(Message* msg) override {
    received.push_back(*msg);
    return true;
  }
  // The is_var check leaves init_colour empty when the initial message carries no colour. Both
  // values are copied into strings, so they stay readable whatever becomes of init.
  void creation_notify(Message* init) override {
    init_seen = init->get_type();
    if (init->is_var("colour")) init_colour = init->get_str_var("colour");
  }

  std::vector<Message> received;
  std::string init_seen;
  std::string init_colour;

 private:
  int* alive_;
  OnShutdown on_shutdown_;
};

// Owns the system under test together with the logger, clock and timer it runs against. Those
// three are declared before the system, so they are built first and outlive it.
class EntitySystemTest : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before the system exists, so messages the system itself creates and fails to free also
    // show up as a difference in TearDown.
    start = Message::get_message_count();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    using OnShutdown = Probe::OnShutdown;
    manager->register_entity_type("polite", [this] { return make(OnShutdown::ANSWER); });
    manager->register_entity_type("quiet", [this] { return make(OnShutdown::IGNORE); });
    manager->register_entity_type("mortal", [this] { return make(OnShutdown::ANSWER_AND_DIE); });
  }
  void TearDown() override {
    // The system has to go first: the checks below are about what is left once its entities and
    // queues are gone.
    system.reset();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Message::get_message_count(), start);
  }

  std::unique_ptr<Entity> make(Probe::OnShutdown on_shutdown) {
    return std::make_unique<Probe>(&alive, on_shutdown);
  }

  // Looks the probe up by the instance number that initialize_entity returned, not by the one
  // passed in, so an automatic instance would work too. The cast holds only for types registered
  // with make(). Callers run a frame afterwards to bring the probe to life, unless being new is
  // the point of the test.
  Probe* add(const char* type, const char* name, int32_t instance) {
    const int32_t made = manager->initialize_entity(name, instance, type, nullptr);
    return static_cast<Probe*>(manager->get_entity(name, made));
  }

  // Leaves the manual clock alone, so no amount of frames brings a time limit nearer.
  void frames(int count) {
    for (int i = 0; i < count; ++i) system->update();
  }

  // Runs the shutdown with the central timer's clock moving one second per
  // pass; `each_pass` sees the pass number. A runaway wait is ended by
  // killing every probe, which then fails the pass-count checks.
  int run_shutdown(const std::function<void(int)>& each_pass = nullptr) {
    int passes = 0;
    sigc::connection counting = system->frame_processed_signal().connect([&] {
      ++passes;
      // The clock moves before each_pass runs: in pass 50 the callback already sees 50 seconds
      // gone since the shutdown began.
      clock.advance_milliseconds(1000);
      if (each_pass) each_pass(passes);
      if (passes == 1000) {
        for (const char* name : {"a", "b", "c", "quiet", "late", "mortal"}) {
          // Instances 0 to 9 cover the numbers the shutdown tests give their probes. The lookup
          // first skips names and instances that the current test did not make.
          for (int32_t instance = 0; instance < 10; ++instance) {
            if (manager->get_entity(name, instance)) manager->kill_entity(name, instance);
          }
        }
      }
    });
    system->shutdown();
    // The lambda refers to locals of this function, so it must not stay connected after the
    // return.
    counting.disconnect();
    return passes;
  }

  // Takes the recorded calls out of the logger, those of other levels included. A test that checks
  // several lines must therefore keep the result, and a loop sees only what its current case
  // logged.
  std::vector<std::string> messages_at(int level) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.level == level) out.push_back(call.module + ": " + call.message);
    }
    return out;
  }

  // Compares whole lines, so the module prefix and any trailing newline must be given exactly.
  static bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Returns the same pointer, so a message can be marked in the middle of a post_message call.
  static Message* marked(Message* msg) {
    msg->set_from_network(true);
    return msg;
  }

  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  int alive = 0;
  int32_t start = 0;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
};

}  // namespace

TEST_F(EntitySystemTest, BuiltInEntitiesLiveFromTheFirstUpdate) {
  EXPECT_EQ(EntitySystem::get_instance(), system.get());
  EXPECT_EQ(EntityManager::get_instance(), manager);
  EXPECT_NE(dynamic_cast<EntityManagerEntity*>(manager->get_entity("entity_manager", 0)), nullptr);
  EXPECT_NE(manager->get_entity("error_report", 0), nullptr);
  EXPECT_EQ(manager->get_entity("entity_manager", 0)->get_message_poster(),
            system->get_message_poster());

  manager->register_entity_type("c", [this] { return make(Probe::OnShutdown::ANSWER); });
  // Registered but not yet alive: a message that may not wait is dropped.
  auto* early = new Message;
  // The entity manager entity becomes active only in the first update, so this request finds no
  // recipient and is dropped instead of waiting. The later one, posted after that update without
  // the option, creates c:3.
  early->options = Message::MO_DROP_IF_NO_RECIPIENT;
  early->set_str_var("name", "c");
  early->set_int_var("instance", 3);
  system->post_message("initialize_entity", "entity_manager", 0, early);
  frames(1);
  EXPECT_EQ(manager->get_entity("c", 3), nullptr);

  auto* later = new Message;
  later->set_str_var("name", "c");
  later->set_int_var("instance", 3);
  system->post_message("initialize_entity", "entity_manager", 0, later);
  frames(1);
  EXPECT_NE(manager->get_entity("c", 3), nullptr);
}

TEST_F(EntitySystemTest, ASecondSystemIsRefusedAndTheFirstStays) {
  {
    EntitySystem second;
    EXPECT_FALSE(second.is_initialized());
    EXPECT_EQ(EntitySystem::get_instance(), system.get());
    EXPECT_EQ(second.get_entity_manager(), nullptr);
    // Both calls must be harmless on a refused system, which has no entity manager. The closing
    // brace then runs its destructor, and the checks after it show that the first system is still
    // the registered instance.
    second.update();
    second.shutdown();
  }
  EXPECT_TRUE(contains(messages_at(Logger::INFO),
                       "EntitySystem: Entity system was already initialized!\n"));
  EXPECT_EQ(EntitySystem::get_instance(), system.get());
  EXPECT_NE(manager->get_entity("entity_manager", 0), nullptr);
}

TEST_F(EntitySystemTest, PostedMessagesKeepTheGivenSenderOrNone) {
  Probe* a = add("polite", "a", 1);
  frames(1);
  system->post_message("hello", "a", 1);
  // Uses the std::string overload with an explicit sender, while the call before it uses plain
  // strings and leaves the sender out.
  system->post_message(std::string("hi"), std::string("a"), 1, nullptr, std::string("tester"), 4);
  frames(1);
  ASSERT_EQ(a->received.size(), 2u);
  EXPECT_STREQ(a->received[0].get_type(), "hello");
  EXPECT_EQ(a->received[0].sender, EntityInfo("no_sender", -1));
  EXPECT_STREQ(a->received[1].get_type(), "hi");
  EXPECT_EQ(a->received[1].sender, EntityInfo("tester", 4));
}

TEST_F(EntitySystemTest, EntityManagerEntityCreatesAndDestroysOnRequest) {
  frames(1);
  // No "initial_message": an automatic instance and an empty init message.
  auto* create = new Message;
  create->set_str_var("name", "polite");
  create->set_int_var("instance", -1);
  system->post_message("initialize_entity", "entity_manager", 0, create);
  // With one: the new entity sees it, the manager frees it.
  auto* init = new Message;
  init->set_str_var("colour", "green");
  auto* create_with = new Message;
  create_with->set_str_var("name", "polite");
  create_with->set_int_var("instance", 5);
  create_with->set_pointer_var("initial_message", init);
  system->post_message("initialize_entity", "entity_manager", 0, create_with);
  frames(1);

  // Instance -1 asks for an automatic number, and the first one handed out here is 100.
  auto* automatic = static_cast<Probe*>(manager->get_entity("polite", 100));
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(automatic->init_seen, "");
  auto* fifth = static_cast<Probe*>(manager->get_entity("polite", 5));
  ASSERT_NE(fifth, nullptr);
  // The manager gives the supplied message a type built from name and instance, while the
  // automatic entity above saw an empty type.
  EXPECT_EQ(fifth->init_seen, "polite:5 init_message");
  EXPECT_EQ(fifth->init_colour, "green");

  auto* destroy = new Message;
  destroy->set_str_var("name", "polite");
  destroy->set_int_var("instance", 5);
  system->post_message("destroy_entity", "entity_manager", 0, destroy);
  // Outside a shutdown an entity asks for its own end this way.
  automatic->send_message("ready_to_shutdown", "entity_manager", 0);
  frames(1);
  EXPECT_EQ(manager->get_entity("polite", 5), nullptr);
  EXPECT_EQ(manager->get_entity("polite", 100), nullptr);
  EXPECT_EQ(alive, 0);

  // Neither way deletes the entity manager entity inside its own handler.
  auto* self_destroy = new Message;
  self_destroy->set_str_var("name", "entity_manager");
  self_destroy->set_int_var("instance", 0);
  system->post_message("destroy_entity", "entity_manager", 0, self_destroy);
  // Names the entity manager entity as the one asking for its end, so this takes the other route
  // to the same self-deletion.
  system->post_message("ready_to_shutdown", "entity_manager", 0, nullptr, "entity_manager", 0);
  frames(1);
  EXPECT_NE(manager->get_entity("entity_manager", 0), nullptr);
}

TEST_F(EntitySystemTest, MessagesFromTheNetworkCannotCreateKillOrBeCounted) {
  Probe* victim = add("polite", "a", 1);
  frames(1);

  struct Case {
    const char* what;
    std::function<void()> post;
    std::string refusal;
  };
  const std::string prefix = "EntityManagerEntity: (entity_manager:0) Refused ";
  const std::vector<Case> cases = {
      {"create",
       [&] {
         auto* msg = marked(new Message);
         msg->set_str_var("name", "polite");
         msg->set_int_var("instance", 9);
         system->post_message("initialize_entity", "entity_manager", 0, msg, "server", 0);
       },
       prefix + "initialize_entity from the network: "
                "initialize_entity(server:0-->entity_manager:0)"},
      {"kill",
       [&] {
         auto* msg = marked(new Message);
         msg->set_str_var("name", "a");
         msg->set_int_var("instance", 1);
         system->post_message("destroy_entity", "entity_manager", 0, msg, "server", 0);
       },
       prefix + "destroy_entity from the network: destroy_entity(server:0-->entity_manager:0)"},
      {"kill bounced through the error report",
       [&] {
         auto* msg = marked(new Message);
         msg->set_str_var("name", "a");
         msg->set_int_var("instance", 1);
         // The error report sends a message back to its sender under the type named here. With
         // entity_manager given as sender, the bounce would arrive as a destroy_entity from the
         // local error_report, so the refusal depends on the network mark surviving the trip.
         msg->set_str_var("__error_description", "destroy_entity");
         system->post_message("anything", "error_report", 0, msg, "entity_manager", 0);
       },
       prefix +
           "destroy_entity from the network: destroy_entity(error_report:0-->entity_manager:0)"},
      {"kill by a false answer",
       [&] {
         system->post_message("ready_to_shutdown", "entity_manager", 0, marked(new Message), "a",
                              1);
       },
       prefix + "ready_to_shutdown from the network: ready_to_shutdown(a:1-->entity_manager:0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.post();
    // One frame would do for the direct cases; the bounced one has to reach the error report first
    // and the entity manager after it.
    frames(3);
    // Comparing with the original pointer also rules out that the entity was killed and made
    // again.
    EXPECT_EQ(manager->get_entity("a", 1), victim);
    EXPECT_EQ(manager->get_entity("polite", 9), nullptr);
    EXPECT_TRUE(contains(messages_at(Logger::WARNING), c.refusal));
  }
  EXPECT_EQ(alive, 1);
}

TEST_F(EntitySystemTest, EveryoneAnsweringEndsTheShutdownInAFewPasses) {
  add("polite", "a", 1);
  add("polite", "b", 2);
  add("mortal", "mortal", 3);
  frames(1);
  // Made after the last frame: still asked, and still answers.
  add("polite", "c", 4);
  const int passes = run_shutdown();
  // Far below the sixty or so passes of a timed-out wait, so this shows that the answers ended it.
  EXPECT_LE(passes, 3);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(system->get_entity_manager_entity(), nullptr);
  const auto info = messages_at(Logger::INFO);
  EXPECT_TRUE(contains(info, "EntitySystem: Entity system ready to shutdown"));
  EXPECT_FALSE(contains(info, "EntitySystem: Forcing shutdown.\n"));
  // Done: a second call and the destructor find nothing to do.
  system->shutdown();
}

TEST_F(EntitySystemTest, ASilentEntityIsNamedAndForcedAtTheLimit) {
  add("polite", "a", 1);
  // Answers and dies: counted once, else the wait would end early.
  add("mortal", "mortal", 2);
  add("quiet", "quiet", 7);
  frames(1);
  const int passes = run_shutdown([&](int pass) {
    // A false answer from the network does not count.
    if (pass == 5) {
      system->post_message("ready_to_shutdown", "entity_manager", 0, marked(new Message), "quiet",
                           7);
    }
  });
  // The last answers arrive in the second pass, at one second: the limit
  // falls 60.001 s later.
  EXPECT_GE(passes, 61);
  // Counting from the start, the limit is 1 + 60.001 = 61.001 s. With one-second steps the clock
  // first passes it at 62 s, and the bounds allow one pass either way.
  EXPECT_LE(passes, 63);
  EXPECT_EQ(alive, 0);

  const auto info = messages_at(Logger::INFO);
  const std::vector<std::string> expected = {
      "EntityManagerEntity: Entities not responding to shutdown signal: \n",
      "EntityManagerEntity: quiet(7)\n", "EntitySystem: Forcing shutdown.\n",
      "EntitySystem: Entity system ready to shutdown"};
  // Searches for the four lines in a row, so a second name listed after quiet(7) would break the
  // match.
  auto at = std::search(info.begin(), info.end(), expected.begin(), expected.end());
  EXPECT_NE(at, info.end());
}

TEST_F(EntitySystemTest, AnAnswerRestartsTheWait) {
  add("quiet", "quiet", 1);
  Probe* late = add("quiet", "late", 2);
  frames(1);
  const int passes = run_shutdown([&](int pass) {
    // Sent by the probe itself and without the network mark, so unlike the false answer in the
    // previous test it counts. It also takes late off the list of silent entities.
    if (pass == 50) late->send_message("ready_to_shutdown", "entity_manager", 0);
  });
  // Answered at 50 s: forced 60.001 s after that answer, not after the start.
  EXPECT_GE(passes, 110);
  // The answer at 50 s moves the limit to 110.001 s, which one-second steps first pass at 111 s.
  // Without the restart the wait would end near pass 62.
  EXPECT_LE(passes, 113);
  const auto info = messages_at(Logger::INFO);
  EXPECT_TRUE(contains(info, "EntityManagerEntity: quiet(1)\n"));
  EXPECT_FALSE(contains(info, "EntityManagerEntity: late(2)\n"));
  EXPECT_TRUE(contains(info, "EntitySystem: Forcing shutdown.\n"));
}

TEST_F(EntitySystemTest, ErrorReportReturnsTheMessageToItsSender) {
  Probe* asker = add("polite", "asker", 3);
  frames(1);
  struct Case {
    const char* description;  // null: none set
    bool from_network;
    const char* returned_type;
  };
  // The description becomes the type of the returned message, and without one the type is empty.
  // The third case repeats the first with the network mark set, which must still be there on
  // return.
  const Case cases[] = {
      {"delivery_failed", false, "delivery_failed"},
      {nullptr, false, ""},
      {"delivery_failed", true, "delivery_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returned_type);
    asker->received.clear();
    auto* msg = new Message;
    msg->set_int_var("x", 5);
    if (c.description) msg->set_str_var("__error_description", c.description);
    msg->set_from_network(c.from_network);
    asker->send_message("lost_thing", "error_report", 0, msg);
    // Covers both legs: asker to error report, and back again.
    frames(2);

    ASSERT_EQ(asker->received.size(), 1u);
    const Message& back = asker->received[0];
    EXPECT_STREQ(back.get_type(), c.returned_type);
    EXPECT_EQ(back.sender, EntityInfo("error_report", 0));
    EXPECT_EQ(back.recipient, EntityInfo("asker", 3));
    EXPECT_EQ(back.get_str_var("__error_original_type"), "lost_thing");
    EXPECT_EQ(back.get_str_var("__error_original_recipient_name"), "error_report");
    EXPECT_EQ(back.get_int_var("__error_original_instance_name"), 0);
    EXPECT_EQ(back.get_int_var("x"), 5);
    EXPECT_EQ(back.is_from_network(), c.from_network);

    const std::vector<std::string> expected = {
        "Error Report Entity: Error delivering msg to entity: error_report:0\n",
        "Error Report Entity: Sender entity: asker:3\n",
        "Error Report Entity: Message type: lost_thing\n",
        "Error Report Entity: =-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n"};
    // The whole list must match, so an extra warning, or one left over from the previous case,
    // fails the check.
    EXPECT_EQ(messages_at(Logger::WARNING), expected);
  }
}

TEST_F(EntitySystemTest, AMessageFromTheErrorReportItselfStopsThere) {
  frames(1);
  auto* msg = new Message;
  msg->set_str_var("__error_description", "lost_thing");
  system->post_message("lost_thing", "error_report", 0, msg, "error_report", 0);
  // More frames than a single return needs, so a message going round in circles would log the line
  // again or still be queued below.
  frames(4);
  const auto severe = messages_at(Logger::ERROR_SEVERE);
  EXPECT_EQ(severe,
            std::vector<std::string>{"Error Report Entity: The Error Report Circle is Broken.\n"});
  EXPECT_EQ(system->get_main_queue()->get_message_count(), 0);
  // Checked while the system is still running: the message must be freed when it is stopped, not
  // merely at teardown.
  EXPECT_EQ(Message::get_message_count(), start);
}

TEST_F(EntitySystemTest, ErrorReportIgnoresAReturnedShutdownRequest) {
  frames(1);
  auto* returned = new Message;
  // The description marks this as a shutdown request coming back as undeliverable, not as one
  // addressed to the error report, so the entity must survive it.
  returned->set_str_var("__error_description", "shutdown_entity");
  system->post_message("shutdown_entity", "error_report", 0, returned, "tester", 1);
  frames(2);
  EXPECT_NE(manager->get_entity("error_report", 0), nullptr);
  // A plain one outside a shutdown: the answer asks for its end.
  system->post_message("shutdown_entity", "error_report", 0, nullptr, "tester", 1);
  // One step delivers the request, and the next lets the entity manager act on the
  // ready_to_shutdown answer, which outside a shutdown kills its sender.
  frames(2);
  EXPECT_EQ(manager->get_entity("error_report", 0), nullptr);
}
