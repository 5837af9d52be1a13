/*
 * Runs a busy indicator through three states: running, fading and ended. Callers store a target
 * progress, and a frame timer calls tick, which moves the shown progress and turns the spinner. A
 * target of 100 or more, or a call to end, lets decide_ending choose between a fade and an
 * immediate end; later ticks carry that out by showing the bound widget and hiding this one. One
 * chronometer is reset at the end of a tick and gives its length. The other runs on from
 * start_timing and drives the dots, the drawing delay and the fade decision.
 */
#include "core_engine/gui/widgets/please_wait.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/please_wait_constants.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/math/vector2d.h"

namespace PW = PleaseWaitConstants;

namespace {

// The word that switches a boolean attribute off, as Widget::configure reads it.
constexpr const char* kOff = "false";
constexpr const char* kDots[] = {"", ".", "..", "..."};

// Converting a double outside the int32_t range is undefined in C++, so the value is clamped well
// inside that range first. NaN would pass through the clamp and is turned into 0 beforehand.
int32_t to_pixels(double value) {
  constexpr double kLimit = 655350000.0;
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

PleaseWait::PleaseWait() {
  set_allow_focus(false);
  // Passing the member to its own setter keeps the default text and runs the size update that goes
  // with it.
  set_text(text);
  config_widget("PleaseWait");
  set_skin_item("pleasewait");
  start_timing();
  mark_children_as_parts();
}

PleaseWait::~PleaseWait() {
  // The handler connected in bind_with captures this, and the bound widget may outlive the
  // indicator.
  bound_connection.disconnect();
  if (frame_timer) frame_timer->stop();
  // The icon in use is ours; those handed back by set_icon are the caller's.
  if (icon != 0) {
    if (GUIResourceManager* resources = GUIResourceManager::get_instance()) {
      resources->release_texture(icon);
    }
  }
}

// Used by the constructor and by restart_all. Assigning new objects destroys the previous timer
// and chronometers, so both times count from zero again. The chronometers come first because tick
// reads them without a null check.
void PleaseWait::start_timing() {
  tick_chronometer = std::make_unique<Chronometer>(true);
  run_chronometer = std::make_unique<Chronometer>(true);
  frame_timer = std::make_unique<FrameTimerEvent>("timer_wait_timer", 1u, 1u);
  frame_timer->event.connect(sigc::mem_fun(*this, &PleaseWait::tick));
  frame_timer->start();
}

// ---- Attributes.

void PleaseWait::set_text(const std::string& new_text) {
  text = new_text;
  update_min_size();
  queue_redraw();
}

// While there is a draw area its scale counts, otherwise the widget's own; text_scale multiplies
// either one.
float PleaseWait::draw_scale() const {
  const Drawable* area = get_draw_area();
  return (area != nullptr ? area->get_scale() : get_scale()) * text_scale;
}

int32_t PleaseWait::get_text_width() {
  return measure_text_width(draw_scale(), text, font, true);
}

// Without a draw area the height is 0, so the text adds nothing to the minimum height yet.
int32_t PleaseWait::get_text_height() {
  Drawable* area = get_draw_area();
  return area != nullptr ? area->get_font_height(font, draw_scale()) : 0;
}

void PleaseWait::set_text_scale(float scale) {
  text_scale = scale;
  update_min_size();
  queue_redraw();
}

void PleaseWait::set_font(const std::string& name) {
  font.set_font(name);
  update_min_size();
  queue_redraw();
}

void PleaseWait::set_font(int32_t id) {
  font.id = static_cast<uint32_t>(id);
  font.style = FontStyle();
  update_min_size();
  queue_redraw();
}

uint32_t PleaseWait::set_icon(const std::string& name) {
  const uint32_t previous = icon;
  GUIResourceManager* resources = GUIResourceManager::get_instance();
  // With no resource manager the icon becomes 0, which draw takes as having no icon.
  icon = resources != nullptr ? resources->get_image(name.c_str(), PW::kIconPriority) : 0;
  queue_redraw();
  return previous;
}

uint32_t PleaseWait::set_icon(int32_t resource) {
  const uint32_t previous = icon;
  GUIResourceManager* resources = GUIResourceManager::get_instance();
  icon = resources != nullptr ? resources->get_texture(resource, PW::kIconPriority) : 0;
  queue_redraw();
  return previous;
}

void PleaseWait::set_color(const RGBA_Color& color) {
  text_color = color;
  queue_redraw();
}

void PleaseWait::set_bar_color(const RGBA_Color& color) {
  bar_color = color;
  queue_redraw();
}

void PleaseWait::set_border_color(const RGBA_Color& color) {
  border_color = color;
  queue_redraw();
}

void PleaseWait::set_shadow_color(const RGBA_Color& color) {
  shadow_color = color;
  queue_redraw();
}

// ---- Progress and ending.

void PleaseWait::set_progress(int32_t progress) {
  // The target is kept as given, even above 100; tick limits what is shown.
  target_progress = progress;
  if (progress >= 100) decide_ending();
}

void PleaseWait::end() {
  decide_ending();
}

// The first call while running settles the ending, and later calls change nothing. The fade needs
// more than 1000 ms of run time and an average above 20 frames per second. With 90 frames in 3000
// ms the average is 30 and it fades; with 62 frames integer division gives 20, so it ends at once.
// Testing the time first also keeps the division away from zero.
void PleaseWait::decide_ending() {
  if (state != STATE_RUNNING) return;
  const int64_t t = run_chronometer->get_time();
  const bool smooth =
      t > PW::kFadeAfterMs && int64_t{frame_count} * 1000 / t > PW::kFadeMinFramesPerSecond;
  state = smooth ? STATE_FADING : STATE_ENDED;
}

// Replaces an earlier binding; null just removes it. The widget is not owned, and the destroyed
// handler clears the pointer so that tick and the size methods don't use a dead widget. It stays
// hidden while the target is below 100, since tick shows it when the indicator ends.
void PleaseWait::bind_with(Widget* widget) {
  bound_connection.disconnect();
  bound = widget;
  if (bound == nullptr) return;
  bound_connection = bound->destroyed.connect([this](Widget*) { bound = nullptr; });
  if (target_progress < 100) {
    bound->hide();
  } else {
    bound->show();
  }
}

void PleaseWait::finalize() {
  if (frame_timer) frame_timer->stop();
}

// Text, icon, colours, visibility and the bound widget stay as they are. The widget's alpha goes
// back to 255 because a finished fade leaves it at 0.
void PleaseWait::restart_all() {
  text_scale = 1.0f;
  font = FontRef();
  target_progress = 0;
  shown_progress = 0;
  frame_count = 0;
  alpha = 1.0f;
  fade_time = 0.5f;
  spinner_angle = 0.0f;
  state = STATE_RUNNING;
  if (frame_timer) frame_timer->stop();
  start_timing();
  set_alpha(255);
  update_min_size();
  queue_redraw();
}

void PleaseWait::tick() {
  ++frame_count;
  // The clamp keeps a stalled frame from counting as more than one second, and a very quick one
  // from counting as zero.
  const int64_t elapsed = std::clamp(tick_chronometer->get_time(), PW::kMinTickMs, PW::kMaxTickMs);
  const float dt = static_cast<float>(elapsed) * PW::kMillisecondsToSeconds;
  if (target_progress < 100) {
    // A tick moves the shown progress by one point or not at all. At 16 ms the product is 1.6,
    // which truncates to 1; at 40 ms it is 4 and is cut to 1; at 8 ms it is 0.8 and gives 0.
    const int32_t step = std::min(1, static_cast<int32_t>(std::trunc(dt * PW::kProgressPerSecond)));
    if (shown_progress < target_progress) {
      shown_progress = std::min(target_progress, shown_progress + step);
    } else if (shown_progress > target_progress) {
      shown_progress = std::max(target_progress, shown_progress - step);
    }
  } else {
    // A reached target skips the gradual steps, and a target above 100 still shows as 100.
    shown_progress = 100;
  }
  if (state == STATE_RUNNING) {
    // A long frame turns the icon by at most 0.1 × 6 = 0.6 radians, so it doesn't jump.
    spinner_angle += std::min(dt, PW::kMaxSpinSeconds) * PW::kSpinRadiansPerSecond;
    queue_redraw();
  } else if (state == STATE_FADING) {
    // With a fade time of 0.5 s, a 16 ms tick takes off 0.032, so the fade lasts about 32 such
    // ticks. The tick that reaches 0 sets the ended state, and the next one does the hiding.
    alpha -= dt / fade_time;
    if (!(alpha >= 0.0f)) {
      alpha = 0.0f;
      state = STATE_ENDED;
    }
    // The two alphas add up to 255: at 0.25 the indicator gets 64 and the bound widget 191.
    const auto own = static_cast<uint8_t>(std::lround(alpha * 255.0f));
    // The bound widget's `shown` handlers may delete it or this indicator.
    const AliveToken alive = alive_token();
    if (bound != nullptr) {
      bound->show();
      if (!alive) return;
      // The bound widget is tested again because a handler that destroyed it has set the pointer
      // to null. The token has to be checked before that, as the pointer is a member of this
      // object.
      if (bound != nullptr) bound->set_alpha(static_cast<uint8_t>(255 - own));
    }
    set_alpha(own);
    queue_redraw();
  } else {
    // The timer stops before the handlers run, while the indicator is certain to exist.
    frame_timer->stop();
    const AliveToken alive = alive_token();
    if (bound != nullptr) bound->show();
    if (!alive) return;
    // Its `hidden` handlers may delete the indicator.
    hide();
    if (!alive) return;
  }
  // Resetting last makes the next tick measure from here. The early returns above keep this line
  // from touching a deleted object.
  tick_chronometer->reset();
}

// ---- Sizes and drawing.

int32_t PleaseWait::get_min_width_internal() {
  int32_t out = to_pixels(static_cast<double>(Widget::get_min_width_internal()) * text_scale);
  if (get_draw_area() != nullptr) out = std::max(out, get_text_width());
  if (bound != nullptr) out = std::max(out, bound->get_min_width());
  return out;
}

int32_t PleaseWait::get_min_height_internal() {
  int32_t out = to_pixels(static_cast<double>(Widget::get_min_height_internal()) * text_scale);
  out = std::max(out, get_text_height());
  if (bound != nullptr) out = std::max(out, bound->get_min_height());
  return out;
}

// The dots change once a second and repeat every four: at 5500 ms the index is 5 % 4 = 1, giving
// one dot. Adding 4 and taking the remainder again keeps the index in 0 to 3 even for a negative
// time.
std::string PleaseWait::get_shown_text() const {
  const int64_t seconds = run_chronometer->get_time() / 1000;
  return text + kDots[static_cast<size_t>(((seconds % 4) + 4) % 4)];
}

void PleaseWait::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t W = area->get_width();
  const int32_t H = area->get_height();
  const int64_t run_ms = run_chronometer->get_time();
  if (run_ms > PW::kDrawDelayMs) {
    // The width is measured without the dots, so the text keeps its left edge while they come and
    // go. In an area 800 wide, a text of 120 starts at x = 340.
    const int32_t w = get_text_width();
    const int32_t h = get_text_height();
    const int32_t x0 = (W - w) / 2;
    const int32_t y0 = (H - h) / 2;
    if (icon != 0) {
      const double cx = x0 - PW::kIconOffset;
      // The icon is centred over the text height plus 16 pixels, so it sits lower than the text's
      // own middle: with h = 20 it is 18 below y0.
      const double cy = y0 + (h + 16) / 2;
      const double half = PW::kIconSize / 2.0;
      const double c = std::cos(spinner_angle);
      const double s = std::sin(spinner_angle);
      // Strip order: top left, top right, bottom left, bottom right.
      const std::array<std::array<double, 2>, 4> offsets{
          {{-half, -half}, {half, -half}, {-half, half}, {half, half}}};
      std::array<Point, 4> corners;
      for (size_t i = 0; i < 4; ++i) {
        // Each corner is rotated around the icon's centre by the spinner angle and then rounded to
        // a pixel. The texture coordinates below follow the same strip order, so the image turns
        // with its corners.
        const double ox = offsets[i][0] * c - offsets[i][1] * s;
        const double oy = offsets[i][0] * s + offsets[i][1] * c;
        corners[i] = Point(to_pixels(std::lround(cx + ox)), to_pixels(std::lround(cy + oy)));
      }
      const std::array<Vector2D, 4> uvs{Vector2D(0, 0), Vector2D(1, 0), Vector2D(0, 1),
                                        Vector2D(1, 1)};
      area->draw_texture_quad(icon, corners, uvs, RGBA_Color(255, 255, 255, 255), 1);
    }
    const bool shadowed = shadow_color.alpha != 0;
    if (shadowed) area->set_secondary_text_color(shadow_color);
    area->draw_text_cut(text_scale, x0, y0, get_shown_text(), text_color,
                        to_pixels(static_cast<double>(W) - x0), font, shadowed, true);
    area->fill_rect(RGBA_Color("#FFFFFF20", 255), x0, y0 + h + PW::kBarTop, w,
                    PW::kBarBottom - PW::kBarTop);
    // A bar colour with zero alpha, the default, means the text colour is used.
    const RGBA_Color& fill = bar_color.alpha != 0 ? bar_color : text_color;
    // The fill keeps one pixel free on both sides. With w = 120, progress 50 gives 60 - 2 = 58
    // pixels, while progress 1 gives -0.8, which becomes 0 and draws nothing.
    const int32_t fill_width = to_pixels(static_cast<double>(shown_progress) * w / 100.0 - 2.0);
    if (fill_width > 0) {
      area->fill_rect(fill, x0 + 1, y0 + h + PW::kBarTop + 1, fill_width, PW::kBarFillHeight);
    }
  }
  if (border_color.alpha != 0) {
    RGBA_Color band = border_color;
    // The bands grow in over 1024 ms and don't wait for the drawing delay. A border alpha of 200
    // gives 100 at 512 ms.
    band.alpha =
        static_cast<uint8_t>(int64_t{border_color.alpha} *
                             std::clamp<int64_t>(run_ms, 0, PW::kBandRampMs) / PW::kBandRampMs);
    // The clear end keeps the same red, green and blue, so just the opacity changes across a band.
    RGBA_Color clear = border_color;
    clear.alpha = 0;
    area->fill_gradient({band, band, clear, clear}, 0, 0, W, PW::kBandHeight);
    area->fill_gradient({clear, clear, band, band}, 0, H - PW::kBandHeight, W, PW::kBandHeight);
  }
}

// ---- Skins and attributes.

void PleaseWait::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("icon")) {
    const int32_t type = item->get_var_type("icon");
    if (type == DynamicDataStruct::T_STRING) {
      set_icon(item->get_str_var("icon"));
    } else if (type == DynamicDataStruct::T_INT) {
      set_icon(item->get_int_var("icon"));
    }
  }
  if (item->is_var("color")) set_color(Skin::get_color(*item, "color"));
  if (item->is_var("barcolor")) set_bar_color(Skin::get_color(*item, "barcolor"));
  if (item->is_var("bordercolor")) set_border_color(Skin::get_color(*item, "bordercolor"));
  if (item->is_var("font")) {
    // The skin's font is stored whole, as neither set_font overload takes a FontRef; the updates
    // those do are therefore repeated here.
    font = Skin::get_font(*item, "font");
    update_min_size();
    queue_redraw();
  }
}

bool PleaseWait::configure(const std::string& name, const std::string& value) {
  if (name == "text") {
    set_text(value);
  } else if (name == "icon") {
    set_icon(value);
  } else if (name == "color") {
    set_color(RGBA_Color(value, 255));
  } else if (name == "barcolor") {
    set_bar_color(RGBA_Color(value, 255));
  } else if (name == "bordercolor") {
    set_border_color(RGBA_Color(value, 255));
  } else if (name == "font") {
    set_font(value);
  } else if (name == "shadow") {
    // Besides the two boolean words, a value is read as a colour.
    if (value == "true") {
      set_shadow_color(RGBA_Color("#000000FF", 255));
    } else if (value == kOff) {
      set_shadow_color(RGBA_Color("#00000000", 255));
    } else {
      set_shadow_color(RGBA_Color(value, 255));
    }
  } else if (name == "textscale") {
    float scale = 0.0f;
    // An unreadable number keeps the old scale, yet the attribute still counts as handled.
    if (AttributeText::read_real(value, scale)) set_text_scale(scale);
  } else {
    return Widget::configure(name, value);
  }
  return true;
}
