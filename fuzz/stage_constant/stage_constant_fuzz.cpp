#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core_engine/graphics/api/opengl/shaders/stage_constant.h"

// Input: the "constant" text of a combiner stage in a shader file. Reading
// stays in bounds; a property name never outgrows the text, and a text
// without numbers leaves the colour at 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  StageConstant constant = StageConstant::read(text);
  if (constant.property.size() > StageConstant::kMaxText) std::abort();
  if (!constant.numeric) {
    for (float v : constant.values) {
      if (v != 0.0f) std::abort();
    }
  }
  return 0;
}
