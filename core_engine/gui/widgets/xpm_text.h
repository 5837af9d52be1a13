#pragma once

#include <cstddef>
#include <string>
#include <vector>

// XPM image lines taken from one text, split at line breaks (a carriage
// return before a break is dropped). The lines are counted, so a reader
// never walks past the text, however short it is.
class XpmText {
 public:
  explicit XpmText(const std::string& text);
  XpmText(const XpmText&) = delete;
  XpmText& operator=(const XpmText&) = delete;

  const char* const* lines() const { return pointers.data(); }
  size_t count() const { return texts.size(); }

 private:
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};
