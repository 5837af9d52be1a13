#pragma once

#include <cstdint>
#include <string>

#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_style.h"

// What a widget holds instead of a font: the registry's id and the style to
// draw with. Without a registry the constructors give id 0 and the setters
// change nothing.
class FontRef {
 public:
  FontRef() = default;
  explicit FontRef(const std::string& name);
  explicit FontRef(const FontDescription& description);

  // Replace the id as the constructors make it; the style stays.
  void set_font(const std::string& name);
  void set_font(const FontDescription& description);

  uint32_t id = 0;
  FontStyle style;
};
