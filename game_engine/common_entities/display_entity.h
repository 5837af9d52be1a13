#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/custom_renderers/impostors_custom_renderer.h"
#include "core_engine/graphics/engine3d/custom_renderers/instancing_custom_renderer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Drawable;
class Renderizer;
class Screen;

// The entity "display":0. It opens the game window through the renderer,
// owns the top-level GUI screen every application draws into, creates the
// GUI resource manager, the font registry with its two built-in fonts and
// the engine's two custom renderers, and draws the GUI once a frame between
// before_draw and after_draw. Main thread only.
//
// Its creation notification opens the window: with {"use_config"} at
// vg_screen_width x vg_screen_height x vg_screen_bpp, full screen as
// vg_fullscreen_mode says; without it at the init message's "screen_width"
// x "screen_height", windowed. Create it after the renderer and the input
// system (EventImportBase), and after "program":0, which the screen's quit
// signal asks to quit.
//
// Messages:
// - "set_video_mode" {"resolution" "WxH" | "width", "height"; "bpp";
//   "fullscreen"; "no_response"}: switches the mode, stores the size and
//   depth in the configuration and, unless "no_response", answers
//   "video_mode_changed" {"previous_screen_width", "previous_screen_height",
//   "previous_screen_bpp"; on failure also "error_code", "error_string"}.
// - "get_screen": answers "set_screen" {"screen_ptr"}.
// - "get_fullscreen_videomodes_list": answers
//   "set_fullscreen_videomodes_list" {"fullscreen_modes_ptr": records of
//   "width", "height", "bpp"}.
// "get_screen" hands out a pointer: one from the network is refused with a
// log line.
class DisplayEntity : public Entity {
 public:
  // Makes the screen and its draw area; the window opens at creation.
  DisplayEntity();
  // Deletes the screen, destroys the font registry, kills
  // "gui_resource_manager":0 when it exists and lets go of the custom
  // renderers.
  ~DisplayEntity() override;

  void register_message_handlers() override;
  void creation_notify(Message* init_msg) override;

  // The screen applications draw on; owned by the display.
  Screen* get_screen() const { return screen.get(); }
  // Applies the mode through the renderer; on success sizes the screen (and
  // its default minimum size) to width x height. No log, no answer, no
  // change of the configuration. False when the renderer refuses it; its
  // video error then says why.
  bool set_video_mode(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen);
  // The frame's drawing step: before_draw; unless the renderer skips the
  // frame (or there is no window), the widget tree, the renderer's GUI end,
  // end_frame (which shows the frame); after_draw.
  void draw_frame();
  // True when the back end could not open the window (logged at
  // ERROR_SEVERE with its reason): nothing is drawn then, and the program
  // cannot go on.
  bool window_failed_to_open() const { return window_failed; }

  // Builds "default_font" (the registry's default font) and "fixed_font"
  // (its second font) from a 256 x 256 XPM of the colours " " (none), "."
  // (black) and "+" (white) laid out in 9 x 9 cells, character c in cell c
  // row by row; character 32 is blank. Another size is logged and still
  // used. Needs the renderer and the font registry.
  static void create_builtin_fonts(const char* const* xpm_lines, size_t line_count);
  // create_builtin_fonts with the display's own picture.
  static void create_builtin_fonts();

  sigc::signal<void()> before_draw;
  sigc::signal<void()> after_draw;

 private:
  void open_window(const Message* init_msg);
  void on_set_video_mode(Message* msg);
  void on_get_screen(Message* msg);
  void on_get_fullscreen_videomodes_list(Message* msg);
  void on_screen_quit();
  void on_focus_change(bool focused);

  Renderizer* renderer = nullptr;
  std::unique_ptr<Screen> screen;
  // Owned by the screen.
  Drawable* draw_area = nullptr;
  // Owned by the entity manager.
  Entity* gui_resource_manager = nullptr;
  CountedPtr<InstancingCustomRenderer> instancing_renderer;
  CountedPtr<ImpostorsCustomRenderer> impostors_renderer;
  bool window_failed = false;
};

// The factory of the entity type "display".
std::unique_ptr<Entity> make_display_entity();
