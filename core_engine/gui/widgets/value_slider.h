#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/range_link.h"
#include "core_engine/gui/widgets/slider.h"

// A slider with a fixed-width label of its value to the right.
class ValueSlider : public Box {
 public:
  ~ValueSlider() override;

  void set_range(Range* r);
  Range* get_range() const { return range_link.get(); }
  void set_digits(int32_t n);
  int32_t get_digits() const { return digits; }
  void set_left_zeros(bool on);
  Slider* get_slider() const { return slider.get(); }
  Label* get_label() const { return label.get(); }

  // The label text for `value` in a range of `min` .. `max`.
  static std::string format(double value, double min, double max, int32_t digits, bool left_zeros);

 protected:
  explicit ValueSlider(bool vertical_slider);

 private:
  void range_moved();
  void refresh_label();

  // Before the slider: the slider lets go of the range first.
  Range own_range{0, 0, 100, 1, 0};
  RangeLink range_link{own_range, [this] { range_moved(); }};
  std::unique_ptr<Slider> slider;
  std::unique_ptr<Label> label;
  int32_t digits = 0;
  bool left_zeros = true;
};
