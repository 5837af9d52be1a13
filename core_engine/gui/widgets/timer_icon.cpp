/*
 * Runs a countdown over a picture. Starting resets the chronometer and starts a frame timer, whose
 * ticks queue redraws and end the countdown once chronometer time plus offset exceeds wait_time.
 * Drawing turns the same time into a remaining part falling from 1 to 0, shown as clock sectors or
 * a bar. A click can also start the countdown, and input may be swallowed while it runs. Signal
 * handlers may delete the icon, so members are touched after an emission only while the alive
 * token holds.
 */
#include "core_engine/gui/widgets/timer_icon.h"

#include <algorithm>
#include <cmath>

#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/timer_icon_look.h"

namespace {

const RGBA_Color kOutline{127, 127, 127, 255};
const RGBA_Color kHalfWhite{255, 255, 255, 127};
const RGBA_Color kWhite{255, 255, 255, 255};
const RGBA_Color kBarRest{0, 0, 0, 127};

}  // namespace

TimerIcon::TimerIcon()
    : timer(std::make_unique<FrameTimerEvent>("timer_icon_timer", 1u, 1u)),
      chronometer(std::make_unique<Chronometer>()),
      bar_size(TimerIconLook::kDefaultBarSize) {
  timer->event.connect([this] { tick(); });
  set_clip_content(true);
  config_widget("TimerIcon");
}

TimerIcon::~TimerIcon() {
  timer->stop();
  timer.reset();
  chronometer.reset();
}

int32_t TimerIcon::get_time() const {
  const int64_t t = chronometer->get_time() + time_offset;
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// The handlers of both signals may delete the icon: false then.
bool TimerIcon::begin() {
  timer->start();
  chronometer->reset();
  if (!chronometer->is_running()) chronometer->start();
  const AliveToken alive = alive_token();
  emit_held(begin_timer);
  return static_cast<bool>(alive);
}

bool TimerIcon::end() {
  timer->stop();
  const AliveToken alive = alive_token();
  emit_held(end_timer);
  if (!alive) return false;
  // Cleared only after the handlers ran, so they still read the final time; an offset they set is
  // overwritten here.
  time_offset = 0;
  return true;
}

void TimerIcon::start_timer(bool block) {
  // Ending a running countdown also zeroes the offset; from rest, an offset set beforehand carries
  // into the new run.
  if (timer->is_started() && !end()) return;
  if (begin()) block_input = block;
}

void TimerIcon::stop_timer() {
  end();
}

void TimerIcon::set_clock_visible(bool on) {
  clock_visible = on;
  if (get_draw_area() != nullptr) queue_redraw();
}

void TimerIcon::set_clock_color(const RGBA_Color& color) {
  clock_color = color;
  if (get_draw_area() != nullptr) queue_redraw();
}

void TimerIcon::tick() {
  queue_redraw();
  // Widened so a negative time stays negative: -500 compared with an unsigned 2000 would become
  // 4294966796 and end the countdown at once. The call comes last because its handler may delete
  // the icon.
  if (get_time() > static_cast<int64_t>(wait_time)) end();
}

bool TimerIcon::handle_event(Event* event) {
  const bool running = timer->is_started();
  if (process_click && event->type == MOUSE_BUTTON) {
    if (event->mouse_button.click) {
      if (running) return true;
      // An icon deleted by the handler took the click.
      if (!begin()) return true;
      block_input = false;
      // The starting click passes on to others, while later mouse button events are taken as long
      // as the countdown runs.
      return false;
    }
    if (running) return true;
  }
  return block_input && running;
}

void TimerIcon::draw_picture(Drawable& area, int32_t w, int32_t h, const RGBA_Color& tint) {
  const uint32_t image = static_cast<uint32_t>(get_ID());
  if (image == 0 || w <= 0 || h <= 0) return;
  const int32_t axis = tile ? 2 : 1;
  area.draw_texture(image, 0, 0, w, h, tint, axis, axis, 0);
}

// Covers the remaining part clockwise from the top centre. For r = 0.3, scaled is 2.4: two whole
// sectors, then 0.4 of the third, whose moving vertex lies tan(18 degrees), about 0.32, along its
// edge.
void TimerIcon::draw_clock(Drawable& area, int32_t w, int32_t h, float r) {
  using TimerIconLook::kSectorTable;
  auto at = [w, h](const TimerIconLook::Fraction& f) {
    return std::pair<int32_t, int32_t>(static_cast<int32_t>(std::lround(w - f.fx * w)),
                                       static_cast<int32_t>(std::lround(f.fy * h)));
  };
  const float scaled = r * TimerIconLook::kSectors;
  // At r = 1 the floor is 8, held to 7 to stay inside the table; part then becomes 1 and completes
  // the last sector.
  const int32_t whole =
      std::clamp(static_cast<int32_t>(std::floor(scaled)), 0, TimerIconLook::kSectors - 1);
  for (int32_t i = 0; i < whole; ++i) {
    const auto [x1, y1] = at(kSectorTable[i][0]);
    const auto [x2, y2] = at(kSectorTable[i][1]);
    const auto [x3, y3] = at(kSectorTable[i][2]);
    area.draw_triangle(clock_color, x1, y1, x2, y2, x3, y3);
  }
  const float part = std::clamp(scaled - static_cast<float>(whole), 0.0f, 1.0f);
  if (part <= 0.0f) return;
  const auto& row = kSectorTable[whole];
  const float t = TimerIconLook::edge_position(whole, part);
  const TimerIconLook::Fraction moving{row[1].fx + (row[2].fx - row[1].fx) * t,
                                       row[1].fy + (row[2].fy - row[1].fy) * t};
  const auto [x1, y1] = at(row[0]);
  const auto [x2, y2] = at(row[1]);
  const auto [x3, y3] = at(moving);
  area.draw_triangle(clock_color, x1, y1, x2, y2, x3, y3);
}

void TimerIcon::draw() {
  Drawable* area = get_draw_area();
  const int32_t w = get_width();
  const int32_t h = get_height();
  if (area == nullptr || w <= 0 || h <= 0) return;
  const float r = TimerIconLook::remaining(get_time(), wait_time);
  if (mode == MODE_CLOCK) {
    if (!timer->is_started() || !clock_visible) {
      PixMap::draw();
      return;
    }
    area->draw_rect(kOutline, 0, 0, w, h);
    draw_picture(*area, w, h, kHalfWhite);
    draw_clock(*area, w, h, r);
    return;
  }
  if (mode != MODE_BAR || bar_pos < 0 || bar_pos > 3) return;
  draw_picture(*area, w, h - bar_size, kWhite);
  // With w = 100 and r = 0.25 this is 25, and the rest takes w - filled = 75, so truncation leaves
  // no gap.
  const int32_t filled = static_cast<int32_t>(static_cast<float>(w) * r);
  area->fill_rect(bar_color, 0, h - bar_size, filled, bar_size);
  area->fill_rect(kBarRest, filled, h - bar_size, w - filled, bar_size);
}
