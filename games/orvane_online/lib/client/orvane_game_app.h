#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/timer_event.h"
#include "game_engine/core/game_app.h"

class Entity;

// The game's application ("Orvane Online", entity type "orvane_game_app"):
// once the texts are loaded it shows the loading screen and launches the
// main menu in its window; it starts the game when the player connection
// reports the session and brings the loading screen and the menu back when
// the game core goes away. Main thread only.
class OrvaneGameApp : public GameApp {
 public:
  static constexpr const char* kEntityType = "orvane_game_app";
  static constexpr const char* kLoadTextsTimerName = "load_texts_timer";
  static constexpr uint32_t kLoadTextsMs = 50;
  static constexpr const char* kMenuApplication = "MainMenuV2";
  static constexpr const char* kMenuEntityName = "main_menu";

  OrvaneGameApp();
  ~OrvaneGameApp() override;

  static std::unique_ptr<Entity> create();

  void creation_notify(Message* init_msg) override;
  void start_game(Message* msg) override;
  // "exit_game" to the player connection, then the menu comes back.
  void on_game_core_destroyed() override;

  // The load-texts timer's callback: waits for the texts, then the loading
  // screen and the main menu.
  void on_load_texts_tick();

  // Passed to the main menu: whether it loads the characters again.
  bool get_load_characters() const { return load_characters; }
  void set_load_characters(bool on) { load_characters = on; }
  const TimerEvent& get_load_texts_timer() const { return load_texts_timer; }

 private:
  void launch_main_menu();

  bool load_characters = false;
  TimerEvent load_texts_timer;
};

// The "Orvane Online" descriptor, newly made.
std::unique_ptr<ApplicationInfo> launcher_application_info();
