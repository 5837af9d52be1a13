#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"

class Skin;

// Shows one GUI texture, stretched or tiled and tinted with the icon
// colour, with an optional over image, a shadowed text in the bottom-right
// corner, a colour wash and a fixed or continuous rotation. Textures asked
// for by resource number or name are handles of the GUI resource manager,
// which the pixmap gives back when it replaces them and when it goes.
class PixMap : public Widget {
 public:
  static constexpr int32_t kPriority = 100;

  PixMap();
  ~PixMap() override;

  int32_t get_ID() const { return image_style.get_texture_ID(); }
  // An id the pixmap does not own; the owned handle is given back.
  void set_ID(int32_t id);
  void set_resource(int32_t number);
  void set_resource(const std::string& name);
  // A number below 1 clears the over image.
  void set_over_resource(int32_t number);
  void set_over_resource(const std::string& name);
  void set_tile(bool on);
  bool get_tile() const { return tile; }
  void set_over_text(const std::string& text);
  void clear_over_text() { set_over_text(std::string()); }
  const std::string& get_over_text() const { return over_text; }
  void set_over_text_font(int32_t font_id);
  void set_icon_alpha(uint8_t alpha);
  const RGBA_Color& get_icon_color() const { return icon_color; }
  void set_over_color(const RGBA_Color& color);
  void clear_over_color() { set_over_color(RGBA_Color(255, 255, 255, 0)); }
  const RGBA_Color& get_over_color() const { return over_color; }
  void set_rotation(float degrees);
  float get_rotation() const { return rotation; }
  // Degrees per 60-Hz frame; the timer "pixmap_timer" runs while it is not 0.
  void set_auto_rotate(float speed);
  float get_auto_rotate() const { return auto_rotate_speed; }
  const FrameTimerEvent* get_rotation_timer() const { return rotation_timer.get(); }
  uint32_t get_image_handle() const { return image_handle; }
  uint32_t get_over_image_handle() const { return over_image_handle; }

  // ---- Widget
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void draw() override;
  void set_skin_internal(Skin* item) override;
  bool configure(const std::string& name, const std::string& value) override;

 protected:
  // Takes `handle` as the owned image, giving the previous one back.
  void replace_image(uint32_t handle);
  void replace_over_image(uint32_t handle);
  void changed();
  void rotation_tick();
  static void give_back(uint32_t& handle);

  bool tile = false;
  StyleBox image_style;
  int32_t over_text_font = 0;
  RGBA_Color icon_color{255, 255, 255, 255};
  RGBA_Color over_color{255, 255, 255, 0};
  std::string over_text;
  uint32_t image_handle = 0;
  uint32_t over_image_handle = 0;
  float rotation = 0.0f;
  float auto_rotate_speed = 0.0f;
  std::unique_ptr<FrameTimerEvent> rotation_timer;
  std::unique_ptr<Chronometer> rotation_clock;
};
