#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/widget.h"

// Keeps itself against one edge of its parent, across the parent's full
// width or height, at its own minimum thickness.
class SnapPanel : public Widget {
 public:
  static constexpr int32_t ALIGN_LEFT = 0;
  static constexpr int32_t ALIGN_TOP = 1;
  static constexpr int32_t ALIGN_RIGHT = 2;
  static constexpr int32_t ALIGN_BOTTOM = 3;

  SnapPanel();
  ~SnapPanel() override;

  // Other values are stored and move nothing.
  void set_align(int32_t value);
  int32_t get_align() const { return align; }

  void parent_attached() override;
  // Also runs when the panel's own minimum changes.
  void resize_childs_internal() override;

 private:
  void snap();

  int32_t align = ALIGN_BOTTOM;
  bool snapping = false;
  sigc::connection parent_resize;
};
