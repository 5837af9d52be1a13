/*
 * Turns XPM lines or an existing image into a texture and shows it through PixMap by registering
 * it with the draw area. Image data may arrive before there is a draw area: set_pix_data fills the
 * texture, and set_draw_area_internal registers it and stores the resulting id. A new image, a new
 * skin, the loss of the area or destruction ends the registration. A texture shared with other
 * panels is swapped for a private one before anything is written to it.
 */
#include "core_engine/gui/widgets/pix_panel.h"

#include <cstdio>

#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/xpm_text.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// The lines an XPM header announces, or 0 when it does not read.
size_t counted_lines(const char* const* xpm) {
  if (!xpm || !xpm[0]) return 0;
  int width = 0, height = 0, colors = 0, chars_per_pixel = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colors, &chars_per_pixel) != 4 ||
      height < 0 || colors < 0) {
    return 0;
  }
  // One header line, one line for each colour and one for each row: "16 16 4 1" gives 1 + 4 + 16 =
  // 21.
  return 1 + static_cast<size_t>(colors) + static_cast<size_t>(height);
}

}  // namespace

PixPanel::PixPanel() : texture(CSPTexture::adopt(new Texture())) {
  config_widget("PixPanel");
}

PixPanel::PixPanel(const char* const* xpm) : texture(CSPTexture::adopt(new Texture())) {
  set_pix_data(xpm);
  config_widget("PixPanel");
}

PixPanel::PixPanel(const char* const* lines, size_t line_count)
    : texture(CSPTexture::adopt(new Texture())) {
  set_pix_data(lines, line_count);
  config_widget("PixPanel");
}

PixPanel::PixPanel(const std::string& xpm) : texture(CSPTexture::adopt(new Texture())) {
  set_pix_data(xpm);
  config_widget("PixPanel");
}

PixPanel::PixPanel(const Texture& image) : texture(CSPTexture::adopt(new Texture())) {
  set_pix_data(image);
  config_widget("PixPanel");
}

// The texture member is declared before shared and so is initialised first, which lets shared
// compare the two pointers. A null image gets a fresh texture and counts as not shared, leaving
// the panel empty.
PixPanel::PixPanel(const CSPTexture& image)
    : texture(image && is_shareable(*image) ? image : CSPTexture::adopt(new Texture())),
      shared(texture.get() == image.get()) {
  if (shared) {
    show_image();
  } else if (image) {
    set_pix_data(*image);
  }
  config_widget("PixPanel");
}

PixPanel::~PixPanel() {
  // The area's registration is released while the panel still holds the texture.
  unregister();
  texture.reset();
}

void PixPanel::set_pix_data(const char* const* xpm) {
  const size_t count = counted_lines(xpm);
  if (count == 0) {
    log_message("XPM data without a readable header\n", "GUI Pix Panel", Logger::ERROR_MINOR,
                __FILE__, __LINE__);
    return;
  }
  set_pix_data(xpm, count);
}

bool PixPanel::is_shareable(const Texture& image) {
  return image.get_frame_count() == 1 && image.get_width() != 0 && image.get_depth() == 1 &&
         !image.get_scissor() && !image.is_persistent();
}

void PixPanel::own_texture() {
  if (!shared) return;
  texture = CSPTexture::adopt(new Texture());
  shared = false;
}

void PixPanel::set_pix_data(const char* const* lines, size_t line_count) {
  // Loading writes into the texture, which would otherwise change the picture in every panel
  // sharing it.
  own_texture();
  if (!texture->load_from_xpm(lines, line_count)) return;
  take_image();
}

void PixPanel::set_pix_data(const Texture& image) {
  if (image.get_frame_count() == 0 || image.get_width() == 0) return;
  own_texture();
  // The copy appends frames: the old image goes first.
  texture->reset();
  texture->copy_with_pixels(image);
  take_image();
}

void PixPanel::take_image() {
  // Depth, scissor and persistence are set to what is_shareable() asks for.
  texture->set_size(texture->get_width(), texture->get_height(), 1);
  texture->set_scissor(false);
  texture->set_persistent(false);
  show_image();
}

void PixPanel::show_image() {
  set_default_min_size(static_cast<int32_t>(texture->get_width()),
                       static_cast<int32_t>(texture->get_height()));
  // The id still stands for the previous image. Dropping it lets the next set_draw_area_internal()
  // register the new one, which it would skip while registered is true.
  if (get_ID() != 0 && get_draw_area()) unregister();
}

void PixPanel::set_pix_data(const std::string& xpm) {
  const XpmText text(xpm);
  set_pix_data(text.lines(), text.count());
}

void PixPanel::unregister() {
  Drawable* area = get_draw_area();
  if (area && get_ID() != 0) {
    area->release_texture(static_cast<uint32_t>(get_ID()));
    // Cleared so that PixMap::draw() does not use an id already released.
    set_ID(0);
  }
  registered = false;
}

void PixPanel::set_draw_area_internal() {
  Drawable* area = get_draw_area();
  // Guards against registering twice, which would overwrite the first id before it was released.
  if (!area || registered) return;
  if (texture->get_frame_count() == 0 || texture->get_width() == 0) {
    log_message(
        "Can't register texture, data is NULL. Did you forget to call "
        "PixPanel::set_pix_data(char**)?\n",
        "GUI Pix Panel", Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return;
  }
  set_ID(static_cast<int32_t>(area->register_texture(texture)));
  registered = true;
}

void PixPanel::remove_draw_area_internal(Drawable*) {
  // The release goes to the area that get_draw_area() still returns; the argument is not used.
  unregister();
}

void PixPanel::set_skin_internal(Skin* item) {
  // The skin may replace the id, so the registered one is released while it is still known.
  unregister();
  PixMap::set_skin_internal(item);
}
