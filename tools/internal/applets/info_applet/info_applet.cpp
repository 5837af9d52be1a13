/*
 * Fills a statistics window from two timers and a set of messages. on_created makes the window and
 * prepares the timers, set_screen lays it out and attaches it, and on_toggle_visibility flips the
 * flag that both timer updates check before doing any work. The status and player handlers write
 * to the labels whether or not the window is shown. The window exists only between on_created and
 * on_destroy, so code that can run outside that span tests the pointer first.
 */
#include "tools/internal/applets/info_applet/info_applet.h"

#include <cstdio>
#include <sstream>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/http/http_retriever.h"
#include "tools/internal/applets/info_applet/info_settings.h"

namespace {

const RGBA_Color kOrange(255, 120, 0, 255);
const RGBA_Color kLime(120, 255, 0, 255);

// Presence is tested first, so the type is asked only of a field that exists.
bool has(const DynamicDataStruct& record, const char* name, int32_t type) {
  return record.is_var(name) && record.get_var_type(name) == type;
}

}  // namespace

InfoApplet::InfoApplet() = default;

InfoApplet::~InfoApplet() {
  if (visible) {
    frame_stats_timer.stop();
    render_stats_timer.stop();
  }
  // The screen's resize signal calls back into this object, so it is cut before the window goes.
  // After on_destroy both steps have nothing left to do.
  disconnect_screen();
  window.reset();
}

void InfoApplet::register_message_handlers() {
  NativeAppEntity::register_message_handlers();
  add_message_handler("toggle_visibility", &InfoApplet::on_toggle_visibility);
  add_message_handler("server_status", &InfoApplet::on_server_status);
  add_message_handler("client_status", &InfoApplet::on_client_status);
  add_message_handler("set_player_location", &InfoApplet::on_set_player_location);
  add_message_handler("set_player_rotation", &InfoApplet::on_set_player_rotation);
}

void InfoApplet::on_created(Message*) {
  window = std::make_unique<InfoWindow>();

  frame_stats_timer.set_name("info_applet_timer");
  frame_stats_timer.set_wait_time(info_settings::kFrameStatsMs);
  frame_stats_timer.set_retrigger_interval(info_settings::kFrameStatsMs);
  frame_stats_timer.event.connect([this] { update_frame_stats(); });
  // This timer runs from creation on, even while the window is hidden; update_frame_stats then
  // returns at once.
  frame_stats_timer.start();

  // Only set up here; on_toggle_visibility starts and stops it. Its waits are counted in frames,
  // not milliseconds.
  render_stats_timer.set_name("info_applet_frame_timer");
  render_stats_timer.set_wait_time(info_settings::kRenderStatsFrames);
  render_stats_timer.set_retrigger_interval(info_settings::kRenderStatsFrames);
  render_stats_timer.event.connect([this] { update_render_stats(); });
}

void InfoApplet::set_screen(Screen* screen) {
  if (!window) return;
  // Done before the screen is checked, so the labels are set up even when there is no screen to
  // attach to.
  window->lay_out();
  if (!screen) return;
  screen->add_child(window.get());
  // Drops the link to an earlier screen, so that only the newest one's resizing moves the window.
  disconnect_screen();
  screen_resize_connection = screen->resize.connect([this] { keep_in_view(); });
  window->resize.connect([this] { keep_in_view(); });
  // The window can be dragged, so its position is checked on mouse motion as well as on resizing.
  window->mouse_motion.connect([this](Event::Mouse_Motion*) {
    keep_in_view();
    return false;
  });
  keep_in_view();
}

// The timers are not stopped here; a later tick finds no window and returns.
void InfoApplet::on_destroy() {
  disconnect_screen();
  window.reset();
}

void InfoApplet::disconnect_screen() {
  screen_resize_connection.disconnect();
}

// The window's global position is compared with the parent's size, which takes the parent to start
// at 0, 0. In a parent 800 wide, a window 200 wide fits up to x = 599. At 600 it touches the edge
// and is sent to x = 800 - 200 = 600, y = 0, so one dragged down along the right edge jumps back
// to the top.
void InfoApplet::keep_in_view() {
  if (!window) return;
  const Widget* parent = window->get_parent();
  if (!parent) return;
  const int32_t x = window->get_global_x();
  const int32_t y = window->get_global_y();
  const bool fits = x + window->get_width() < parent->get_width() &&
                    y + window->get_height() < parent->get_height() && x >= 0 && y >= 0;
  if (!fits) move_to_top_right();
}

void InfoApplet::move_to_top_right() {
  const Widget* parent = window ? window->get_parent() : nullptr;
  if (!parent) return;
  window->set_pos(parent->get_width() - window->get_width(), 0);
}

// Each bound belongs to the next band: 29 is still the darker green, 30 the bright one, and 60 or
// more the pale blue.
RGBA_Color InfoApplet::fps_color(uint32_t fps) {
  if (fps < 10) return RGBA_Color(255, 0, 0, 255);
  if (fps < 20) return RGBA_Color(255, 180, 90, 255);
  if (fps < 30) return RGBA_Color(0, 200, 0, 255);
  if (fps < 60) return RGBA_Color(0, 255, 0, 255);
  return RGBA_Color(150, 150, 255, 255);
}

void InfoApplet::update_frame_stats() {
  if (!visible || !window) return;
  Renderizer* renderer = Renderizer::get_instance();
  // Without a renderer the rate reads 0 and so appears in red.
  const uint32_t fps = renderer ? renderer->get_fps() : 0;
  std::ostringstream stream;
  stream << "FPS: " << fps;
  window->get_fps_label().set_text(stream.str());
  window->get_fps_label().set_color(fps_color(fps));

  // Emptying the buffer lets one stream build all three lines.
  stream.str("");
  stream << "CPU: " << get_process_cpu_usage() << "%";
  window->get_cpu_label().set_text(stream.str());

  stream.str("");
  // Dividing as double keeps the fraction: 1572864 bytes give "VM: 1.5MB".
  stream << "VM: " << static_cast<double>(get_resident_memory()) / info_settings::kBytesPerMegabyte
         << "MB";
  window->get_vm_label().set_text(stream.str());
}

// With core rates of 100 up and 200 down and HTTP rates of 50 and 25, the text is "Net: U: 150
// B/s, D: 225 B/s". A null http adds nothing.
std::string InfoApplet::net_usage_text(const TrafficStats& core, const TrafficStats* http) {
  uint32_t up = core.up_rate;
  uint32_t down = core.down_rate;
  if (http) {
    up += http->up_rate;
    down += http->down_rate;
  }
  char text[96];
  std::snprintf(text, sizeof(text), "Net: U: %i B/s, D: %i B/s", static_cast<int>(up),
                static_cast<int>(down));
  return text;
}

void InfoApplet::update_render_stats() {
  if (!visible || !window) return;
  Renderizer* renderer = Renderizer::get_instance();
  const int polygons = renderer ? static_cast<int>(renderer->get_polygon_count()) : 0;
  window->get_polygon_label().set_text("Polys: " + std::to_string(polygons));

  NetworkCore* network = NetworkCore::get_instance();
  const TrafficStats core = network ? network->get_stats(0) : TrafficStats();
  // Declared out here because http may point to it after the inner blocks end.
  TrafficStats http_stats;
  const TrafficStats* http = nullptr;
  if (ResourceManager* resources = ResourceManager::get_instance()) {
    // The cast gives null both when no retriever is found and when it is of another type; the line
    // then shows the core's rates alone.
    if (auto* retriever =
            dynamic_cast<HTTPRetriever*>(resources->find_retriever("http retriever"))) {
      http_stats = retriever->get_stats();
      http = &http_stats;
    }
  }
  window->get_network_label().set_text(net_usage_text(core, http));
}

// The flag has to flip before update_frame_stats is called, since that returns early while hidden.
// The direct call fills the labels at once instead of waiting up to a second for the timer.
// Showing also returns the window to the top right, so a dragged position is not kept.
void InfoApplet::on_toggle_visibility(Message*) {
  visible = !visible;
  if (!window) return;
  if (visible) {
    window->show();
    move_to_top_right();
    render_stats_timer.start();
    update_frame_stats();
  } else {
    window->hide();
    render_stats_timer.stop();
  }
}

// The three parts are independent: one that is absent from the message leaves its earlier display
// as it was. The zone lines are replaced as a whole, and only when the message carries a zone
// table.
void InfoApplet::on_server_status(Message* msg) {
  if (!msg || !window) return;
  if (has(*msg, "zone_server_data", DynamicDataStruct::T_DDS)) {
    window->clear_zone_lines();
    DynamicDataStruct& servers = msg->get_dynamic_data_struct_var("zone_server_data");
    for (auto it = servers.begin(); it != servers.end(); ++it) {
      if (it->type() != DynamicDataStruct::T_DDS) continue;
      const DynamicDataStruct& zone = DynamicDataStruct::get_dynamic_data_struct_var(it);
      // An entry whose key is not a number is listed as zone 0.
      const int32_t number = it.key().kind == DynamicDataStruct::VarKey::NUMBERED ? it.key().id : 0;
      const int32_t fps = zone.is_var("fps") ? zone.get_int_var("fps") : 0;
      std::ostringstream line;
      // Zone 3 of world instance 1, when ready, reads like "ZS 3(1): 40%, FPS 30, P 12, A 200,
      // DOBs 900".
      line << "ZS " << number << "(" << zone.get_int_var("world_instance") << "): ";
      if (zone.get_bool_var("ready")) {
        line << zone.get_int_var("load") << "%, FPS " << fps << ", P "
             << zone.get_int_var("players") << ", A " << zone.get_int_var("active") << ", DOBs "
             << zone.get_int_var("dobs");
      } else {
        line << "starting\n";
      }
      window->add_zone_line(line.str(), kOrange);
    }
  }
  if (msg->is_var("server_cpu_load")) {
    window->get_server_cpu_label().set_text(
        "Server CPU: " + std::to_string(msg->get_int_var("server_cpu_load")) + "%");
    // lay_out hides this label and the next one; each appears with its first value.
    window->get_server_cpu_label().show();
  }
  if (msg->is_var("online_user_count")) {
    window->get_online_users_label().set_text(
        "Online users: " + std::to_string(msg->get_int_var("online_user_count")));
    window->get_online_users_label().show();
  }
}

// The old lines go before the message is checked, so a message without "dob_count" empties the
// box, unlike a server status without zones.
void InfoApplet::on_client_status(Message* msg) {
  if (!window) return;
  window->clear_client_lines();
  if (!msg || !has(*msg, "dob_count", DynamicDataStruct::T_DDS)) return;
  const DynamicDataStruct& counts = msg->get_dynamic_data_struct_var("dob_count");
  const int32_t dobs = counts.get_int_var("dobs");
  const int32_t mobs = counts.get_int_var("mobs");
  const int32_t npcs = counts.get_int_var("npcs");
  const int32_t players = counts.get_int_var("players");
  // Summed wide: the counts come from outside and may be large.
  const int64_t total = int64_t{dobs} + mobs + npcs + players;
  const std::string n = "\n";
  window->add_client_line(std::to_string(dobs) + " dobs" + n, kOrange);
  window->add_client_line(std::to_string(mobs) + " mobs" + n, kOrange);
  window->add_client_line(std::to_string(npcs) + " NPCs" + n, kOrange);
  window->add_client_line(std::to_string(players) + " players" + n, kOrange);
  window->add_client_line(std::to_string(total) + " TOTAL" + n, kOrange);
  // Map objects and meshes are not part of TOTAL; the other colour sets them apart.
  window->add_client_line(std::to_string(counts.get_int_var("mapobjects")) + " mapobjects" + n,
                          kLime);
  window->add_client_line(std::to_string(counts.get_int_var("mo_loaded_meshes")) + " / " +
                              std::to_string(counts.get_int_var("mo_total_meshes")) + " mo meshes" +
                              n,
                          kLime);
}

// "%f" prints six decimals, so cutting four leaves two: 12.345 becomes "12.345000" and then
// "12.34", with no rounding. The longest float takes 47 characters, which fits the buffer. "inf"
// and "nan" are too short to be cut.
std::string InfoApplet::cut_decimals(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  std::string out = text;
  if (out.size() >= 4) out.resize(out.size() - 4);
  return out;
}

// Shows the two components x and z; "y" of this message is not read.
void InfoApplet::on_set_player_location(Message* msg) {
  if (!msg || !window) return;
  window->get_position_label().set_text("Pos: " + cut_decimals(msg->get_float_var("x")) +
                                        info_settings::kPositionSeparator +
                                        cut_decimals(msg->get_float_var("z")));
}

void InfoApplet::on_set_player_rotation(Message* msg) {
  if (!msg || !window) return;
  window->get_rotation_label().set_text(
      "Rot: " + cut_decimals(msg->get_float_var(info_settings::kRotationField)));
}
