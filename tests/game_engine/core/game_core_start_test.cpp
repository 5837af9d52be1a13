// The game core's start of a game: the start record's blobs, the active
// events and the local player, in a real Lua state.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "tests/game_engine/core/game_core_probes.h"
#include "tests/game_engine/core/start_blob_writer.h"
#include "tests/support/lua_chunk.h"

namespace {

using DDS = DynamicDataStruct;
using Names = std::vector<std::string>;

// Records the order of the script functions the start calls and what each
// could see then.
const char* const kStartCoreScript = R"lua(
order = {}
function process_quest_data()
  order[#order + 1] = "quests:" .. tostring(quest_data ~= nil) .. ":" ..
                      tostring(power_visuals ~= nil)
end
function enable_gameplay_event(name, record)
  order[#order + 1] = "event:" .. name .. ":" .. type(record)
end
)lua";

// Starts a game core with a hand-made start record and checks what reaches the local player's
// probe, the action handler and a Lua script that notes the order of its calls. The start record
// travels inside the init record, and the script has to be registered before the core is created,
// since creation runs it. Results are read from the probe log and the Lua state. A missing start
// record, truncated blobs or a missing player must still leave a running core.
class GameCoreStart : public GameCoreObjectsFixture {
 protected:
  Message* init_with(const DDS& start) {
    Message* init = init_record();
    init->set_dynamic_data_struct_var("start_game_data", &start);
    return init;
  }
  GameCore* start_with(const DDS& start) {
    add_script(GameCore::kCoreScript, kStartCoreScript);
    return create(init_with(start));
  }
  // The pointer leads into log.made, so it is good until another probe is recorded and the vector
  // may move. Null means that no player was made.
  const DDS* player_init() {
    for (const ProbeLog::Made& made : log.made) {
      if (made.type == "player_client") return &made.init;
    }
    return nullptr;
  }
};

DDS full_start() {
  DDS start;
  start.set_int_var("world_instance", 5);
  start.set_int_var("character_id", 31);
  start.set_int_var("privileges", 2);
  start.set_int_var("options", 4);
  start.set_int_var("character_options", 8);
  // The order of the two events is the order in which the script must be told of them.
  std::vector<DDS> events(2);
  events[0].set_str_var("name", "harvest");
  events[0].set_int_var("level", 3);
  events[1].set_str_var("name", "siege");
  start.set_dynamic_data_struct_array_var("active_event_list", &events);
  // The list maps names to the server's numbers. The action handler is later asked the other way
  // round, and 5 has to give jump.
  DDS indices;
  indices.set_int_var("jump", 5);
  indices.set_int_var("sit", 9);
  start.set_dynamic_data_struct_var("action_index_list", &indices);
  return start;
}

TEST_F(GameCoreStart, TheLocalPlayerGetsTheStartRecordAndTheCoresPointers) {
  GameCore* core = start_with(full_start());
  ASSERT_NE(core, nullptr);
  ASSERT_NE(core->get_player(), nullptr);
  EXPECT_EQ(core->get_player(), world.manager->get_entity("player_client", 3));
  const DDS* init = player_init();
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->get_int_var(-1002), 77);
  EXPECT_EQ(init->get_str_var("name"), "hero");
  // The first four values are lifted from the start record to the top level of the player's
  // record, where the player can read them without opening the nested record.
  for (const auto& [name, value] :
       std::vector<std::pair<const char*, int32_t>>{{"character_id", 31},
                                                    {"privileges", 2},
                                                    {"options", 4},
                                                    {"character_options", 8},
                                                    // Not in the init record: shown.
                                                    {"show_interface", 1}}) {
    EXPECT_EQ(init->get_int_var(name), value) << name;
  }
  EXPECT_EQ(init->get_dynamic_data_struct_array_var("active_event_list").size(), 2u);
  // The whole start record is passed along as well, equal in content to the one the test built.
  EXPECT_TRUE(init->get_dynamic_data_struct_var("start_game_data") == full_start());
  EXPECT_EQ(init->get_pointer_var("lua_state"), static_cast<void*>(core->get_main_state()));
  EXPECT_EQ(init->get_pointer_var("scenetree"), static_cast<void*>(core->get_scene_graph()));
  EXPECT_EQ(init->get_pointer_var("worldmap"), nullptr);
  EXPECT_EQ(init->get_pointer_var("camera_widget"), static_cast<void*>(&core->get_camera_widget()));
  EXPECT_EQ(init->get_pointer_var("action_handler"),
            static_cast<void*>(core->get_action_handler()));
  EXPECT_EQ(init->get_pointer_var("third_person_camera"),
            static_cast<void*>(core->get_third_person_camera()));
  // The pointers stay usable by scripts: the record is not one read from bytes.
  EXPECT_FALSE(init->is_from_bytes());

  // The server's numbering of the actions.
  EXPECT_STREQ(core->get_action_handler()->get_action_name(5), "jump");
  EXPECT_STREQ(core->get_action_handler()->get_action_name(9), "sit");

  // The quests first, then each active event once with its name and record.
  EXPECT_EQ(lua_string_list(core->get_main_state(), "order"),
            (Names{"quests:false:false", "event:harvest:userdata", "event:siege:userdata"}));
  kill_core();
  // The player belongs to the core and goes with it.
  EXPECT_EQ(world.manager->get_entity("player_client", 3), nullptr);
}

TEST_F(GameCoreStart, TheInitRecordsShowInterfaceAndAMissingStartRecord) {
  add_script(GameCore::kCoreScript, kStartCoreScript);
  Message* init = init_record();
  init->set_int_var("show_interface", 0);
  // Without a start record the fields taken from it stay absent from the player's record, rather
  // than being set to zero, and no event function is called.
  init->delete_var("start_game_data");
  GameCore* core = create(init);
  ASSERT_NE(core, nullptr);
  const DDS* player = player_init();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->get_int_var("show_interface"), 0);
  EXPECT_FALSE(player->is_var("character_id"));
  EXPECT_FALSE(player->is_var("active_event_list"));
  EXPECT_EQ(lua_string_list(core->get_main_state(), "order"), Names{"quests:false:false"});
}

TEST_F(GameCoreStart, BlobsCutShortAreLoggedAndTheStartGoesOn) {
  DDS start = full_start();
  StartBlobWriter quests;
  // Record 5 is complete, with one entry holding the values 1 to 7. Record 6 is begun with 6 and
  // 3, and there the bytes end.
  quests.varint(2).varint(5).varint(1);
  for (int v = 1; v <= 7; ++v) quests.varint(v);
  quests.varint(6).varint(3);
  start.set_data_var("quest_data", quests.bytes.data(), static_cast<int32_t>(quests.bytes.size()));
  StartBlobWriter powers;
  powers.packed(2).power(7, 100, {}, {});
  powers.power(8, 200, {}, {});
  // Takes the last 10 bytes away, so power 7 stays whole and power 8 is incomplete.
  powers.bytes.resize(powers.bytes.size() - 10);
  start.set_data_var("power_visuals", powers.bytes.data(),
                     static_cast<int32_t>(powers.bytes.size()));
  GameCore* core = start_with(start);
  ASSERT_NE(core, nullptr);

  size_t cut_lines = 0;
  for (const auto& call : world.logger.take()) {
    if (call.message.find("is cut short (dynamic buffer out of range)") == std::string::npos) {
      continue;
    }
    EXPECT_EQ(call.level, Logger::ERROR_MINOR);
    EXPECT_EQ(call.module, "GameCore");
    ++cut_lines;
  }
  // One line for each of the two blobs: the fault in the first does not keep the second from being
  // read.
  EXPECT_EQ(cut_lines, 2u);
  lua_State* L = core->get_main_state();
  // What was read before the cut is kept, and the record in which the bytes ran out is left out
  // entirely.
  EXPECT_EQ(eval_lua_expression(L, "quest_data[5][1][7]"), "7");
  EXPECT_EQ(eval_lua_expression(L, "quest_data[6]"), "nil");
  EXPECT_EQ(eval_lua_expression(L, "power_visuals[7].range"), "100");
  EXPECT_EQ(eval_lua_expression(L, "power_visuals[8]"), "nil");
  // Both tables exist by the time the quest function runs, even though their blobs were cut, and
  // the events follow as usual.
  EXPECT_EQ(lua_string_list(L, "order"),
            (Names{"quests:true:true", "event:harvest:userdata", "event:siege:userdata"}));
  EXPECT_NE(core->get_player(), nullptr);
}

TEST_F(GameCoreStart, WithoutAPlayerTypeTheGameRunsWithoutAPlayer) {
  world.manager->register_entity_type("player_client", [] { return std::unique_ptr<Entity>(); });
  GameCore* core = start_with(full_start());
  ASSERT_NE(core, nullptr);
  // The factory returns null, which costs the game its player but not the core; the severe log
  // line is the sign of it.
  EXPECT_EQ(core->get_player(), nullptr);
  EXPECT_TRUE(world.contains(world.log_lines(Logger::ERROR_SEVERE),
                             "The local player could not be created"));
}

}  // namespace
