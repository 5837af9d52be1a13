/*
 * Stands between the network connection to the server and the local entities: handlers turn server
 * messages into messages for the game core, the player and the game application, while local
 * messages with no handler of their own are written to the server by process_message. Creation
 * finds the connection, and start_game marks the game as started, which decides whether object
 * lists are held or passed on at once. Control messages from the client's scripts are refused when
 * they come from the network. The disconnect listener and the keep-alive timer point back at this
 * entity, so both are stopped on deletion.
 */
#include "games/orvane_online/lib/client/player_connection/player_connection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/entity_system/connection_manager_base.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/record_bytes.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/tcp_client.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/core/client_global_vars.h"

namespace {
const char* const kModule = "Player Connection";
const char* const kSource = "games/orvane_online/lib/client/player_connection/player_connection";

using DDS = DynamicDataStruct;

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// Built on the first call, so a hook can be set during start-up whatever the order of static
// initialization; the one hook is shared by every PlayerConnection.
PlayerConnection::GameAppHook& game_app_hook() {
  static PlayerConnection::GameAppHook hook;
  return hook;
}

PlayerConnection::KeepAliveHook& keep_alive_hook() {
  static PlayerConnection::KeepAliveHook hook;
  return hook;
}

bool has_var(const Message& msg, const DDS::VarKey& key) {
  return msg.lookup(key) != nullptr;
}

int32_t int_or(const Message& msg, const DDS::VarKey& key, int32_t fallback) {
  const DDS::Var* v = msg.lookup(key);
  return v ? v->to_int() : fallback;
}

// Text of a string variable; empty for any other type.
std::string text_of(const Message& msg, const char* name) {
  const DDS::Var* v = msg.lookup(name);
  return v && v->type() == DDS::T_STRING ? std::string(v->c_str()) : std::string();
}

// The server's text with every control byte but tab and line end written
// as \xNN, so it can neither drive the terminal nor forge log lines.
std::string escape_controls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The unsigned value keeps bytes from 0x80 up out of the < 0x20 test where char is signed, so
    // UTF-8 text passes unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
      // Room for the backslash, the x, two digits and the ending zero: an escape byte, 0x1B,
      // becomes the four characters \x1b.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

// The sender's name counts as well as the network mark, so a local message carrying either name is
// logged by process_message instead of being written out.
bool is_server_sender(const Message& msg) {
  return msg.is_from_network() || std::strcmp(msg.get_sender_name(), "player") == 0 ||
         std::strcmp(msg.get_sender_name(), "player_connection") == 0;
}

// The control types the client's own scripts send; never the server.
bool is_control_type(const char* type) {
  for (const char* control : {"player_character_selected", "restarting_client", "toggle_clone",
                              "toggle_clone_visibility", "kill_clone"}) {
    if (std::strcmp(type, control) == 0) return true;
  }
  return false;
}
}  // namespace

// The saved selection starts as an empty message, not null, so handle_change_world_instance can
// read its type before any character has been chosen.
PlayerConnection::PlayerConnection() : saved_character_selection_(std::make_unique<Message>()) {
  keep_alive_timer_.event.connect([this] { keep_alive_tick(); });
}

PlayerConnection::~PlayerConnection() {
  keep_alive_timer_.stop();
  stop_disconnect_listening();
}

std::unique_ptr<Entity> PlayerConnection::create() {
  return std::make_unique<PlayerConnection>();
}

void PlayerConnection::set_game_app_hook(GameAppHook hook) {
  game_app_hook() = std::move(hook);
}

void PlayerConnection::set_keep_alive_hook(KeepAliveHook hook) {
  keep_alive_hook() = std::move(hook);
}

void PlayerConnection::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("set_connection_ptr", &PlayerConnection::handle_set_connection_ptr);
  add_message_handler("connection_update", &PlayerConnection::handle_connection_update);
  add_message_handler("client_disconnected", &PlayerConnection::handle_client_disconnected);
  add_message_handler("start_game", &PlayerConnection::handle_start_game);
  add_message_handler("nearby_dynamic_object_list",
                      &PlayerConnection::handle_nearby_dynamic_object_list);
  add_message_handler("visual_event", &PlayerConnection::handle_visual_event);
  // Default processing still runs after this handler, as it does for player_character_selected:
  // that is how the player's own message reaches the server.
  add_message_handler("update_abs_pos", &PlayerConnection::handle_update_abs_pos, false);
  add_message_handler("correct_movement", &PlayerConnection::handle_correct_movement);
  add_message_handler("set_time_of_day", &PlayerConnection::handle_set_time_of_day);
  add_message_handler("change_world_instance", &PlayerConnection::handle_change_world_instance);
  add_message_handler("set_world_instance", &PlayerConnection::handle_set_world_instance);
  add_message_handler("server_status", &PlayerConnection::handle_server_status);
  add_message_handler("logger", &PlayerConnection::handle_logger);
  add_message_handler("analyzer_data", &PlayerConnection::handle_analyzer_data);
  add_message_handler("player_character_selected",
                      &PlayerConnection::handle_player_character_selected, false);
  add_message_handler("restarting_client", &PlayerConnection::handle_restarting_client);
  add_message_handler("toggle_clone", &PlayerConnection::handle_toggle_clone);
  add_message_handler("toggle_clone_visibility", &PlayerConnection::handle_toggle_clone_visibility);
  add_message_handler("kill_clone", &PlayerConnection::handle_kill_clone);
}

void PlayerConnection::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  // The entity manager stands an empty record in for a missing one.
  if (!init_msg || !init_msg->is_var("game_connection_instance")) {
    log_at("Wrong initialization of player_control entity (p_msg==NULL)\n", Logger::ERROR_MINOR,
           __LINE__);
    suicide();
    return;
  }
  game_connection_.set("game_connection", int_or(*init_msg, "game_connection_instance", 0));
  if (EntityManager* entities = EntityManager::get_instance()) {
    game_connection_entity_ =
        dynamic_cast<ConnectionEntity*>(entities->get_entity(game_connection_));
    if (game_connection_entity_) {
      // The pointer is not owned; the removal signal clears it so that start_game does not use a
      // connection entity that is gone.
      game_connection_entity_->removal_signal().connect(
          [this](const std::string&, int32_t) { forget_game_connection_entity(); });
    }
  }
  const DDS::Var* pointer = init_msg->lookup("connection_ptr");
  // The type is checked before the cast, because the address is used as it stands. With no pointer
  // given, the game connection is asked for it, and set_connection_ptr can bring it later.
  if (pointer && pointer->type() == DDS::T_POINTER) {
    tcp_msg_client_ = static_cast<ConnectionManagerBase*>(pointer->to_pointer());
  } else {
    send_message("get_tcp_msg_client_ptr", game_connection_.name, game_connection_.instance);
  }
  const DDS::Var* exit = init_msg->lookup("exit_on_disconnect");
  exit_on_disconnect_ = exit && exit->to_bool();
}

void PlayerConnection::inner_deletion_notify() {
  keep_alive_timer_.stop();
  stop_disconnect_listening();
  Entity::inner_deletion_notify();
}

void PlayerConnection::forget_game_connection_entity() {
  game_connection_entity_ = nullptr;
}

void PlayerConnection::stop_disconnect_listening() {
  // A second call finds null and does nothing, which lets deletion, the destructor and start_game
  // each call this without asking first.
  if (!listening_to_) return;
  listening_to_->remove_disconnect_listener(&PlayerConnection::on_disconnect, this);
  listening_to_ = nullptr;
}

// ---- default processing ----

bool PlayerConnection::process_message(Message* msg) {
  if (!msg) return true;
  // Refused and logged by its handler: it must not travel on either.
  if (msg->is_from_network() && is_control_type(msg->get_type())) return true;
  // One-shot mark set by a handler that has dealt with the message itself: it swallows a single
  // pass, then default processing works as before.
  if (skip_next_default_) {
    skip_next_default_ = false;
    return true;
  }
  if (is_server_sender(*msg)) {
    // Never written back to the server it came from. Its dump goes to the
    // log with the control bytes written out, as the server's log lines do.
    std::ostringstream dump;
    msg->print(log_prefix(), dump);
    log_at(escape_controls(dump.str()), Logger::INFO, __LINE__);
    log_at("Unhandled message from server?\n", Logger::WARNING, __LINE__);
    return false;
  }
  // The result is ignored: a local message sent while the connection is down is dropped, not
  // queued.
  write_to_server(*msg);
  return true;
}

bool PlayerConnection::write_to_server(const Message& msg) {
  if (!tcp_msg_client_) return false;
  std::optional<MutexLock> hold;
  // The lock, when the manager has one, is held to the end of the function, so the state check and
  // the send happen under the same hold.
  if (Mutex* lock = tcp_msg_client_->get_owner_lock()) hold.emplace(*lock);
  TcpClient* client = tcp_msg_client_->get_tcp_client();
  if (!client || client->get_state() != TcpClient::kConnected) return false;
  tcp_msg_client_->send_message(msg);
  return true;
}

// ---- from the game connection ----

void PlayerConnection::handle_set_connection_ptr(Message* msg) {
  // A native address is never the server's to give.
  if (refused_from_network(msg)) return;
  const DDS::Var* pointer = msg->lookup("connection_ptr");
  void* address = pointer && pointer->type() == DDS::T_POINTER ? pointer->to_pointer() : nullptr;
  if (!address) {
    log_at(log_prefix() + "set_connection_ptr without a connection\n", Logger::ERROR_MINOR,
           __LINE__);
    suicide();
    return;
  }
  tcp_msg_client_ = static_cast<ConnectionManagerBase*>(address);
  send_message("register_for_connection_updates", game_connection_.name, game_connection_.instance);
}

void PlayerConnection::handle_connection_update(Message* msg) {
  if (refused_from_network(msg)) return;
  const int32_t connected = int_or(*msg, "is_connected", 0);
  if (connected == 1) {
    if (!keep_alive_timer_.is_started()) keep_alive_timer_.start();
  } else if (connected != 0) {
    keep_alive_timer_.stop();
  }
}

void PlayerConnection::on_disconnect(void* self) {
  auto* entity = static_cast<PlayerConnection*>(self);
  // Only posts a message to the entity itself; the work is done in handle_client_disconnected when
  // it is delivered. self is the pointer given to add_disconnect_listener.
  entity->send_message("client_disconnected", entity->get_name(), entity->get_instance());
}

void PlayerConnection::handle_client_disconnected(Message* msg) {
  if (refused_from_network(msg)) return;
  EntityManager* entities = EntityManager::get_instance();
  Entity* player = entities ? entities->get_entity("player_client", 0) : nullptr;
  if (!player) return;
  auto* notice = new Message;
  // A restart overrides the exit: with exit_on_disconnect_ and restarting_ both true, the notice
  // carries false for the exit and true for the restart.
  notice->set_bool_var("exit_on_disconnect", exit_on_disconnect_ && !restarting_);
  notice->set_bool_var("restarting_client", restarting_);
  notice->sender = get_info();
  notice->set_recipient("player_client", 0);
  if (!player->input_message("disconnected", notice)) Message::destroy(notice);
}

void PlayerConnection::keep_alive_tick() {
  int32_t alt = 0;
  const KeepAliveHook& hook = keep_alive_hook();
  // The hook fills alt and answers whether to ping; with no hook set, or a false answer, this tick
  // sends nothing.
  if (!hook || !hook(alt)) return;
  Message ping;
  ping.set_type("ping");
  ping.sender = get_info();
  ping.recipient = get_info();
  ping.set_bool_var("ok", true);
  ping.set_int_var("alt", alt);
  write_to_server(ping);
}

// ---- from the server ----

void PlayerConnection::handle_start_game(Message* msg) {
  // Fields the message lacks keep their earlier values, so a later start_game without an id does
  // not reset the one the clone handlers use.
  player_object_id_ = int_or(*msg, kPlayerObjectIdKey, player_object_id_);
  user_id_ = int_or(*msg, "user_id", user_id_);

  auto* established = new Message;
  established->set_dynamic_data_struct_var("start_game_data", msg);
  established->set_int_var(kPlayerObjectIdKey, player_object_id_);
  established->set_str_var("name", text_of(*msg, "name").c_str());

  game_started_ = true;

  if (game_connection_entity_) {
    if (ConnectionManagerBase* manager = game_connection_entity_->get_connection_manager()) {
      // A repeated start_game on the same manager must not add a second listener; a different
      // manager first loses the old one. listening_to_ is set only when the listener was accepted,
      // so removal matches what was added.
      if (listening_to_ != manager) {
        stop_disconnect_listening();
        if (manager->add_disconnect_listener(&PlayerConnection::on_disconnect, this)) {
          listening_to_ = manager;
        }
      }
    }
  }

  // The game core is built from what this message carries: only the game
  // application may receive it, whatever the server names.
  const std::string owner = text_of(*msg, "owner_entity_name");
  if (owner == kGameAppName) {
    // Posted before the held lists below, so the request to start is ahead of the objects meant
    // for the game core.
    send_message("connection_established", kGameAppName, int_or(*msg, "owner_entity_instance", 0),
                 established);
  } else {
    log_at(log_prefix() + "start_game names the owner \"" + escape_controls(owner) +
               "\": connection_established goes only to " + kGameAppName + "\n",
           Logger::WARNING, __LINE__);
    Message::destroy(established);
  }

  std::deque<HeldList> held;
  // The queue moves to a local first, so the member and its byte count are both empty while the
  // lists go out in arrival order.
  held.swap(held_object_lists_);
  held_object_list_bytes_ = 0;
  held_overflow_logged_ = false;
  held_bytes_logged_ = false;
  for (const HeldList& list : held) forward_object_list(*list.msg);
}

void PlayerConnection::handle_nearby_dynamic_object_list(Message* msg) {
  if (game_started_) {
    forward_object_list(*msg);
    return;
  }
  auto copy = std::make_unique<Message>(*msg);
  // Measured before the copy is moved into the queue; the stored figure is what
  // drop_oldest_held_list subtracts, so the total stays equal to the sum over the queue.
  const uint64_t bytes = approximate_record_bytes(*copy) + approximate_record_bytes(copy->metadata);
  held_object_lists_.push_back(HeldList{std::move(copy), bytes});
  held_object_list_bytes_ += bytes;
  if (held_object_lists_.size() > kMaxHeldObjectLists) {
    drop_oldest_held_list();
    if (!held_overflow_logged_) {
      held_overflow_logged_ = true;
      log_at(log_prefix() + "More than " + std::to_string(kMaxHeldObjectLists) +
                 " object lists before start_game: the oldest are dropped\n",
             Logger::WARNING, __LINE__);
    }
  }
  if (held_object_list_bytes_ > kMaxHeldObjectListBytes) {
    // One large list may outweigh several old ones, so this repeats; a list larger than the limit
    // on its own is dropped too, leaving the queue empty. With a limit of 100, say, and lists of
    // 60, 30 and 50, the sum of 140 loses the 60 and stops at 80.
    while (!held_object_lists_.empty() && held_object_list_bytes_ > kMaxHeldObjectListBytes) {
      drop_oldest_held_list();
    }
    if (!held_bytes_logged_) {
      held_bytes_logged_ = true;
      log_at(log_prefix() + "Object lists before start_game hold more than " +
                 std::to_string(kMaxHeldObjectListBytes) + " bytes: the oldest are dropped\n",
             Logger::WARNING, __LINE__);
    }
  }
}

void PlayerConnection::drop_oldest_held_list() {
  // Needs a non-empty queue; the size is read before pop_front destroys the entry.
  held_object_list_bytes_ -= held_object_lists_.front().bytes;
  held_object_lists_.pop_front();
}

void PlayerConnection::forward_object_list(const Message& msg) {
  for (auto [field, type] : {std::pair{"new_doid_list", "create_dynamic_objects"},
                             std::pair{"removed_doid_list", "destroy_dynamic_objects"},
                             std::pair{"visual_event_list", "visual_event_list"}}) {
    // Each field present sends its own full copy: a message with new_doid_list and
    // removed_doid_list gives create_dynamic_objects first, then destroy_dynamic_objects.
    if (!has_var(msg, field)) continue;
    // Posted as this entity's own: the game core refuses these from the
    // network, which could only have addressed it directly.
    auto* copy = new Message(msg);
    copy->set_from_network(false);
    send_message(type, "game_core", 0, copy);
  }
}

void PlayerConnection::handle_visual_event(Message* msg) {
  const DDS::Var* block = msg->lookup("visual_event");
  if (!block || block->type() != DDS::T_DATA) {
    log_at(log_prefix() + "visual_event without its data block: " + msg->short_form() + "\n",
           Logger::WARNING, __LINE__);
    return;
  }
  int32_t size = 0;
  const void* bytes = msg->get_data_var("visual_event", size);
  DDS list;
  // Wraps the single event as a list of one, keyed by doid: a doid of 42 gives a record with key
  // 42 holding the bytes, and a missing doid gives key 0.
  list.set_data_var(int_or(*msg, "doid", 0), bytes, size);
  auto* out = new Message;
  out->set_dynamic_data_struct_var("visual_event_list", &list);
  send_message("visual_event_list", "game_core", 0, out);
}

void PlayerConnection::handle_update_abs_pos(Message* msg) {
  const bool local_sender =
      !msg->is_from_network() && (std::strcmp(msg->get_sender_name(), "player_client") == 0 ||
                                  std::strcmp(msg->get_sender_name(), "game_core") == 0);
  // The player's own position goes on to the server by default processing.
  if (local_sender) return;
  // Without this mark, default processing would log a position from the server as an unhandled
  // message.
  skip_next_default_ = true;
  if (has_var(*msg, "position_data")) {
    send_message("global_position_update", "game_core", 0, new Message(*msg));
  }
}

void PlayerConnection::handle_correct_movement(Message* msg) {
  send_message("correct_movement", "player_client", 0, new Message(*msg));
}

void PlayerConnection::handle_set_time_of_day(Message* msg) {
  GlobalVars* vars = GlobalVars::get_instance();
  const DDS::Var* value = msg->lookup(kTimeOfDayKey);
  if (!vars || !value) return;
  if (vars->get_int_var("dbg_ignore_server_time") != 0) return;
  const double hours = value->to_double();
  // fmod of an infinity gives NaN, which would then be stored as the time, so only finite values
  // pass.
  if (!std::isfinite(hours)) {
    log_at(log_prefix() + "set_time_of_day with a value that is not a number of hours: ignored\n",
           Logger::WARNING, __LINE__);
    return;
  }
  // Wraps to less than one day: with 24 hours to the day, 25.5 becomes 1.5.
  vars->set_float_var("env_time_of_day",
                      static_cast<float>(std::fmod(hours, double{ClientGlobalVars::kHoursPerDay})));
}

void PlayerConnection::handle_change_world_instance(Message* msg) {
  const int32_t instance = int_or(*msg, "world_instance", 0);
  // A repeat of the current world does nothing. A new number is stored even when no game core
  // exists yet, so the same number later causes no restart.
  if (instance == world_instance_) return;
  world_instance_ = instance;
  EntityManager* entities = EntityManager::get_instance();
  if (!entities) return;
  Entity* game_app = entities->get_entity(kGameAppName, 0);
  Entity* game_core = entities->get_entity("game_core", 0);
  if (!game_core) return;
  // The hook runs before the core is killed, so the game application has its flag cleared by the
  // time the loss of the core brings the menu back.
  if (game_app && game_app_hook()) game_app_hook()(*game_app);
  entities->kill_entity(game_core);

  const Message& saved = *saved_character_selection_;
  if (!saved.is_type("player_character_selected")) {
    log_at(log_prefix() + "World changed before any character selection: nothing to replay\n",
           Logger::INFO, __LINE__);
    return;
  }
  // The first sender's name is kept: under the name player_connection, is_server_sender would
  // match and the selection would be logged instead of reaching the server.
  const std::string sender = saved.get_sender_name();
  send_message("player_character_selected", get_name(), get_instance(), new Message(saved),
               sender.c_str(), saved.get_sender_instance());
}

void PlayerConnection::handle_set_world_instance(Message* msg) {
  const int32_t instance = int_or(*msg, "world_instance", 0);
  if (instance != world_instance_) world_instance_ = instance;
}

void PlayerConnection::handle_server_status(Message* msg) {
  send_message("server_status", "Info", 0, msg);
}

void PlayerConnection::handle_logger(Message* msg) {
  Logger* logger = Logger::instance;
  if (!logger) return;
  // The level comes from the message and is forced into the logger's range: below INFO becomes
  // INFO, above ERROR_CRASH becomes ERROR_CRASH, and a missing type reads as INFO.
  const int32_t level = std::clamp(int_or(*msg, "type", Logger::INFO), int32_t{Logger::INFO},
                                   int32_t{Logger::ERROR_CRASH});
  const std::string text = escape_controls(text_of(*msg, "text"));
  const std::string context = escape_controls(text_of(*msg, "user"));
  const std::string module = escape_controls(text_of(*msg, "section"));
  const DDS::Var* source = msg->lookup("source_filename");
  const std::string source_path =
      source && source->type() == DDS::T_STRING ? escape_controls(source->c_str()) : std::string();
  logger->set_channel("server");
  logger->log(text.c_str(), context.c_str(), module.c_str(), level,
              source ? source_path.c_str() : nullptr, int_or(*msg, "line_number", 0));
  // The channel is shared logger state; left on "server", the client's later lines would go there
  // too.
  logger->set_channel("default");
}

void PlayerConnection::handle_analyzer_data(Message*) {}

// ---- from the client's scripts ----

void PlayerConnection::handle_player_character_selected(Message* msg) {
  // Default processing sees the mark and writes nothing.
  if (refused_from_network(msg)) return;
  SteamworksLibrary& steam = SteamworksLibrary::get_instance();
  if (steam.has_user_interface()) {
    const uint64_t id = steam.get_steam_id();
    uint8_t bytes[8];
    // Lowest byte first, whatever the machine's order: an id of 0x0102 gives 02, 01 and then six
    // zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    msg->set_data_var("steam_id", bytes, sizeof bytes);
  }
  // Saved after the id is added, so the replay after a world change carries it. The comparison
  // skips copying the saved message onto itself.
  if (msg != saved_character_selection_.get()) *saved_character_selection_ = *msg;
}

void PlayerConnection::handle_restarting_client(Message* msg) {
  if (refused_from_network(msg)) return;
  // Read by handle_client_disconnected, so a disconnect that follows is reported as a restart and
  // not as an exit.
  restarting_ = true;
  skip_next_default_ = true;
}

void PlayerConnection::send_toggle_hide() {
  send_message("toggle_hide", "dynamic_object_client", player_object_id_);
}

void PlayerConnection::handle_toggle_clone(Message* msg) {
  if (refused_from_network(msg)) return;
  // Only the presence of mode counts; its value is not read.
  if (has_var(*msg, "mode")) send_toggle_hide();
}

void PlayerConnection::handle_toggle_clone_visibility(Message* msg) {
  if (refused_from_network(msg)) return;
  send_toggle_hide();
}

void PlayerConnection::handle_kill_clone(Message* msg) {
  if (refused_from_network(msg)) return;
  auto* destroy = new Message;
  // Names the same entity that send_toggle_hide addresses: the dynamic_object_client whose
  // instance is the id taken from start_game.
  destroy->set_str_var("name", "dynamic_object_client");
  destroy->set_int_var("instance", player_object_id_);
  send_message("destroy_entity", "entity_manager", 0, destroy);
}
