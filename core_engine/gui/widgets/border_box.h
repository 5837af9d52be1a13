#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/panel.h"

class Skin;

// A panel that keeps its children inside four border widths. Multi-layer,
// each child keeps the offset it had when first laid out (a negative one
// counts from the right or bottom border) and only the last child is sized.
class BorderBox : public Panel {
 public:
  // A multi-layer child's offset from the borders.
  struct Placement {
    Widget* child = nullptr;
    int32_t x = 0;
    int32_t y = 0;
  };

  BorderBox();
  ~BorderBox() override;

  int32_t get_border_left() const { return borders.left; }
  int32_t get_border_right() const { return borders.right; }
  int32_t get_border_top() const { return borders.top; }
  int32_t get_border_bottom() const { return borders.bottom; }
  const Border& get_borders() const { return borders; }
  void set_border_left(int32_t value);
  void set_border_right(int32_t value);
  void set_border_top(int32_t value);
  void set_border_bottom(int32_t value);
  void set_borders(const Border& value);
  void set_borders(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void enable_multi_layer(bool on);
  bool is_multi_layer() const { return multi_layer; }
  const std::vector<Placement>& get_placements() const { return placements; }

  // ---- Widget
  void child_removed_hook(Widget* child) override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;
  void set_skin_internal(Skin* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 protected:
  // Minimum size and layout after a border change.
  void borders_changed();

  Border borders;
  bool multi_layer = false;
  std::vector<Placement> placements;
};
