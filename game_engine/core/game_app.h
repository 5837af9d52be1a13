#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/application_system/lua/application_entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "game_engine/core/game_window.h"

class Drawable;
class Entity;
class Widget;
class Window;

// The application that hosts a game: a full-screen window titled "Game",
// the game core it starts when the player connection reports the session
// ("connection_established"), the record the game core keeps across game
// cores, and keyboard focus kept on the window while nothing else holds
// it. Closing the window stops the connection and ends the game and the
// application. Main thread only.
//
// Creation record: "connection_ptr" (the game connection entity as an
// Entity pointer, optional),
// "player_connection_instance", "core_entity_name" (the game core's entity
// type, "game_core" by default), "username", "game_connection_instance".
// Messages that create or kill entities or hand out the game core's record
// are refused from the network.
class GameApp : public ApplicationEntity {
 public:
  static constexpr const char* kModule = "Game App";
  static constexpr const char* kTitle = "Game";
  static constexpr const char* kDefaultCoreType = "game_core";
  static constexpr const char* kCoreName = "game_core";
  static constexpr const char* kFocusTimerName = "game_app_focus_poll_timer";
  static constexpr int32_t kWidth = 800;
  static constexpr int32_t kHeight = 600;
  static constexpr int32_t kPriority = -3;
  // What the window draws under the game while wireframe mode is on.
  static inline const RGBA_Color kWireframeBackground{0xc8, 0xc8, 0xc8, 0xff};

  GameApp();
  ~GameApp() override;

  void register_message_handlers() override;
  // The game's scripts connect the gameplay signals too.
  std::unique_ptr<LuaSignalHandler> new_signal_handler() override;
  void creation_notify(Message* init_msg) override;
  void deletion_notify() override;
  // Ends the game core before answering.
  void shutdown_entity(Message* msg) override;

  // "connection_established": the game core from the message's record.
  virtual void start_game(Message* msg);
  // The game core went away; nothing here.
  virtual void on_game_core_destroyed();

  // The game window; null before creation and after deletion.
  Window* get_widget() const { return window ? &window->window : nullptr; }
  GameWindow* get_game_window() const { return window.get(); }
  // The focus poll: the window takes the focus back when nothing holds it.
  void poll_focus();
  // The window's close signal.
  void on_window_closed(Window* closed);

  const std::string& get_core_entity_type() const { return core_entity_type; }
  const std::string& get_username() const { return username; }
  Entity* get_game_core() const { return game_core; }
  int32_t get_game_started_count() const { return game_started_count; }
  int32_t get_game_connection_instance() const { return game_connection_instance; }
  int32_t get_player_connection_instance() const { return player_connection_instance; }
  const DynamicDataStruct& get_game_core_data() const { return game_core_data; }
  const FrameTimerEvent& get_focus_poll_timer() const { return focus_poll_timer; }

 protected:
  // Kills the game core without running on_game_core_destroyed.
  void kill_game_core();
  // Forgets the game core (its removal or a failed start).
  void clear_game_core();
  // Focus to `widget` when it can take it, through its top level.
  static void move_focus_to(Widget* widget);

 private:
  void on_set_focus(Message* msg);
  void on_disconnected(Message* msg);
  void on_save_game_core_data(Message* msg);
  void on_load_game_core_data(Message* msg);
  void on_connection_established(Message* msg);
  void draw_background(Drawable* painter);
  void release_window();

  // Fields, in order.
  std::unique_ptr<GameWindow> window;
  std::string core_entity_type = kDefaultCoreType;
  std::string username;
  Entity* game_core = nullptr;
  int32_t game_started_count = 0;
  // The connection entity as the record gave it; only used once it is
  // found registered.
  void* connection = nullptr;
  int32_t game_connection_instance = 0;
  int32_t player_connection_instance = 0;
  DynamicDataStruct game_core_data;
  FrameTimerEvent focus_poll_timer{kFocusTimerName, 1, 1};
  sigc::connection game_core_connection;

  // Ours: what the creation connected to the window.
  sigc::connection close_connection;
  sigc::connection focus_in_connection;
  sigc::connection focus_out_connection;
  sigc::connection draw_connection;
};
