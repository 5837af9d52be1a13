#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/misc/timers/frame_timer_event.h"

class EntityManager;
class Screen;

// The entity "loading_screen": a scripted full-screen view shown while the
// world loads. Messages become calls of the script's "lua_interface" (self,
// message, name); while shown the script's "lua_tick" runs every 20 ms and
// the HTTP transfer rate goes to it once a second. Main thread only.
//
// Messages: "enable", "disable", "show", "hide", "delayed_hide", the
// forwarded texts and images, "set_resource_load_status_list" and
// "update_list_status". Every type but "enable" and "disable" runs script
// code and is refused from the network.
class LoadingScreen : public LuaEntity {
 public:
  // The script the entity runs, from the script sources.
  static constexpr const char* kScriptPath = "scripts/interface/loading_screen.lua";

  // Takes the display's screen and the entity manager there are now.
  LoadingScreen();
  ~LoadingScreen() override;

  // True from a loading screen's creation to its destruction notice.
  static bool exists();
  bool is_shown() const { return shown; }
  bool is_enabled() const { return enabled; }
  bool is_http_busy() const { return http_busy; }

  // What init_lua_state opens after the Lua entity's own functions, in
  // order; the globals "screen" and "player_instance" follow.
  static std::span<const LuaOpener> lua_openers();

  void register_message_handlers() override;
  void init_lua_state() override;
  void creation_notify(Message* init_msg) override;
  void deletion_notify() override;

  // lua_interface (self, msg as a DynamicDataStruct or nil, name); a
  // failure is logged at INFO.
  void call_interface(Message* msg, const char* name);
  // The tick timer's callback.
  void tick();
  void tick_1s();

  sigc::signal<void()> shown_signal;
  sigc::signal<void()> hidden_signal;

 private:
  void on_enable(Message* msg);
  void on_disable(Message* msg);
  void on_show(Message* msg);
  void on_hide(Message* msg);
  void on_delayed_hide(Message* msg);
  void on_forwarded(Message* msg);
  void on_set_resource_load_status_list(Message* msg);
  void on_update_list_status(Message* msg);
  void send_to_resource_manager(const char* type, Message* msg = nullptr);

  bool enabled = true;
  bool shown = false;
  bool http_busy = false;
  FrameTimerEvent tick_timer{nullptr, 1, 1};
  int64_t last_tick_time = 0;
  int32_t second_counter = 0;
  int32_t ten_second_counter = 0;
  Screen* screen = nullptr;
  EntityManager* entity_manager = nullptr;
};

std::unique_ptr<Entity> make_loading_screen();
