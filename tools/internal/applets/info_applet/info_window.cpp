/*
 * Sets up the statistics window once and manages its two changing lists of lines. The fixed labels
 * are members, while each added line is a heap label owned by a vector and packed into a box by
 * plain pointer. Clearing empties only the vector, so it relies on a label leaving its box when it
 * is destroyed.
 */
#include "tools/internal/applets/info_applet/info_window.h"

#include "core_engine/gui/widgets/style_box.h"
#include "tools/internal/applets/info_applet/info_settings.h"

namespace {

// The label configuration's "right".
constexpr int32_t kJustifyRight = 2;

const RGBA_Color kOrange(255, 120, 0, 255);
const RGBA_Color kGreen(0, 255, 0, 255);
const RGBA_Color kBlue(100, 100, 255, 255);

void style_label(Label& label, const char* text, const RGBA_Color& color, bool shadow) {
  label.set_color(color);
  label.set_text(text);
  label.set_justify(kJustifyRight);
  label.set_skip_on_input(true);
  label.set_shadow(shadow);
}

}  // namespace

InfoWindow::InfoWindow() = default;

// Drops the lines while the boxes that hold them still exist.
InfoWindow::~InfoWindow() {
  clear_zone_lines();
  clear_client_lines();
}

void InfoWindow::lay_out() {
  style_label(fps_label, "FPS: 0", kOrange, true);
  style_label(cpu_label, "CPU: 0%", kGreen, true);
  style_label(vm_label, "VM: 0.0 MB", kBlue, true);
  style_label(server_cpu_label, "Server CPU: 0%", kGreen, true);
  style_label(online_users_label, "Online users: 0", kGreen, true);
  style_label(polygon_label, "Polys: 0", kOrange, false);
  style_label(position_label, "Pos: unknown", kOrange, true);
  style_label(rotation_label, "Rot: 0", kOrange, true);
  style_label(network_label, "Net usage: 0 U, 0 D", kOrange, false);

  add_child(&main_box);

  // The window is given this item's address, so it is a member and not a local of lay_out.
  style_item.name = "style_main";
  style_item.style.set_mode(1);
  // An alpha of 150 out of 255 makes the black background about 59 percent opaque.
  style_item.style.set_flat_center_color(RGBA_Color(0, 0, 0, 150));
  set_config_item(&style_item);

  set_borders(0, 0, 0, 0);
  set_dockable(false);
  allow_drag(true);
  set_allow_focus(false);

  // The order of this list is the order of packing. The two boxes are still empty here, and their
  // later lines appear between the user count and the polygon count.
  for (Widget* child : std::initializer_list<Widget*>{
           &fps_label, &cpu_label, &vm_label, &server_cpu_label, &online_users_label, &zone_box,
           &client_box, &polygon_label, &position_label, &rotation_label, &network_label}) {
    main_box.pack_expand(child);
    if (child == &server_cpu_label || child == &online_users_label) child->hide();
  }

  get_close_button()->hide();
  get_max_med_button()->hide();
  get_min_button()->hide();
  set_show_titlebar(false);
  change_priority(info_settings::kWindowPriority);
  allow_resize(false);
  // Starts hidden, in step with the applet's flag, which begins as false.
  hide();
}

void InfoWindow::clear_zone_lines() {
  zone_lines.clear();
}

void InfoWindow::clear_client_lines() {
  client_lines.clear();
}

Label& InfoWindow::add_zone_line(const std::string& text, const RGBA_Color& color) {
  return add_line(zone_box, zone_lines, text, color);
}

Label& InfoWindow::add_client_line(const std::string& text, const RGBA_Color& color) {
  return add_line(client_box, client_lines, text, color);
}

// The box gets a plain pointer and the vector takes ownership. Growing the vector moves only the
// owning pointers, not the labels, so the box's pointer and the returned reference hold until that
// list is cleared.
Label& InfoWindow::add_line(VBox& box, std::vector<std::unique_ptr<Label>>& lines,
                            const std::string& text, const RGBA_Color& color) {
  auto line = std::make_unique<Label>();
  line->set_color(color);
  line->set_justify(kJustifyRight);
  line->set_skip_on_input(true);
  line->set_text(text);
  box.pack_shrink(line.get());
  lines.push_back(std::move(line));
  return *lines.back();
}
