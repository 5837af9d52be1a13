#pragma once

#include <cstdint>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/widget.h"

// Shows a bitmap someone else owns: its pixels become a texture of the draw
// area at the first draw after the bitmap was set.
class BitmapPanel : public Widget {
 public:
  BitmapPanel();
  ~BitmapPanel() override;

  // Not owned; uploaded at the next draw.
  void set_bitmap_ptr(BitMap* value);
  // The texture stays until the next upload or destruction.
  void unset_bitmap_ptr();
  BitMap* get_bitmap_ptr() const { return bitmap; }
  uint32_t get_texture_id() const { return texture_id; }
  // The bitmap's own checks apply: outside it reads 0 and writes nothing.
  RGBA_Color get_pixel(int32_t px, int32_t py) const;
  void set_pixel(int32_t px, int32_t py, const RGBA_Color& color);

  void draw() override;

 private:
  BitMap* bitmap = nullptr;
  uint32_t texture_id = 0;
  bool uploaded = true;
};
