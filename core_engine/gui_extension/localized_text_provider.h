#pragma once

#include <cstdint>
#include <string>

#include "core_engine/gui/widgets/i_text_provider.h"

// A read-only text looked up in the text manager by category and key, so
// that a label using it follows the current language. Main thread only.
class LocalizedTextProvider : public ITextProvider {
 public:
  static constexpr int32_t ID_NUMBER = 0;
  static constexpr int32_t ID_STRING = 1;

  // Follows language changes only when the text manager exists already.
  LocalizedTextProvider();
  ~LocalizedTextProvider() override;

  void set_text_id(const std::string& new_category, const std::string& key);
  void set_text_id(const std::string& new_category, int32_t number);
  // Empty without a text manager; the manager's missing-text marker for an
  // unknown key.
  std::string get_text() override;
  // The text is the manager's: nothing to store.
  void set_text(const std::string& text) override {}

  const std::string& get_category() const { return category; }
  int32_t get_id_kind() const { return id_kind; }

 private:
  void language_changed_hook();

  std::string category;
  int32_t id_kind = ID_NUMBER;
  std::string text_key;
  int32_t text_number = 0;
};

// A new provider for scripts; the caller holds its reference.
LocalizedTextProvider* create_intl_text();
