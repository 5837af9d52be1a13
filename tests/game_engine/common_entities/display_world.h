#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/common_entities/display_entity.h"
#include "game_engine/core/program_entity.h"
#include "tests/game_engine/common_entities/reply_probe.h"

// The display's surroundings on the real entity system: "program":0, a probe
// "probe":0 that keeps the display's answers, time on a manual clock, and
// the configuration the display reads (a 320 x 240 x 32 window). Make it
// after the renderer and the configuration registry.
class DisplayWorld {
 public:
  explicit DisplayWorld(GlobalVars& vars) {
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, int>>{{"vg_screen_width", 320},
                                                  {"vg_screen_height", 240},
                                                  {"vg_screen_bpp", 32},
                                                  {"vg_fullscreen_mode", 0},
                                                  {"vg_dev_mode", 0},
                                                  {"cl_cpu_idle_time", 0},
                                                  {"vg_enable_hw_instancing", 0}}) {
      vars.set_int_var(name, value, GlobalVars::VAR);
      vars.set_int_var(name, value);
    }
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->create_entity("program", 0, make_program_entity().release());
    auto made = std::make_unique<ReplyProbe>(std::vector<std::string>{
        "video_mode_changed", "set_screen", "set_fullscreen_videomodes_list"});
    probe = made.get();
    manager->create_entity("probe", 0, made.release());
    frame();
  }
  ~DisplayWorld() { system.reset(); }

  // Creates "display":0 with {"use_config": 1}, or with the given init
  // message.
  DisplayEntity* create_display(Message* init = nullptr) {
    if (!init) {
      init = new Message;
      init->set_int_var("use_config", 1);
    }
    auto made = std::make_unique<DisplayEntity>();
    DisplayEntity* display = made.get();
    if (!manager->create_entity("display", 0, display, init)) return nullptr;
    made.release();
    frame();
    return display;
  }
  ProgramEntity* program() {
    return dynamic_cast<ProgramEntity*>(manager->get_entity("program", 0));
  }
  // A message from "probe":0 to "display":0, then frames until the answer
  // is in.
  void ask_display(const char* type, Message* msg = nullptr) {
    system->post_message(type, "display", 0, msg, "probe", 0);
    frame();
    frame();
  }
  void frame() {
    timer.update();
    system->update();
  }

  ManualClock clock;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  ReplyProbe* probe = nullptr;
};
