#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/i_text_provider.h"
#include "core_engine/gui/widgets/widget.h"

class ConfigItem;
class Skin;

// One line of text read from a text provider: font, colour, alignment,
// separations, optional shadow, markup and a cut with dots. Main thread only.
class Label : public Widget {
 public:
  static constexpr int32_t JUSTIFY_LEFT = 0;
  static constexpr int32_t JUSTIFY_CENTER = 1;
  static constexpr int32_t JUSTIFY_RIGHT = 2;

  // Declared first: the label's fields follow in this order.
  // Maps a new text to the one stored, when it has handlers.
  sigc::signal<std::string(const std::string&)> format;
  sigc::signal<void()> notify_mouse_enter;
  sigc::signal<void()> notify_mouse_leave;

  Label();
  ~Label() override;
  // Takes over the other label's signals (sharing their slots), text and
  // look, and shares its text provider; this label keeps its place in the
  // widget tree and its widget settings.
  Label& operator=(const Label& other);

  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void mouse_enter_hook() override;
  void mouse_leave_hook() override;
  void draw() override;
  void set_skin_internal(Skin* item) override;
  void set_config_item(ConfigItem* item) override;
  bool configure(const std::string& name, const std::string& value) override;
  virtual void set_text(const std::string& text);
  std::string get_text() const;

  int32_t get_justify() const { return justify; }
  void set_justify(int32_t value);
  bool is_show_dots() const { return show_dots; }
  void set_show_dots(bool on);
  bool is_rich_text() const { return rich_text; }
  void set_use_richtext(bool on);
  int32_t get_max_visible_length() const { return max_visible_length; }
  void set_max_visible_length(int32_t length) { max_visible_length = length; }
  void set_font(const std::string& name);
  void set_font(int32_t id);
  void set_font(const FontRef& ref);
  const FontRef& get_font() const { return font; }
  const RGBA_Color& get_color() const { return color; }
  void set_color(const RGBA_Color& new_color);
  bool get_shadow() const { return shadow; }
  void set_shadow(bool on) { shadow = on; }
  const RGBA_Color& get_shadow_color() const { return shadow_color; }
  void set_shadow_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    shadow_color.set(r, g, b, a);
  }
  void set_shadow_color(const RGBA_Color& new_color) { shadow_color = new_color; }
  // Values of 655350001 and more taken as unsigned, negatives too, are ignored.
  void set_vseparation(int32_t value);
  void set_hseparation(int32_t value);
  // In display pixels.
  int32_t get_vseparation() const;
  int32_t get_hseparation() const;
  bool get_text_crop_mode() const { return crop; }
  void set_text_crop_mode(bool on) { crop = on; }
  float get_text_scale() const { return text_scale; }
  void set_text_scale(float scale);
  // Takes over the caller's reference; null keeps the current provider.
  void set_text_provider(ITextProvider* provider);
  ITextProvider* get_text_provider() const { return text_provider; }

  // What is drawn: the text, cut and ended with "..." when show dots is on
  // and it does not fit; the provider's text without a draw area.
  std::string get_visible_text();
  // The visible text's width plus both horizontal separations; 0 without a
  // draw area.
  int32_t get_text_width();

 private:
  static bool separation_allowed(int32_t value);
  void text_changed();
  void relayout();
  // The display scale times the text scale: the scale text is measured at.
  float text_draw_scale() const;
  int32_t to_display(int32_t value) const;

  FontRef font;
  int32_t justify = JUSTIFY_LEFT;
  RGBA_Color color{0, 0, 20, 255};
  RGBA_Color shadow_color{0, 0, 0, 255};
  int32_t vseparation = 2;
  int32_t hseparation = 3;
  ITextProvider* text_provider;
  bool crop = false;
  bool shadow = false;
  bool rich_text = false;
  bool show_dots = false;
  float text_scale = 1.0f;
  int32_t max_visible_length = -1;
  sigc::connection provider_connection;
};
