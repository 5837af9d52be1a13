#pragma once

#include <cstdint>

#include "core_engine/resource_system/resource.h"

// A TEXT resource of the category "menu" with one text, "title", as the
// stores hand texts of one language over.
inline Resource menu_text_resource(int32_t id, const char* description, const char* title) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name("TEXT");
  r.set_description(description);
  r.set_str_var("___category", "menu");
  r.set_str_var("title", title);
  return r;
}
