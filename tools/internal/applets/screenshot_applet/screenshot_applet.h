#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/misc/timers/timer_event.h"
#include "tools/internal/applets/screenshot_applet/screenshot_window.h"

class Screen;
class Widget;

// The entity "screenshot":0: captures a widget's pixels (normally the whole
// screen) on "take_screenshot" {"save_now" (presence counts), "filename",
// "target_widget"} and hands them to the platform's screenshot service,
// saves them at once under "screenshots", or collects them in the gallery.
// Requests from the network are refused: the server must not capture the
// player's screen. Main thread only; the gallery's saver is its own thread.
class ScreenshotApplet : public NativeAppEntity {
 public:
  static constexpr const char* kEntityType = "screenshot_applet";

  struct Request {
    Widget* target = nullptr;
    bool save_now = false;
    std::string name;
  };

  static std::unique_ptr<Entity> create();

  ScreenshotApplet();
  ~ScreenshotApplet() override;

  void register_message_handlers() override;
  void on_created(Message* init_msg) override;
  void set_screen(Screen* screen) override;
  void on_destroy() override;

  // Null for the button's own capture (gallery mode of the screen).
  void take_screenshot(const Request* request);
  void hide_notice();
  void update_format();

  // The platform's handle of the last shot it took; 0 for none.
  uint32_t get_last_handle() const { return last_handle; }
  // Null until the first capture.
  ScreenshotWindow* get_gallery() const { return gallery.get(); }
  Button* get_button() const { return button.get(); }
  Label* get_notice() const { return notice.get(); }
  TimerEvent& get_notice_timer() { return notice_timer; }

 private:
  void on_take_screenshot(Message* msg);

  uint32_t last_handle = 0;
  TimerEvent notice_timer;
  std::unique_ptr<ScreenshotWindow> gallery;
  std::unique_ptr<Button> button;
  std::unique_ptr<Label> notice;
  sigc::connection format_connection;
};
