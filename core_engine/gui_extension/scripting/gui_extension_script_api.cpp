/*
 * Checks what scripts pass in before the loader's result or a widget's own method is used. Refused
 * byte counts and URLs are logged and dropped without raising a Lua error.
 */
#include "core_engine/gui_extension/scripting/gui_extension_script_api.h"

#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/logging/logger.h"

Skin* script_load_skin(const std::string& name) {
  Skin& skin = SkinLoader::load_skin(name);
  // The loader returns a reference, so a missing skin shows as its shared empty one, recognised by
  // address.
  return &skin == &SkinLoader::get_empty_skin() ? nullptr : &skin;
}

void show_packed_dds(DDSWidget* self, Uint8* bytes, int size) {
  // Null with size 0 is let through. A negative size must stop here, as the cast below would turn
  // -1 into 4294967295.
  if (size < 0 || (bytes == nullptr && size > 0)) {
    log_message("show_packed_dds: invalid byte count " + std::to_string(size), "DDSWidget",
                Logger::ERROR_SEVERE, "", 0);
    return;
  }
  self->show_packed_dds(bytes, static_cast<uint32_t>(size));
}

void set_url(RemotePixMap* self, const std::string& url) {
  const bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (!http || url.size() > kMaxScriptUrlLength) {
    log_message("set_url: refused URL \"" + url.substr(0, 64) + "\"", "RemotePixMap",
                Logger::ERROR_SEVERE, "", 0);
    return;
  }
  self->set_url(url);
}
