#pragma once

// The game server's session messages with their fields, as the server's
// dictionary carries them: the player connection's messages, the position
// records and the game start record. Shared by the client's tests, their
// fuzz targets and the loopback game server's dictionary.
#include <cstdint>
#include <utility>
#include <vector>

#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace game_dictionary {

using Field = std::pair<const char*, uint32_t>;
struct Section {
  const char* name;
  std::vector<Field> fields;
};

inline std::vector<Section> game_sections() {
  using DDS = DynamicDataStruct;
  return {
      // The session.
      {"start_game",
       {{"user_id", DDS::T_INT},
        {"name", DDS::T_STRING},
        {"owner_entity_name", DDS::T_STRING},
        {"owner_entity_instance", DDS::T_INT},
        {"character_id", DDS::T_INT},
        {"privileges", DDS::T_INT},
        {"max_characters", DDS::T_INT},
        {"world_instance", DDS::T_INT},
        {"options", DDS::T_INT},
        {"character_options", DDS::T_INT},
        {"show_interface", DDS::T_INT},
        {"quest_data", DDS::T_DATA},
        {"power_visuals", DDS::T_DATA},
        {"action_index_list", DDS::T_DDS},
        {"active_event_list", DDS::T_DDS_ARRAY}}},
      {"action_index_list", {}},
      {"active_event_list", {{"name", DDS::T_STRING}}},
      {"nearby_dynamic_object_list",
       {{"new_doid_list", DDS::T_INT_ARRAY},
        {"new_position_list", DDS::T_FLOAT_ARRAY},
        {"new_orientation_list", DDS::T_SHORT_INT_ARRAY},
        {"new_client_type_list", DDS::T_SHORT_INT_ARRAY},
        {"removed_doid_list", DDS::T_INT_ARRAY},
        {"visual_event_list", DDS::T_DDS}}},
      {"visual_event_list", {}},
      {"visual_event", {{"visual_event", DDS::T_DATA}, {"doid", DDS::T_INT}}},
      {"correct_movement", {{"position", DDS::T_FLOAT_ARRAY}, {"sequence", DDS::T_INT}}},
      {"set_time_of_day", {}},
      {"change_world_instance", {{"world_instance", DDS::T_INT}}},
      {"set_world_instance", {{"world_instance", DDS::T_INT}}},
      {"server_status", {{"text", DDS::T_STRING}, {"players", DDS::T_INT}}},
      {"logger",
       {{"text", DDS::T_STRING},
        {"user", DDS::T_STRING},
        {"section", DDS::T_STRING},
        {"type", DDS::T_INT},
        {"line_number", DDS::T_INT},
        {"source_filename", DDS::T_STRING}}},
      {"analyzer_data", {{"samples", DDS::T_INT_ARRAY}}},
      // Position records both ways: the server's block, the player's
      // packed record.
      {"update_abs_pos",
       {{"position_data", DDS::T_DATA},
        {"timestamp", DDS::T_DOUBLE},
        {"seq", DDS::T_INT},
        {"msgdata", DDS::T_DATA},
        {"flying_camera", DDS::T_INT}}},
      {"global_position_update",
       {{"position_data", DDS::T_DATA}, {"timestamp", DDS::T_DOUBLE}, {"seq", DDS::T_INT}}},
      // What the client sends.
      {"player_character_selected", {{"character_id", DDS::T_INT}, {"steam_id", DDS::T_DATA}}},
      {"exit_game", {}},
      {"ping", {{"ok", DDS::T_BOOL}, {"alt", DDS::T_INT}}},
      // Types the client's scripts and connection send that a hostile server
      // may try.
      {"restarting_client", {}},
      {"toggle_clone", {{"mode", DDS::T_INT}}},
      {"toggle_clone_visibility", {}},
      {"kill_clone", {}},
      {"set_connection_ptr", {{"connection_ptr", DDS::T_POINTER}}},
      {"connection_update", {{"is_connected", DDS::T_INT}}},
      {"client_disconnected", {}},
      {"unknown_server_notice", {{"n", DDS::T_INT}, {"note", DDS::T_STRING}}},
      // Visual events the server packs one after another into a
      // "visual_event" block.
      {"play_effect",
       {{"effect", DDS::T_STRING}, {"timestamp", DDS::T_INT}, {"target", DDS::T_INT}}},
      {"play_effect_metadata", {{"tag", DDS::T_INT}}},
      {"play_animation", {{"animation", DDS::T_STRING}}},
  };
}

// Adds the sections and fields that are not there yet.
inline void add_game_sections(Protocol& p) {
  for (const Section& section : game_sections()) {
    if (!p.get_section_code(section.name)) p.register_section(section.name, -1);
    for (const auto& [field, type] : section.fields) {
      if (!p.get_field(section.name, field)) p.add_field(section.name, field, type);
    }
  }
}

}  // namespace game_dictionary
