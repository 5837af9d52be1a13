#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"

class Skin;

// Lines its children up along one axis (VBox top to bottom, HBox left to
// right) with a separation, lets the expanding ones share the free space and
// paints a panel's background. A packing record per child keeps the box's
// order; the records follow the widget's child list. Main thread only.
class Box : public Widget {
 public:
  // Separations above this are refused (a signed compare: negative ones
  // are taken).
  static constexpr int32_t kMaxSeparation = 655350000;

  struct Record {
    Widget* child = nullptr;
    bool expand = false;
  };

  ~Box() override;

  // Ignored above kMaxSeparation; else stored with the cellspacing flag.
  void set_separation(int32_t value, bool cellspacing = true);
  int32_t get_separation() const { return separation; }
  bool get_cellspacing() const { return cellspacing; }
  void set_expand_homogeneous(bool on);
  bool is_homogeneous() const { return homogeneous; }
  void set_style(const StyleBox& value);
  const StyleBox& get_style() const { return style; }
  void set_background(const RGBA_Color& color);
  void set_background(const RGBA_Color& color1, const RGBA_Color& color2,
                      const std::string& direction);
  void set_background_alpha(int32_t alpha);
  int32_t get_background_mode() const { return background_mode; }
  int32_t get_background_alpha() const { return background_alpha; }
  const RGBA_Color& get_background_color1() const { return background1; }
  const RGBA_Color& get_background_color2() const { return background2; }

  // Packing at `index` of the records (-1 or past the end: the end). True
  // when the child was refused; the box is then unchanged.
  bool pack_expand(Widget* child, int32_t index = -1);
  bool pack_shrink(Widget* child, int32_t index = -1);
  virtual bool pack_default(Widget* child, int32_t index = -1);
  Box* set_next(bool on);
  Box* set_default(bool on);
  bool get_next() const { return next_flag; }
  bool get_default() const { return default_flag; }
  bool is_vertical() const { return vertical; }
  const std::vector<Record>& get_records() const { return records; }

  // ---- Widget
  // Appends the child expanding; the default flag becomes the next flag.
  bool add_child(Widget* child) override;
  void child_removed_hook(Widget* child) override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;
  void draw() override;
  void set_skin_internal(Skin* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 protected:
  explicit Box(bool vertical_axis);

  // The common step of the packing operations.
  bool pack(Widget* child, bool expand, int32_t index);
  // The minimum along the axis (true) or across it.
  int32_t min_size(bool along);

  StyleBox style;
  bool vertical;
  bool default_flag = true;
  bool next_flag = true;
  bool homogeneous = false;
  int32_t separation = 0;
  bool cellspacing = true;
  // A vector: a deque took two blocks on construction, in every box.
  std::vector<Record> records;
  RGBA_Color background1{0, 0, 0, 255};
  RGBA_Color background2{0, 0, 0, 255};
  int32_t background_alpha = 255;
  int32_t background_mode = 0;
  // Margins read from the skin for a texture style.
  Border texture_margins{5, 5, 5, 5};
};
