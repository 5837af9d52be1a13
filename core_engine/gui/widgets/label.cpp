/*
 * Measures and paints one line of text whose string lives in a reference-counted provider that
 * several labels may share. A new text passes through the optional format signal into the
 * provider, and text_changed then updates the minimum size, queues a redraw and notifies.
 * get_visible_text applies the cut with dots, and both the width measurement and draw use its
 * result, so they work on the same string. Separations are stored unscaled and turned into display
 * pixels when read. Skins and named attributes feed the same fields, mostly through the setters.
 */
#include "core_engine/gui/widgets/label.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/string_text_provider.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace {

// Separations above this, read as unsigned, are refused.
constexpr uint32_t kMaxSeparation = 655350000;
constexpr const char* kDots = "...";
// The word that switches a boolean attribute off, as Widget::configure reads it.
constexpr const char* kOff = "false";

// A whole-pixel size from a scaled value, kept in the 32-bit range.
int32_t to_pixels(double value) {
  // Leaves headroom below the 32-bit maximum: two clamped values added together, 1310700000, still
  // fit.
  constexpr double kLimit = 655350000.0;
  // Must come before the clamp, which would pass NaN through, and converting NaN to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  // The cast truncates toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
  return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

// The label holds one counted reference to its provider. The default text is set before the widget
// configuration and the skin item, so it can't overwrite a text that a skin supplies.
Label::Label() : text_provider(new StringTextProvider()) {
  provider_connection = text_provider->changed.connect(sigc::mem_fun(*this, &Label::text_changed));
  set_allow_focus(false);
  set_text("label");
  config_widget("Label");
  set_skin_item("label");
}

Label::~Label() {
  // The provider may be shared and live on after this label, so the link is cut before the
  // reference is dropped; later changes must not call into a destroyed label.
  provider_connection.disconnect();
  counted_release(text_provider);
}

// ---- Text.

void Label::set_text(const std::string& text) {
  // Compares the incoming text with the stored one, which has already been formatted. If format
  // turns "5" into "5 %", setting "5" again runs the handler again.
  if (text == text_provider->get_text()) return;
  // A format handler may delete the label.
  const AliveToken alive = alive_token();
  const std::string shown = format.empty() ? text : emit_held(format, text);
  // Once the handler has deleted the label no member may be touched, which is why the token is
  // taken before the emission.
  if (!alive) return;
  text_provider->set_text(shown);
  // Runs whether or not the provider signals the change; text_changed is also connected to that
  // signal, so it has to tolerate being called twice.
  text_changed();
}

std::string Label::get_text() const {
  return text_provider->get_text();
}

void Label::text_changed() {
  update_min_size();
  queue_redraw();
  notify_update();
}

void Label::set_text_provider(ITextProvider* provider) {
  if (provider == nullptr || provider == text_provider) {
    // The caller's reference is ours either way; a second one to the same
    // provider is not kept.
    if (provider != nullptr) counted_release(provider);
    return;
  }
  // Disconnecting comes first because the release may destroy the old provider together with its
  // signal.
  provider_connection.disconnect();
  counted_release(text_provider);
  text_provider = provider;
  provider_connection = text_provider->changed.connect(sigc::mem_fun(*this, &Label::text_changed));
  text_changed();
}

// ---- Attributes.

void Label::set_justify(int32_t value) {
  // Stored unchecked; for a value other than the three constants draw starts the text at x = 0.
  justify = value;
  queue_redraw();
}

void Label::set_show_dots(bool on) {
  if (show_dots == on) return;
  show_dots = on;
  queue_redraw();
}

void Label::set_use_richtext(bool on) {
  rich_text = on;
  queue_redraw();
}

void Label::set_font(const std::string& name) {
  font.set_font(name);
  update_min_size();
  queue_redraw();
}

void Label::set_font(int32_t id) {
  font.id = static_cast<uint32_t>(id);
  // Resets the style, so one left over from an earlier font does not carry over to the new id.
  font.style = FontStyle();
  update_min_size();
  queue_redraw();
}

void Label::set_font(const FontRef& ref) {
  font = ref;
  update_min_size();
  queue_redraw();
}

void Label::set_color(const RGBA_Color& new_color) {
  color = new_color;
  queue_redraw();
}

bool Label::separation_allowed(int32_t value) {
  // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused, while 0
  // and 655350000 pass.
  return static_cast<uint32_t>(value) <= kMaxSeparation;
}

Label& Label::operator=(const Label& other) {
  if (this == &other) return *this;
  format = other.format;
  notify_mouse_enter = other.notify_mouse_enter;
  notify_mouse_leave = other.notify_mouse_leave;
  font = other.font;
  justify = other.justify;
  color = other.color;
  shadow_color = other.shadow_color;
  vseparation = other.vseparation;
  hseparation = other.hseparation;
  crop = other.crop;
  shadow = other.shadow;
  rich_text = other.rich_text;
  show_dots = other.show_dots;
  text_scale = other.text_scale;
  max_visible_length = other.max_visible_length;
  // set_text_provider takes over a reference, so one is added for it first. If both labels already
  // share the provider, that call releases the extra one and the count ends where it began.
  counted_add_ref(other.text_provider);
  set_text_provider(other.text_provider);
  // Needed even with an unchanged provider: the fields above were copied without their setters,
  // and set_text_provider returns early in that case.
  relayout();
  return *this;
}

void Label::relayout() {
  // The minimum size follows the separations before the layout runs.
  update_min_size();
  resize_childs();
  queue_redraw();
}

void Label::set_vseparation(int32_t value) {
  if (!separation_allowed(value)) return;
  vseparation = value;
  relayout();
}

void Label::set_hseparation(int32_t value) {
  if (!separation_allowed(value)) return;
  hseparation = value;
  relayout();
}

int32_t Label::to_display(int32_t value) const {
  // A stored separation of 3 at a display scale of 2 gives 6. Multiplying as doubles lets
  // to_pixels cap a large result before it becomes an integer.
  return to_pixels(static_cast<double>(value) * static_cast<double>(get_scale()));
}

int32_t Label::get_vseparation() const {
  return to_display(vseparation);
}

int32_t Label::get_hseparation() const {
  return to_display(hseparation);
}

void Label::set_text_scale(float scale) {
  if (scale == text_scale) return;
  text_scale = scale;
  queue_redraw();
}

void Label::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  // Only the font is copied and the item is not kept, so a temporary will do, as in
  // set_skin_internal.
  font = item->font;
  update_min_size();
  queue_redraw();
}

// ---- Measuring.

float Label::text_draw_scale() const {
  return get_scale() * text_scale;
}

std::string Label::get_visible_text() {
  std::string text = get_text();
  Drawable* area = get_draw_area();
  if (!show_dots || area == nullptr) return text;
  const float scale = text_draw_scale();
  const int32_t text_width = measure_text_width(scale, text, font, rich_text);
  const int32_t dots_width = measure_text_width(scale, kDots, font, false);
  // The subtraction runs in 64 bits because twice a large separation can exceed the width many
  // times over; the result may be negative.
  int64_t available = int64_t{area->get_width()} - 2 * int64_t{get_hseparation()};
  const size_t shown_length = rich_text ? strip_rich_text(text).size() : text.size();
  // Room for the dots is reserved unless max_visible_length exceeds the visible length. With an
  // area of 100, separations of 3 and dots 9 wide, 94 is available and 85 after the reserve: a
  // text 90 wide is cut at the default of -1, but shown whole when the limit is longer than the
  // text.
  const bool dots_fit_anyway = max_visible_length != -1 && max_visible_length >= 0 &&
                               static_cast<size_t>(max_visible_length) > shown_length;
  if (!dots_fit_anyway) available -= dots_width;
  if (text_width <= available) return text;
  // A negative remainder counts as zero width here.
  const int32_t n = count_visible_fitting(scale, text, to_pixels(std::max<double>(available, 0)),
                                          font, rich_text);
  // Rich text needs its own cut because n counts visible characters, and the markup between them
  // is not visible.
  std::string cut = rich_text ? cut_rich_text(text, n) : text.substr(0, static_cast<size_t>(n));
  return cut + kDots;
}

int32_t Label::get_text_width() {
  if (get_draw_area() == nullptr) return 0;
  return to_pixels(static_cast<double>(
                       measure_text_width(text_draw_scale(), get_visible_text(), font, rich_text)) +
                   2.0 * get_hseparation());
}

int32_t Label::get_min_width_internal() {
  if (get_draw_area() == nullptr) return 0;
  // A cropped label asks only for its two separations, so a layout may make it narrower than its
  // text; otherwise the visible text sets the minimum.
  const int32_t own = crop ? to_pixels(2.0 * get_hseparation()) : get_text_width();
  const int32_t base =
      to_pixels(static_cast<double>(Widget::get_min_width_internal()) * get_scale() * text_scale);
  return std::max(own, base);
}

int32_t Label::get_min_height_internal() {
  Drawable* area = get_draw_area();
  // Without a draw area no font can be measured, so the plain widget minimum is returned unscaled;
  // the width counterpart answers 0 instead.
  if (area == nullptr) return Widget::get_min_height_internal();
  // A font height of 16 with a separation of 2 at scale 1 gives 20.
  const int32_t own =
      to_pixels(static_cast<double>(area->get_font_height(font, text_draw_scale())) +
                2.0 * get_vseparation());
  const int32_t base =
      to_pixels(static_cast<double>(Widget::get_min_height_internal()) * get_scale() * text_scale);
  return std::max(own, base);
}

// ---- Notifications and drawing.

void Label::mouse_enter_hook() {
  emit_held(notify_mouse_enter);
}

void Label::mouse_leave_hook() {
  emit_held(notify_mouse_leave);
}

void Label::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  const int32_t separation = get_hseparation();
  const std::string text = get_visible_text();
  // Sums in 64 bits: a huge text scale measures near the 32-bit limit.
  const int64_t text_width = int64_t{measure_text_width(text_draw_scale(), text, font, rich_text)} +
                             2 * int64_t{separation};
  int64_t x = 0;
  switch (justify) {
    case JUSTIFY_RIGHT:
      x = w - text_width - separation;
      break;
    case JUSTIFY_CENTER:
      // text_width already includes both separations, so one is added back to reach the first
      // glyph. With w = 100, text 40 and separation 3 this is 3 + (100 - 46) / 2 = 30, which
      // leaves 30 on either side.
      x = separation + (w - text_width) / 2;
      break;
    case JUSTIFY_LEFT:
      x = separation;
      break;
    default:
      break;
  }
  // A text wider than the area can give a negative x; starting at 0 keeps its beginning visible,
  // and the draw call below is limited to the width that remains.
  const int32_t left = to_pixels(static_cast<double>(std::max<int64_t>(x, 0)));
  const int64_t line_height = area->get_font_height(font, text_draw_scale());
  // For h = 30 and a line height of 16 this is 15 + 1 - 8 = 8. It is not clamped, so a line taller
  // than the area starts above it.
  const int32_t y = to_pixels(static_cast<double>(h / 2 + 1 - line_height / 2));
  if (shadow) area->set_secondary_text_color(shadow_color);
  area->draw_text_cut(text_scale, left, y, text, color, to_pixels(static_cast<double>(w) - left),
                      font, shadow, rich_text);
  if (!visual_debug) return;
  const int32_t hs = hseparation;
  const int32_t vs = vseparation;
  area->draw_rect(RGBA_Color(0, 0, 255, 255), 0, 0, w, h);
  const RGBA_Color red(200, 0, 0, 255);
  area->draw_line(red, hs, vs, hs, h - vs);
  area->draw_line(red, w - hs, vs, w - hs, h - vs);
  const RGBA_Color green(0, 200, 0, 255);
  area->draw_line(green, hs, vs, w - hs, vs);
  area->draw_line(green, hs, h - vs, w - hs, h - vs);
}

// ---- Skins and attributes.

void Label::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("label_color")) set_color(Skin::get_color(*item, "label_color"));
  if (item->is_var("label_font")) {
    // Wrapped in a ConfigItem so that the font goes through the virtual set_config_item, where a
    // subclass can step in.
    ConfigItem font_item(ConfigItem::FONT);
    font_item.font = Skin::get_font(*item, "label_font");
    set_config_item(&font_item);
    const RGBA_Color skin_shadow = Skin::get_shadow_color(*item, "label_font");
    // A skin shadow with alpha 0 leaves the current shadow settings as they are; it does not
    // switch a shadow off.
    if (skin_shadow.alpha != 0) {
      shadow = true;
      shadow_color = skin_shadow;
    }
  }
  // A "text" variable of another type is ignored.
  if (item->is_var("text") && item->get_var_type("text") == DynamicDataStruct::T_STRING) {
    set_text(item->get_str_var("text"));
  }
}

// Answers true for every name, including those passed on to Widget::configure, whose result is
// dropped. Numbers that can't be read leave the current value in place.
bool Label::configure(const std::string& name, const std::string& value) {
  if (name == "text") {
    set_text(value);
  } else if (name == "align") {
    if (value == "left") set_justify(JUSTIFY_LEFT);
    if (value == "center") set_justify(JUSTIFY_CENTER);
    if (value == "right") set_justify(JUSTIFY_RIGHT);
  } else if (name == "color") {
    set_color(RGBA_Color(value, 255));
  } else if (name == "vseparation") {
    int32_t v = 0;
    if (AttributeText::read_int(value, v)) set_vseparation(v);
  } else if (name == "font") {
    set_font(value);
  } else if (name == "showdots") {
    // Turns cropping on or off together with the dots. A later "croptext" overrides the crop part
    // alone, so the order of the two attributes matters.
    crop = value == "true";
    set_show_dots(crop);
  } else if (name == "richtext") {
    set_use_richtext(value == "true");
  } else if (name == "shadow") {
    // "true" keeps the current shadow colour, the off word disables the shadow, and any other
    // value is taken as a colour that also enables it.
    if (value == "true") {
      shadow = true;
    } else if (value == kOff) {
      shadow = false;
    } else {
      shadow = true;
      shadow_color = RGBA_Color(value, 255);
    }
  } else if (name == "croptext") {
    crop = value == "true";
  } else if (name == "textscale") {
    float scale = 0.0f;
    if (AttributeText::read_real(value, scale)) set_text_scale(scale);
  } else if (name == "padding") {
    int32_t vertical = 0;
    int32_t horizontal = 0;
    const int read = AttributeText::read_padding(value, vertical, horizontal);
    // A single number serves both directions: "4" sets 4 vertically and horizontally. With two,
    // the first is vertical. If none is read, both separations stay.
    if (read == 1) horizontal = vertical;
    if (read >= 1) {
      set_vseparation(vertical);
      set_hseparation(horizontal);
    }
  } else {
    Widget::configure(name, value);
  }
  return true;
}
