/*
 * Ties a panel widget to the number held in a Range. The value getters read through range_link,
 * which starts on own_range and returns to it when an outside range is destroyed, so the answers
 * come from whichever range is attached at that moment. Both of that range's signals, and a fall
 * back, lead to refresh_label.
 */
#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/range_link.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"

class ConfigItem;
class Skin;

// A panel filled in proportion to a Range, with a centred label.
class ProgressBar : public Widget {
 public:
  static constexpr int32_t MODE_PERCENT = 0;
  static constexpr int32_t MODE_EXTERNAL = 1;
  static constexpr int32_t MODE_VALUE = 2;
  static constexpr int32_t MODE_CUSTOM = 3;
  static constexpr int32_t DIR_UP = 0;
  static constexpr int32_t DIR_DOWN = 1;
  static constexpr int32_t DIR_RIGHT = 3;

  ProgressBar();
  ~ProgressBar() override;

  void set_range(Range* r);
  // Not null while the bar lives: the link ignores null and re-attaches own_range on a fall back,
  // which is why the getters below dereference it unchecked. Ask again rather than keep the
  // pointer, as a fall back changes it.
  Range* get_range() { return range_link.get(); }
  const Range* get_range() const { return range_link.get(); }
  void set_val(double v);
  void set_int_val(int32_t v) { set_val(v); }
  void set_min(double v);
  void set_max(double v);
  double get_val() const { return get_range()->get_val(); }
  // Truncates toward zero: 99.9 reads as 99.
  int32_t get_int_val() const { return get_range()->get_int_val(); }
  double get_min() const { return get_range()->get_min(); }
  double get_max() const { return get_range()->get_max(); }

  void set_text(const std::string& text) { label.set_text(text); }
  void set_label_external(const std::string& text) { label.set_text(text); }
  std::string get_text() const { return label.get_text(); }
  Label& get_label() { return label; }
  void change_display_mode(int32_t mode);
  int32_t get_display_mode() const { return display_mode; }
  void set_dir(int32_t dir);
  // Without a redraw: the next one uses it.
  void store_dir(int32_t dir) { direction = dir; }
  int32_t get_dir() const { return direction; }
  // A border with −1 in both left and top counts as unset, as custom_border starts out; right and
  // bottom are not consulted.
  bool has_custom_border() const { return custom_border.left != -1 || custom_border.top != -1; }
  void set_custom_border(const Border& b);

  void set_config_item(ConfigItem* item) override;
  bool configure(const std::string& name, const std::string& value) override;
  void set_skin_internal(Skin* item) override;
  void draw() override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;

 private:
  void refresh_label();
  // 0 to 1; the fallback for an empty or unbounded range.
  double filled_fraction() const;
  void attach_label();
  Border scaled_border() const;

  // Declared before range_link, so it outlives the link whose callback runs refresh_label.
  Label label;
  StyleBox panel_style;
  StyleBox bar_style;
  Border custom_border{-1, -1, -1, -1};
  // Value 0, bounds 0 to 100, step 1, page 0. Range limits the value to max minus page, so a page
  // of 0 lets it reach 100.
  Range own_range{0, 0, 100, 1, 0};
  // After own_range: released before it goes.
  RangeLink range_link{own_range, [this] { refresh_label(); }};
  int32_t display_mode = MODE_PERCENT;
  int32_t direction = DIR_RIGHT;
};
