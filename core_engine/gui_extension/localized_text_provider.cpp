/*
 * Looks the text up afresh in the text manager on each get_text call, by a category plus either a
 * string key or a number, and passes the manager's language change on as the provider's own
 * changed signal. No text is kept here, so a listener of changed has to call get_text again.
 */
#include "core_engine/gui_extension/localized_text_provider.h"

#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"

LocalizedTextProvider::LocalizedTextProvider() {
  if (TextManager* texts = TextManager::get_singleton_instance()) {
    // Through the trackable base: the connection ends with this provider.
    texts->language_changed.connect(
        sigc::mem_fun(*this, &LocalizedTextProvider::language_changed_hook));
  }
}

LocalizedTextProvider::~LocalizedTextProvider() = default;

void LocalizedTextProvider::language_changed_hook() {
  changed.emit();
}

// Only stores the id; changed is not emitted, here or in the overload for numbers.
void LocalizedTextProvider::set_text_id(const std::string& new_category, const std::string& key) {
  id_kind = ID_STRING;
  category = new_category;
  text_key = key;
}

void LocalizedTextProvider::set_text_id(const std::string& new_category, int32_t number) {
  id_kind = ID_NUMBER;
  category = new_category;
  text_number = number;
}

std::string LocalizedTextProvider::get_text() {
  TextManager* texts = TextManager::get_singleton_instance();
  if (texts == nullptr) return std::string();
  const char* found = nullptr;
  if (id_kind == ID_NUMBER) {
    // Numbers are looked up as decimal text: 42 asks for the key "42".
    found = texts->get_text(category.c_str(), std::to_string(text_number).c_str());
  } else if (id_kind == ID_STRING) {
    found = texts->get_text(category.c_str(), text_key.c_str());
  }
  return found != nullptr ? std::string(found) : std::string();
}

LocalizedTextProvider* create_intl_text() {
  return new LocalizedTextProvider();
}
