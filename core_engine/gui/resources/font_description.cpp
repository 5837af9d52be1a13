/*
 * Builds the lookup text: "arial" with "bold" gives "arial bold".
 */
#include "core_engine/gui/resources/font_description.h"

std::string FontDescription::key() const {
  if (style.empty()) return family;
  return family + " " + style;
}
