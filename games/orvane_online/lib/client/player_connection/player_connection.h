#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/frame_timer_event.h"

class ConnectionEntity;
class ConnectionManagerBase;

// The client's end of the game session ("player_connection"): relays the
// server's session messages to the local entities, writes to the server
// every message a local entity addresses to it and does not consume, and
// keeps the session's state (player object, world instance, the last
// character selection, what a disconnection means).
//
// Main thread only, but for the disconnect listener, which runs on the
// connection's thread and only posts "client_disconnected". Writes to the
// server hold the connection manager's owner lock (the connection entity's
// mutex) around the state test and the write.
//
// The server reaches local entities through here, so what it sends is
// outside input: it cannot send the types that drive this entity's own
// connection or the control types the client's scripts send, it picks no
// recipient for "connection_established" but the game application, its
// held object lists are bounded and its log lines cannot carry terminal
// control bytes.
class PlayerConnection : public Entity {
 public:
  // Clears the game application's load-characters flag.
  using GameAppHook = std::function<void(Entity& game_app)>;
  // Whether a ping is due, and the value it carries in "alt".
  using KeepAliveHook = std::function<bool(int32_t& alt)>;

  static constexpr int32_t kPlayerObjectIdKey = -1002;
  static constexpr int32_t kTimeOfDayKey = 0;
  static constexpr size_t kMaxHeldObjectLists = 1024;
  // Held lists together, counted by what they hold decoded: a count alone
  // bounds nothing, as a list compresses far below what it inflates to.
  static constexpr uint64_t kMaxHeldObjectListBytes = uint64_t{32} << 20;
  // The only owner "start_game" may name.
  static constexpr const char* kGameAppName = "game_app";

  PlayerConnection();
  ~PlayerConnection() override;

  static std::unique_ptr<Entity> create();

  // The game application fills this; empty, a world change leaves the flag.
  static void set_game_app_hook(GameAppHook hook);
  // The client's keep-alive decision; empty (the default) answers no.
  static void set_keep_alive_hook(KeepAliveHook hook);

  void register_message_handlers() override;
  // "game_connection_instance" (int), "connection_ptr" (pointer, optional),
  // "exit_on_disconnect" (bool, optional). Without the instance the entity
  // logs and removes itself.
  void inner_creation_notify(Message* init_msg) override;
  void inner_deletion_notify() override;
  // Local messages go to the server while it is connected; the server's
  // are printed and reported unhandled.
  bool process_message(Message* msg) override;

  ConnectionManagerBase* get_connection_ptr() const { return tcp_msg_client_; }
  int32_t get_player_object_id() const { return player_object_id_; }
  int32_t get_user_id() const { return user_id_; }
  int32_t get_world_instance() const { return world_instance_; }
  bool is_game_started() const { return game_started_; }
  bool is_restarting() const { return restarting_; }
  bool get_exit_on_disconnect() const { return exit_on_disconnect_; }
  size_t get_held_object_list_count() const { return held_object_lists_.size(); }
  uint64_t get_held_object_list_bytes() const { return held_object_list_bytes_; }
  bool is_keep_alive_running() const { return keep_alive_timer_.is_started(); }

 private:
  // ---- from the game connection ----
  void handle_set_connection_ptr(Message* msg);
  void handle_connection_update(Message* msg);
  void handle_client_disconnected(Message* msg);
  // ---- from the server ----
  void handle_start_game(Message* msg);
  void handle_nearby_dynamic_object_list(Message* msg);
  void handle_visual_event(Message* msg);
  void handle_update_abs_pos(Message* msg);
  void handle_correct_movement(Message* msg);
  void handle_set_time_of_day(Message* msg);
  void handle_change_world_instance(Message* msg);
  void handle_set_world_instance(Message* msg);
  void handle_server_status(Message* msg);
  void handle_logger(Message* msg);
  void handle_analyzer_data(Message* msg);
  // ---- from the client's scripts ----
  void handle_player_character_selected(Message* msg);
  void handle_restarting_client(Message* msg);
  void handle_toggle_clone(Message* msg);
  void handle_toggle_clone_visibility(Message* msg);
  void handle_kill_clone(Message* msg);

  void forward_object_list(const Message& msg);
  void send_toggle_hide();
  // Under the owner lock; false when not connected (nothing is written).
  bool write_to_server(const Message& msg);
  void keep_alive_tick();
  void forget_game_connection_entity();
  void stop_disconnect_listening();
  // The connection's thread: posts "client_disconnected" to the entity.
  static void on_disconnect(void* self);

  EntityInfo game_connection_{"game_connection", 0};
  // Cleared when that entity is removed.
  ConnectionEntity* game_connection_entity_ = nullptr;
  ConnectionManagerBase* tcp_msg_client_ = nullptr;
  bool skip_next_default_ = false;
  int32_t player_object_id_ = -1;
  int32_t user_id_ = 0;
  int32_t world_instance_ = 0;
  bool game_started_ = false;
  bool exit_on_disconnect_ = false;
  bool restarting_ = false;
  struct HeldList {
    std::unique_ptr<Message> msg;
    uint64_t bytes;
  };
  // Drops the oldest held list.
  void drop_oldest_held_list();

  std::deque<HeldList> held_object_lists_;
  uint64_t held_object_list_bytes_ = 0;
  std::unique_ptr<Message> saved_character_selection_;
  FrameTimerEvent keep_alive_timer_{"player_connection_keep_alive", 1, 1};

  // The manager the disconnect listener was added to.
  ConnectionManagerBase* listening_to_ = nullptr;
  // One warning per run of dropped held lists, for each bound.
  bool held_overflow_logged_ = false;
  bool held_bytes_logged_ = false;
};
