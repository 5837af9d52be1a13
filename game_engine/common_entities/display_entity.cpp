/*
 * Brings up the game window, the GUI screen and the fonts, then draws the GUI frame by frame and
 * serves mode requests that arrive as messages. creation_notify does the setup in a fixed order:
 * window, GUI resource manager, custom renderers, font registry with its fonts, input, screen
 * size, signals, and one first frame. The renderer pointer taken there is shared by set_video_mode
 * and draw_frame; while it is null, or window_failed is set, draw_frame only naps between its two
 * signals. A mode asked for by message goes through set_video_mode and reaches the configuration
 * only when that succeeds.
 */
#include "game_engine/common_entities/display_entity.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/video_mode.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_resource_manager_entity.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/filereaders/xpm_reader.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/system_utilities.h"
#include "game_engine/common_entities/builtin_font_picture.h"
#include "game_engine/common_entities/display_constants.h"

namespace {

constexpr const char* kModule = "Display Entity";
constexpr const char* kSource = "game_engine/common_entities/display_entity";
// The size warning of create_builtin_fonts goes out under this name; the other log lines here use
// kModule.
constexpr const char* kFontModule = "Font Manager";

// Without a GlobalVars instance each value reads as 0, so flags count as off and sizes are passed
// on as 0.
int config_int(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars ? vars->get_int_var(name) : 0;
}

void set_config_int(const char* name, int value) {
  if (GlobalVars* vars = GlobalVars::get_instance()) vars->set_int_var(name, value);
}

// A side asked for, or the configured one when it is out of range.
int screen_side(int asked, int configured) {
  // Both ends are allowed: 1 and 16384 pass, while 0, -5 or 16385 falls back. The configured side
  // is returned unchecked.
  return asked >= 1 && asked <= display_constants::kMaxScreenSide ? asked : configured;
}

// The renderer's registry takes a new custom renderer's first reference
// and the display holds one more; without a renderer the display's is the
// first.
template <typename T>
CountedPtr<T> hold_custom_renderer(T* made) {
  Renderizer* registry = Renderizer::get_instance();
  if (registry && registry->find_custom_renderer(made->get_name()) == made) {
    // The constructor from a plain pointer adds a reference, while adopt takes over the one that
    // is there. Mixing them up would leak the renderer or free it too early.
    return CountedPtr<T>(made);
  }
  return CountedPtr<T>::adopt(made);
}

int int_or(const Message& msg, const char* name, int fallback) {
  return msg.is_var(name) ? msg.get_int_var(name) : fallback;
}

}  // namespace

DisplayEntity::DisplayEntity() : screen(std::make_unique<Screen>()) {
  auto area = std::make_unique<Drawable_GUIMesh>();
  // The plain pointer is taken before release, because the unique_ptr is empty once the mesh has
  // passed to the screen.
  draw_area = area.get();
  screen->set_draw_area(area.release());
}

DisplayEntity::~DisplayEntity() {
  // The screen goes first, so its widgets are gone before the font registry is. Left to member
  // destruction it would go last, after the custom renderers, since members die in reverse order
  // of declaration.
  screen.reset();
  FontManager::destroy();
  if (EntityManager* manager = EntityManager::get_instance()) {
    // Looked up by address and not through the gui_resource_manager member, which would dangle if
    // the entity manager had freed the entity before.
    if (manager->get_entity("gui_resource_manager", 0) != nullptr) {
      manager->kill_entity("gui_resource_manager", 0);
    }
  }
  instancing_renderer.reset();
  impostors_renderer.reset();
}

void DisplayEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("set_video_mode", &DisplayEntity::on_set_video_mode);
  add_message_handler("get_screen", &DisplayEntity::on_get_screen);
  add_message_handler("get_fullscreen_videomodes_list",
                      &DisplayEntity::on_get_fullscreen_videomodes_list);
}

void DisplayEntity::creation_notify(Message* init_msg) {
  renderer = Renderizer::get_instance();
  // Without a renderer no window opens, but the rest of the setup still runs.
  if (renderer) open_window(init_msg);
  if (EntityManager* manager = EntityManager::get_instance()) {
    auto made = std::make_unique<GUIResourceManagerEntity>();
    Entity* entity = made.get();
    // The unique_ptr lets go only after the entity manager has accepted the address. When it
    // refuses, the new entity is freed here and the member stays null.
    if (manager->create_entity("gui_resource_manager", 0, entity)) {
      made.release();
      gui_resource_manager = entity;
    }
  }

  instancing_renderer = hold_custom_renderer(new InstancingCustomRenderer());
  impostors_renderer = hold_custom_renderer(new ImpostorsCustomRenderer());

  // The registry must exist before the fonts are built: create_builtin_fonts returns at once when
  // there is none.
  FontManager::create();
  create_builtin_fonts();

  if (EventImportBase* input = EventImportBase::get_instance()) {
    input->set_toplevel_widget(screen.get());
  } else {
    log_message(
        "this entity is being initialized and Widget::event_import==NULL! define it before "
        "initializing\n",
        kModule, Logger::ERROR_MINOR, kSource, __LINE__);
  }

  if (renderer) {
    // Sized from the mode in use and not from the size asked for, because a window that was open
    // already keeps its own size.
    screen->set_size(static_cast<int32_t>(renderer->current_mode.width),
                     static_cast<int32_t>(renderer->current_mode.height));
  }

  screen->quit.connect(sigc::mem_fun(*this, &DisplayEntity::on_screen_quit));
  screen->focus_change.connect(sigc::mem_fun(*this, &DisplayEntity::on_focus_change));

  // This frame is drawn inside the creation notification, so before_draw and after_draw fire once
  // before creation_notify returns.
  draw_frame();
}

void DisplayEntity::open_window(const Message* init_msg) {
  const bool dev_mode = config_int("vg_dev_mode") != 0;
  // The answer is not needed: a window open already is used as it is. The
  // back end throws a record with "error_string" when it cannot open one.
  try {
    // Only the presence of "use_config" counts; a value of 0 selects the configured mode as well.
    if (init_msg && init_msg->is_var("use_config")) {
      renderer->open_display(static_cast<uint32_t>(config_int("vg_screen_width")),
                             static_cast<uint32_t>(config_int("vg_screen_height")),
                             static_cast<uint32_t>(config_int("vg_screen_bpp")),
                             config_int("vg_fullscreen_mode") != 0, dev_mode);
    } else {
      const int width = init_msg ? int_or(*init_msg, "screen_width", 0) : 0;
      const int height = init_msg ? int_or(*init_msg, "screen_height", 0) : 0;
      // A missing or negative side becomes 0 before the cast, since -1 as uint32_t would be
      // 4294967295. The depth comes from the configuration on this path too.
      renderer->open_display(static_cast<uint32_t>(width > 0 ? width : 0),
                             static_cast<uint32_t>(height > 0 ? height : 0),
                             static_cast<uint32_t>(config_int("vg_screen_bpp")), false, dev_mode);
    }
  } catch (const DynamicDataStruct& error) {
    // The exception ends here, so creation goes on and still makes the screen and the fonts.
    // Nothing in this class clears the flag again.
    window_failed = true;
    log_message("Can't open the display: " + error.get_str_var("error_string") + "\n", kModule,
                Logger::ERROR_SEVERE, kSource, __LINE__);
  }
}

bool DisplayEntity::set_video_mode(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen) {
  // A refused mode returns before the screen is touched, so the widgets keep their size.
  if (!renderer || !renderer->set_display_mode(width, height, bpp, fullscreen)) return false;
  screen->set_default_min_size(static_cast<int32_t>(width), static_cast<int32_t>(height));
  screen->set_size(static_cast<int32_t>(width), static_cast<int32_t>(height));
  return true;
}

void DisplayEntity::draw_frame() {
  before_draw.emit();
  // The tests run left to right, so the renderer is asked about skipping only when it exists and
  // the window opened. The nap keeps a loop around draw_frame from spinning while nothing is
  // drawn.
  if (!renderer || window_failed || renderer->is_frame_skipped()) {
    sleep_us(display_constants::kSkippedFrameSleepUs);
  } else {
    screen->draw_tree();
    renderer->gui_end_drawing();
    // end_frame presents the frame: nothing more shows it.
    renderer->end_frame();
  }
  after_draw.emit();
}

void DisplayEntity::on_set_video_mode(Message* msg) {
  const int configured_width = config_int("vg_screen_width");
  const int configured_height = config_int("vg_screen_height");
  int width = configured_width;
  int height = configured_height;
  if (msg->is_var("resolution")) {
    const std::string text = msg->get_str_var("resolution");
    // For "1280x720" the x is at 4: the first four characters give 1280 and the text from 5 on
    // gives 720. "800x" leaves an empty height, which atoi reads as 0, so the configured height is
    // used. Text without a small x keeps both configured sides.
    const size_t x = text.find('x');
    if (x != std::string::npos) {
      width = screen_side(std::atoi(text.substr(0, x).c_str()), configured_width);
      height = screen_side(std::atoi(text.c_str() + x + 1), configured_height);
    }
  } else {
    width = screen_side(msg->get_int_var("width"), configured_width);
    height = screen_side(msg->get_int_var("height"), configured_height);
  }

  // Copied before the switch, because the answer reports the mode that was in use until now.
  const VideoMode previous = renderer ? renderer->current_mode : VideoMode{};
  const int configured_bpp = config_int("vg_screen_bpp");
  int bpp = int_or(*msg, "bpp", configured_bpp);
  if (bpp < 1 || bpp > display_constants::kMaxBitsPerPixel) bpp = configured_bpp;
  // Without "fullscreen" in the message the window stays as it is, full screen or windowed.
  const bool fullscreen =
      msg->is_var("fullscreen") ? msg->get_int_var("fullscreen") != 0 : previous.fullscreen != 0;

  char line[160];
  std::snprintf(line, sizeof line, "Setting %i x %i x %i%s video mode\n", width, height, bpp,
                fullscreen ? " fullscreen" : "");
  // Logged before the attempt, so the line also appears for a mode that is then refused.
  log_message(line, kModule, Logger::INFO, kSource, __LINE__);

  const bool changed = set_video_mode(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      static_cast<uint32_t>(bpp > 0 ? bpp : 0), fullscreen);
  // A refused mode leaves the configuration alone. The full-screen choice is not stored even on
  // success.
  if (changed) {
    set_config_int("vg_screen_width", width);
    set_config_int("vg_screen_height", height);
    set_config_int("vg_screen_bpp", bpp);
  }
  if (msg->is_var("no_response")) return;

  auto* reply = new Message;
  reply->set_int_var("previous_screen_width", static_cast<int32_t>(previous.width));
  reply->set_int_var("previous_screen_height", static_cast<int32_t>(previous.height));
  reply->set_int_var("previous_screen_bpp", static_cast<int32_t>(previous.bits_per_pixel));
  // The answer has the same type either way; a receiver tells failure by the presence of
  // "error_code".
  if (!changed) {
    Renderizer::VideoError error =
        renderer ? renderer->take_video_error() : Renderizer::VideoError{};
    reply->set_int_var("error_code", error.code);
    reply->set_str_var("error_string", error.text.c_str());
  }
  send_message("video_mode_changed", msg->get_sender_name(), msg->get_sender_instance(), reply);
}

void DisplayEntity::on_get_screen(Message* msg) {
  if (refused_from_network(msg)) return;
  auto* reply = new Message;
  // The display keeps ownership, so a receiver must drop the pointer before the display entity is
  // destroyed.
  reply->set_pointer_var("screen_ptr", screen.get());
  send_message("set_screen", msg->get_sender_name(), msg->get_sender_instance(), reply);
}

void DisplayEntity::on_get_fullscreen_videomodes_list(Message* msg) {
  // This also refreshes the member that draw_frame and set_video_mode use. Without a renderer the
  // answer still goes out, with an empty list.
  renderer = Renderizer::get_instance();
  std::vector<DynamicDataStruct> modes;
  if (renderer) {
    for (const VideoMode& mode : renderer->get_video_mode_list()) {
      if (mode.fullscreen == 0) continue;
      DynamicDataStruct record;
      record.set_int_var("width", static_cast<int32_t>(mode.width));
      record.set_int_var("height", static_cast<int32_t>(mode.height));
      record.set_int_var("bpp", static_cast<int32_t>(mode.bits_per_pixel));
      modes.push_back(record);
    }
  }
  auto* reply = new Message;
  reply->set_dynamic_data_struct_array_var("fullscreen_modes_ptr", &modes);
  send_message("set_fullscreen_videomodes_list", msg->get_sender_name(), msg->get_sender_instance(),
               reply);
}

void DisplayEntity::on_screen_quit() {
  EntityManager* manager = EntityManager::get_instance();
  Entity* program = manager ? manager->get_entity("program", 0) : nullptr;
  if (!program) return;
  Message* request = new_msg();
  request->set_recipient("program", 0);
  // When the program entity does not take the message it is still ours, so it is freed here.
  if (!program->input_message("request_quit", request)) delete_msg(request);
}

void DisplayEntity::on_focus_change(bool focused) {
  set_config_int("cl_cpu_idle_time", focused ? display_constants::kFocusedIdleTime
                                             : display_constants::kUnfocusedIdleTime);
}

void DisplayEntity::create_builtin_fonts() {
  const std::vector<const char*>& lines = builtin_font_picture();
  create_builtin_fonts(lines.data(), lines.size());
}

void DisplayEntity::create_builtin_fonts(const char* const* xpm_lines, size_t line_count) {
  FontManager* fonts = FontManager::get_singleton_instance();
  if (!fonts) return;
  XPMReader reader;
  reader.load(xpm_lines, line_count);
  const int width = reader.get_width();
  const int height = reader.get_height();
  if (width != display_constants::kBuiltinFontSize ||
      height != display_constants::kBuiltinFontSize) {
    log_message("Default_font isn't 256x256\n", kFontModule, Logger::WARNING, kSource, __LINE__);
  }
  // Intensity bytes: the lit pixels' brightness, nothing where the picture
  // is transparent.
  std::vector<uint8_t> intensity;
  // When decoding fails the vector stays empty and build_grid gets a null picture; both fonts are
  // registered all the same.
  if (reader.decode(0)) {
    const uint8_t* rgba = reader.get_data();
    intensity.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < intensity.size(); ++i) {
      const uint8_t* p = rgba + i * 4;
      // The sum is computed as int, so white gives 765 / 3 = 255 without overflow. Black gives 0,
      // which makes the glyphs' shadow equal to the empty pixels.
      intensity[i] = p[3] == 0 ? 0 : static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
  }
  CharSet every_character;
  every_character.add_range(0, 256);
  CSPFont font = CSPFont::adopt(new Font());
  // A row of 256 pixels holds 28 whole cells of 9, with 4 pixels left over. Character 65 is 2 * 28
  // + 9, so its cell starts at x 81, y 18.
  font->build_grid(intensity.empty() ? nullptr : intensity.data(), static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height), display_constants::kGlyphCellWidth,
                   display_constants::kGlyphCellHeight, every_character);
  Glyph blank;
  blank.kind = Glyph::BLANK;
  // Set after build_grid, so that it replaces the cell the grid gave to this character.
  font->set_glyph(display_constants::kBlankCharacter, blank);

  font->set_description(FontDescription("default_font", ""));
  fonts->set_default_font(font);
  // Cloned once the glyphs are complete, so both fonts have the same ones. Renaming the font
  // itself instead would rename the default font.
  CSPFont fixed = font->clone_font();
  fixed->set_description(FontDescription("fixed_font", ""));
  fonts->set_second_font(fixed);
}

std::unique_ptr<Entity> make_display_entity() {
  return std::make_unique<DisplayEntity>();
}
