/*
 * Breaks items of text into lines, keeps the scroll bar in step with their total height and draws
 * the lines in view. Setters change items or attributes and mostly end in recount, which has
 * count_lines count the items, decides whether the bar shows and sets its range in pixels.
 * Scrolling turns the range value into first_line. draw forces a recount, then has build_lines
 * make lines only for the items it needs. Counting and building both advance through next_cut, so
 * they must keep passing it the same arguments or the scroll range no longer matches what is
 * drawn.
 */
#include "core_engine/gui/widgets/wrap_label.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "WrapLabel";
// The word that switches a boolean attribute off, as Widget::configure reads it.
constexpr const char* kOff = "false";
constexpr int32_t kScrollbarMinSize = 16;
// Rows without word wrap are cut this much short of the text width.
constexpr int32_t kCutReserve = 12;

// Layout sums are done in 64 bits, because margins, sizes and line totals could overflow 32; the
// result is brought back into range here instead of wrapping round.
int32_t clamp_int(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Floor division for a positive divisor.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  // C++ division rounds towards zero, so a negative value with a remainder needs one less: -5 / 20
  // gives 0, and the floor is -1.
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b) {
  // The result lies between 0 and b - 1 even for a negative a: -5 and 20 give -5 + 20 = 15.
  return a - floor_div(a, b) * b;
}

// The range value as a whole number, kept in range for the arithmetic.
int64_t whole(double v) {
  // Converting NaN or an out-of-range double to an integer is undefined behaviour, so both cases
  // are dealt with before the cast.
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// ---- Items.

std::string WrapLabel::Item::expand_newlines(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Two raw characters become one newline, and the extra step skips the "n". A lone backslash at
    // the very end fails the bounds test and is copied as it is.
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

WrapLabel::Item::Item(const std::string& raw, const RGBA_Color& c, const RGBA_Color& shadow) {
  assign(raw, c, shadow);
}

void WrapLabel::Item::assign(const std::string& raw, const RGBA_Color& c,
                             const RGBA_Color& shadow) {
  text = expand_newlines(raw);
  color = c;
  shadow_color = shadow;
  // The line count belongs to the old text; a zero width makes count_lines count again for any
  // non-zero width.
  wrap_width = 0;
}

// ---- Construction.

WrapLabel::WrapLabel() {
  box.set_expand_homogeneous(true);
  box.pack_expand(&panel);
  box.pack_shrink(&scroll_box);
  scroll_box.pack_expand(&scrollbar);
  add_child(&box);
  set_default_min_size(30, 20);
  set_clip_content(true);
  scrollbar.set_default_min_size(kScrollbarMinSize, kScrollbarMinSize);
  get_vrange()->set_min(0);
  get_vrange()->value_changed.connect(sigc::mem_fun(*this, &WrapLabel::on_scroll));
  scrollbar.hide();
  panel.input.connect(sigc::mem_fun(*this, &WrapLabel::on_panel_input));
  // One empty item exists from the start, so set_text has an items[0] to write to. An empty
  // wrapped item counts as no lines.
  items.emplace_back("", default_color, default_shadow_color);
  word_wrap = true;
  recount(false);
  config_widget("WrapLabel");
  set_skin_item("wraplabel");
  set_max_item_count(1);
  mark_children_as_parts();
}

WrapLabel::WrapLabel(Widget* parent) : WrapLabel() {
  if (parent != nullptr) parent->add_child(this);
}

WrapLabel::~WrapLabel() {
  // The child widgets are members, not heap objects, so they are detached from each other,
  // innermost first, before their own destructors run.
  scrollbar.unparent();
  scroll_box.unparent();
  panel.unparent();
  box.unparent();
}

void WrapLabel::create_config() {
  set_top_margin(2);
  set_left_margin(3);
  set_right_margin(3);
  set_bottom_margin(2);
  set_first_line_margin(0);
}

// ---- Text and items.

void WrapLabel::set_text(const std::string& text) {
  // Subclasses can leave the list empty. Only the first item is replaced; further items stay as
  // they are.
  if (items.empty()) items.emplace_back();
  items[0].assign(text, default_color, default_shadow_color);
  // Forced, because the label's size has not changed and an unforced recount would return at once.
  recount(true);
  recompute_min_size();
  queue_redraw();
  notify_update();
}

std::string WrapLabel::get_text() const {
  return items.empty() ? std::string() : items[0].text;
}

void WrapLabel::set_word_wrap(bool on) {
  word_wrap = on;
  recount(false);
  mark_redraw();
}

void WrapLabel::set_max_item_count(int32_t n) {
  max_item_count = n;
  if (n > 0 && items.size() > static_cast<size_t>(n)) {
    // The oldest items are at the front: with five items and n = 3, the first two go.
    items.erase(items.begin(), items.end() - n);
  }
  mark_redraw();
}

void WrapLabel::copy_items(const WrapLabel& other) {
  if (&other == this) return;
  // The copies bring their cached line counts along; count_lines counts them again when this
  // label's text width differs from theirs.
  items = other.items;
  max_item_count = other.max_item_count;
  mark_redraw();
}

// ---- Attributes.

void WrapLabel::set_justify(int32_t value) {
  justify = value;
  mark_redraw();
}

void WrapLabel::set_show_dots(bool on) {
  if (show_dots == on) return;
  show_dots = on;
  queue_redraw();
}

void WrapLabel::set_use_richtext(bool) {
  rich = true;
  recount(true);
  mark_redraw();
}

void WrapLabel::set_font(const std::string& name) {
  if (FontManager::get_singleton_instance() == nullptr) return;
  font = FontRef(name);
  queue_redraw();
}

void WrapLabel::set_font(int32_t id) {
  // Starting from a fresh FontRef keeps settings of the previous font from lingering beside the
  // new id.
  font = FontRef();
  font.id = static_cast<uint32_t>(id);
  recompute_min_size();
  queue_redraw();
}

void WrapLabel::set_font(const FontRef& ref) {
  font = ref;
  recompute_min_size();
  mark_redraw();
}

void WrapLabel::set_color(const RGBA_Color& color) {
  default_color = color;
  for (Item& item : items) item.color = color;
  queue_redraw();
}

void WrapLabel::set_default_color(const RGBA_Color& color) {
  default_color = color;
  mark_redraw();
}

void WrapLabel::set_shadow(bool on) {
  shadow = on;
  mark_redraw();
}

// Takes the member itself by reference, so the new value is already in place when recount reads
// the margins. Without force, recount returns early while the label's size is unchanged.
void WrapLabel::set_margin(int32_t& field, int32_t value, bool force) {
  field = value;
  recount(force);
  mark_redraw();
}

void WrapLabel::set_top_margin(int32_t value) {
  set_margin(margins.top, value, false);
}

void WrapLabel::set_bottom_margin(int32_t value) {
  set_margin(margins.bottom, value, true);
}

void WrapLabel::set_left_margin(int32_t value) {
  set_margin(margins.left, value, true);
}

void WrapLabel::set_right_margin(int32_t value) {
  set_margin(margins.right, value, true);
}

void WrapLabel::set_first_line_margin(int32_t value) {
  // The cached counts are keyed by text width alone, which this margin does not alter, so only a
  // forced recount notices that first lines now hold more or less text.
  set_margin(first_line_margin, value, true);
}

void WrapLabel::select_line(int32_t line) {
  selected_line = line;
  mark_redraw();
}

void WrapLabel::set_selected_back_color(const RGBA_Color& color) {
  selected_color1 = color;
  selected_color2 = color;
  selected_mode = 1;
}

void WrapLabel::set_selected_back_color(const RGBA_Color& color1, const RGBA_Color& color2,
                                        const std::string& direction) {
  selected_color1 = color1;
  selected_color2 = color2;
  // "v" gives mode 2, while "Horizontal" and an empty string give mode 3. Mode 1 is the single
  // colour set by the overload above.
  const bool vertical = !direction.empty() && direction[0] != 'h' && direction[0] != 'H';
  selected_mode = vertical ? 2 : 3;
}

void WrapLabel::set_scrollbar_enabled(bool on) {
  scrollbar.enable(on);
  scrollbar.queue_redraw();
  // The minimum height depends on whether the bar is enabled: without it, the label has to be tall
  // enough for all its lines.
  recompute_min_size();
}

void WrapLabel::set_scrollbar_always_visible(bool on) {
  scrollbar_always_visible = on;
  scrollbar.show(on);
  mark_redraw();
}

void WrapLabel::set_scrollbar_position(int32_t position) {
  // Checked before anything is detached, so a bad value leaves the present layout whole.
  if (position != SCROLLBAR_RIGHT && position != SCROLLBAR_LEFT) {
    log_message("Invalid scrollbar position\n", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  // The order of packing decides which side each child is on, so both are taken out and packed
  // again in the wanted order.
  panel.unparent();
  scroll_box.unparent();
  if (position == SCROLLBAR_RIGHT) {
    box.pack_expand(&panel);
    box.pack_shrink(&scroll_box);
  } else {
    box.pack_shrink(&scroll_box);
    box.pack_expand(&panel);
  }
  box.resize_childs();
  mark_redraw();
}

void WrapLabel::mark_redraw() {
  Drawable* area = get_draw_area();
  // Does nothing without a draw area or when a redraw is already pending, so a run of setters
  // requests only one.
  if (area == nullptr || redraw_needed) return;
  queue_redraw();
}

// ---- Measuring and counting.

float WrapLabel::area_scale() const {
  const Drawable* area = get_draw_area();
  return area != nullptr ? area->get_scale() : 1.0f;
}

int32_t WrapLabel::get_line_height() const {
  const int64_t lh =
      int64_t{rich_line_height(get_scale(), "X", font, false)} + scale_value(row_spacing);
  // Any spacing comes from scripts; the line height divides and takes
  // moduli, so it never goes below one pixel.
  return clamp_int(std::max<int64_t>(lh, 1));
}

int32_t WrapLabel::get_visible_line_count() const {
  const Drawable* area = get_draw_area();
  if (area == nullptr) return 0;
  const int64_t room = int64_t{area->get_height()} - margins.top - margins.bottom;
  // The extra row covers scrolling by part of a line, when both the top and bottom rows are cut. A
  // height of 100 with margins 2 and 2 and 16-pixel lines gives 96 / 16 + 1 = 7.
  return clamp_int(room / get_line_height() + 1);
}

// Finds how much of the text fits, then picks the break in this order: a newline within the
// fitting part, the last space, a cut inside the word. The newline or space is skipped, so it
// starts no line. All of this works on visible characters; with markup, the result is turned into
// a raw length at the end.
void WrapLabel::next_cut(std::string_view rest, int32_t w, bool first, size_t& cut, size_t& skip) {
  const int64_t width = first ? int64_t{w} - first_line_margin : int64_t{w};
  // Plain texts are looked at in place; long items are counted every frame.
  std::string stripped;
  if (rich) stripped = strip_rich_text(rest);
  const std::string_view visible = rich ? std::string_view(stripped) : rest;
  const int32_t fitting = count_visible_fitting(area_scale(), rest, clamp_int(width), font, rich);
  const size_t k = std::min(static_cast<size_t>(std::max(fitting, 0)), visible.size());
  const size_t newline = visible.substr(0, k).find('\n');
  skip = 0;
  if (newline != std::string_view::npos) {
    cut = newline;
    skip = 1;
  } else if (k < visible.size()) {
    // The search includes position k, so a word that exactly fills the line stays on it. In "hello
    // big world" with 9 fitting characters, the space at 9 is the cut; with 8, it is the space at
    // 5.
    const size_t space = visible.rfind(' ', k);
    if (space != std::string_view::npos) {
      cut = space;
      skip = 1;
    } else {
      cut = k;
    }
  } else {
    cut = k;
  }
  // Tags take up raw characters but no visible ones, so the cut has to grow by the tags passed on
  // the way; otherwise the next line would start too early.
  if (rich) cut = cut_rich_text(rest, static_cast<int32_t>(cut)).size();
  cut = std::min(cut, rest.size());
}

int32_t WrapLabel::count_lines(int32_t index, int32_t w) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return 0;
  Item& item = items[static_cast<size_t>(index)];
  if (!item.wrap) {
    item.line_count = 1;
    return 1;
  }
  // Cached per width, so an unforced recount costs little for items whose text and width are
  // unchanged.
  if (item.wrap_width == w) return item.line_count;
  item.wrap_width = w;
  const std::string_view text = item.text;
  size_t pos = 0;
  size_t n = 0;
  // Bounded by the text's length: a width too narrow for one character
  // takes nothing from the text.
  while (pos < text.size() && n < text.size()) {
    size_t cut = 0, skip = 0;
    next_cut(text.substr(pos), w, n == 0, cut, skip);
    // With everything fitting, "ab\ncd" cuts 2 and skips 1, then cuts 2 more: two lines. A newline
    // at the end of the text adds no blank line, as nothing is left to loop over.
    pos = std::min(pos + cut + skip, text.size());
    ++n;
  }
  item.line_count = static_cast<int32_t>(n);
  return item.line_count;
}

void WrapLabel::build_lines(int32_t index, int32_t w) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
  Item& item = items[static_cast<size_t>(index)];
  item.lines.clear();
  if (!item.wrap) {
    item.lines.push_back({item.text, item.color, item.shadow_color});
    return;
  }
  const std::string_view text = item.text;
  size_t pos = 0;
  size_t n = 0;
  // The same loop and bound as in count_lines; a change to one must be made in the other.
  while (pos < text.size() && n < text.size()) {
    size_t cut = 0, skip = 0;
    next_cut(text.substr(pos), w, n == 0, cut, skip);
    std::string line(text.substr(pos, cut));
    // Colours, fonts and bold run on across the break.
    if (rich && n > 0) line = carried_format(text.substr(0, pos)) + line;
    item.lines.push_back({std::move(line), item.color, item.shadow_color});
    pos = std::min(pos + cut + skip, text.size());
    ++n;
  }
}

int32_t WrapLabel::total_lines() const {
  int64_t total = 0;
  for (const Item& item : items) total += item.line_count;
  return clamp_int(total);
}

void WrapLabel::recount(bool force) {
  // Without a draw area or while hidden, nothing is counted and the cached size stays old, so
  // show_hook and set_draw_area_internal can catch up later. The recounting flag stops the nested
  // call set off by the scroll bar.
  if (get_draw_area() == nullptr || !is_visible() || recounting) return;
  if (!force && width == cached_width && height == cached_height) return;
  // Showing or hiding the scroll bar lays the label out again.
  recounting = true;
  const bool bar_was_visible = scrollbar.is_visible();
  const int32_t old = total_lines();
  const int64_t lh = get_line_height();
  const int64_t room = int64_t{height} - margins.top - margins.bottom;
  int64_t total = 0;
  if (!word_wrap) {
    for (Item& item : items) item.line_count = 1;
    total = static_cast<int64_t>(items.size());
    const bool show = scrollbar_always_visible || (total * lh > room && scrollbar.is_enabled());
    scrollbar.show(show);
  } else {
    const int32_t text_width = clamp_int(int64_t{width} - margins.left - margins.right);
    auto count_all = [&](int32_t w) {
      int64_t sum = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        // Text, font or margins may have changed at the same width, so a forced recount drops the
        // cached count on each pass.
        if (force) items[i].wrap_width = 0;
        sum += count_lines(static_cast<int32_t>(i), w);
      }
      return sum;
    };
    // First counted as if there were no bar. With a room of 96 and 16-pixel lines, 6 lines fit
    // exactly and 7 (112 pixels) bring up the bar. The bar then takes width from the text, so the
    // lines are counted again: a text width of 194 with a 16-pixel bar becomes 178.
    total = count_all(text_width);
    if (!scrollbar_always_visible) scrollbar.hide();
    if (scrollbar_always_visible || (total * lh > room && scrollbar.is_enabled())) {
      total = count_all(clamp_int(int64_t{text_width} - scrollbar_width()));
      scrollbar.show();
      if (!scrollbar_always_visible && !(total * lh > room && scrollbar.is_enabled())) {
        scrollbar.hide();
      }
    }
  }
  Range* range = get_vrange();
  // The range works in pixels, not lines: its maximum is the height of all lines, a page is the
  // room between the margins and a step is one line.
  range->set_max(static_cast<double>(total * lh));
  range->set_page_size(static_cast<double>(room));
  range->set_step_size(static_cast<double>(lh));
  recounting = false;
  // Stored before the box layout and the minimum size update below, so an unforced recount they
  // may lead to returns early if the size is still the same.
  cached_width = width;
  cached_height = height;
  // Showing the bar changes no minimum size, so the box is laid out here
  // to give the bar its width.
  if (scrollbar.is_visible() != bar_was_visible) box.resize_childs();
  if (clamp_int(total) != old) update_min_size();
}

int32_t WrapLabel::scrollbar_width() const {
  // Before its first layout the bar has no width yet; its minimum is what
  // it will take.
  return scrollbar.get_width() > 0 ? scrollbar.get_width() : scrollbar.get_min_width();
}

void WrapLabel::recompute_min_size() {
  recount(false);
  update_min_size();
}

// ---- Scrolling and input.

void WrapLabel::on_scroll() {
  const int64_t value = whole(get_vrange()->get_val());
  first_line = clamp_int(std::max<int64_t>(value / get_line_height(), 0));
  mark_redraw();
}

bool WrapLabel::on_panel_input(Event* event) {
  if (event == nullptr) return false;
  Range* range = get_vrange();
  const int64_t lh = get_line_height();
  if (event->type == MOUSE_WHEEL) {
    const Event::Mouse_Wheel& wheel = event->mouse_wheel;
    if (wheel.up) {
      range->set_val(range->get_val() - static_cast<double>(lh));
    } else if (wheel.down) {
      range->set_val(range->get_val() + static_cast<double>(lh));
    } else {
      return false;
    }
    return true;
  }
  if (event->type != MOUSE_MOTION) return false;
  // Cleared first, so a pointer below the last item leaves no tooltip data from an earlier one.
  tooltip_data.clear();
  const int64_t line =
      first_line + floor_div(floor_mod(whole(range->get_val()), lh) + event->mouse_motion.y, lh);
  int64_t start = 0;
  for (const Item& item : items) {
    if (line >= start && line < start + item.line_count) {
      tooltip_data = item.data;
      // The item's own tooltip widget is used only if it is stored as a string; otherwise the name
      // falls back to "default".
      const bool named = item.data.is_var("tooltip_widget") &&
                         item.data.get_var_type("tooltip_widget") == DynamicDataStruct::T_STRING;
      set_tooltip_widget(named ? item.data.get_str_var("tooltip_widget") : std::string("default"));
      break;
    }
    start += item.line_count;
  }
  notify_update();
  return true;
}

// ---- Layout.

void WrapLabel::resize_childs_internal() {
  // Done before the children are placed, because it decides whether the scroll bar is shown.
  recount(false);
  fill_children();
}

int32_t WrapLabel::get_min_width_internal() {
  return std::max<int32_t>(Widget::get_min_width_internal(),
                           clamp_int(int64_t{margins.left} + margins.right));
}

int32_t WrapLabel::get_min_height_internal() {
  const int64_t vertical = int64_t{margins.top} + margins.bottom;
  // With the bar enabled, surplus text can be scrolled to, so only the margins must fit. Otherwise
  // all lines count: 3 lines of 16 with margins 2 and 2 need 52.
  if (scrollbar.is_enabled()) {
    return std::max<int32_t>(Widget::get_min_height_internal(), clamp_int(vertical));
  }
  const int64_t lines = word_wrap ? total_lines() : static_cast<int64_t>(items.size());
  return std::max<int32_t>(clamp_int(lines * get_line_height() + vertical), default_min_height);
}

void WrapLabel::show_hook() {
  recount(false);
}

void WrapLabel::set_draw_area_internal() {
  recount(false);
}

// ---- Drawing.

void WrapLabel::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  // Forced on each draw, so changes that set off no full count of their own, such as the row
  // spacing or a font from a configuration item, are taken up here.
  recount(true);
  area->set_clip_border(margins);
  const int32_t rows = get_visible_line_count();
  const int64_t lh = get_line_height();
  int64_t text_width = int64_t{width} - margins.left - margins.right;
  if (scrollbar.is_visible()) text_width -= scrollbar.get_width();
  const int32_t a = clamp_int(text_width);
  area->draw_style(panel_style, 0, 0, width, height);
  const int64_t ox = panel.get_pos_x();
  // Starts above the top margin by the scrolled-off part of the first line, which makes scrolling
  // smooth to the pixel; the clip border set above hides the overhang.
  int64_t y =
      int64_t{panel.get_pos_y()} + margins.top - floor_mod(whole(get_vrange()->get_val()), lh);
  const int64_t x = ox + margins.left;
  if (!word_wrap) {
    if (items.size() <= static_cast<size_t>(std::max(rows, 0)) && !scrollbar_always_visible) {
      first_line = 0;
    }
    for (int32_t r = 0; r < rows; ++r) {
      const int64_t index = int64_t{first_line} + r;
      if (index < 0 || index >= static_cast<int64_t>(items.size())) break;
      const Item& item = items[static_cast<size_t>(index)];
      // Compared with the row on screen, not the item index, so the highlight keeps its place
      // while the items scroll. It is drawn before the text so that it lies underneath.
      if (r == selected_line) {
        area->fill_background(selected_color1, selected_color2, selected_mode, clamp_int(x),
                              clamp_int(y), a, clamp_int(lh));
      }
      if (shadow) area->set_secondary_text_color(item.shadow_color);
      area->draw_text_cut(1.0f, clamp_int(x), clamp_int(y), item.text, item.color,
                          clamp_int(int64_t{a} - kCutReserve), font, shadow, rich);
      y += lh;
    }
    return;
  }
  // The item holding first_line and the offset of that line inside it.
  size_t index = 0;
  int64_t offset = first_line;
  // With line counts 2 and 3 and first_line 3, the first item is passed and offset becomes 1: the
  // second line of the second item. Items without lines are passed over too.
  while (index < items.size() && offset >= items[index].line_count) {
    offset -= items[index].line_count;
    ++index;
  }
  struct Shown {
    const Line* line;
    bool first_of_item;
  };
  std::vector<Shown> shown;
  // Begins with the first line of the item found, even if that line is scrolled out, so offset is
  // also the index of the top row in shown. The stored pointers stay valid because each item's
  // lines are built once, before they are pointed to.
  for (size_t i = index; i < items.size() && static_cast<int64_t>(shown.size()) < offset + rows;
       ++i) {
    build_lines(static_cast<int32_t>(i), a);
    for (size_t j = 0; j < items[i].lines.size(); ++j)
      shown.push_back({&items[i].lines[j], j == 0});
  }
  const float scale = area_scale();
  for (int64_t j = offset; j < offset + rows && j < static_cast<int64_t>(shown.size()); ++j) {
    const Line& line = *shown[static_cast<size_t>(j)].line;
    int64_t dx = 0;
    if (justify == JUSTIFY_RIGHT) {
      dx = int64_t{a} - measure_text_width(scale, line.text, font, rich);
    } else if (justify == JUSTIFY_CENTER) {
      // A 100-pixel line in a text width of 194 starts 47 pixels in.
      dx = (int64_t{a} - measure_text_width(scale, line.text, font, rich)) / 2;
    } else if (shown[static_cast<size_t>(j)].first_of_item) {
      // The first-line margin shifts only left-aligned text, although next_cut takes it off the
      // first line's width for every alignment.
      dx = first_line_margin;
    }
    if (shadow) area->set_secondary_text_color(line.shadow_color);
    area->draw_text(clamp_int(x + dx), clamp_int(y), line.text, line.color, font, shadow, rich);
    y += lh;
  }
}

// ---- Attributes, configuration items and skins.

bool WrapLabel::configure(const std::string& name, const std::string& value) {
  if (name == "text") {
    set_text(value);
  } else if (name == "align") {
    if (value == "left") set_justify(JUSTIFY_LEFT);
    if (value == "center") set_justify(JUSTIFY_CENTER);
    if (value == "right") set_justify(JUSTIFY_RIGHT);
    queue_redraw();
  } else if (name == "color") {
    set_color(RGBA_Color(value, 255));
  } else if (name == "font") {
    set_font(value);
  } else if (name == "showdots") {
    set_show_dots(value == "true");
  } else if (name == "richtext") {
    set_use_richtext(true);
    queue_redraw();
  } else if (name == "wordwrap") {
    set_word_wrap(value == "true");
    queue_redraw();
  } else if (name == "shadow") {
    if (value == "true") {
      shadow = true;
    } else if (value == kOff) {
      shadow = false;
    } else {
      // A value other than "true" and "false" is read as a colour and switches the shadow on.
      // Existing items keep their shadow colour; the new default applies from the next set_text.
      shadow = true;
      default_shadow_color = RGBA_Color(value, 255);
    }
    queue_redraw();
  } else if (name == "scroll") {
    if (value == "true") set_scrollbar_enabled(true);
    if (value == kOff) set_scrollbar_enabled(false);
  } else if (name == "selected-back-color") {
    RGBA_Color first = selected_color1;
    RGBA_Color second = selected_color2;
    const std::string direction = AttributeText::read_colors(value, first, second);
    // An empty direction means a single colour, so the first colour fills both fields.
    if (!direction.empty()) {
      selected_color1 = first;
      selected_color2 = second;
      selected_mode = (direction[0] == 'h' || direction[0] == 'H') ? 3 : 2;
    } else {
      selected_color1 = first;
      selected_color2 = first;
      selected_mode = 1;
    }
  } else {
    return Widget::configure(name, value);
  }
  return true;
}

void WrapLabel::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  if (item->name == "style_panel") {
    panel_style = item->style;
    queue_redraw();
  } else if (item->name == "config_font") {
    font = item->font;
  } else if (item->name == "config_border") {
    margins = item->border;
    mark_redraw();
  }
}

void WrapLabel::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  // When both keys are present, the later one wins, here and in the font loop below: label_color
  // over default_color, label_font over font.
  for (const char* key : {"default_color", "label_color"}) {
    if (item->is_var(key)) set_color(Skin::get_color(*item, key));
  }
  for (const char* key : {"font", "label_font"}) {
    if (!item->is_var(key)) continue;
    ConfigItem font_item(ConfigItem::FONT);
    font_item.name = "config_font";
    font_item.font = Skin::get_font(*item, key);
    set_config_item(&font_item);
    const RGBA_Color skin_shadow = Skin::get_shadow_color(*item, key);
    // A fully transparent shadow leaves the present shadow setting alone; it does not switch it
    // off.
    if (skin_shadow.alpha != 0) {
      default_shadow_color = skin_shadow;
      shadow = true;
    }
  }
  // Each of these three blocks replaces the whole panel style, so the last that applies wins: a
  // texture over a plain colour, and either over the cleared style.
  if (item->is_var("clear_panel_style")) {
    ConfigItem style_item(ConfigItem::STYLEBOX);
    style_item.name = "style_panel";
    set_config_item(&style_item);
  }
  if (item->is_var("panel_color")) {
    ConfigItem style_item(ConfigItem::STYLEBOX);
    style_item.name = "style_panel";
    style_item.style.set_mode(StyleBox::FLAT);
    style_item.style.set_flat_center_color(Skin::get_color(*item, "panel_color"));
    set_config_item(&style_item);
  }
  if (item->is_var("panel_texture_id") && item->is_var("border_margins")) {
    ConfigItem style_item(ConfigItem::STYLEBOX);
    style_item.name = "style_panel";
    style_item.style.set_mode(StyleBox::TEXTURE);
    style_item.style.set_texture_ID(Skin::get_texture_id(*item, "panel_texture_id"));
    style_item.style.set_border(Skin::get_border(*item, "border_margins"));
    set_config_item(&style_item);
  }
  if (item->is_var("left_border") || item->is_var("right_border")) {
    ConfigItem border_item(ConfigItem::BORDER);
    border_item.name = "config_border";
    // Starts from the current margins, so a side the skin does not name, and the top and bottom,
    // keep their values.
    border_item.border = margins;
    if (item->is_var("left_border")) border_item.border.left = Skin::get_int(*item, "left_border");
    if (item->is_var("right_border")) {
      border_item.border.right = Skin::get_int(*item, "right_border");
    }
    set_config_item(&border_item);
  }
  if (item->is_var("scrollbar") && item->get_var_type("scrollbar") == DynamicDataStruct::T_DDS) {
    scrollbar.set_skin(Skin::get_item(*item, "scrollbar"));
  }
}
