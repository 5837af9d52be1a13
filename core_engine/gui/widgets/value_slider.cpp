#include "core_engine/gui/widgets/value_slider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/v_slider.h"

namespace {

constexpr int32_t kMaxDigits = 8;
constexpr double kDigitBase = 10.0;
constexpr float kDigitBaseF = 10.0f;
constexpr double kFloatMax = std::numeric_limits<float>::max();

}  // namespace

ValueSlider::ValueSlider(bool vertical_slider) : Box(false) {
  if (vertical_slider) {
    slider = std::make_unique<VSlider>();
  } else {
    slider = std::make_unique<HSlider>();
  }
  label = std::make_unique<Label>();
  pack_expand(slider.get());
  pack_shrink(label.get());
  set_range(&own_range);
  mark_children_as_parts();
}

ValueSlider::~ValueSlider() {
  slider->unparent();
  label->unparent();
}

void ValueSlider::set_range(Range* r) {
  if (r == nullptr) return;
  // The slider first: when the range goes, it falls back before this one
  // hands it the own range.
  slider->set_range(r);
  range_link.set(r);
  refresh_label();
}

void ValueSlider::range_moved() {
  // After a fall back the slider shows the own range too.
  if (slider && slider->get_range() != get_range()) slider->set_range(get_range());
  refresh_label();
}

void ValueSlider::set_digits(int32_t n) {
  if (n < 0 || n > kMaxDigits) return;
  digits = n;
  refresh_label();
}

void ValueSlider::set_left_zeros(bool on) {
  left_zeros = on;
  refresh_label();
}

void ValueSlider::refresh_label() {
  if (!label) return;
  const Range* range = get_range();
  label->set_text(format(range->get_val(), range->get_min(), range->get_max(), digits, left_zeros));
}

std::string ValueSlider::format(double value, double min, double max, int32_t digits,
                                bool left_zeros) {
  // Integer width from the larger bound, counted in doubles so any
  // magnitude gives its digit count.
  double m = std::max(std::fabs(min), std::fabs(max));
  int32_t width = 0;
  if (std::isfinite(m)) {
    while (m >= 1.0) {
      m /= kDigitBase;
      ++width;
    }
  }
  std::string text;
  if (min < 0) text += value < 0 ? "-" : " ";
  if (width == 0) {
    text += "0";
  } else {
    std::string part(static_cast<size_t>(width), left_zeros ? '0' : ' ');
    double whole = std::isfinite(value) ? std::trunc(std::fabs(value)) : 0.0;
    for (int32_t i = width - 1; i >= 0; --i) {
      part[static_cast<size_t>(i)] =
          static_cast<char>('0' + static_cast<int>(std::fmod(whole, kDigitBase)));
      whole = std::trunc(whole / kDigitBase);
      if (whole == 0) break;
    }
    text += part;
  }
  if (digits > 0) {
    text += '.';
    // Held inside float's range: a wider double does not convert.
    const double held = std::isfinite(value) ? std::min(std::fabs(value), kFloatMax) : 0.0;
    const float f = static_cast<float>(held);
    float scale = 1.0f;
    for (int32_t k = 1; k <= digits; ++k) {
      scale *= kDigitBaseF;
      const float d = std::fmod(std::trunc(f * scale), kDigitBaseF);
      text += static_cast<char>('0' + (std::isfinite(d) ? static_cast<int>(d) : 0));
    }
  }
  return text;
}
