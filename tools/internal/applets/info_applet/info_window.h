#pragma once

#include <memory>
#include <vector>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/window.h"

// The Info applet's window: one column of right-justified labels that let
// clicks through, with two boxes of lines that the applet rebuilds from
// status messages. Main thread only.
class InfoWindow : public Window {
 public:
  InfoWindow();
  ~InfoWindow() override;

  // Colours, texts, justification, input skipping and shadows of the fixed
  // labels, the translucent background, the window's switches, and the
  // eleven children packed in order (the server lines hidden).
  void lay_out();

  // Deletes the lines of that box.
  void clear_zone_lines();
  void clear_client_lines();
  // A new line at the end of the box, right-justified, skipping input.
  Label& add_zone_line(const std::string& text, const RGBA_Color& color);
  Label& add_client_line(const std::string& text, const RGBA_Color& color);

  VBox& get_main_box() { return main_box; }
  Label& get_fps_label() { return fps_label; }
  Label& get_cpu_label() { return cpu_label; }
  Label& get_vm_label() { return vm_label; }
  Label& get_server_cpu_label() { return server_cpu_label; }
  Label& get_online_users_label() { return online_users_label; }
  VBox& get_zone_box() { return zone_box; }
  VBox& get_client_box() { return client_box; }
  Label& get_polygon_label() { return polygon_label; }
  Label& get_position_label() { return position_label; }
  Label& get_rotation_label() { return rotation_label; }
  Label& get_network_label() { return network_label; }
  const std::vector<std::unique_ptr<Label>>& get_zone_lines() const { return zone_lines; }
  const std::vector<std::unique_ptr<Label>>& get_client_lines() const { return client_lines; }
  const ConfigItem& get_style_item() const { return style_item; }

 private:
  static Label& add_line(VBox& box, std::vector<std::unique_ptr<Label>>& lines,
                         const std::string& text, const RGBA_Color& color);

  VBox main_box;
  Label fps_label;
  Label cpu_label;
  Label vm_label;
  Label server_cpu_label;
  Label online_users_label;
  VBox zone_box;
  VBox client_box;
  Label polygon_label;
  Label position_label;
  Label rotation_label;
  Label network_label;
  // After the boxes: the lines leave them first.
  std::vector<std::unique_ptr<Label>> zone_lines;
  std::vector<std::unique_ptr<Label>> client_lines;
  ConfigItem style_item{ConfigItem::STYLEBOX};
};
