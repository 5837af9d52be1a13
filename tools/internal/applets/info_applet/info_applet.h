#pragma once

#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/network/traffic_stats.h"
#include "tools/internal/applets/info_applet/info_window.h"

class Screen;

// The entity "Info":0: a statistics window floating at the top right of the
// screen, hidden until "toggle_visibility". It reads the frame rate, the
// process's load and memory once a second and the polygons and network
// rates every five frames while shown; "server_status", "client_status",
// "set_player_location" and "set_player_rotation" ("x", "z"; the heading
// in "y") feed the rest. Main thread only.
class InfoApplet : public NativeAppEntity {
 public:
  InfoApplet();
  ~InfoApplet() override;

  void register_message_handlers() override;
  void on_created(Message* init_msg) override;
  void set_screen(Screen* screen) override;
  void on_destroy() override;

  // Moves the window back to the top right when any edge leaves its
  // parent (touching the right or bottom edge counts as leaving).
  void keep_in_view();
  void update_frame_stats();
  void update_render_stats();

  // "%f" with its last four characters cut (two decimals, truncated); a
  // text of fewer than four characters is kept whole.
  static std::string cut_decimals(float value);
  // "Net: U: n B/s, D: n B/s" of the core's rates plus the HTTP
  // retriever's, when there is one.
  static std::string net_usage_text(const TrafficStats& core, const TrafficStats* http);
  static RGBA_Color fps_color(uint32_t fps);

  bool is_shown() const { return visible; }
  // Null before on_created and after on_destroy.
  InfoWindow* get_window() const { return window.get(); }
  TimerEvent& get_frame_stats_timer() { return frame_stats_timer; }
  FrameTimerEvent& get_render_stats_timer() { return render_stats_timer; }

 private:
  void on_toggle_visibility(Message* msg);
  void on_server_status(Message* msg);
  void on_client_status(Message* msg);
  void on_set_player_location(Message* msg);
  void on_set_player_rotation(Message* msg);
  void move_to_top_right();
  void disconnect_screen();

  std::unique_ptr<InfoWindow> window;
  TimerEvent frame_stats_timer;
  FrameTimerEvent render_stats_timer;
  bool visible = false;
  sigc::connection screen_resize_connection;
};
