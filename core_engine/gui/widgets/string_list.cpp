/*
 * Draws a window of rows from a list of strings and turns mouse input into selection and
 * scrolling. The offset is held twice, as first_visible_row and as the scroll bar's value: a
 * changed value reaches first_visible_row through scrolled(), and select() computes the row and
 * writes it to the range. update_range() gives the range the item count and the number of rows
 * that fit, so it has to run after changes to items, height, font or spacing. Selection runs
 * through select_row_signal(), whose hooks and signal may delete the list, hence the alive tokens.
 */
#include "core_engine/gui/widgets/string_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/string_list_constants.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "String List";
constexpr int32_t kPanelBorder = 3;

}  // namespace

StringList::StringList()
    : first_visible_row(StringListConstants::kFirstVisibleRow),
      row_spacing(StringListConstants::kRowSpacing),
      margins(StringListConstants::kLeftMargin, StringListConstants::kTopMargin,
              StringListConstants::kRightMargin, StringListConstants::kBottomMargin) {
  box.set_expand_homogeneous(true);
  box.pack_expand(&list_panel);
  box.pack_shrink(&scroll_bar);
  add_child(&box);
  Range* range = scroll_bar.get_range();
  range->set_min(0);
  range->set_max(0);
  range->set_step_size(1);
  range->set_val(0);
  // Connected after the starting values are set, so setting them does not call scrolled() during
  // construction.
  scroll_connection = range->value_changed.connect([this] { scrolled(); });
  list_panel.input.connect([this](Event* e) { return list_input(e); });
  // Hidden until draw() finds more items than visible rows.
  scroll_bar.hide();
  set_default_min_size(StringListConstants::kDefaultMinSize, StringListConstants::kDefaultMinSize);
  config_widget("StringList");
  set_skin_item("stringlist");
  mark_children_as_parts();
}

StringList::~StringList() {
  // Cut first, so a range change during the teardown below cannot call back into the list.
  scroll_connection.disconnect();
  scroll_bar.unparent();
  list_panel.unparent();
  box.unparent();
}

// ---- Items.

void StringList::log_invalid(int32_t index) const {
  log_message("Invalid item index: " + std::to_string(index), kModule, Logger::ERROR_MINOR,
              __FILE__, __LINE__);
}

void StringList::add_item(const std::string& text) {
  items.push_back({text, false});
  // Adding an item scrolls back to the top. The range is set to 0 as well, after its extent has
  // been updated, to keep both copies of the offset equal.
  first_visible_row = 0;
  update_range();
  scroll_bar.get_range()->set_val(0);
  queue_redraw();
}

void StringList::remove_item(int32_t index) {
  if (!valid(index)) {
    log_invalid(index);
    return;
  }
  // The selected flag is part of the item, so later rows keep their selection while their indexes
  // drop by one.
  items.erase(items.begin() + index);
  update_range();
  queue_redraw();
}

void StringList::set_item_text(int32_t index, const std::string& text) {
  if (!valid(index)) {
    log_invalid(index);
    return;
  }
  items[static_cast<size_t>(index)].text = text;
  queue_redraw();
}

std::string StringList::get_item_text(int32_t index) const {
  return valid(index) ? items[static_cast<size_t>(index)].text : std::string();
}

bool StringList::is_selected(int32_t index) const {
  return valid(index) && items[static_cast<size_t>(index)].selected;
}

void StringList::deselect(int32_t index) {
  if (!valid(index)) {
    log_invalid(index);
    return;
  }
  items[static_cast<size_t>(index)].selected = false;
  queue_redraw();
}

int32_t StringList::get_selected_row() const {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].selected) return static_cast<int32_t>(i);
  }
  return -1;
}

void StringList::clear_all() {
  items.clear();
  first_visible_row = 0;
  update_range();
  queue_redraw();
}

void StringList::select_row_signal(int32_t index) {
  if (!valid(index)) return;
  // In single mode the old selection is cleared first. In multiple mode rows only accumulate here
  // and leave the selection through deselect().
  if (!allow_multiple) {
    for (Item& item : items) item.selected = false;
  }
  items[static_cast<size_t>(index)].selected = true;
  // Each step may run a script that deletes the list.
  const AliveToken alive = alive_token();
  select_row_hook(index);
  if (alive) select_row_user(index);
  if (alive) emit_held(select_row, index);
  if (alive) queue_redraw();
}

void StringList::select(int32_t index) {
  // Without a draw area the call does nothing: no scrolling, no selection, and no log entry for a
  // bad index.
  if (get_draw_area() == nullptr) return;
  if (!valid(index)) {
    log_invalid(index);
    return;
  }
  // A list too short for one row still brings the row to its top.
  const int32_t rows = std::max(get_visible_rows(), 1);
  if (index < first_visible_row) {
    first_visible_row = index;
  } else if (index >= first_visible_row + rows) {
    // Scrolls just far enough to make the row the last visible one. With 5 rows and first row 5,
    // index 12 gives 8, so rows 8 to 12 show.
    first_visible_row = index + 1 - rows;
  }
  // The scroll bar follows; its value is the first visible row.
  update_range();
  // The range's and the row's handlers may delete the list.
  const AliveToken alive = alive_token();
  scroll_bar.get_range()->set_val(first_visible_row);
  if (alive) select_row_signal(index);
  if (alive) queue_redraw();
}

// ---- Look.

void StringList::set_row_spacing(int32_t spacing) {
  row_spacing = spacing;
  update_range();
  queue_redraw();
}

void StringList::set_text_color(const RGBA_Color& color) {
  text_color = color;
  queue_redraw();
}

void StringList::set_font(const FontRef& ref) {
  font = ref;
  update_range();
  queue_redraw();
}

int32_t StringList::get_row_height() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return 1;
  // Scripts may set any spacing: a step below one pixel counts as one.
  const int64_t step = int64_t{area->get_font_height(font, get_scale())} + row_spacing;
  // The sum is 64-bit, so a huge spacing cannot overflow it. A font height of 16 with spacing -20
  // gives -4, raised to 1. Callers divide by this result, so it must not be 0.
  return static_cast<int32_t>(std::clamp<int64_t>(step, 1, INT32_MAX));
}

int32_t StringList::get_visible_rows() {
  if (get_draw_area() == nullptr) return 0;
  // The list area spans the list's height; its own may not be laid out yet.
  const int64_t free_height = int64_t{height} - int64_t{margins.top} - int64_t{margins.bottom};
  if (free_height <= 0) return 0;
  // Only whole rows count: 190 free pixels at 20 per row give 9.
  return static_cast<int32_t>(free_height / get_row_height());
}

void StringList::update_range() {
  Range* range = scroll_bar.get_range();
  // The extent first: the page is held within it.
  range->set_max(static_cast<double>(items.size()));
  range->set_page_size(get_visible_rows());
}

void StringList::scrolled() {
  first_visible_row = scroll_bar.get_range()->get_int_val();
  queue_redraw();
}

void StringList::resize_childs_internal() {
  fill_children();
}

void StringList::resize_hook() {
  // A new height changes how many rows fit, and with it the scroll page.
  update_range();
}

void StringList::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  area->draw_style(panel_style, 0, 0, w, h);
  // The row count depends on the font height reported by the draw area at the current scale, so
  // the range is brought up to date before the rows are counted.
  update_range();
  const int32_t rows = get_visible_rows();
  const bool overflow = get_item_count() > rows;
  // The bar is touched only when the need for it changes, not on each draw.
  if (overflow != scroll_bar.is_visible()) scroll_bar.show(overflow);
  int32_t text_width = w - margins.left - margins.right;
  if (overflow) {
    // Before its first layout the bar has no width yet: it will take its minimum.
    const int32_t bar = scroll_bar.get_width();
    // Room for the bar is taken off so that text and selection do not run beneath it.
    text_width -= bar > 0 ? bar : scroll_bar.get_min_width();
  }
  const int32_t line_height = area->get_font_height(font, get_scale());
  const int32_t step = get_row_height();
  int32_t y = margins.top;
  const int32_t first = std::max(first_visible_row, 0);
  // Added in 64 bits and cut at the item count: first 8 with 5 rows and 10 items draws rows 8 and
  // 9.
  const auto last =
      static_cast<int32_t>(std::min<int64_t>(int64_t{first} + rows, get_item_count()));
  for (int32_t row = first; row < last; ++row) {
    const Item& item = items[static_cast<size_t>(row)];
    if (item.selected) {
      // Drawn before the text so the text lies on top. The bar is one font line high and starts
      // row_spacing below the row's y.
      area->draw_style(selection_style, margins.left, y + row_spacing, text_width, line_height);
    }
    area->draw_text_cut(1.0f, margins.left, y, item.text, text_color, text_width, font, false,
                        false);
    y += step;
  }
}

// ---- Input.

int32_t StringList::pick_row(int32_t y) {
  // Unsigned: a point above the list picks no row.
  const uint64_t row =
      uint64_t{static_cast<uint32_t>(y)} / static_cast<uint32_t>(get_row_height()) +
      static_cast<uint64_t>(std::max(first_visible_row, 0));
  // With 20-pixel rows and first row 3, y 45 picks 2 + 3 = 5. A y of -1 turns into 4294967295,
  // which at that height lands past row 214 million and so gives -1 for a list of ordinary length.
  return row < items.size() ? static_cast<int32_t>(row) : -1;
}

bool StringList::list_input(Event* event) {
  if (event == nullptr) return false;
  if (event->type == MOUSE_BUTTON) {
    const Event::Mouse_Button& b = event->mouse_button;
    if (b.button_index != 1) return false;
    // Tested ahead of the plain press, so a double click selects the row and then executes it.
    if (b.doubleclick) {
      const int32_t row = pick_row(b.y);
      if (row < 0) return false;
      const AliveToken alive = alive_token();
      select(row);
      // The selection handlers may have deleted the list, in which case execute_row no longer
      // exists to be emitted.
      if (alive) emit_held(execute_row, row);
      return true;
    }
    if (!b.pressed) return false;
    const int32_t row = pick_row(b.y);
    // A press below the last item keeps the selection and is left unhandled.
    if (row < 0) return false;
    select(row);
    return true;
  }
  if (event->type == MOUSE_WHEEL) {
    Range* range = scroll_bar.get_range();
    if (event->mouse_wheel.up) {
      // The direction lies in the sign of the constants, as both are added. first_visible_row is
      // not set here; it follows through the range's value_changed signal.
      range->set_val(range->get_val() + StringListConstants::kWheelUpStep);
    } else if (event->mouse_wheel.down) {
      range->set_val(range->get_val() + StringListConstants::kWheelDownStep);
    }
    return true;
  }
  return false;
}

// ---- Skins.

void StringList::create_config() {
  StyleBoxConfig::buttonize_style(panel_style, kPanelBorder, RGBA_Color(220, 220, 220, 180),
                                  RGBA_Color(0, 0, 0, 180), RGBA_Color(220, 220, 220, 180));
  StyleBoxConfig::buttonize_style_lines(selection_style, 0, RGBA_Color(45, 205, 239, 255),
                                        RGBA_Color(0, 210, 255, 255), RGBA_Color(0, 210, 255, 255));
}

void StringList::set_skin_internal(Skin* item) {
  // A skin without a "scrollbar" entry leaves the list as it is.
  if (item == nullptr || !item->is_var("scrollbar")) return;
  // The scroll bar's own item, handed over as it stands.
  if (Skin* held = Skin::get_item_ptr(*item, "scrollbar")) {
    scroll_bar.set_skin_internal(held);
  } else if (item->get_var_type("scrollbar") == DynamicDataStruct::T_DDS) {
    // This copy lives only until the end of the branch, so the scroll bar must take what it needs
    // during the call and not keep the pointer.
    Skin sub = Skin::get_item(*item, "scrollbar");
    scroll_bar.set_skin_internal(&sub);
  }
  queue_redraw();
}
