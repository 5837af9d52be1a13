#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/widget.h"

class ConfigItem;
class Skin;

// Two panes side by side (orientation 0) or stacked (1) with a draggable
// separator between them. The first pane's share is a whole percentage of
// the extent beside the separator, so the split survives resizing.
class Splitter : public Widget {
 public:
  static constexpr int32_t kDefaultPosition = 50;
  static constexpr int32_t kDefaultSeparatorSize = 4;

  explicit Splitter(int32_t orientation = 0);
  ~Splitter() override;

  void add_child_to_first(Widget* widget);
  void add_child_to_second(Widget* widget);
  BorderBox* get_first() { return &first; }
  BorderBox* get_second() { return &second; }
  Separator* get_separator() { return &separator; }
  int32_t get_orientation() const { return orientation; }
  int32_t get_position() const { return position; }
  int32_t get_separator_size() const { return separator_size; }
  bool is_dragging() const { return dragging; }

  void set_separator_pos(int32_t pos, bool percent = false);
  void set_separator_size(int32_t size);
  void set_adjustable(bool flag);
  bool is_adjustable() const { return adjustable; }

  void show_first();
  void hide_first();
  void toggle_first();
  bool is_first_visible() const { return first.is_visible(); }
  void show_second();
  void hide_second();
  void toggle_second();
  bool is_second_visible() const { return second.is_visible(); }

  // ---- Widget
  void resize_childs_internal() override;
  void set_skin_internal(Skin* item) override;
  void set_config_item(ConfigItem* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  bool valid_orientation() const { return orientation == 0 || orientation == 1; }
  void apply_min_size();
  bool drag(Event* event);
  // Pixels along the axis to percent of the whole extent; an extent of 0
  // keeps the position.
  void set_position_from_pixels(int32_t pixels);
  void separator_cursor();
  // Steps after a pane was shown or hidden.
  void pane_toggled(sigc::signal<void()>& signal);
  void set_pane(BorderBox& pane, bool shown, sigc::signal<void()>& signal);

  int32_t orientation;
  bool adjustable = false;
  bool dragging = false;
  BorderBox first;
  BorderBox second;
  Separator separator;
  int32_t position = kDefaultPosition;
  int32_t separator_size = kDefaultSeparatorSize;

 public:
  sigc::signal<void()> first_toggled;
  sigc::signal<void()> second_toggled;
};
