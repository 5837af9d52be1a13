/*
 * Splits a packed text resource's description into two names and keeps a handle on its record,
 * which stays usable after the packed resource is released.
 */
#include "core_engine/resource_system_extension/types/base/resource_text.h"

ResourceText::ResourceText() = default;

ResourceText::~ResourceText() = default;

std::unique_ptr<Entity> ResourceText::create() {
  return std::make_unique<ResourceText>();
}

bool ResourceText::initialize_resource(bool) {
  if (const Resource* packed = get_resource()) load_text(*packed);
  release_resource();
  return true;
}

void ResourceText::initialize_dummy() {
  set_header("TEXT", 0, "error text");
  record_.clear();
  prefix_.clear();
  category_.clear();
}

void ResourceText::load_text(const Resource& packed) {
  const std::string& description = packed.get_description();
  // Only the first underscore cuts: "en_menu_main" gives "en" and "menu_main", and "_menu" gives
  // an empty prefix.
  const size_t cut = description.find('_');
  if (cut == std::string::npos) {
    prefix_ = description;
    category_ = description;
  } else {
    prefix_ = description.substr(0, cut);
    category_ = description.substr(cut + 1);
  }
  // A handle on the same body: the packed resource can go.
  record_ = packed;
}
