#pragma once

#include <string>

#include "core_engine/gui/widgets/i_text_provider.h"

// A provider holding a plain string. Storing does not emit `changed`: the
// label that stores refreshes itself.
class StringTextProvider : public ITextProvider {
 public:
  StringTextProvider() = default;

  void set_text(const std::string& new_text) override { text = new_text; }
  std::string get_text() override { return text; }

 private:
  std::string text;
};
