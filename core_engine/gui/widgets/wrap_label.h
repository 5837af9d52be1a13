#pragma once
// TEMPORARY STUB - not committed
#include <string>
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/widget.h"
class WrapLabel : public Widget {
 public:
  void set_text(const std::string& t) { text = t; }
  const std::string& get_text() const { return text; }
  void set_color(const RGBA_Color& c) { color = c; }
  void set_shadow(bool on) { shadow = on; }
  void set_justify(int32_t j) { justify = j; }
  void set_scrollbar_enabled(bool) {}
  void set_font(const FontRef& f) { font = f; }
  const FontRef& get_font() const { return font; }
  std::string text; RGBA_Color color; bool shadow = false; int32_t justify = 0; FontRef font;
};
