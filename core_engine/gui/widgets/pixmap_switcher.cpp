/*
 * Owns a list of picture panels, adds each as a child and shows a single one at a time. Every
 * add_pix builds a panel and passes it to keep(), which makes the newest picture the visible one.
 */
#include "core_engine/gui/widgets/pixmap_switcher.h"

#include <utility>

PixmapSwitcher::PixmapSwitcher() {
  config_widget("PixmapSwitcher");
}

PixmapSwitcher::~PixmapSwitcher() {
  // Each image leaves the panel as it goes.
  images.clear();
}

PixPanel* PixmapSwitcher::add_pix(const char* const* xpm) {
  return keep(std::make_unique<PixPanel>(xpm));
}

PixPanel* PixmapSwitcher::add_pix(const char* const* lines, size_t line_count) {
  return keep(std::make_unique<PixPanel>(lines, line_count));
}

PixPanel* PixmapSwitcher::add_pix(const std::string& xpm) {
  return keep(std::make_unique<PixPanel>(xpm));
}

PixPanel* PixmapSwitcher::add_pix(const Texture& image) {
  return keep(std::make_unique<PixPanel>(image));
}

PixPanel* PixmapSwitcher::add_pix(const CSPTexture& image) {
  return keep(std::make_unique<PixPanel>(image));
}

PixPanel* PixmapSwitcher::keep(std::unique_ptr<PixPanel> image) {
  // Taken before the move empties the pointer; the list stays the owner of what callers receive.
  PixPanel* added = image.get();
  images.push_back(std::move(image));
  add_child(added);
  // The last index: after a third picture is added, this is 2.
  switch_to(static_cast<int32_t>(images.size()) - 1);
  return added;
}

void PixmapSwitcher::switch_to(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= images.size()) return;
  for (size_t i = 0; i < images.size(); ++i) {
    if (i == static_cast<size_t>(index)) {
      images[i]->show();
    } else {
      images[i]->hide();
    }
  }
}
