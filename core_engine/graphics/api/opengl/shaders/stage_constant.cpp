/*
 * Reads a constant as numbers first and as a property name only when no number could be parsed.
 */
#include "core_engine/graphics/api/opengl/shaders/stage_constant.h"

#include <cstdio>

StageConstant StageConstant::read(std::string_view text) {
  StageConstant out;
  // sscanf needs a terminated copy.
  std::string copy(text.substr(0, kMaxText));
  float v[4] = {0, 0, 0, 0};
  // n counts the numbers read: "0.5, 0.25" gives 2 and leaves the last two values 0.
  int n = std::sscanf(copy.c_str(), "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]);
  if (n > 0) {
    out.numeric = true;
    for (int i = 0; i < n && i < 4; ++i) out.values[static_cast<size_t>(i)] = v[i];
    return out;
  }
  // For "tint[1]" bracket is 4, giving property "tint" and index 1; without a bracket substr takes
  // the whole text.
  size_t bracket = copy.find('[');
  out.property = copy.substr(0, bracket);
  if (bracket != std::string::npos) {
    int index = 0;
    if (std::sscanf(copy.c_str() + bracket, "[%i]", &index) == 1) out.index = index;
  }
  return out;
}
