#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/misc/timers/timer_event.h"
#include "tools/internal/applets/lag_applet/connection_ping_record.h"
#include "tools/internal/applets/lag_applet/lag_row.h"

class Screen;

// The entity "Lag":0: for each watched connection ("add_connection" and
// "remove_connection" {"connection_name", "connection_instance"}) the
// ICMP, server and gameplay pings that its "pong" answers report, with
// their averages over the newest ten. It sends "ping_server" to each once
// a second and marks one that is connected but silent for more than 15 s.
// "toggle_visibility" shows or hides the window. Main thread only.
class LagApplet : public NativeAppEntity {
 public:
  LagApplet();
  ~LagApplet() override;

  void register_message_handlers() override;
  void on_created(Message* init_msg) override;
  void set_screen(Screen* screen) override;
  void on_destroy() override;

  void rebuild_rows();
  void on_ping_timer();

  // The colour code of a ping: green below 400, yellow below 800, else red.
  static const char* color_prefix(int32_t value);
  // "{{CFFFFFF}}<title>: " C(v) v " ms{{CFFFFFF}}, avg: " C(avg) avg.
  static std::string readout(const char* title, int32_t value, int32_t average);

  // Null before on_created and after on_destroy.
  Window* get_window() const { return window.get(); }
  const std::vector<std::unique_ptr<ConnectionPingRecord>>& get_connections() const {
    return connections;
  }
  const std::vector<std::unique_ptr<LagRow>>& get_rows() const { return rows; }
  TimerEvent& get_ping_timer() { return ping_timer; }

 private:
  void on_add_connection(Message* msg);
  void on_remove_connection(Message* msg);
  void on_connection_update(Message* msg);
  void on_pong(Message* msg);
  void on_toggle_visibility(Message* msg);
  // The index of the same connection, or -1.
  int32_t find(const EntityInfo& connection) const;
  void send_to(const EntityInfo& connection, const char* type);

  // Before the window: the rows sit in its column and leave it first.
  std::unique_ptr<Window> window;
  std::unique_ptr<VBox> column;
  std::vector<std::unique_ptr<LagRow>> rows;
  std::vector<std::unique_ptr<ConnectionPingRecord>> connections;
  TimerEvent ping_timer;
};
