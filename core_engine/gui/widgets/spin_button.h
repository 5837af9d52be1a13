#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/arrow.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/range_link.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/v_box.h"

struct Event;

// A text field showing a Range's value with up and down arrows beside it.
class SpinButton : public HBox {
 public:
  SpinButton();
  ~SpinButton() override;

  Range* get_range() const { return range_link.get(); }
  void set_range(Range* r);
  void set_digits(int32_t n);
  int32_t get_digits() const { return digits; }
  Text& get_text_field() { return text; }
  Arrow& get_up_arrow() { return up; }
  Arrow& get_down_arrow() { return down; }

  // The shown text of `value` with `digits` decimals.
  static std::string format(double value, int32_t digits);

  bool handle_event(Event* event) override;

  sigc::signal<void(double)> range_updated;

 private:
  void refresh_text();
  void parse_text();
  bool arrow_input(Event* event, bool up_arrow);
  bool text_input(Event* event);

  Text text;
  VBox arrows;
  Arrow up;
  Arrow down;
  Range own_range{0, 0, 100, 1, 0};
  // After own_range: released before it goes.
  RangeLink range_link{own_range, [this] { refresh_text(); }};
  int32_t digits = 2;
};
