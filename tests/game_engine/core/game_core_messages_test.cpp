// The game core's handling of the server's object messages, on the real
// entity system with probe objects.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/location_constants.h"
#include "tests/game_engine/core/game_core_probes.h"

namespace {

using DDS = DynamicDataStruct;
using Names = std::vector<std::string>;

// Builds the object creation, deletion and visual event messages by hand, posts them to a real
// game core and checks which probe objects exist and what they were given. A test usually starts a
// core, tells it that the world map is ready, posts a message for one frame, then reads the probe
// log, the entity manager and the core's own object list. Visual events are packed with the
// protocol first, since the core receives them as bytes. Until the world map is ready the core
// holds creations and deletions back, so a test that leaves out that call sees no objects.
constexpr int32_t kPlayer = 77;

// Parallel arrays as the creation message carries them: entry i of orientations and types belongs
// to doids[i], while its place is positions[3i] to positions[3i + 2]. Tests shorten or replace
// single arrays on purpose, so nothing here keeps the lengths in step.
struct ObjectList {
  std::vector<int32_t> doids;
  std::vector<float> positions;
  std::vector<int16_t> orientations;
  std::vector<int16_t> types;
};

// Three positions, an orientation and client type 0 per doid.
ObjectList objects(const std::vector<int32_t>& doids) {
  ObjectList list{doids, {}, {}, {}};
  for (int32_t doid : doids) {
    // Doid 10 gets the place (10.5, 2, -10) and orientation 1000, so objects differ from each
    // other. The orientation fits 16 bits up to doid 327; the test that checks orientations sets
    // its own value.
    list.positions.insert(list.positions.end(), {doid + 0.5f, 2.0f, -float(doid)});
    list.orientations.push_back(static_cast<int16_t>(doid * 100));
    list.types.push_back(0);
  }
  return list;
}

// The message is a raw allocation that the caller has to hand on: post() gives it to the entity
// system, and a direct input_message() that returns false leaves it with the caller to destroy.
Message* create_message(const ObjectList& list) {
  auto* msg = new Message;
  msg->set_int_array_var("new_doid_list", &list.doids);
  msg->set_float_array_var("new_position_list", &list.positions);
  msg->set_short_int_array_var("new_orientation_list", &list.orientations);
  msg->set_short_int_array_var("new_client_type_list", &list.types);
  return msg;
}

Message* destroy_message(const std::vector<int32_t>& doids) {
  auto* msg = new Message;
  msg->set_int_array_var("removed_doid_list", &doids);
  return msg;
}

class GameCoreObjects : public GameCoreObjectsFixture {
 protected:
  // Uses EXPECT, since gtest's ASSERT needs a function returning void. The world map is not ready
  // when this returns, so tests that want messages applied at once call on_world_map_ready()
  // themselves.
  GameCore* start() {
    add_script(GameCore::kCoreScript, "");
    GameCore* core = create();
    EXPECT_NE(core, nullptr);
    EXPECT_NE(core->get_player(), nullptr);
    return core;
  }
  // From the player connection, as it forwards them.
  void post(const char* type, Message* msg, bool from_network = false) {
    msg->set_from_network(from_network);
    world.post(type, "game_core", 0, msg, "player_connection", 0);
    // One frame delivers the message before post() returns, so tests can check the results
    // straight after it.
    world.frames(1);
  }
  Names objects_now() {
    Names out;
    // Ascending doids make the result sorted whatever the creation order. Doids of 100 or more are
    // not seen here, so the test that uses them asks the entity manager directly.
    for (int32_t doid = -2; doid < 100; ++doid) {
      if (Entity* e = world.manager->get_entity("dynamic_object_client", doid)) {
        out.push_back(std::to_string(e->get_instance()));
      }
    }
    return out;
  }
  size_t logged(const std::string& part, int level) {
    size_t n = 0;
    // take() also empties the log, so the count covers what was logged since the previous take().
    // That is why tests clear the log just before the step they want to measure.
    for (const auto& call : world.logger.take()) {
      if (call.message.find(part) != std::string::npos && call.level == level) ++n;
    }
    return n;
  }
};

// Object 10 is created and deleted while both messages wait. Applied in order, the creation makes
// 10 and 11 and the deletion then removes 10. In reverse order the deletion would find nothing and
// 10 would stay.
TEST_F(GameCoreObjects, CreationAndDeletionWaitForTheWorldMapThenApplyInOrder) {
  GameCore* core = start();
  ASSERT_FALSE(core->is_world_map_ready());
  post("create_dynamic_objects", create_message(objects({10, 11})));
  post("destroy_dynamic_objects", destroy_message({10}));
  EXPECT_EQ(core->get_postponed_count(), 2u);
  EXPECT_TRUE(log.made.empty() || log.made_names() == Names{"player_client:3"});

  core->on_world_map_ready();
  EXPECT_TRUE(core->is_world_map_ready());
  EXPECT_EQ(core->get_postponed_count(), 0u);
  EXPECT_EQ(log.made_names(),
            (Names{"player_client:3", "dynamic_object_client:10", "dynamic_object_client:11"}));
  // The objects were made within the call above; the deletion is checked a frame later, when the
  // entity has left the manager.
  world.frames(1);
  EXPECT_EQ(objects_now(), Names{"11"});
  ASSERT_EQ(core->get_dynamic_objects().size(), 1u);
  EXPECT_EQ(core->get_dynamic_objects()[0]->get_instance(), 11);

  // Once ready, at once.
  post("create_dynamic_objects", create_message(objects({12})));
  EXPECT_EQ(core->get_postponed_count(), 0u);
  EXPECT_EQ(objects_now(), (Names{"11", "12"}));
  // Doid 13 never existed: a deletion may name unknown doids and still removes the others.
  post("destroy_dynamic_objects", destroy_message({11, 12, 13}));
  EXPECT_EQ(objects_now(), Names{});
  EXPECT_TRUE(core->get_dynamic_objects().empty());
}

TEST_F(GameCoreObjects, WithoutAWorldMapTheyStayPostponed) {
  GameCore* core = start();
  EXPECT_TRUE(world.contains(world.log_lines(), "World map could not be created.\n"));
  post("create_dynamic_objects", create_message(objects({10})));
  post("destroy_dynamic_objects", destroy_message({10}));
  // Five frames of 1000 ms each show that passing time alone does not release the messages.
  for (int i = 0; i < 5; ++i) world.frame(1000);
  EXPECT_EQ(core->get_postponed_count(), 2u);
  EXPECT_EQ(objects_now(), Names{});
  // Deletion frees them (LeakSanitizer watches).
  kill_core();
}

// The waiting messages are bounded twice, by number and by bytes, and each case goes past one
// bound. In the second case 31 messages of a little over 1 MiB fit and a 32nd does not.
TEST_F(GameCoreObjects, WhatWaitsForTheWorldMapIsBoundedInNumberAndBytes) {
  struct Case {
    const char* name;
    int messages;
    size_t padding_ints;
    size_t kept;
  };
  // A quarter of a mebibyte of padding makes each message some 1 MiB.
  for (const Case& c : std::vector<Case>{
           {"many small", 1100, 0, GameCore::kMaxPostponedMessages},
           {"few large", 40, 256 * 1024, 31},
       }) {
    SCOPED_TRACE(c.name);
    GameCore* core = start();
    world.logger.take();
    const std::vector<int32_t> padding(c.padding_ints, 7);
    for (int i = 0; i < c.messages; ++i) {
      // Doids above the player's.
      Message* msg = create_message(objects({100 + i}));
      if (!padding.empty()) msg->set_int_array_var("padding", &padding);
      // Synchronously, as the player connection's posts arrive.
      if (!core->input_message("create_dynamic_objects", msg)) Message::destroy(msg);
    }
    EXPECT_EQ(core->get_postponed_count(), c.kept);
    // One warning stands for all the drops of a round: the second case loses nine messages and
    // still logs a single line.
    EXPECT_EQ(logged("wait for the world map: the oldest are dropped", Logger::WARNING), 1u);
    // The newest are kept.
    core->on_world_map_ready();
    EXPECT_EQ(core->get_dynamic_objects().size(), c.kept);
    // In the second case the last doid is 139 and 31 are kept, so 109 is the oldest survivor and
    // 108 the newest one dropped. Doids 100 to 108 are the nine that went.
    const int32_t last = 100 + c.messages - 1;
    EXPECT_NE(world.manager->get_entity("dynamic_object_client", last), nullptr);
    EXPECT_NE(world.manager->get_entity("dynamic_object_client", last + 1 - int(c.kept)), nullptr);
    EXPECT_EQ(world.manager->get_entity("dynamic_object_client", last - int(c.kept)), nullptr);
    kill_core();
  }
}

TEST_F(GameCoreObjects, ThePlayersDoidIsSkippedAndTheClientTypeChoosesTheType) {
  GameCore* core = start();
  core->on_world_map_ready();
  // The player's server-side copy, made by someone else, is left alone.
  world.manager->initialize_entity("dynamic_object_client", kPlayer, "dynamic_object_client",
                                   nullptr);
  // 77 is the player's own doid. The core passes over it in the middle of the list and goes on
  // with 21.
  ObjectList list = objects({20, kPlayer, 21, 22, 23});
  // Of these values 1 alone selects the map object type. The values 7 and -1 fall back to the
  // ordinary object type, as 0 does, and do not stop the list.
  list.types = {0, 0, 1, 7, -1};
  post("create_dynamic_objects", create_message(list));
  // Entry 77 is the copy the test made itself before posting; the core added the four after it.
  EXPECT_EQ(log.made_names(), (Names{"player_client:3", "dynamic_object_client:77",
                                     "dynamic_object_client:20", "dynamic_mapobject_client:21",
                                     "dynamic_object_client:22", "dynamic_object_client:23"}));
  // A deletion skips the player's doid too, so 77 survives while 21 goes. The core's list then has
  // three entries, because it never made 77.
  post("destroy_dynamic_objects", destroy_message({kPlayer, 21}));
  EXPECT_EQ(objects_now(), (Names{"20", "22", "23", "77"}));
  EXPECT_EQ(core->get_dynamic_objects().size(), 3u);
}

TEST_F(GameCoreObjects, TheInitRecordCarriesThePlaceAndTheCoresPointers) {
  GameCore* core = start();
  core->on_world_map_ready();
  ObjectList list = objects({30});
  // A float holds these values exactly, so the place can be compared with EXPECT_EQ. The
  // orientation travels as a scaled 16-bit integer: 15708 comes out as about 1.5708, close to pi /
  // 2.
  list.positions = {1.25f, -2.5f, 300.0f};
  list.orientations = {15708};
  post("create_dynamic_objects", create_message(list));
  // The player's probe is logged first, so the object's record is entry 1.
  ASSERT_EQ(log.made.size(), 2u);
  const DDS& init = log.made[1].init;
  EXPECT_EQ(init.get_int_var(-1002), 30);
  EXPECT_EQ(init.get_int_var("current_map"), 0);
  EXPECT_EQ(init.get_float_var("position_x"), 1.25f);
  EXPECT_EQ(init.get_float_var("position_y"), -2.5f);
  EXPECT_EQ(init.get_float_var("position_z"), 300.0f);
  EXPECT_FLOAT_EQ(init.get_float_var("orientation"), 15708 / location_constants::kOrientationScale);
  // Compared with a literal as well as with the constant, so a changed scale makes the test fail
  // instead of being followed silently.
  EXPECT_NEAR(init.get_float_var("orientation"), 1.5708f, 1e-6f);
  EXPECT_EQ(init.get_pointer_var("scenetree"), static_cast<void*>(core->get_scene_graph()));
  EXPECT_EQ(init.get_pointer_var("worldmap"), nullptr);
  EXPECT_EQ(init.get_pointer_var("camera_widget"), static_cast<void*>(&core->get_camera_widget()));
  EXPECT_EQ(init.get_pointer_var("action_handler"), static_cast<void*>(core->get_action_handler()));
  EXPECT_EQ(init.get_pointer_var("lua_state"), static_cast<void*>(core->get_main_state()));
}

TEST_F(GameCoreObjects, AFailedCreationStopsTheList) {
  // A new registration has its own call counter, so it is the second object made that fails. Doid
  // 40 succeeds, 41 fails, and 42 is not tried although the factory would work again.
  register_probe("dynamic_object_client", 2);
  GameCore* core = start();
  core->on_world_map_ready();
  world.logger.take();
  post("create_dynamic_objects", create_message(objects({40, 41, 42})));
  EXPECT_EQ(objects_now(), Names{"40"});
  EXPECT_EQ(core->get_dynamic_objects().size(), 1u);
  EXPECT_EQ(logged("the rest of the list is dropped", Logger::WARNING), 1u);
  // An address already taken fails the same way.
  post("create_dynamic_objects", create_message(objects({43, 40, 44})));
  // 43 is made, 40 collides with the living object, and 44 is dropped with the rest. Objects made
  // before a failure stay.
  EXPECT_EQ(objects_now(), (Names{"40", "43"}));
}

TEST_F(GameCoreObjects, ObjectsWithIncompleteDataAreSkipped) {
  struct Case {
    const char* name;
    size_t positions, orientations, types;
    Names made;
  };
  // The number made is the smallest of the orientations, the types and a third of the positions
  // rounded down. Eight floats hold two whole places, so doid 52 is left out; a single orientation
  // leaves just doid 50.
  for (const Case& c : std::vector<Case>{
           {"positions for two of three", 6, 3, 3, {"50", "51"}},
           {"half a position short", 8, 3, 3, {"50", "51"}},
           {"one orientation", 9, 1, 3, {"50"}},
           {"two client types", 9, 3, 2, {"50", "51"}},
           {"no positions", 0, 3, 3, {}},
           {"complete", 9, 3, 3, {"50", "51", "52"}},
       }) {
    SCOPED_TRACE(c.name);
    GameCore* core = start();
    core->on_world_map_ready();
    world.logger.take();
    ObjectList list = objects({50, 51, 52});
    // Copies of exactly that length: a read past the end would show.
    list.positions.resize(c.positions);
    list.orientations.resize(c.orientations);
    list.types.resize(c.types);
    post("create_dynamic_objects", create_message(list));
    EXPECT_EQ(objects_now(), c.made);
    EXPECT_EQ(logged("were skipped", Logger::WARNING), c.made.size() == 3 ? 0u : 1u);
    kill_core();
    EXPECT_EQ(objects_now(), Names{});
  }
}

TEST_F(GameCoreObjects, NothingIsMadeWithoutALocalPlayerOrFromTheNetwork) {
  // Without a player type the game runs without objects.
  world.manager->register_entity_type("player_client", [] { return std::unique_ptr<Entity>(); });
  // start() cannot serve here, because it expects a player.
  add_script(GameCore::kCoreScript, "");
  GameCore* core = create();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->get_player(), nullptr);
  core->on_world_map_ready();
  post("create_dynamic_objects", create_message(objects({60})));
  EXPECT_EQ(objects_now(), Names{});
  kill_core();

  // With a player: the server addressing the game core directly is refused,
  // before it could be held.
  register_probe("player_client");
  core = start();
  world.logger.take();
  post("create_dynamic_objects", create_message(objects({61})), true);
  post("destroy_dynamic_objects", destroy_message({61}), true);
  post("visual_event_list", new Message, true);
  EXPECT_EQ(core->get_postponed_count(), 0u);
  const std::vector<std::string> lines = world.log_lines(Logger::WARNING);
  for (const char* type :
       {"create_dynamic_objects", "destroy_dynamic_objects", "visual_event_list"}) {
    EXPECT_TRUE(world.contains(lines, std::string("Refused ") + type + " from the network"))
        << type;
  }
  // Opening the queue now proves that nothing was held back: a kept creation would make 61 at this
  // point.
  core->on_world_map_ready();
  EXPECT_EQ(objects_now(), Names{});
}

TEST_F(GameCoreObjects, ObjectsRemovedElsewhereLeaveTheCoresList) {
  GameCore* core = start();
  core->on_world_map_ready();
  post("create_dynamic_objects", create_message(objects({70, 71})));
  ASSERT_EQ(core->get_dynamic_objects().size(), 2u);
  world.manager->kill_entity("dynamic_object_client", 70);
  world.frames(1);
  ASSERT_EQ(core->get_dynamic_objects().size(), 1u);
  EXPECT_EQ(core->get_dynamic_objects()[0]->get_instance(), 71);
  world.manager->kill_entity("player_client", 3);
  world.frames(1);
  EXPECT_EQ(core->get_player(), nullptr);
  world.logger.take();
  kill_core();
  EXPECT_EQ(objects_now(), Names{});
  // Stale entries would show here: the core's deletion would try to kill 70 or the player a second
  // time and log this line.
  EXPECT_EQ(logged("Trying to kill a non existing entity", Logger::WARNING), 0u);
}

// ---- visual events ----

class GameCoreVisualEvents : public GameCoreObjects {
 protected:
  std::vector<uint8_t> pack(const Message& msg) {
    DynamicBuffer out;
    uint32_t bytes = 0;
    EXPECT_TRUE(protocol->pack_message(msg, out, bytes, 0, 0));
    // Returns exactly the bytes written. Packed messages are later laid end to end without
    // separators, so the core finds where one ends by unpacking it.
    return std::vector<uint8_t>(out.data, out.data + out.size);
  }
  Message effect(const char* name, int32_t timestamp, int32_t tag = 0) {
    Message m;
    m.set_type("play_effect");
    m.set_sender("player", 0);
    // Instance 0 is not where the event ends up: the key of the block that carries it chooses the
    // object.
    m.set_recipient("dynamic_object_client", 0);
    m.set_str_var("effect", name);
    m.set_int_var("timestamp", timestamp);
    // Tag 0 leaves the metadata unset, and the probe then logs no tag.
    if (tag) m.metadata.set_int_var("tag", tag);
    return m;
  }
  Message animation(const char* name) {
    Message m;
    m.set_type("play_animation");
    m.set_sender("player", 0);
    m.set_recipient("dynamic_object_client", 0);
    m.set_str_var("animation", name);
    return m;
  }
  static std::vector<uint8_t> join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  void post_events(const std::vector<std::pair<DDS::VarKey, std::vector<uint8_t>>>& blocks) {
    DDS list;
    for (const auto& [key, bytes] : blocks) {
      list.set_data_var(key, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    auto* msg = new Message;
    msg->set_dynamic_data_struct_var("visual_event_list", &list);
    post("visual_event_list", msg);
  }
  // The messages one object was given, in order.
  Names received_by(int32_t doid) {
    Names out;
    // The space ends the number, so asking for doid 8 would not return the lines of 80.
    const std::string prefix = std::to_string(doid) + " ";
    for (const std::string& line : log.received) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
  }
};

TEST_F(GameCoreVisualEvents, EachObjectGetsItsEventsInOrder) {
  GameCore* core = start();
  core->on_world_map_ready();
  post("create_dynamic_objects", create_message(objects({0, 80, 81})));
  world.manager->initialize_entity("dynamic_object_client", kPlayer, "dynamic_object_client",
                                   nullptr);
  world.frames(1);
  // Counted once the objects exist, so the comparison at the end covers the event messages alone.
  const int32_t messages_before = Message::get_message_count();

  post_events({
      {80, join({pack(effect("spark", 0)), pack(effect("flash", 1234, 9))})},
      {81, join({pack(animation("wave")), pack(effect("smoke", 0))})},
      // A doid without an entity is skipped.
      {82, pack(effect("lost", 0))},
      // The player's own copy, time stamp or not, at once.
      {kPlayer, pack(effect("aura", 55))},
      // A named variable stands for doid 0.
      {"named", pack(animation("bow"))},
  });
  // The events count as coming from the network although the message that carried them was posted
  // as local.
  EXPECT_EQ(received_by(80),
            (Names{"receive_action spark network", "receive_action flash tag9 network"}));
  EXPECT_EQ(received_by(81),
            (Names{"receive_action wave network", "receive_action smoke network"}));
  EXPECT_EQ(received_by(kPlayer), Names{"receive_action aura network"});
  EXPECT_EQ(received_by(0), Names{"receive_action bow network"});
  EXPECT_TRUE(received_by(82).empty());
  world.frames(1);
  // Every unpacked message was freed.
  EXPECT_EQ(Message::get_message_count(), messages_before);
}

TEST_F(GameCoreVisualEvents, ACorruptMessageEndsOnlyItsObjectsList) {
  GameCore* core = start();
  core->on_world_map_ready();
  post("create_dynamic_objects", create_message(objects({80, 81})));
  const int32_t messages_before = Message::get_message_count();
  world.logger.take();

  const std::vector<uint8_t> good = pack(effect("spark", 0));
  std::vector<uint8_t> unknown_type = pack(effect("flash", 0));
  // Spoils the first packed byte. The message below is given a tag so that it has metadata at its
  // end to cut into.
  unknown_type[0] = 0x7F;
  std::vector<uint8_t> cut = pack(effect("flash", 0, 3));
  cut.resize(cut.size() - 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> second;
  };
  for (const Case& c : std::vector<Case>{
           {"unknown type", unknown_type},
           {"cut metadata", cut},
           {"garbage", {0xFF, 0xFF, 0xFF, 0xFF}},
       }) {
    SCOPED_TRACE(c.name);
    log.received.clear();
    // The good message behind the bad one is lost too, since a failed unpack does not tell where
    // the next message starts. The events of 81 are bytes of their own and arrive in full.
    post_events({{80, join({good, c.second, good})},
                 {81, join({pack(animation("wave")), pack(effect("smoke", 0))})}});
    EXPECT_EQ(received_by(80), Names{"receive_action spark network"});
    EXPECT_EQ(received_by(81),
              (Names{"receive_action wave network", "receive_action smoke network"}));
    EXPECT_GE(logged("does not unpack", Logger::WARNING), 1u);
  }
  world.frames(1);
  EXPECT_EQ(Message::get_message_count(), messages_before);
}

// A handler that keeps what it is given, and one that removes its object.
class KeepingProbe : public Entity {
 public:
  explicit KeepingProbe(std::vector<Message*>* kept) : kept_(kept) {}
  void register_message_handlers() override {
    Entity::register_message_handlers();
    add_message_handler("receive_action", &KeepingProbe::on_action);
  }
  void on_action(Message* msg) {
    // Returns without freeing the message, so the deliverer still has to, even though the receiver
    // is on its way out.
    if (msg->is_var("animation")) {
      // The object goes with its first event.
      EntityManager::get_instance()->kill_entity(this);
      return;
    }
    // Taken over: the copy stays with the test, the message is freed here.
    kept_->push_back(new Message(*msg));
    delete_msg(msg);
  }

 private:
  std::vector<Message*>* kept_;
};

TEST_F(GameCoreVisualEvents, TakenMessagesAndDepartingObjectsAreHandled) {
  std::vector<Message*> kept;
  world.manager->register_entity_type(
      "dynamic_object_client",
      [&kept]() -> std::unique_ptr<Entity> { return std::make_unique<KeepingProbe>(&kept); });
  GameCore* core = start();
  core->on_world_map_ready();
  post("create_dynamic_objects", create_message(objects({90, 91})));
  const int32_t messages_before = Message::get_message_count();
  post_events({{90, join({pack(effect("spark", 0)), pack(effect("flash", 12))})},
               {91, join({pack(animation("fall")), pack(effect("never", 0))})}});
  // Two and not three: 91 kills itself on its animation, so the effect queued behind it reaches no
  // handler.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]->get_str_var("effect"), "spark");
  EXPECT_EQ(kept[1]->get_str_var("effect"), "flash");
  // The copies count as live messages, so they must go before the final count.
  for (Message* m : kept) Message::destroy(m);
  world.frames(2);
  EXPECT_EQ(objects_now(), Names{"90"});
  EXPECT_EQ(Message::get_message_count(), messages_before);
}

}  // namespace
