/*
 * Resolves a name or description to an id at once, so building a reference to an unknown font
 * already makes the registry request it; the constructors go through the setters.
 */
#include "core_engine/gui/resources/font_ref.h"

#include "core_engine/gui/resources/font_manager.h"

FontRef::FontRef(const std::string& name) {
  set_font(name);
}

FontRef::FontRef(const FontDescription& description) {
  set_font(description);
}

void FontRef::set_font(const std::string& name) {
  if (FontManager* registry = FontManager::get_singleton_instance()) {
    id = registry->get_font_by_name(name);
  }
}

void FontRef::set_font(const FontDescription& description) {
  if (FontManager* registry = FontManager::get_singleton_instance()) {
    id = registry->get_font_id(description);
  }
}
