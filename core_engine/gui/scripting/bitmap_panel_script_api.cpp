/*
 * Remembers which panels scripts gave a bitmap, so that script_on_destroy can take a dying bitmap
 * off those still showing it. A panel's destroy callback removes it from the set, which keeps the
 * walk from touching destroyed panels.
 */
#include "core_engine/gui/scripting/bitmap_panel_script_api.h"

#include <unordered_set>

namespace {

// The panels scripts gave a bitmap, each until it is destroyed.
std::unordered_set<BitmapPanel*>& panels_given_bitmaps() {
  static std::unordered_set<BitmapPanel*> panels;
  return panels;
}

void* forget_panel(void* panel) {
  panels_given_bitmaps().erase(static_cast<BitmapPanel*>(panel));
  return nullptr;
}

}  // namespace

void set_bitmap_ptr(BitmapPanel* self, BitMap* bitmap) {
  // insert reports true only for a new panel, so repeated calls register the callback once.
  if (bitmap != nullptr && panels_given_bitmaps().insert(self).second) {
    self->add_destroy_notify_callback(self, &forget_panel);
  }
  self->set_bitmap_ptr(bitmap);
}

int32_t get_texture_id(const BitmapPanel* self) {
  return static_cast<int32_t>(self->get_texture_id());
}

void script_on_destroy(lua_State*, BitMap* bitmap) {
  for (BitmapPanel* panel : panels_given_bitmaps()) {
    if (panel->get_bitmap_ptr() == bitmap) panel->unset_bitmap_ptr();
  }
}
