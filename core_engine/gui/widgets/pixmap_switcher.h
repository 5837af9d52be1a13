#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_panel.h"

// A panel of XPM images of which exactly one is shown.
class PixmapSwitcher : public Panel {
 public:
  PixmapSwitcher();
  ~PixmapSwitcher() override;

  // A new image from the lines (counted from their header), shown in place
  // of the others.
  PixPanel* add_pix(const char* const* xpm);
  PixPanel* add_pix(const char* const* lines, size_t line_count);
  // One text, lines split at line breaks.
  PixPanel* add_pix(const std::string& xpm);
  // A copy of an image decoded before.
  PixPanel* add_pix(const Texture& image);
  // An image shared with other panels where PixPanel can (see there).
  PixPanel* add_pix(const CSPTexture& image);
  // Shows image `index` alone; an index outside the list changes nothing.
  void switch_to(int32_t index);
  size_t get_pix_count() const { return images.size(); }
  PixPanel* get_pix(size_t index) const { return images.at(index).get(); }

 private:
  PixPanel* keep(std::unique_ptr<PixPanel> image);

  std::vector<std::unique_ptr<PixPanel>> images;
};
