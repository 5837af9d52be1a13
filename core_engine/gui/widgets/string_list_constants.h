#pragma once

#include <cstdint>

// The starting layout of a new string list and its wheel steps.
namespace StringListConstants {

constexpr int32_t kFirstVisibleRow = 0;
constexpr int32_t kRowSpacing = 2;
constexpr int32_t kLeftMargin = 3;
constexpr int32_t kTopMargin = 2;
constexpr int32_t kRightMargin = 2;
constexpr int32_t kBottomMargin = 0;
// Added to the scroll value per wheel turn: one row each way.
constexpr double kWheelUpStep = -1.0;
constexpr double kWheelDownStep = 1.0;
constexpr int32_t kDefaultMinSize = 30;

}  // namespace StringListConstants
