#include "games/orvane_online/lib/client/scripting/open_web_page.h"

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/desktop/system_services.h"
#include "core_engine/platform/steamworks/steamworks_library.h"

namespace {
constexpr const char* kModule = "Client";
}  // namespace

void open_web_page(const std::string& address) {
  if (address.empty()) return;
  // Scripts hand any text here; the overlay and the browser only get web
  // addresses. The address itself is not logged: it may hold anything.
  if (address.find('\0') != std::string::npos || !is_openable_url(address.c_str())) {
    log_message("Refused to open a web page: not an http or https address", kModule,
                Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  if (SteamworksLibrary::get_instance().activate_game_overlay_to_web_page(address)) return;
  Renderizer* r = Renderizer::get_instance();
  // The browser would open behind a full-screen window.
  if (r && r->current_mode.fullscreen != 0) r->set_display_mode(0, 0, 0, false);
  if (!open_url(address.c_str())) {
    log_message("Could not open a web page in the browser", kModule, Logger::WARNING, __FILE__,
                __LINE__);
  }
}
