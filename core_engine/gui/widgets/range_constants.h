#pragma once

#include <cstdint>

// Values the range widgets leave to their builder.

// Step size a new scroll bar gives its range.
constexpr double kScrollBarStepSize = 10.0;
// Page size a new spin button gives its range.
constexpr double kSpinButtonPageSize = 1.0;
// Added, times the step, to a snapping slider's step count so a pointer a
// hair short of a step boundary still reaches it.
constexpr double kSliderSnapBias = 0.05;
// The progress label's percentage scale.
constexpr double kProgressPercentScale = 100.0;
// The fill fraction of a progress bar whose max equals its min.
constexpr double kProgressFallbackFraction = 0.0;
