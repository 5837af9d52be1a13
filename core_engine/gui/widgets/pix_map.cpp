/*
 * Draws a texture with its optional overlays and keeps track of which texture handles must go back
 * to the resource manager. image_style holds the id that is drawn, while image_handle is set only
 * when that id came from the manager, so a foreign id is shown but not released here. Setters
 * store their value and queue a redraw. For continuous rotation a frame timer calls
 * rotation_tick(), which advances the angle that draw() uses by the time measured on a clock.
 */
#include "core_engine/gui/widgets/pix_map.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/pix_map_constants.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/math/vector2d.h"

namespace {

const RGBA_Color kOpaqueWhite(255, 255, 255, 255);

// The corners of (0, 0, w, h) turned by `degrees` about the centre, in the
// order top left, top right, bottom left, bottom right.
std::array<Point, 4> turned_corners(int32_t w, int32_t h, float degrees) {
  // Each corner is an offset from the centre, rotated and moved back. For 100 by 50 at 90 degrees
  // the top left offset (-50, -25) lands on (75, -25), so corners can lie outside the widget's
  // rectangle.
  const double angle = static_cast<double>(degrees) * M_PI / 180.0;
  const double c = std::cos(angle), s = std::sin(angle);
  const double cx = w / 2.0, cy = h / 2.0;
  const double hx = w / 2.0, hy = h / 2.0;
  const std::array<std::array<double, 2>, 4> offsets = {
      {{-hx, -hy}, {hx, -hy}, {-hx, hy}, {hx, hy}}};
  std::array<Point, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    const double dx = offsets[i][0], dy = offsets[i][1];
    out[i] = Point(static_cast<int32_t>(std::lround(cx + dx * c - dy * s)),
                   static_cast<int32_t>(std::lround(cy + dx * s + dy * c)));
  }
  return out;
}

}  // namespace

PixMap::PixMap() {
  queue_redraw();
  set_allow_focus(false);
  config_widget("PixMap");
  set_skin_item("pixmap");
  image_style.set_mode(StyleBox::TEXTURE);
  image_style.set_texture_ID(0);
}

PixMap::~PixMap() {
  // The timer's handler captures this, so the timer is stopped and destroyed before the clock and
  // the handles it runs beside.
  if (rotation_timer) rotation_timer->stop();
  rotation_timer.reset();
  rotation_clock.reset();
  give_back(image_handle);
  give_back(over_image_handle);
}

void PixMap::give_back(uint32_t& handle) {
  // Zero means that nothing is owned. The handle is zeroed below even when there is no manager, so
  // a repeated call does nothing.
  if (handle == 0) return;
  if (GUIResourceManager* manager = GUIResourceManager::get_instance()) {
    manager->release_texture(handle);
  }
  handle = 0;
}

void PixMap::changed() {
  notify_update();
  queue_redraw();
}

void PixMap::set_ID(int32_t id) {
  // This leaves image_handle at 0, which marks the new id as not owned: neither a later
  // replacement nor the destructor releases it.
  give_back(image_handle);
  image_style.set_texture_ID(id);
  changed();
}

void PixMap::replace_image(uint32_t handle) {
  // The caller has already fetched the new handle, so the old one is given up only after the new
  // one is held. A handle of 0 leaves no image.
  give_back(image_handle);
  image_handle = handle;
  image_style.set_texture_ID(static_cast<int32_t>(handle));
  changed();
}

void PixMap::replace_over_image(uint32_t handle) {
  give_back(over_image_handle);
  over_image_handle = handle;
  changed();
}

void PixMap::set_resource(int32_t number) {
  GUIResourceManager* manager = GUIResourceManager::get_instance();
  replace_image(manager ? manager->get_texture(number, kPriority) : 0);
}

void PixMap::set_resource(const std::string& name) {
  GUIResourceManager* manager = GUIResourceManager::get_instance();
  replace_image(manager ? manager->get_image(name.c_str(), kPriority) : 0);
}

void PixMap::set_over_resource(int32_t number) {
  if (number < 1) {
    replace_over_image(0);
    return;
  }
  GUIResourceManager* manager = GUIResourceManager::get_instance();
  replace_over_image(manager ? manager->get_texture(number, kPriority) : 0);
}

void PixMap::set_over_resource(const std::string& name) {
  GUIResourceManager* manager = GUIResourceManager::get_instance();
  replace_over_image(manager ? manager->get_image(name.c_str(), kPriority) : 0);
}

void PixMap::set_tile(bool on) {
  tile = on;
  changed();
}

void PixMap::set_over_text(const std::string& text) {
  over_text = text;
  changed();
}

void PixMap::set_over_text_font(int32_t font_id) {
  over_text_font = font_id;
  queue_redraw();
}

void PixMap::set_icon_alpha(uint8_t alpha) {
  icon_color.alpha = alpha;
  changed();
}

void PixMap::set_over_color(const RGBA_Color& color) {
  over_color = color;
  changed();
}

void PixMap::set_rotation(float degrees) {
  rotation = degrees;
  changed();
}

void PixMap::set_auto_rotate(float speed) {
  auto_rotate_speed = speed;
  // The timer exists exactly while the speed is not 0. Going from one non-zero speed to another
  // keeps it running and just changes the stored speed; going to 0 removes it and leaves the
  // picture at its current angle.
  if (speed != 0.0f && !rotation_timer) {
    rotation_clock = std::make_unique<Chronometer>(true);
    rotation_timer = std::make_unique<FrameTimerEvent>("pixmap_timer", 1u, 1u);
    rotation_timer->event.connect([this] { rotation_tick(); });
    rotation_timer->start();
  } else if (speed == 0.0f && rotation_timer) {
    rotation_timer->stop();
    rotation_timer.reset();
    rotation_clock.reset();
  }
}

void PixMap::rotation_tick() {
  using namespace PixMapConstants;
  const int64_t elapsed = std::clamp<int64_t>(rotation_clock ? rotation_clock->get_time() : 0,
                                              kMinElapsedMs, kMaxElapsedMs);
  // At speed 2, 33 ms is about 1.98 frames and turns the picture by about 3.96 degrees. A stall of
  // 500 ms would be 30 frames but is cut to 4, so the picture moves 8 degrees instead of jumping.
  const float step = std::min(static_cast<float>(elapsed) / kFrameMs, kMaxStep);
  rotation += auto_rotate_speed * kRotationScale * step;
  queue_redraw();
  if (rotation_clock) {
    // Restarted on each tick so that the next reading covers only the time since this one.
    rotation_clock->reset();
    rotation_clock->start();
  }
}

int32_t PixMap::get_min_width_internal() {
  return scale_value(Widget::get_min_width_internal());
}

int32_t PixMap::get_min_height_internal() {
  return scale_value(Widget::get_min_height_internal());
}

void PixMap::draw() {
  Drawable* area = get_draw_area();
  const int32_t w = get_width();
  const int32_t h = get_height();
  if (!area || w <= 0 || h <= 0) return;
  const uint32_t image = static_cast<uint32_t>(get_ID());
  // Tiling and the icon colour take part only in this unrotated branch; the rotated one maps the
  // whole texture once onto a quad, drawn with opaque white.
  if (rotation == 0.0f) {
    const int32_t mode = tile ? 2 : 1;
    if (image != 0) area->draw_texture(image, 0, 0, w, h, icon_color, mode, mode, 0);
    if (over_image_handle != 0) {
      area->draw_texture(over_image_handle, 0, 0, w, h, icon_color, mode, mode, 0);
    }
  } else {
    const std::array<Point, 4> corners = turned_corners(w, h, rotation);
    // In the same order as turned_corners() returns its points; changing one order alone would
    // twist the picture.
    const std::array<Vector2D, 4> uvs = {Vector2D(0, 0), Vector2D(1, 0), Vector2D(0, 1),
                                         Vector2D(1, 1)};
    if (image != 0) area->draw_texture_quad(image, corners, uvs, kOpaqueWhite, 0);
    if (over_image_handle != 0) {
      area->draw_texture_quad(over_image_handle, corners, uvs, kOpaqueWhite, 0);
    }
  }
  if (!over_text.empty()) {
    FontRef font;
    font.id = static_cast<uint32_t>(over_text_font);
    const int32_t tw = area->get_text_width(over_text, font);
    const int32_t th = area->get_font_height(font, 1.0f);
    const RGBA_Color black("#000000"), white("#FFFFFF");
    // Black copies one pixel to either side diagonally, then white on top. With a width of 64 and
    // a text width of 20, black starts at 41 and 43 and white at 42.
    area->draw_text(w - 3 - tw, h - 3 - th, over_text, black, font, false, false);
    area->draw_text(w - 1 - tw, h - 1 - th, over_text, black, font, false, false);
    area->draw_text(w - 2 - tw, h - 2 - th, over_text, white, font, false, false);
  }
  // Drawn last, so the wash covers the images and the text alike.
  if (over_color.alpha != 0) area->fill_rect(over_color, 0, 0, w, h);
}

void PixMap::set_skin_internal(Skin* item) {
  if (!item) return;
  if (item->is_var("texture_id")) {
    // The skin's id is shown without being owned, so the handle held so far is given back first.
    // The over image is not touched.
    give_back(image_handle);
    image_style.set_texture_ID(Skin::get_texture_id(*item, "texture_id"));
    changed();
  }
  if (item->is_var("size")) {
    const Area size = Skin::get_size(*item, "size");
    set_default_min_size(size.width, size.height);
  }
}

bool PixMap::configure(const std::string& name, const std::string& value) {
  if (name == "src") {
    set_resource(value);
    return true;
  }
  return Widget::configure(name, value);
}
