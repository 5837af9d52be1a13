// The Lag applet on the real entity system and timers, against a test
// connection entity that answers "ping_server" with the "pong" a test sets,
// its window on a screen of the recording back end with the offscreen SDL
// window.
#include "tools/internal/applets/lag_applet/lag_applet.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

struct Pong {
  std::optional<int32_t> ping;
  std::optional<int32_t> icmp;
  std::optional<int32_t> gameplay;
  std::optional<bool> connected;
};

// A connection entity: counts what it is sent and answers each
// "ping_server" with `answer`, when set.
class TestConnection : public Entity {
 public:
  bool process_message(Message* msg) override {
    const std::string type = msg->get_type();
    ++received[type];
    // Without an answer set the ping is still counted, so a test can see that pings go out while
    // nothing comes back.
    if (type == "ping_server" && answer)
      reply(*answer, msg->get_sender_name(), msg->get_sender_instance());
    return true;
  }
  // Also called directly by the fixture's pong(), which lets a test send a pong that no ping asked
  // for.
  void reply(const Pong& pong, const std::string& to, int32_t instance) {
    auto* out = new Message;
    // An unset field is left out of the message, not sent as zero, so the applet must tell a
    // missing value from a ping of 0.
    if (pong.ping) out->set_int_var("ping", *pong.ping);
    if (pong.icmp) out->set_int_var("icmp_ping", *pong.icmp);
    if (pong.gameplay) out->set_int_var("gameplay_ping", *pong.gameplay);
    if (pong.connected) out->set_bool_var("connected", *pong.connected);
    send_message("pong", to.c_str(), instance, out);
  }

  // Looking up a type that never arrived gives 0, so tests can compare counts without checking for
  // the key first.
  std::map<std::string, int> received;
  std::optional<Pong> answer;
};

constexpr const char* kWhite = "{{CFFFFFF}}";

class LagAppletTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    system = std::make_unique<EntitySystem>();
    auto made = std::make_unique<LagApplet>();
    applet = made.get();
    // The pointer is released only after creation succeeded. If the assertion fails, SetUp()
    // returns early and the unique_ptr still frees the applet.
    ASSERT_TRUE(system->get_entity_manager()->create_entity("Lag", 0, made.get(), nullptr));
    made.release();
    applet->set_screen(screen.get());
    auto link = std::make_unique<TestConnection>();
    connection = link.get();
    ASSERT_TRUE(
        system->get_entity_manager()->create_entity("game_connection", 0, link.get(), nullptr));
    link.release();
    step();
  }
  void TearDown() override {
    // The entities go before the base fixture tears down, because the applet was given a pointer
    // to that fixture's screen. The raw applet and connection pointers must not be used after
    // this.
    system.reset();
    PlatformInputTest::TearDown();
  }

  // One frame of 20 ms: timers, then two rounds of messages (a ping and
  // its answer).
  void step(int milliseconds = 20) {
    // The clock has to move before the timers are updated, or a timer that falls due in this frame
    // would not fire until the next one.
    clock->advance_milliseconds(milliseconds);
    timer->update();
    system->update();
    system->update();
  }
  void run_ms(int milliseconds) {
    // Time passes in steps of 100 ms, so the length is rounded up to a multiple of 100: 250 would
    // run three steps, 300 ms.
    for (int done = 0; done < milliseconds; done += 100) step(100);
  }
  void deliver(const char* type, Message* msg) {
    msg->set_sender("tester", 0);
    // The message belongs to the applet once input_message() returns true; a refused one has to be
    // destroyed here.
    if (!applet->input_message(type, msg)) Message::destroy(msg);
  }
  void watch(const char* type, const std::string& name = "game_connection", int instance = 0) {
    auto* msg = new Message;
    msg->set_str_var("connection_name", name.c_str());
    msg->set_int_var("connection_instance", instance);
    deliver(type, msg);
    // The frame carries the applet's register or unregister message to the connection, so its
    // counts can be checked right after the call.
    step();
  }
  // A pong from the test connection, taken in at once.
  void pong(const Pong& values) {
    connection->reply(values, "Lag", 0);
    system->update();
  }
  // Needs at least one watched connection: at(0) throws when there are no rows.
  LagRow& row() { return *applet->get_rows().at(0); }
  std::string line(size_t index) { return row().get_value(index).get_text(); }

  std::unique_ptr<EntitySystem> system;
  LagApplet* applet = nullptr;
  TestConnection* connection = nullptr;
};

TEST_F(LagAppletTest, AddingAConnectionTwiceKeepsOneRecordAndRegistersOnce) {
  ASSERT_NE(applet->get_window(), nullptr);
  EXPECT_FALSE(applet->get_window()->is_visible());
  EXPECT_TRUE(applet->get_ping_timer().is_started());
  watch("add_connection");
  watch("add_connection");
  // The second request matches the first in name and instance, so it adds neither a record nor a
  // row, nor a second registration.
  ASSERT_EQ(applet->get_connections().size(), 1u);
  EXPECT_EQ(connection->received["register_for_connection_updates"], 1);
  ASSERT_EQ(applet->get_rows().size(), 1u);
  EXPECT_FALSE(applet->get_connections()[0]->connected);
  for (size_t i = 0; i < LagRow::kLineCount; ++i) {
    EXPECT_EQ(line(i), "{{CFFFFFF}}0 ms") << i;
    EXPECT_TRUE(row().get_value(i).is_rich_text()) << i;
    EXPECT_TRUE(row().get_value(i).get_skip_on_input()) << i;
    EXPECT_EQ(row().get_marker(i).get_text(), "{{CFF0000}} Connection problem") << i;
    EXPECT_FALSE(row().get_marker(i).is_visible()) << i;
  }

  // Fields missing: nothing happens.
  auto* half = new Message;
  // The message has a name but no "connection_instance", so it must not fall back to some default
  // instance.
  half->set_str_var("connection_name", "other");
  deliver("add_connection", half);
  EXPECT_EQ(applet->get_connections().size(), 1u);

  // Names are compared over their first 59 characters.
  const std::string long_name(70, 'c');
  watch("add_connection", long_name, 3);
  // Both names start with the same 59 letters and first differ at the 60th, so with the same
  // instance they count as one connection: the total goes from 1 to 2, not 3.
  watch("add_connection", long_name.substr(0, 59) + "different", 3);
  EXPECT_EQ(applet->get_connections().size(), 2u);
  EXPECT_EQ(applet->get_rows().size(), 2u);
}

TEST_F(LagAppletTest, APongSetsTheReadoutsWithTheirColours) {
  watch("add_connection");
  pong({120, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(line(LagRow::kServerLine),
            "{{CFFFFFF}}Server ping: {{C00FF00}}120 ms{{CFFFFFF}}, avg: {{C00FF00}}120");
  // The pong carried no "connected" field, yet a ping value alone is enough to turn the record
  // connected.
  EXPECT_TRUE(applet->get_connections()[0]->connected);

  struct Case {
    int32_t value;
    const char* prefix;
  };
  // The values sit on both sides of each limit: green up to 399, yellow from 400 to 799, red from
  // 800.
  const std::vector<Case> cases = {
      {0, "{{C00FF00}}"},   {399, "{{C00FF00}}"}, {400, "{{CFFFF00}}"},
      {799, "{{CFFFF00}}"}, {800, "{{CFF0000}}"}, {5000, "{{CFF0000}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(LagApplet::color_prefix(c.value), c.prefix);
  }
  pong({std::nullopt, 800, 399, std::nullopt});
  EXPECT_EQ(line(LagRow::kIcmpLine),
            "{{CFFFFFF}}Inet ping: {{CFF0000}}800 ms{{CFFFFFF}}, avg: {{CFF0000}}800");
  EXPECT_EQ(line(LagRow::kGameplayLine),
            "{{CFFFFFF}}Gameplay ping: {{C00FF00}}399 ms{{CFFFFFF}}, avg: {{C00FF00}}399");
  // The samples 399 and 400 average to 399 after integer division. The newest value is therefore
  // yellow and the average green: each number gets its colour from its own value.
  pong({std::nullopt, std::nullopt, 400, std::nullopt});
  EXPECT_EQ(line(LagRow::kGameplayLine),
            "{{CFFFFFF}}Gameplay ping: {{CFFFF00}}400 ms{{CFFFFFF}}, avg: {{C00FF00}}399");
}

TEST_F(LagAppletTest, TheAverageCoversTheNewestTenSamples) {
  watch("add_connection");
  pong({1000, std::nullopt, std::nullopt, std::nullopt});
  for (int i = 0; i < 9; ++i) pong({100, std::nullopt, std::nullopt, std::nullopt});
  // Ten samples: (1000 + 9 x 100) / 10.
  EXPECT_EQ(applet->get_connections()[0]->average_ping, 190);
  // The eleventh sample pushes out the 1000, leaving ten of 100. An average over all eleven would
  // be 2000 / 11 = 181.
  pong({100, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(applet->get_connections()[0]->average_ping, 100);
  EXPECT_EQ(applet->get_connections()[0]->ping_samples.size(), 10u);
  EXPECT_EQ(line(LagRow::kServerLine),
            std::string(kWhite) + "Server ping: {{C00FF00}}100 ms{{CFFFFFF}}, avg: {{C00FF00}}100");
  // The integer quotient.
  std::deque<int32_t> samples;
  ConnectionPingRecord::add_sample(samples, 1);
  // (1 + 2) / 2 gives 1, as the fraction is dropped.
  EXPECT_EQ(ConnectionPingRecord::add_sample(samples, 2), 1);
}

TEST_F(LagAppletTest, ADisconnectedAnswerShowsZeroHidesTheIcmpLineAndNoMarker) {
  watch("add_connection");
  pong({0, 0, std::nullopt, false});
  EXPECT_EQ(line(LagRow::kServerLine),
            "{{CFFFFFF}}Server ping: {{C00FF00}}0 ms{{CFFFFFF}}, avg: {{C00FF00}}0");
  EXPECT_FALSE(row().get_value(LagRow::kIcmpLine).is_visible());
  EXPECT_FALSE(applet->get_connections()[0]->connected);
  // Twenty seconds without an answer would mark a connected connection, as the next test shows
  // after sixteen; one that reported itself disconnected stays unmarked.
  run_ms(20000);
  EXPECT_FALSE(row().get_marker(LagRow::kServerLine).is_visible());
  // A later answer with an ICMP time shows the line again.
  pong({50, 30, std::nullopt, true});
  EXPECT_TRUE(row().get_value(LagRow::kIcmpLine).is_visible());
}

TEST_F(LagAppletTest, ASilentConnectedConnectionIsMarkedAtTheNextTick) {
  watch("add_connection");
  connection->answer = Pong{80, std::nullopt, std::nullopt, true};
  run_ms(3000);
  EXPECT_GE(connection->received["ping_server"], 2);
  EXPECT_FALSE(row().get_marker(LagRow::kServerLine).is_visible());

  // The connection stops answering.
  connection->answer.reset();
  const int pings = connection->received["ping_server"];
  // After 14 seconds of silence there is no marker yet, and after 16 there is, which leaves room
  // for the tick on which the applet looks.
  run_ms(14000);
  EXPECT_FALSE(row().get_marker(LagRow::kServerLine).is_visible());
  run_ms(2000);
  EXPECT_TRUE(row().get_marker(LagRow::kServerLine).is_visible());
  // Pings keep going out through the 16 silent seconds, about one a second, so a connection that
  // recovers can answer.
  EXPECT_GE(connection->received["ping_server"], pings + 15);

  // An answer clears it at the next tick.
  pong({90, std::nullopt, std::nullopt, std::nullopt});
  run_ms(1000);
  EXPECT_FALSE(row().get_marker(LagRow::kServerLine).is_visible());
}

TEST_F(LagAppletTest, RemovingAConnectionUnregistersAndDropsItsRow) {
  watch("add_connection");
  // No entity of this name exists in the fixture; the applet keeps a record and a row for it all
  // the same.
  watch("add_connection", "chat_connection", 0);
  ASSERT_EQ(applet->get_rows().size(), 2u);
  // Removing a connection that was never added must leave the others alone.
  watch("remove_connection", "nothing", 0);
  EXPECT_EQ(applet->get_connections().size(), 2u);
  watch("remove_connection");
  EXPECT_EQ(connection->received["unregister_for_connection_updates"], 1);
  ASSERT_EQ(applet->get_connections().size(), 1u);
  EXPECT_STREQ(applet->get_connections()[0]->connection.get_name(), "chat_connection");
  EXPECT_EQ(applet->get_rows().size(), 1u);
  // "connection_update" is taken and changes nothing.
  deliver("connection_update", new Message);
  EXPECT_EQ(applet->get_connections().size(), 1u);
}

TEST_F(LagAppletTest, ToggleShowsAndHidesTheWindowWhileThePingsGoOn) {
  watch("add_connection");
  deliver("toggle_visibility", new Message);
  EXPECT_TRUE(applet->get_window()->is_visible());
  deliver("toggle_visibility", new Message);
  EXPECT_FALSE(applet->get_window()->is_visible());
  // The window is hidden again here, so the pings counted from now on do not depend on it being
  // shown.
  const int pings = connection->received["ping_server"];
  run_ms(2000);
  EXPECT_GE(connection->received["ping_server"], pings + 2);
}

}  // namespace
