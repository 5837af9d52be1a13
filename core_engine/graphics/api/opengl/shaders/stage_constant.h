#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The "constant" text of a combiner stage: up to four numbers ("0.5, 0.5,
// 0.5, 1.0", missing ones 0), or else the name of a vec4 property with an
// optional element index ("tint[1]").
struct StageConstant {
  bool numeric = false;
  std::array<float, 4> values = {0, 0, 0, 0};
  std::string property;
  int32_t index = 0;

  // Texts longer than this are cut: no property name is that long.
  static constexpr size_t kMaxText = 256;

  static StageConstant read(std::string_view text);
};
