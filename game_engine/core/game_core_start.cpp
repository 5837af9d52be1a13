// The game core's start of a game: the server's start record turned into
// script data, the active gameplay events, and the local player.
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/game_core.h"
#include "game_engine/core/game_core_constants.h"
#include "game_engine/core/start_blobs.h"

namespace {

using DDS = DynamicDataStruct;

const char* const kSource = "game_engine/core/game_core_start";
const char* const kPlayerType = "player_client";

void start_log(const std::string& text, int level, int line) {
  log_message(text, GameCore::kModule, level, kSource, line);
}

bool has_type(const DDS& record, const char* name, int32_t type) {
  const DDS::Var* var = record.lookup(name);
  return var && var->type() == type;
}

}  // namespace

void GameCore::start_game(DynamicDataStruct& start, const Message& record) {
  // 1: the server's numbering of the actions.
  if (has_type(start, "action_index_list", DDS::T_DDS) && action_handler) {
    action_handler->set_action_indices(start.get_dynamic_data_struct_var("action_index_list"));
  }
  // 2 and 3: the blobs.
  decode_start_blobs(start);
  // 4: the scripts read the quests.
  if (get_main_state() && get_function("process_quest_data")) call_function(0, 0);
  // 5: the events already running.
  if (has_type(start, "active_event_list", DDS::T_DDS_ARRAY)) {
    // A copy: the scripts may change the start record meanwhile.
    const std::vector<DDS> events = start.get_dynamic_data_struct_array_var("active_event_list");
    for (const DDS& event : events) {
      DDS own = event;
      const std::string name =
          has_type(own, "name", DDS::T_STRING) ? own.get_str_var("name") : std::string();
      enable_gameplay_event(name.c_str(), &own);
    }
  }
  // 6: the local player.
  create_local_player(start, record);
}

void GameCore::decode_start_blobs(DynamicDataStruct& start) {
  lua_State* L = get_main_state();
  if (!L) return;
  struct Blob {
    const char* name;
    bool (*publish)(lua_State*, const void*, size_t, std::string&);
  };
  for (const Blob& blob : {Blob{"quest_data", &start_blobs::publish_quest_data},
                           Blob{"power_visuals", &start_blobs::publish_power_visuals}}) {
    if (!has_type(start, blob.name, DDS::T_DATA)) continue;
    int32_t size = 0;
    const void* bytes = start.get_data_var(blob.name, size);
    std::string error;
    // A short blob keeps what it gave; the game goes on without the rest.
    if (!blob.publish(L, bytes, size > 0 ? static_cast<size_t>(size) : 0, error)) {
      start_log(log_prefix() + "The start record's \"" + blob.name + "\" is cut short (" + error +
                    "): the rest of it is ignored\n",
                Logger::ERROR_MINOR, __LINE__);
    }
  }
}

void GameCore::create_local_player(DynamicDataStruct& start, const Message& record) {
  EntityManager* manager = EntityManager::get_instance();
  if (!manager) return;
  if (!manager->is_entity_type(kPlayerType)) {
    start_log(log_prefix() + "No entity type \"player_client\": the game runs without a local " +
                  "player\n",
              Logger::WARNING, __LINE__);
    return;
  }
  auto* init = new Message;
  init->set_int_var(game_core_constants::kObjectIdKey, player_id);
  init->set_str_var("name", player_name.c_str());
  // Typed copies: copy_var_from would mark the whole record as read from
  // bytes, and its pointers would no longer reach scripts.
  for (const char* name : {"character_id", "privileges", "options", "character_options"}) {
    if (has_type(start, name, DDS::T_INT)) init->set_int_var(name, start.get_int_var(name));
  }
  if (has_type(start, "active_event_list", DDS::T_DDS_ARRAY)) {
    init->set_dynamic_data_struct_array_var(
        "active_event_list", &start.get_dynamic_data_struct_array_var("active_event_list"));
  }
  init->set_dynamic_data_struct_var("start_game_data", &start);
  init->set_pointer_var("lua_state", get_main_state());
  init->set_pointer_var("scenetree", get_scene_graph());
  init->set_pointer_var("worldmap", world_map);
  init->set_pointer_var("camera_widget", &get_camera_widget());
  init->set_pointer_var("action_handler", get_action_handler());
  init->set_pointer_var("third_person_camera", get_third_person_camera());
  init->set_int_var("show_interface", has_type(record, "show_interface", DDS::T_INT)
                                          ? record.get_int_var("show_interface")
                                          : 1);
  const int32_t instance = get_player_connection().instance;
  if (manager->initialize_entity(kPlayerType, instance, kPlayerType, init) == instance) {
    player = manager->get_entity(kPlayerType, instance);
  }
  if (!player) {
    start_log(log_prefix() + "The local player could not be created\n", Logger::ERROR_SEVERE,
              __LINE__);
    return;
  }
  // The player's signals connect with its class.
  watch_removal(player);
}
