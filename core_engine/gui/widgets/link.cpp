#include "core_engine/gui/widgets/link.h"

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/desktop/system_services.h"

Link::Link() {
  config_widget("Link");
  set_skin_item("link");
  style_normal.clear();
  style_over.clear();
  style_pressed.clear();
  style_disabled.clear();
  color_normal = RGBA_Color(0, 0, 200, 255);
  color_over = RGBA_Color(0, 0, 255, 255);
  color_pressed = RGBA_Color(100, 100, 200, 255);
  mark_children_as_parts();
}

Link::~Link() = default;

void Link::set_url(const std::string& new_url, const std::string& text) {
  url = new_url;
  set_text(text.empty() ? url : text);
}

void Link::press_hook() {
  if (url.empty()) return;
  // Scripts and downloaded layouts set the address: only web pages open.
  if (!is_openable_url(url.c_str())) {
    log_message("Link refused to open an address that is not an http or https URL", "Link",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  // The Steam overlay would take the page here; no Steamworks library is
  // loaded in this build, so the desktop browser always does.
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer != nullptr && renderer->current_mode.fullscreen != 0) {
    renderer->set_display_mode(0, 0, 0, false);
  }
  open_url(url.c_str());
}
