#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// Makes the scalable font at `path` the registry's default font (the
// registry must exist); false for an empty path or an unreadable file.
inline bool install_default_font(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  DynamicBuffer buffer;
  buffer.append_bytes(bytes.data(), bytes.size());
  FontManager::get_singleton_instance()->set_default_font(CSPFont::adopt(new FontScalable(buffer)));
  return true;
}
