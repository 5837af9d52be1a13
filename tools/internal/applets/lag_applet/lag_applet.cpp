#include "tools/internal/applets/lag_applet/lag_applet.h"

#include <cstdio>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace {

// Drawn above normal windows.
constexpr int32_t kWindowPriority = 3;
constexpr uint32_t kPingIntervalMs = 1000;
constexpr int32_t kYellowFrom = 400;
constexpr int32_t kRedFrom = 800;

bool has_address(const Message& msg) {
  return msg.is_var("connection_name") && msg.is_var("connection_instance");
}

EntityInfo address_of(const Message& msg) {
  return EntityInfo(msg.get_str_var("connection_name").c_str(),
                    msg.get_int_var("connection_instance"));
}

}  // namespace

LagApplet::LagApplet() = default;

LagApplet::~LagApplet() {
  ping_timer.stop();
  rows.clear();
  column.reset();
  window.reset();
  connections.clear();
}

void LagApplet::register_message_handlers() {
  NativeAppEntity::register_message_handlers();
  add_message_handler("add_connection", &LagApplet::on_add_connection);
  add_message_handler("remove_connection", &LagApplet::on_remove_connection);
  add_message_handler("connection_update", &LagApplet::on_connection_update);
  add_message_handler("pong", &LagApplet::on_pong);
  add_message_handler("toggle_visibility", &LagApplet::on_toggle_visibility);
}

void LagApplet::on_created(Message*) {
  window = std::make_unique<Window>();
  column = std::make_unique<VBox>();
  window->get_close_button()->hide();
  window->get_min_button()->hide();
  window->get_max_med_button()->hide();
  window->set_show_titlebar(false);
  window->change_priority(kWindowPriority);
  window->allow_resize(false);
  window->allow_drag(true);
  window->set_allow_focus(false);
  window->hide();
  window->add_child(column.get());

  ConfigItem style(ConfigItem::STYLEBOX);
  style.name = "style_main";
  style.style.set_mode(1);
  style.style.set_flat_center_color(RGBA_Color(0, 0, 0, 150));
  window->set_config_item(&style);
  window->set_borders(0, 0, 0, 0);
  window->set_dockable(false);

  rebuild_rows();

  ping_timer.set_name("lag_applet_ping_timer");
  ping_timer.set_wait_time(kPingIntervalMs);
  ping_timer.set_retrigger_interval(kPingIntervalMs);
  ping_timer.set_hook<LagApplet, &LagApplet::on_ping_timer>(this);
  ping_timer.start();
}

void LagApplet::set_screen(Screen* screen) {
  if (screen && window) screen->add_child(window.get());
}

void LagApplet::on_destroy() {
  rows.clear();
  column.reset();
  window.reset();
}

void LagApplet::rebuild_rows() {
  rows.clear();
  if (!column) return;
  rows.reserve(connections.size());
  for (size_t i = 0; i < connections.size(); ++i) {
    auto row = std::make_unique<LagRow>();
    row->pack_into(*column);
    rows.push_back(std::move(row));
  }
}

int32_t LagApplet::find(const EntityInfo& connection) const {
  for (size_t i = 0; i < connections.size(); ++i) {
    if (connections[i]->connection == connection) return static_cast<int32_t>(i);
  }
  return -1;
}

void LagApplet::send_to(const EntityInfo& connection, const char* type) {
  send_message(type, connection.get_name(), connection.get_instance());
}

void LagApplet::on_add_connection(Message* msg) {
  if (!msg || !has_address(*msg)) return;
  const EntityInfo address = address_of(*msg);
  if (find(address) >= 0) return;
  connections.push_back(
      std::make_unique<ConnectionPingRecord>(address.get_name(), address.get_instance()));
  send_to(address, "register_for_connection_updates");
  rebuild_rows();
}

void LagApplet::on_remove_connection(Message* msg) {
  if (!msg || !has_address(*msg)) return;
  const EntityInfo address = address_of(*msg);
  const int32_t index = find(address);
  if (index < 0) return;
  connections.erase(connections.begin() + index);
  send_to(address, "unregister_for_connection_updates");
  rebuild_rows();
}

void LagApplet::on_connection_update(Message*) {}

const char* LagApplet::color_prefix(int32_t value) {
  if (value < kYellowFrom) return "{{C00FF00}}";
  if (value < kRedFrom) return "{{CFFFF00}}";
  return "{{CFF0000}}";
}

std::string LagApplet::readout(const char* title, int32_t value, int32_t average) {
  char text[160];
  std::snprintf(text, sizeof(text), "{{CFFFFFF}}%s: %s%i ms{{CFFFFFF}}, avg: %s%i", title,
                color_prefix(value), value, color_prefix(average), average);
  return text;
}

void LagApplet::on_pong(Message* msg) {
  if (!msg) return;
  const EntityInfo& sender = msg->get_sender();
  const bool connected = msg->is_var("connected") ? msg->get_bool_var("connected") : true;
  const auto row_of = [this](size_t index) -> LagRow* {
    return index < rows.size() ? rows[index].get() : nullptr;
  };

  if (msg->is_var("ping")) {
    const int32_t value = msg->get_int_var("ping");
    for (size_t i = 0; i < connections.size(); ++i) {
      ConnectionPingRecord& record = *connections[i];
      record.since_last_ping.reset();
      record.connected = connected;
      record.average_ping = ConnectionPingRecord::add_sample(record.ping_samples, value);
      LagRow* row = row_of(i);
      if (row && record.connection == sender) {
        row->get_value(LagRow::kServerLine)
            .set_text(readout("Server ping", value, record.average_ping));
      }
    }
  }

  if (msg->is_var("icmp_ping")) {
    const int32_t value = msg->get_int_var("icmp_ping");
    for (size_t i = 0; i < connections.size(); ++i) {
      ConnectionPingRecord& record = *connections[i];
      record.connected = connected;
      record.average_icmp_ping = ConnectionPingRecord::add_sample(record.icmp_samples, value);
      if (record.connection != sender) continue;
      if (LagRow* row = row_of(i)) {
        Label& label = row->get_value(LagRow::kIcmpLine);
        if (value == 0) {
          label.hide();
        } else {
          label.set_text(readout("Inet ping", value, record.average_icmp_ping));
          label.show();
        }
      }
      break;
    }
  }

  if (msg->is_var("gameplay_ping")) {
    const int32_t value = msg->get_int_var("gameplay_ping");
    for (size_t i = 0; i < connections.size(); ++i) {
      ConnectionPingRecord& record = *connections[i];
      record.average_gameplay_ping =
          ConnectionPingRecord::add_sample(record.gameplay_samples, value);
      if (LagRow* row = row_of(i)) {
        row->get_value(LagRow::kGameplayLine)
            .set_text(readout("Gameplay ping", value, record.average_gameplay_ping));
      }
    }
  }
}

void LagApplet::on_toggle_visibility(Message*) {
  if (!window) return;
  if (window->is_visible()) {
    window->hide();
  } else {
    window->show();
  }
}

void LagApplet::on_ping_timer() {
  for (size_t i = 0; i < connections.size(); ++i) {
    ConnectionPingRecord& record = *connections[i];
    LagRow* row = i < rows.size() ? rows[i].get() : nullptr;
    if (record.connected && record.since_last_ping.get_time() >= ConnectionPingRecord::kSilenceMs) {
      if (row) row->get_marker(LagRow::kServerLine).show();
    } else {
      if (row) row->get_marker(LagRow::kServerLine).hide();
      if (window) window->set_size(1, 1);
    }
    send_to(record.connection, "ping_server");
  }
}
