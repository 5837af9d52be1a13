#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/gui/widgets/v_box.h"

class Skin;

// A panel with a title bar (icon, title, shade button) whose content can be
// hidden and shown again.
class ShadingPanel : public Widget {
 public:
  static constexpr int32_t kIconSize = 16;

  sigc::signal<void()> shading_toggled;

  ShadingPanel();
  ~ShadingPanel() override;

  void set_title(const std::string& text);
  void set_title_justify(int32_t justify);
  bool is_shaded() const { return !content.is_visible(); }
  // Hides the content when shown, shows it when hidden.
  void toggle_shading();

  PixMap* get_icon() { return &icon; }
  Panel* get_caption() { return &caption; }
  Button* get_button() { return &shade_button; }
  Label& get_title_label() { return title; }
  HBox& get_title_bar() { return title_bar; }
  Panel& get_content() { return content; }

  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;
  void set_skin_internal(Skin* item) override;
  // Into the content panel.
  bool add_child(Widget* child) override;

 private:
  PixMap icon;
  Label title;
  Panel caption;
  PixMap shade_icon;
  Button shade_button;
  HBox title_bar;
  Panel content;
  VBox main;
  bool building = true;
};
