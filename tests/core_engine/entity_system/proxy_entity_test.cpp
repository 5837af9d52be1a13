/*
 * Runs proxy entities inside a complete EntitySystem and checks where their messages end up. The
 * tests post messages, step the system with update, then look at the recorders' journal, the
 * captured log or the entity manager. A message needs one or more passes to reach its end, so the
 * number of updates is part of what is tested. The fixture also compares the message count before
 * and after each test, so a leaked message fails a test whose own checks pass.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/proxy_entity.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/entity_system/queue_test_support.h"
#include "tests/support/recording_logger.h"

namespace {

class ProxyEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before the system exists, so whatever the system still holds after its reset counts as
    // a leak.
    start = Message::get_message_count();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("proxy_entity", &ProxyEntity::create);
    manager->register_entity_type("recorder",
                                  [this] { return std::make_unique<Recorder>(&journal); });
  }
  void TearDown() override {
    // The system has to go first: messages it still holds would otherwise be in the count.
    system.reset();
    EXPECT_EQ(Message::get_message_count(), start);
  }

  // A proxy at proxy_entity:`instance` for the destination.
  ProxyEntity* add_proxy(int32_t instance, const char* destination_name,
                         const int32_t* destination_instance) {
    auto* init = new Message;
    init->set_str_var("destination_name", destination_name);
    // A null pointer leaves the variable out, which is not the same as setting it to 0.
    if (destination_instance) init->set_int_var("destination_instance", *destination_instance);
    manager->initialize_entity("proxy_entity", instance, init);
    return static_cast<ProxyEntity*>(manager->get_entity("proxy_entity", instance));
  }

  std::vector<std::string> take_journal() { return std::exchange(journal, {}); }

  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  int32_t start = 0;
  std::vector<std::string> journal;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
};

}  // namespace

TEST_F(ProxyEntityTest, TheDestinationComesFromTheInitMessage) {
  const int32_t seven = 7;
  EXPECT_EQ(add_proxy(0, "target", &seven)->get_destination(), EntityInfo("target", 7));
  // Without "destination_instance": instance 0.
  EXPECT_EQ(add_proxy(1, "target", nullptr)->get_destination(), EntityInfo("target", 0));
  // The limit must stay below 80, or substr would return the whole name and no cut would be
  // tested.
  const std::string long_name(80, 'n');
  EXPECT_EQ(add_proxy(2, long_name.c_str(), nullptr)->get_destination().get_name(),
            long_name.substr(0, EntityInfo::kMaxNameLength));
}

TEST_F(ProxyEntityTest, AMessageWaitsForTheDestinationAndKeepsItsSender) {
  const int32_t two = 2;
  add_proxy(0, "target", &two);
  system->update();
  system->post_message("hello", "proxy_entity", 0, nullptr, "someone", 5);
  // No destination: the message comes round again, pass after pass.
  for (int i = 0; i < 5; ++i) system->update();
  EXPECT_TRUE(take_journal().empty());

  // Registered, not yet active: the proxy finds it and hands it over in the
  // next pass.
  manager->initialize_entity("target", 2, "recorder", nullptr);
  Message* seen = nullptr;
  static_cast<Recorder*>(manager->get_entity("target", 2))->action = [&](Recorder&, Message* msg) {
    // The copy outlives the handling but adds to the message count, so it must be deleted before
    // TearDown.
    seen = new Message(*msg);
  };
  system->update();
  // The line ends after the type because this message has no "n" variable.
  EXPECT_EQ(take_journal(), std::vector<std::string>{"target:2 hello"});
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->sender, EntityInfo("someone", 5));
  delete seen;
  for (int i = 0; i < 3; ++i) system->update();
  EXPECT_TRUE(take_journal().empty());
  EXPECT_EQ(system->get_main_queue()->get_message_count(), 0);
}

TEST_F(ProxyEntityTest, TheProxyAnswersShutdownItself) {
  const int32_t zero = 0;
  add_proxy(0, "target", &zero);
  manager->initialize_entity("target", 0, "recorder", nullptr);
  system->update();
  // Outside a shutdown the answer asks for the proxy's end.
  system->post_message("shutdown_entity", "proxy_entity", 0, nullptr, "tester", 1);
  system->update();
  system->update();
  EXPECT_EQ(manager->get_entity("proxy_entity", 0), nullptr);
  // The target exists and would have recorded a forwarded message, so an empty journal shows the
  // proxy kept it.
  EXPECT_TRUE(take_journal().empty());
  for (const auto& call : logger.take()) {
    EXPECT_EQ(call.message.find("Unhandled message type"), std::string::npos);
  }
}

TEST_F(ProxyEntityTest, ProxiesPointingAtEachOtherDropTheMessage) {
  const int32_t zero = 0;
  const int32_t one = 1;
  add_proxy(0, "proxy_entity", &one);
  add_proxy(1, "proxy_entity", &zero);
  system->update();
  system->post_message("hello", "proxy_entity", 0, nullptr, "tester", 1);
  system->update();
  int loops = 0;
  for (const auto& call : logger.take()) {
    if (call.message.find("Proxies lead in a loop, message dropped") != std::string::npos) ++loops;
  }
  // Exactly one report after a single pass: the message neither circles on nor returns to the
  // queue.
  EXPECT_EQ(loops, 1);
}
