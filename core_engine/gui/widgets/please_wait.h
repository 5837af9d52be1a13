#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"

class Skin;

// The loading screens' busy indicator: a centred text with running dots,
// a spinning icon, a thin progress bar, optional shading bands, and a
// fade-out into a bound widget once the progress reaches 100. Ticks every
// frame. Main thread only.
class PleaseWait : public Widget {
 public:
  static constexpr int32_t STATE_RUNNING = 0;
  static constexpr int32_t STATE_FADING = 1;
  static constexpr int32_t STATE_ENDED = 2;

  PleaseWait();
  ~PleaseWait() override;

  void set_text(const std::string& new_text);
  const std::string& get_text() const { return text; }
  int32_t get_text_width();
  void set_text_scale(float scale);
  float get_text_scale() const { return text_scale; }
  // By name the style stays; by id it goes back to the default.
  void set_font(const std::string& name);
  void set_font(int32_t id);
  // The previous texture id is returned.
  uint32_t set_icon(const std::string& name);
  uint32_t set_icon(int32_t resource);
  uint32_t get_icon() const { return icon; }
  void set_color(const RGBA_Color& color);
  void set_bar_color(const RGBA_Color& color);
  void set_border_color(const RGBA_Color& color);
  void set_shadow_color(const RGBA_Color& color);
  const RGBA_Color& get_color() const { return text_color; }
  const RGBA_Color& get_bar_color() const { return bar_color; }
  const RGBA_Color& get_border_color() const { return border_color; }
  const RGBA_Color& get_shadow_color() const { return shadow_color; }
  void set_progress(int32_t progress);
  int32_t get_progress() const { return target_progress; }
  int32_t get_shown_progress() const { return shown_progress; }
  void end();
  void bind_with(Widget* widget);
  void finalize();
  void restart_all();
  int32_t get_state() const { return state; }
  float get_alpha() const { return alpha; }
  float get_spinner_angle() const { return spinner_angle; }
  int32_t get_frame_count() const { return frame_count; }
  // The text with the dots of the current run time.
  std::string get_shown_text() const;

  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void draw() override;
  void set_skin_internal(Skin* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 private:
  void tick();
  void decide_ending();
  float draw_scale() const;
  int32_t get_text_height();
  void start_timing();

  std::string text = "Please wait";
  float text_scale = 1.0f;
  FontRef font;
  RGBA_Color text_color{255, 255, 255, 255};
  RGBA_Color bar_color{0, 0, 0, 0};
  RGBA_Color shadow_color{0, 0, 0, 255};
  RGBA_Color border_color{0, 0, 0, 0};
  uint32_t icon = 0;
  float fade_time = 0.5f;
  float spinner_angle = 0.0f;
  float alpha = 1.0f;
  int32_t target_progress = 0;
  int32_t shown_progress = 0;
  Widget* bound = nullptr;
  int32_t frame_count = 0;
  std::unique_ptr<FrameTimerEvent> frame_timer;
  std::unique_ptr<Chronometer> tick_chronometer;
  std::unique_ptr<Chronometer> run_chronometer;
  int32_t state = STATE_RUNNING;
  // Forgets a bound widget that is destroyed first.
  sigc::connection bound_connection;
};
