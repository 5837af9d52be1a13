// The game core's handlers of the server's object messages: creation,
// deletion and visual events of dynamic objects, held back until the world
// map is ready.
#include <cstdint>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/record_bytes.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/read_write_lock.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/game_core.h"
#include "game_engine/core/game_core_constants.h"
#include "game_engine/core/location_constants.h"

namespace {

using DDS = DynamicDataStruct;

const char* const kSource = "game_engine/core/game_core_messages";
const char* const kObjectEntity = "dynamic_object_client";
const char* const kObjectType = "dynamic_object_client";
const char* const kMapObjectType = "dynamic_mapobject_client";
// A client type of 1 in the creation message selects kMapObjectType; every other value falls back
// to kObjectType.
constexpr int32_t kMapObjectClientType = 1;

void messages_log(const std::string& text, int level, int line) {
  log_message(text, GameCore::kModule, level, kSource, line);
}

// The array of that type under the name, or null.
template <typename T>
const std::vector<T>* array_of(const DDS& record, const char* name, int32_t type) {
  const DDS::Var* var = record.lookup(name);
  if (!var || var->type() != type) return nullptr;
  // The getters are reached only once the stored type matches. T and the type argument have to
  // agree, since any T other than int32_t and int16_t takes the float getter.
  if constexpr (std::is_same_v<T, int32_t>) {
    return &record.get_int_array_var(name);
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return &record.get_short_int_array_var(name);
  } else {
    return &record.get_float_array_var(name);
  }
}

// A number of any scalar type; 0 for anything else.
double number_of(const DDS& record, const char* name) {
  // A missing number and a stored 0 look the same to the caller, so a timestamp of 0 counts as no
  // timestamp.
  const DDS::Var* var = record.lookup(name);
  if (!var) return 0;
  switch (var->type()) {
    case DDS::T_INT:
      return record.get_int_var(name);
    case DDS::T_SHORT_INT:
      return record.get_short_int_var(name);
    case DDS::T_FLOAT:
      return record.get_float_var(name);
    case DDS::T_DOUBLE:
      return record.get_double_var(name);
    default:
      return 0;
  }
}

}  // namespace

void GameCore::register_server_message_handlers() {
  add_message_handler("create_dynamic_objects", &GameCore::on_create_dynamic_objects);
  add_message_handler("destroy_dynamic_objects", &GameCore::on_destroy_dynamic_objects);
  add_message_handler("visual_event_list", &GameCore::on_visual_event_list);
}

// True means the message now waits in the queue and the calling handler must return at once. The
// queue keeps its own copy, so the original stays with whoever delivered it.
bool GameCore::postpone_until_world_map_ready(Message* msg) {
  if (world_map_ready) return false;
  auto copy = std::make_unique<Message>(*msg);
  // Measured before the push, because the move leaves copy null. The same measure is subtracted
  // when a message is dropped, which keeps the total in step with the queue.
  postponed_bytes += approximate_record_bytes(*copy);
  postponed_messages.push_back(std::move(copy));
  // What the server sends while the map loads is held in bounds.
  bool dropped = false;
  // The oldest go first, and the new message is already in the queue. One that exceeds
  // kMaxPostponedBytes alone therefore empties the whole queue, itself included, and the handler
  // is still told that it was postponed.
  while (!postponed_messages.empty() && (postponed_messages.size() > kMaxPostponedMessages ||
                                         postponed_bytes > kMaxPostponedBytes)) {
    postponed_bytes -= approximate_record_bytes(*postponed_messages.front());
    postponed_messages.pop_front();
    dropped = true;
  }
  // The flag keeps a long load from logging a warning for each dropped message.
  if (dropped && !postponed_overflow_logged) {
    postponed_overflow_logged = true;
    messages_log(log_prefix() + "More than " + std::to_string(kMaxPostponedMessages) +
                     " messages or " + std::to_string(kMaxPostponedBytes) +
                     " bytes wait for the world map: the oldest are dropped\n",
                 Logger::WARNING, __LINE__);
  }
  return true;
}

void GameCore::on_world_map_ready() {
  world_map_connection.disconnect();
  // Has to be set before the replay: the handlers run through input_message below and would
  // otherwise postpone the same messages again.
  world_map_ready = true;
  std::list<std::unique_ptr<Message>> held;
  // The replay walks a local list, so nothing a handler does to postponed_messages can disturb the
  // loop. Messages that no handler takes over are freed when this list ends.
  held.swap(postponed_messages);
  postponed_bytes = 0;
  for (std::unique_ptr<Message>& msg : held) {
    // A handler that takes the message over frees it itself.
    if (input_message(msg.get())) (void)msg.release();
  }
}

void GameCore::watch_removal(Entity* entity) {
  // The bound entity arrives as the last argument of forget_entity, after the string and the
  // number that the signal itself passes.
  entity->removal_signal().connect(
      sigc::bind(sigc::mem_fun(*this, &GameCore::forget_entity), entity));
}

void GameCore::forget_entity(const std::string&, int32_t, Entity* entity) {
  // The entity is only compared by address here, not used. Erasing one that
  // on_destroy_dynamic_objects has already taken out does nothing.
  std::erase(dynamic_objects, entity);
  if (player == entity) player = nullptr;
}

void GameCore::on_create_dynamic_objects(Message* msg) {
  // The player connection posts these as its own; the server cannot.
  if (refused_from_network(msg)) return;
  // The order matters: while the map loads, the message is held even if there is no player yet.
  // Once the map is ready, a message that finds no player is ignored.
  if (postpone_until_world_map_ready(msg) || !player) return;
  EntityManager* manager = EntityManager::get_instance();
  const std::vector<int32_t>* doids = array_of<int32_t>(*msg, "new_doid_list", DDS::T_INT_ARRAY);
  if (!manager || !doids) return;
  const std::vector<float>* positions =
      array_of<float>(*msg, "new_position_list", DDS::T_FLOAT_ARRAY);
  const std::vector<int16_t>* orientations =
      array_of<int16_t>(*msg, "new_orientation_list", DDS::T_SHORT_INT_ARRAY);
  const std::vector<int16_t>* client_types =
      array_of<int16_t>(*msg, "new_client_type_list", DDS::T_SHORT_INT_ARRAY);
  // The lists run parallel to the ids, with three floats per object in the positions. An absent
  // list, or one of the wrong type, counts as empty, so its objects are skipped rather than read
  // through null.
  const size_t position_count = positions ? positions->size() : 0;
  const size_t orientation_count = orientations ? orientations->size() : 0;
  const size_t type_count = client_types ? client_types->size() : 0;
  bool incomplete = false;
  for (size_t i = 0; i < doids->size(); ++i) {
    const int32_t doid = (*doids)[i];
    // An instance below 0 would ask the manager to choose one.
    if (doid == player_id || doid < 0) continue;
    // Object i needs floats 3i to 3i + 2. For i = 2 these are 6, 7 and 8, so the position list
    // must hold at least 9 values.
    if (3 * i + 2 >= position_count || i >= orientation_count || i >= type_count) {
      incomplete = true;
      continue;
    }
    auto* init = new Message;
    init->set_int_var(game_core_constants::kObjectIdKey, doid);
    init->set_int_var("current_map", 0);
    init->set_float_var("position_x", (*positions)[3 * i]);
    init->set_float_var("position_y", (*positions)[3 * i + 1]);
    init->set_float_var("position_z", (*positions)[3 * i + 2]);
    // The divisor is a float, so the short is not cut to whole radians: 15708 becomes 1.5708,
    // about a quarter turn.
    init->set_float_var("orientation", (*orientations)[i] / location_constants::kOrientationScale);
    init->set_pointer_var("scenetree", get_scene_graph());
    init->set_pointer_var("worldmap", world_map);
    init->set_pointer_var("camera_widget", &get_camera_widget());
    init->set_pointer_var("action_handler", get_action_handler());
    init->set_pointer_var("lua_state", get_main_state());
    const char* type = (*client_types)[i] == kMapObjectClientType ? kMapObjectType : kObjectType;
    Entity* object = nullptr;
    // Only an answer equal to the requested id counts as success; any other leaves object null and
    // ends the loop below. The init message is handed over here and is not freed in this method.
    if (manager->initialize_entity(kObjectEntity, doid, type, init) == doid) {
      object = manager->get_entity(kObjectEntity, doid);
    }
    if (!object) {
      messages_log(log_prefix() + "Could not create " + type + " " + std::to_string(doid) +
                       ": the rest of the list is dropped\n",
                   Logger::WARNING, __LINE__);
      // Objects created earlier in the list stay, and the warning about incomplete entries below
      // is still given.
      break;
    }
    if (own_queue) object->set_message_queue(own_queue.get());
    dynamic_objects.push_back(object);
    // Without this the list would keep a dangling pointer when the entity is removed by something
    // other than on_destroy_dynamic_objects.
    watch_removal(object);
  }
  if (incomplete) {
    messages_log(log_prefix() + "Objects without their position, orientation or client type " +
                     "were skipped: " + msg->short_form() + "\n",
                 Logger::WARNING, __LINE__);
  }
}

void GameCore::on_destroy_dynamic_objects(Message* msg) {
  if (refused_from_network(msg)) return;
  // Destructions wait in the same queue as creations, so the replay keeps their order and an
  // object that came and went during loading does not stay behind.
  if (postpone_until_world_map_ready(msg) || !player) return;
  EntityManager* manager = EntityManager::get_instance();
  const std::vector<int32_t>* doids =
      array_of<int32_t>(*msg, "removed_doid_list", DDS::T_INT_ARRAY);
  if (!manager || !doids) return;
  for (const int32_t doid : *doids) {
    // The local player is not removed through this list, just as creation skips its id.
    if (doid == player_id) continue;
    Entity* object = manager->get_entity(kObjectEntity, doid);
    if (!object) continue;
    // Taken out of the list while the pointer is still valid, before the manager ends the entity.
    std::erase(dynamic_objects, object);
    manager->kill_entity(object);
  }
}

// Unlike creations and destructions, these events are not held back for the map. Events for an
// object that does not exist yet find no entity in deliver_visual_events and are dropped.
void GameCore::on_visual_event_list(Message* msg) {
  if (refused_from_network(msg)) return;
  const DDS::Var* var = msg->lookup("visual_event_list");
  if (!var || var->type() != DDS::T_DDS) return;
  DDS list = msg->get_dynamic_data_struct_var("visual_event_list");
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->type() != DDS::T_DATA) continue;
    const DDS::VarKey& key = it.key();
    // Each entry's numeric key is the id of the object its events belong to; an entry under any
    // other kind of key is looked up as object 0.
    const int32_t doid = key.kind == DDS::VarKey::NUMBERED ? key.id : 0;
    int32_t size = 0;
    const void* bytes = list.get_data_var(key, size);
    if (bytes && size > 0) {
      deliver_visual_events(doid, static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(size));
    }
  }
}

// The bytes hold packed messages back to back with no count in front, so each unpacking has to
// report where the next one begins. The early entity check saves decoding for an object that is
// not there.
void GameCore::deliver_visual_events(int32_t doid, const uint8_t* bytes, uint32_t size) {
  EntityManager* manager = EntityManager::get_instance();
  Protocol* protocol = Protocol::get("default");
  if (!manager || !protocol || !manager->get_entity(kObjectEntity, doid)) return;
  for (uint32_t at = 0; at < size;) {
    auto* event = new Message;
    uint32_t consumed = 0;
    bool read = false;
    {
      // A dictionary replaced meanwhile must not change under the decoder.
      std::shared_lock<ReadWriteLock> hold(protocol->get_lock());
      read = protocol->unpack_message(*event, bytes + at, size - at, consumed);
    }
    // A read that consumes nothing would repeat at the same offset forever. After a failure the
    // start of the next event is unknown, so the rest cannot be salvaged.
    if (!read || consumed == 0) {
      Message::destroy(event);
      messages_log(log_prefix() + "A visual event for " + std::to_string(doid) +
                       " does not unpack: the rest of its list is dropped\n",
                   Logger::WARNING, __LINE__);
      return;
    }
    // With 30 bytes and a first event of 12, the next one is read at offset 12 with 18 bytes left.
    at += consumed;
    // What the server packed is the server's, whoever it names.
    event->set_from_network(true);
    // The object may have gone with an earlier event.
    Entity* object = manager->get_entity(kObjectEntity, doid);
    if (!object) {
      Message::destroy(event);
      return;
    }
    // Only other objects' events with a nonzero timestamp take the timed path; the local player's
    // go straight to the object.
    if (doid != player_id && number_of(*event, "timestamp") != 0) {
      push_timed_visual_event(object, event);
    } else {
      deliver_receive_action(object, event);
    }
  }
}

void GameCore::push_timed_visual_event(Entity* object, Message* event) {
  // The objects' own time-stamped queue takes these once they keep one.
  deliver_receive_action(object, event);
}

void GameCore::deliver_receive_action(Entity* object, Message* event) {
  // A true answer means the object has taken the event over; otherwise it is freed here. Either
  // way the caller must not touch the event afterwards.
  if (!object->input_message("receive_action", event)) Message::destroy(event);
}
