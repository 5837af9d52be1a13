#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/widgets/pix_map.h"

class Drawable;
class Skin;

// A pixmap whose image is made from XPM text lines into a texture of its
// own, registered with the draw area while the widget has one.
class PixPanel : public PixMap {
 public:
  PixPanel();
  // Lines counted from the XPM header.
  explicit PixPanel(const char* const* xpm);
  PixPanel(const char* const* lines, size_t line_count);
  // One text, lines split at line breaks.
  explicit PixPanel(const std::string& xpm);
  // A copy of an image decoded before (load_from_xpm): many panels showing
  // one picture read its text once.
  explicit PixPanel(const Texture& image);
  // Shares an image already in the form a panel shows (one frame, depth 1,
  // no scissor, not persistent) instead of copying its pixels: many panels
  // showing one picture hold one copy. Any other image is copied as above.
  // The shared image is never changed; a later set_pix_data gives the panel
  // a texture of its own.
  explicit PixPanel(const CSPTexture& image);
  ~PixPanel() override;

  // The XPM lines, counted from their header (1 + colours + rows); a header
  // that does not read gives no image.
  void set_pix_data(const char* const* xpm);
  void set_pix_data(const char* const* lines, size_t line_count);
  void set_pix_data(const std::string& xpm);
  // The pixels of `image` copied; an empty image gives no image.
  void set_pix_data(const Texture& image);
  // Whether `image` can be shared by the constructor above.
  static bool is_shareable(const Texture& image);

  const CSPTexture& get_texture() const { return texture; }
  bool is_registered() const { return registered; }

  // ---- Widget
  void set_draw_area_internal() override;
  void remove_draw_area_internal(Drawable* new_area) override;
  void set_skin_internal(Skin* item) override;

 private:
  void unregister();
  // A fresh texture in place of a shared one, before it is written.
  void own_texture();
  // What every set_pix_data does once the texture holds the new image.
  void take_image();
  // The image's size as the minimum, and a new registration when drawn.
  void show_image();

  CSPTexture texture;
  bool registered = false;
  bool shared = false;
};
