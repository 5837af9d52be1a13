#pragma once

#include <cstdint>

#include "core_engine/gui/widgets/widget.h"

// Lets its children be larger than itself on the axes it clips; its draw
// area clips them. On an axis it does not clip, children take its size.
class ClipBox : public Widget {
 public:
  // The smallest size on either axis.
  static constexpr int32_t kMinimum = 5;

  ClipBox();
  ~ClipBox() override;
  ClipBox(const ClipBox&) = delete;
  // Copies nothing: a clip box owns its place in the tree. Logged, so that a
  // script assigning one clip box variable to another learns why nothing
  // changed.
  ClipBox& operator=(const ClipBox& other);

  void set_clip_horizontal(bool on);
  void set_clip_vertical(bool on);
  bool get_clip_horizontal() const { return clip_horizontal; }
  bool get_clip_vertical() const { return clip_vertical; }
  int32_t get_max_alloc_width() const { return 0; }
  int32_t get_max_alloc_height() const { return 0; }

  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;

 private:
  void relayout();

  bool clip_vertical = true;
  bool clip_horizontal = true;
};
