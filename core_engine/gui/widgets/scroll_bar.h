#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/gui/widgets/arrow.h"
#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/range_link.h"
#include "core_engine/gui/widgets/slider.h"
#include "core_engine/misc/timers/timer_event.h"

class ConfigItem;
class Skin;
struct Event;

// A slider between a decrease and an increase button that repeat their
// step while held.
class ScrollBar : public Box {
 public:
  ~ScrollBar() override;

  Range* get_range() const { return range_link.get(); }
  void set_range(Range* r);
  void set_follow_mode();
  void set_grabber_mode(uint8_t mode, int32_t size) { slider->set_grabber_mode(mode, size); }
  void set_border_padding(int32_t p) { slider->set_border_padding(p); }
  Slider* get_slider() const { return slider.get(); }
  Arrow* get_decrease_arrow() const { return decrease_arrow.get(); }
  Arrow* get_increase_arrow() const { return increase_arrow.get(); }
  bool is_repeating() const { return repeat_timer.is_started(); }

  void set_config_item(ConfigItem* item) override;
  void set_skin_internal(Skin* item) override;
  void resize_hook() override;

 protected:
  ScrollBar(bool vertical_axis, bool with_buttons);

 private:
  bool button_input(Event* event, double direction);
  void repeat_step();
  // The inner slider shows the bar's range, also after a fall back.
  void sync_slider();

  TimerEvent repeat_timer;
  std::unique_ptr<Slider> slider;
  std::unique_ptr<Arrow> decrease_arrow;
  std::unique_ptr<Arrow> increase_arrow;
  Range own_range{0, 0, 100, 1, 0};
  // After own_range: released before it goes.
  RangeLink range_link{own_range, [this] { sync_slider(); }};
  bool with_buttons;
  // +1 or −1 step while a button is held.
  double repeat_direction = 0;

 public:
  Button decrease;
  Button increase;
};
