#pragma once

#include <cstdint>
#include <string>

// One texture input of a pass: a source named by text (texture_id -1), or a
// texture id given as a number (empty source).
struct TextureBinding {
  int32_t texture_id = -1;
  std::string source;
  // The texture parameter of the pass's shader that receives it.
  std::string parameter;

  bool operator==(const TextureBinding&) const = default;
};
