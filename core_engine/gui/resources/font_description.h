#pragma once

#include <string>
#include <utility>

// A font asked for by family and style ("arial", "bold").
struct FontDescription {
  FontDescription() = default;
  FontDescription(std::string family_name, std::string style_name)
      : family(std::move(family_name)), style(std::move(style_name)) {}

  // The registry's lookup key: the family alone when the style is empty,
  // else family + " " + style.
  std::string key() const;

  bool operator==(const FontDescription& other) const = default;

  std::string family;
  std::string style;
};
