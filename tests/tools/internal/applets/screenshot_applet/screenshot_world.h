#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"

// The screenshot applet "screenshot":0 on the real entity system, with the
// configuration it reads and time on a manual clock. The working folder is
// the caller's (a temporary one): shots land in its "screenshots".
class ScreenshotWorld {
 public:
  explicit ScreenshotWorld(GlobalVars& vars, Screen* screen) : vars(vars) {
    vars.set_str_var("vg_screenshot_format", "png");
    vars.set_int_var("vg_screenshot_quality", 100);
    vars.set_str_var("vg_gui_skin", "");
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    auto made = std::make_unique<ScreenshotApplet>();
    applet = made.get();
    auto* init = new Message;
    init->set_int_var("show_button", 0);
    if (!manager->create_entity("screenshot", 0, made.get(), init)) applet = nullptr;
    if (applet) made.release();
    if (applet) applet->set_screen(screen);
    frame();
  }
  ~ScreenshotWorld() { system.reset(); }

  void frame(int milliseconds = 20) {
    clock.advance_milliseconds(milliseconds);
    timer.update();
    system->update();
  }
  // "take_screenshot" delivered at once, as the client's callers send it.
  void take(bool save_now, const char* filename = nullptr, Widget* target = nullptr,
            bool from_network = false) {
    auto* msg = new Message;
    if (save_now) msg->set_int_var("save_now", 0);
    if (filename) msg->set_str_var("filename", filename);
    if (target) msg->set_pointer_var("target_widget", target);
    msg->set_from_network(from_network);
    msg->set_sender("tester", 0);
    msg->set_recipient("screenshot", 0);
    if (!applet->input_message("take_screenshot", msg)) Message::destroy(msg);
  }
  // Frames until the saver has stopped and its requests are carried out;
  // false when it never does.
  bool settle() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      frame();
      ScreenshotWindow* gallery = applet->get_gallery();
      if (!gallery || (!gallery->is_saver_running() && gallery->get_queued_count() == 0 &&
                       !gallery->get_progress_bar().is_visible())) {
        frame();
        return true;
      }
    }
    return false;
  }
  // The files under "screenshots", sorted.
  static std::vector<std::string> shots() {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory("screenshots")) return names;
    for (const auto& entry : std::filesystem::directory_iterator("screenshots")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  GlobalVars& vars;
  ManualClock clock;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  ScreenshotApplet* applet = nullptr;
};
