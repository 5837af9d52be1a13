/*
 * Splits a text into lines it owns, then builds a null-ended table of C strings pointing at them.
 */
#include "core_engine/gui/widgets/xpm_text.h"

XpmText::XpmText(const std::string& text) {
  // A zero byte ends the text, as it ends a C string.
  const std::string whole = text.substr(0, text.find('\0'));
  size_t start = 0;
  while (start < whole.size()) {
    size_t end = whole.find('\n', start);
    if (end == std::string::npos) end = whole.size();
    std::string line = whole.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(std::move(line));
    start = end + 1;
  }
  pointers.reserve(texts.size() + 1);
  // Pointers are taken once texts is full; a later push could move the strings.
  for (const std::string& line : texts) pointers.push_back(line.c_str());
  pointers.push_back(nullptr);
}
