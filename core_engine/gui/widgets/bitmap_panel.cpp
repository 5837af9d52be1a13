/*
 * Setting a bitmap only lowers the uploaded flag; the next draw turns its pixels into a new
 * texture, and later draws reuse that texture over the whole widget.
 */
#include "core_engine/gui/widgets/bitmap_panel.h"

#include "core_engine/graphics/types/texture.h"

namespace {

constexpr int32_t kTextureParam = 1;

}  // namespace

BitmapPanel::BitmapPanel() {
  config_widget("BitmapPanel");
}

BitmapPanel::~BitmapPanel() {
  // Also before the first draw after a new bitmap: the shown texture is
  // still registered then.
  if (texture_id != 0 && draw_area) draw_area->release_texture(texture_id);
}

void BitmapPanel::set_bitmap_ptr(BitMap* value) {
  bitmap = value;
  if (bitmap != nullptr) set_default_min_size(bitmap->get_width(), bitmap->get_height());
  // set_pixel does not lower this flag, so pixels changed after the upload show once the bitmap is
  // set again.
  uploaded = false;
  queue_redraw();
}

void BitmapPanel::unset_bitmap_ptr() {
  bitmap = nullptr;
  queue_redraw();
}

RGBA_Color BitmapPanel::get_pixel(int32_t px, int32_t py) const {
  if (bitmap == nullptr) return RGBA_Color(0, 0, 0, 0);
  return bitmap->get_pixel(px, py);
}

void BitmapPanel::set_pixel(int32_t px, int32_t py, const RGBA_Color& color) {
  if (bitmap != nullptr) bitmap->set_pixel(px, py, color);
}

void BitmapPanel::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr || bitmap == nullptr) return;
  if (!uploaded) {
    // The id is about to be overwritten, so the old texture is given back first; 0 means none was
    // registered yet.
    if (texture_id != 0) area->release_texture(texture_id);
    CSPTexture texture = CSPTexture::adopt(new Texture(*bitmap));
    texture_id = area->register_texture(texture);
    uploaded = true;
  }
  area->draw_texture(texture_id, 0, 0, width, height, RGBA_Color(255, 255, 255, 255), 0, 0,
                     kTextureParam);
}
