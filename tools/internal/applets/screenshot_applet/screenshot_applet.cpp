#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"

#include <string>
#include <utility>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/gui/widgets/area_coord.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "tools/internal/applets/screenshot_applet/screenshot_name.h"
#include "tools/internal/applets/screenshot_applet/screenshot_settings.h"

namespace {

constexpr const char* kModule = "Screenshot";
constexpr const char* kSource = "tools/internal/applets/screenshot_applet/screenshot_applet";

std::string config_str(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_str_var(name) : std::string();
}

}  // namespace

std::unique_ptr<Entity> ScreenshotApplet::create() {
  return std::make_unique<ScreenshotApplet>();
}

ScreenshotApplet::ScreenshotApplet() : notice_timer("screenshot_notice") {}

ScreenshotApplet::~ScreenshotApplet() {
  format_connection.disconnect();
  notice_timer.stop();
  // The notice may sit in the gallery's capture widget: it goes first.
  notice.reset();
  gallery.reset();
  button.reset();
}

void ScreenshotApplet::register_message_handlers() {
  NativeAppEntity::register_message_handlers();
  add_message_handler("take_screenshot", &ScreenshotApplet::on_take_screenshot);
}

void ScreenshotApplet::on_created(Message* init_msg) {
  last_handle = 0;
  button = std::make_unique<Button>();
  notice = std::make_unique<Label>();
  if (init_msg && init_msg->is_var("show_button") && init_msg->get_int_var("show_button") == 0) {
    button->hide();
  }
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    format_connection =
        vars->get_variable_signal("vg_screenshot_format").connect([this](const char*) {
          update_format();
        });
  }
  notice_timer.set_wait_time(screenshot_settings::kNoticeMilliseconds);
  notice_timer.set_retrigger_interval(0);
  notice_timer.set_hook<ScreenshotApplet, &ScreenshotApplet::hide_notice>(this);
}

void ScreenshotApplet::set_screen(Screen* screen) {
  if (!button || !notice) return;
  button->set_text(screenshot_settings::kButtonText);
  button->push.connect([this] { take_screenshot(nullptr); });
  notice->set_text("");
  notice->set_shadow(true);
  notice->set_color(RGBA_Color(255, 255, 255, 255));
  notice->change_priority(screenshot_settings::kNoticePriority);
  if (screen) screen->add_child(button.get());
}

void ScreenshotApplet::on_destroy() {
  format_connection.disconnect();
  notice_timer.stop();
  notice.reset();
  gallery.reset();
  button.reset();
}

void ScreenshotApplet::on_take_screenshot(Message* msg) {
  if (!msg) return;
  if (msg->is_from_network()) {
    log_message("A screenshot request from the network was refused\n", kModule, Logger::WARNING,
                kSource, __LINE__);
    return;
  }
  Request request;
  request.save_now = msg->is_var("save_now");
  if (msg->is_var("filename")) {
    request.name = checked_screenshot_name(msg->get_str_var("filename"));
  } else {
    request.name = make_screenshot_name();
  }
  if (Renderizer* renderer = Renderizer::get_instance()) {
    renderer->note_screenshot_name(request.name);
  }
  if (msg->is_var("target_widget") &&
      msg->get_var_type("target_widget") == DynamicDataStruct::T_POINTER) {
    request.target = static_cast<Widget*>(msg->get_pointer_var("target_widget"));
  }
  take_screenshot(&request);
}

void ScreenshotApplet::take_screenshot(const Request* request) {
  if (!button || !notice) return;
  Widget* capture = request && request->target ? request->target : nullptr;
  if (!capture) {
    capture = button.get();
    while (capture->get_parent()) capture = capture->get_parent();
  }
  if (!gallery) {
    gallery = std::make_unique<ScreenshotWindow>();
    Skin& skin = SkinLoader::load_skin(config_str("vg_gui_skin"));
    if (!skin.empty()) {
      gallery->set_skin(skin, true);
      notice->set_skin(skin);
    }
    update_format();
    capture->add_child(gallery.get());
  }
  Renderizer* renderer = Renderizer::get_instance();
  if (gallery->is_visible()) {
    gallery->hide();
    capture->queue_redraw();
    const int32_t x = capture->get_global_x();
    const int32_t y = capture->get_global_y();
    capture->draw_tree(AreaCoord(x, y, x + capture->get_width(), y + capture->get_height()));
    if (renderer) {
      // The GUI's drawing is flushed by its end, then the frame is shown.
      renderer->gui_end_drawing();
      renderer->end_frame();
    }
  }
  auto image = std::make_shared<BitMap>();
  image->create(BITMAP_RGB8, capture->get_width(), capture->get_height());
  if (renderer && !image->is_empty()) {
    renderer->read_pixels(capture->get_global_x(), capture->get_global_y(), *image);
  }
  if (image->is_empty()) {
    log_message("Nothing to capture: the widget is " + std::to_string(capture->get_width()) +
                    " x " + std::to_string(capture->get_height()) + "\n",
                kModule, Logger::WARNING, kSource, __LINE__);
    return;
  }

  const uint32_t handle = SteamworksLibrary::get_instance().write_screenshot(
      image->get_pixels(), static_cast<uint32_t>(image->get_data_size()), image->get_width(),
      image->get_height());
  if (handle != 0) {
    last_handle = handle;
    notice->set_text(screenshot_settings::kNoticeText);
    notice->unparent();
    capture->add_child(notice.get());
    notice->set_width(capture->get_width());
    notice->set_justify(1);
    notice_timer.start();
    return;
  }
  if (!request || !request->save_now) {
    gallery->show();
    gallery->show_controls(true);
    gallery->set_size(1, 1);
    gallery->add_screenshot(std::move(image), make_screenshot_name());
    return;
  }
  gallery->show();
  gallery->show_controls(false);
  gallery->set_size(1, 1);
  gallery->add_screenshot(std::move(image), request->name);
  gallery->save(request->name);
}

void ScreenshotApplet::hide_notice() {
  if (notice) notice->unparent();
}

void ScreenshotApplet::update_format() {
  const std::string value = config_str("vg_screenshot_format");
  const std::string format = value == "jpg" ? "jpg" : "png";
  if (gallery) gallery->set_format(format);
}
