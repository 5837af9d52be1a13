/*
 * Takes a picture from URL to screen: fetch starts a transfer and sets waiting, and the loaded or
 * failed signal clears it. A body that passes the checks becomes an image, then a renderer texture
 * whose id is kept both in texture_id and in the style that draw paints. Changing the URL gives
 * the old texture back first, so the id is 0 until a new picture has been accepted.
 */
#include "core_engine/gui_extension/remote_pix_map.h"

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/logging/logger.h"

namespace {

void log_refusal(const std::string& text) {
  log_message(text, "RemotePixMap", Logger::ERROR_MINOR, __FILE__, __LINE__);
}

}  // namespace

RemotePixMap::RemotePixMap(const char* url) : remote_file(std::make_unique<RemoteFile>()) {
  style.set_mode(StyleBox::TEXTURE);
  style.set_texture_ID(0);
  remote_file->loaded.connect(sigc::mem_fun(*this, &RemotePixMap::transfer_loaded));
  remote_file->failed.connect(sigc::mem_fun(*this, &RemotePixMap::transfer_failed));
  if (url != nullptr) fetch(url, true);
}

RemotePixMap::~RemotePixMap() {
  release_picture();
  remote_file.reset();
}

// The id is zeroed afterwards, so a second call queues nothing. Without a renderer the id is
// simply forgotten.
void RemotePixMap::release_picture() {
  if (texture_id != 0) {
    if (Renderizer* renderer = Renderizer::get_instance()) renderer->queue_texture_id(texture_id);
  }
  texture_id = 0;
  style.set_texture_ID(0);
}

void RemotePixMap::fetch(const std::string& url, bool no_cache) {
  // The URL is set even when it is empty, which replaces the old one without starting a transfer.
  remote_file->set_url(url, no_cache);
  // Without a URL there is nothing to wait for.
  waiting = !url.empty();
  if (waiting) remote_file->start();
}

void RemotePixMap::set_url(const std::string& url) {
  release_picture();
  queue_redraw();
  fetch(url, false);
}

// Takes only "url" itself and leaves other names to the base class. Unlike set_url, this way
// bypasses the web cache.
bool RemotePixMap::configure(const std::string& name, const std::string& value) {
  if (name != "url") return Widget::configure(name, value);
  release_picture();
  queue_redraw();
  fetch(value, true);
  return true;
}

void RemotePixMap::transfer_failed() {
  waiting = false;
  queue_redraw();
}

void RemotePixMap::transfer_loaded() {
  // Cleared before the checks, so each early return below ends the waiting state too.
  waiting = false;
  queue_redraw();
  const DynamicBuffer& body = remote_file->get_buffer();
  // The limit itself still passes: 16777216 bytes are decoded, 16777217 are refused.
  if (body.size > kMaxBodyBytes) {
    log_refusal("Picture of " + std::to_string(body.size) +
                " bytes refused: " + remote_file->get_url() + "\n");
    return;
  }
  CountedPtr<Image> image = CountedPtr<Image>::adopt(new Image(body.data, body.size));
  if (image->get_format() == IMAGE_FORMAT_UNKNOWN) return;
  uint32_t w = 0;
  uint32_t h = 0;
  image->get_size(w, h);
  // A small body can still describe a huge picture, so the sides are checked separately before the
  // upload: 8192 passes, 8193 does not.
  if (w > kMaxSide || h > kMaxSide) {
    log_refusal("Picture of " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels refused: " + remote_file->get_url() + "\n");
    return;
  }
  // Set before the renderer is asked for, so the widget takes the picture's size even when nothing
  // can be uploaded.
  set_default_min_size(static_cast<int32_t>(w), static_cast<int32_t>(h));
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr) return;
  texture_id = renderer->queue_job(image, 1);
  style.set_texture_ID(static_cast<int32_t>(texture_id));
}

void RemotePixMap::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  if (waiting) {
    // Drawn again next frame until the transfer ends.
    redraw_needed = true;
    return;
  }
  area->draw_style(style, 0, 0, get_width(), get_height());
}
