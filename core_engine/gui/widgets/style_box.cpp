/*
 * Range-checked access to the four colours of a style box. The line margin and gradient setters
 * write the same `colors` array, so a box holds one set of four and the later call wins. A bad
 * index is logged; the getter then answers a default-constructed colour.
 */
#include "core_engine/gui/widgets/style_box.h"

#include <string>

#include "core_engine/misc/logging/logger.h"

namespace {

// Scripts reach the indexed accessors; only the four colours exist.
bool index_valid(int32_t index) {
  if (index >= 0 && index <= 3) return true;
  log_message("Style box colour index out of range: " + std::to_string(index) + "\n", "StyleBox",
              Logger::ERROR_MINOR, __FILE__, __LINE__);
  return false;
}

}  // namespace

void StyleBox::set_line_margin_color(int32_t index, const RGBA_Color& color) {
  if (index_valid(index)) colors[static_cast<size_t>(index)] = color;
}

RGBA_Color StyleBox::get_line_margin_color(int32_t index) const {
  if (!index_valid(index)) return RGBA_Color();
  return colors[static_cast<size_t>(index)];
}

void StyleBox::set_gradient_color(int32_t index, const RGBA_Color& color) {
  if (index_valid(index)) colors[static_cast<size_t>(index)] = color;
}
