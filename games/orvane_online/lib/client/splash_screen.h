#pragma once

#include <memory>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/lua_app_entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/timer_event.h"

class Entity;
class TextManager;

// The client's first application ("splash":0): a Lua application whose
// script shows the first screen while the connection is made. Beyond an
// ordinary Lua application it brings up the text manager in the configured
// language, gives its script the client's functions and "load_image",
// "unload_image" and "load_render_paths", and calls the script's
// "set_gui_text" (self) once, when the texts are in. Main thread only.
class SplashScreen : public LuaAppEntity {
 public:
  static constexpr uint32_t kTextTimerMs = 50;
  static constexpr const char* kTextTimerName = "splash_text_timer";

  SplashScreen();
  ~SplashScreen() override;

  void init_lua_state() override;
  void creation_notify(Message* init_msg) override;

  // The text timer's callback: waits until the text manager has its texts.
  void on_text_timer();
  const TimerEvent& get_text_timer() const { return text_timer; }

 private:
  TimerEvent text_timer;
};

std::unique_ptr<Entity> make_splash_screen();
// The "Splash Screen" descriptor, newly made.
std::unique_ptr<ApplicationInfo> splash_screen_application_info();
