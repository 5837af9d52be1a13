/*
 * Draws a round mini-map in layers: map or background first, then the overlay, then the markers.
 * Setters store state, and most queue a redraw; draw() then does the work. With tiles present,
 * compose() picks the map region around the player, asks for the images it lacks and rebuilds one
 * cached texture when the view enters another cell, and draw_disc() cuts a circle out of it.
 * Markers and hover tests share offset_of() and the zoom factor, so a marker is hovered where it
 * is drawn. Tiles must be added before set_map_size(), which derives the world-to-pixel ratios
 * from them.
 */
#include "games/orvane_online/lib/client/widgets/compass_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "games/orvane_online/lib/client/widgets/compass_constants.h"

namespace cc = compass_constants;

namespace {

const char* const kModule = "CompassWidget";
const RGBA_Color kWhite(255, 255, 255, 255);

GUIResourceManager* resources() {
  return GUIResourceManager::get_instance();
}

// The four corners of a whole texture, in the strip order the draw areas
// take: top left, top right, bottom left, bottom right.
std::array<Vector2D, 4> whole_texture() {
  return {Vector2D(0, 0), Vector2D(1, 0), Vector2D(0, 1), Vector2D(1, 1)};
}

// Brings an angle into [-pi, pi).
float wrap_angle(float a) {
  // fmod keeps the sign of its first argument, so a negative remainder is lifted by a full turn
  // before pi is taken off again. An angle of 3pi/2 becomes 5pi/2, then pi/2, and returns -pi/2;
  // pi itself returns -pi.
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  a = std::fmod(a + std::numbers::pi_v<float>, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a - std::numbers::pi_v<float>;
}

// Whether the tile has pixels in the region [x1, x2) x [y1, y2). Asking only
// whether it holds one of the region's corners would leave out a tile
// smaller than the region that lies inside it (zoom 3's region is 1024
// map pixels wide).
bool overlaps(const CompassMapTile& tile, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Both ranges are half-open, so tiles that only touch do not overlap: a tile at x 0 with width
  // 256 is not needed by a region starting at 256.
  return tile.x < x2 && x1 < tile.x + tile.width && tile.y < y2 && y1 < tile.y + tile.height;
}

}  // namespace

// The 25 is the marker table's initial bucket count, not a limit or a number of markers.
CompassWidget::CompassWidget() : markers_(25) {
  if (GUIResourceManager* gui = resources()) {
    arrow_texture_ = gui->get_texture(cc::kArrowImage, cc::kTexturePriority);
  }
  // This size must equal that of the dynamic texture made in add_map_texture(), because the upload
  // in compose() passes only a pixel pointer.
  composed_.create(BITMAP_RGBA8, cc::kComposedSize, cc::kComposedSize);
}

CompassWidget::~CompassWidget() {
  if (GUIResourceManager* gui = resources()) {
    if (overlay_texture_ != 0) gui->release_texture(overlay_texture_);
    if (background_texture_ != 0) gui->release_texture(background_texture_);
    // The arrow's texture was taken at construction: it goes back too.
    if (arrow_texture_ != 0) gui->release_texture(arrow_texture_);
  }
  // The map texture was created by the renderer, not taken from the resource manager, so it goes
  // back to the renderer.
  if (map_texture_ != 0) {
    if (Renderizer* renderer = Renderizer::get_instance()) {
      renderer->delete_dynamic_texture(map_texture_);
    }
  }
  for (auto& [id, dob] : markers_) release_icon(dob);
}

// ---- setters ----

void CompassWidget::redraw_after_change() {
  notify_update();
  queue_redraw();
}

void CompassWidget::rotate(float angle) {
  // While tiles are loading, even an unchanged value queues a redraw. That gives compose() another
  // chance to find the images loaded; the other setters that test pending_ do the same.
  if (angle == rotation_ && !pending_) return;
  rotation_ = angle;
  redraw_after_change();
}

void CompassWidget::set_translate(int32_t x, int32_t y) {
  if (x == translate_x_ && y == translate_y_ && !pending_) return;
  translate_x_ = x;
  translate_y_ = y;
  redraw_after_change();
}

void CompassWidget::set_scale(float scale) {
  if (scale == scale_ && !pending_) return;
  scale_ = scale;
  redraw_after_change();
}

void CompassWidget::set_player_position(float x, float y, float z) {
  if (x == player_.x && y == player_.y && z == player_.z && !pending_) return;
  player_ = Vector3D(x, y, z);
  redraw_after_change();
}

// Shared by the overlay and the background. The old handle is released before the new one
// overwrites it, and 0 stands for no texture, which the drawing code skips.
void CompassWidget::replace_texture(uint32_t& handle, int32_t image) {
  GUIResourceManager* gui = resources();
  if (gui && handle != 0) gui->release_texture(handle);
  handle = gui ? gui->get_texture(image, cc::kTexturePriority) : 0;
  redraw_after_change();
}

void CompassWidget::set_texture(int32_t image) {
  replace_texture(overlay_texture_, image);
}

void CompassWidget::set_background_texture(int32_t image) {
  replace_texture(background_texture_, image);
}

void CompassWidget::add_map_texture(int32_t x, int32_t y, float /*unused*/, int32_t size,
                                    int32_t image) {
  // The texture is made with the first tile, so a compass without a map never holds one. If there
  // is no renderer yet, the next added tile tries again.
  if (map_texture_ == 0) {
    if (Renderizer* renderer = Renderizer::get_instance()) {
      map_texture_ = renderer->create_dynamic_texture(cc::kComposedSize, cc::kComposedSize, false);
    }
  }
  CompassMapTile tile;
  tile.x = x;
  tile.y = y;
  tile.width = size;
  tile.height = size;
  tile.image = image;
  tiles_.push_back(tile);
}

void CompassWidget::set_map_size(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    log_message("set_map_size: width and height must be positive; the map size stays", kModule,
                Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  map_width_ = width;
  map_height_ = height;
  if (tiles_.empty()) {
    ratio_x_ = 0.0f;
    ratio_y_ = 0.0f;
    return;
  }
  // The ratios are map pixels per world unit, from the furthest tile edges measured from pixel 0,
  // not from the leftmost tile. Tiles reaching x 2048 on a map 1024 wide give 2, so a player at x
  // 100 stands at pixel 200. Tiles added later do not change the ratios until this is called
  // again.
  int32_t right = tiles_.front().x + tiles_.front().width;
  int32_t bottom = tiles_.front().y + tiles_.front().height;
  for (const CompassMapTile& tile : tiles_) {
    right = std::max(right, tile.x + tile.width);
    bottom = std::max(bottom, tile.y + tile.height);
  }
  ratio_x_ = static_cast<float>(right) / static_cast<float>(width);
  ratio_y_ = static_cast<float>(bottom) / static_cast<float>(height);
}

void CompassWidget::set_map_camera_rotation(const Vector3D& rotation) {
  // Only the x angle is read, by offset_of() and compose(). No redraw is queued here, so the new
  // angle shows with the next draw.
  camera_rotation_ = rotation;
}

void CompassWidget::drop_tile_bitmaps() {
  for (CompassMapTile& tile : tiles_) tile.bitmap = CountedPtr<BitMap>();
}

void CompassWidget::inc_zoom_level() {
  // A higher level shows more map: each level doubles the map pixels per screen pixel, 1, 2 and 4
  // for levels 1 to 3.
  const int32_t level = std::min(zoom_level_ + 1, cc::kMaxZoom);
  if (level == zoom_level_ && !pending_) return;
  zoom_level_ = level;
  // The cell -1 forces compose() to rebuild even if the player has not moved. Bitmaps waiting for
  // composition were decoded at the old scale and must not be mixed with new ones.
  cell_x_ = cell_y_ = -1;
  drop_tile_bitmaps();
  queue_redraw();
}

void CompassWidget::dec_zoom_level() {
  const int32_t level = std::max(zoom_level_ - 1, cc::kMinZoom);
  if (level == zoom_level_ && !pending_) return;
  zoom_level_ = level;
  cell_x_ = cell_y_ = -1;
  drop_tile_bitmaps();
  queue_redraw();
}

// ---- markers ----

const MapDob* CompassWidget::find_dob(int32_t id) const {
  // The pointer stays good while other markers are added, but not after this one is deleted.
  auto found = markers_.find(id);
  return found == markers_.end() ? nullptr : &found->second;
}

void CompassWidget::set_dob_pos(int32_t id, float x, float y, float z, float rotation) {
  set_dob_pos(id, Vector3D(x, y, z), rotation);
}

void CompassWidget::set_dob_pos(int32_t id, const Vector3D& position, float rotation) {
  // This is the only setter that creates a marker; those for type, tooltip and size ignore an
  // unknown id, so the position has to be set first.
  MapDob& dob = markers_[id];
  dob.id = id;
  dob.position = position;
  dob.previous_position = position;
  dob.rotation = rotation;
  dob.previous_rotation = rotation;
  dob.step = 0;
  dob.steps = 0;
  queue_redraw();
}

void CompassWidget::set_dob_type(int32_t id, const std::string& type, int32_t icon, int32_t param,
                                 bool show_arrow) {
  set_dob_type(id, MapDob::type_from_text(type), icon, param, show_arrow);
}

void CompassWidget::set_dob_type(int32_t id, int32_t type, int32_t icon, int32_t param,
                                 bool show_arrow) {
  auto found = markers_.find(id);
  if (found == markers_.end()) return;
  MapDob& dob = found->second;
  dob.type = type;
  dob.type_param = param;
  dob.show_arrow = show_arrow;
  // The texture is fetched again only when the icon number changes. A new marker has icon -1, so
  // icon 0 is also fetched the first time.
  if (type == TypeIcon && icon != dob.icon) {
    dob.icon = icon;
    release_icon(dob);
    GUIResourceManager* gui = resources();
    dob.texture = gui ? static_cast<int32_t>(gui->get_texture(icon, cc::kTexturePriority)) : -1;
  }
}

void CompassWidget::set_dob_tooltip(int32_t id, const DynamicDataStruct& tooltip) {
  auto found = markers_.find(id);
  if (found != markers_.end()) found->second.tooltip.copy_from(&tooltip);
}

void CompassWidget::set_dob_size(int32_t id, int32_t size) {
  auto found = markers_.find(id);
  if (found != markers_.end()) found->second.size = size;
}

void CompassWidget::release_icon(MapDob& dob) {
  if (dob.texture > 0) {
    if (TextureManager* textures = TextureManager::get_singleton_instance()) {
      textures->release_texture_from_texture_id(static_cast<uint32_t>(dob.texture));
    }
  }
  // Resetting the id keeps a second call from releasing the same texture twice, and makes
  // draw_markers() skip the marker's icon.
  dob.texture = -1;
}

void CompassWidget::delete_dob(int32_t id) {
  auto found = markers_.find(id);
  if (found != markers_.end()) {
    release_icon(found->second);
    markers_.erase(found);
  }
  queue_redraw();
}

void CompassWidget::delete_all_dobs() {
  // A marker holds a bare texture id that erasing does not give back, so the icons are released
  // before the table is cleared.
  for (auto& [id, dob] : markers_) release_icon(dob);
  markers_.clear();
  queue_redraw();
}

// ---- drawing ----

Vector2D CompassWidget::offset_of(const MapDob& dob) const {
  // Height is folded into the vertical axis by the sine of the camera's x angle, as compose() does
  // for the player. With a sine of -0.5, a marker 10 units above the player at the same x and z
  // gets the offset (0, -5), which is up on the screen.
  const float s = std::sin(camera_rotation_.x);
  return Vector2D(dob.position.x - player_.x,
                  (s * dob.position.y + dob.position.z) - (s * player_.y + player_.z));
}

void CompassWidget::draw() {
  Drawable* area = get_draw_area();
  // The draw_ methods called below rely on this check; draw_overlay() uses the draw area without
  // testing it again.
  if (!area) return;
  const int32_t w = get_width();
  const int32_t h = get_height();
  if (get_visual_debug_flag()) area->draw_rect(RGBA_Color(0, 0, 255, 255), 0, 0, w, h);
  if (tiles_.empty()) {
    if (background_texture_ != 0) {
      area->draw_texture(background_texture_, 0, 0, w, h, kWhite, 1, 1, 0);
    }
  } else {
    compose(w, h);
    draw_disc(w, h);
  }
  draw_overlay(w, h);
  draw_markers(w, h);
}

// Chooses the view centre, rebuilds the composed texture if the centre has entered another cell,
// and sets where draw_disc() starts reading it. Movement inside a cell changes only u_start_ and
// v_start_, so no tile is decoded or uploaded.
void CompassWidget::compose(int32_t w, int32_t h) {
  const int32_t zf = 1 << (zoom_level_ - 1);
  const int32_t shift = zoom_level_ - 1;
  const float pitch_sin = std::sin(camera_rotation_.x);
  // The view centre stays half a widget inside the map.
  int32_t px = static_cast<int32_t>(player_.x * ratio_x_);
  // With tiles reaching x 2048 and a widget 128 wide, px stays within 64 to 1984. The upper limit
  // is applied last, so it wins on a map narrower than the widget.
  px = std::max(px, w / 2);
  px = std::min(px, static_cast<int32_t>(static_cast<float>(map_width_) * ratio_x_ -
                                         static_cast<float>(w / 2)));
  int32_t py = static_cast<int32_t>((pitch_sin * player_.y + player_.z) * ratio_y_);
  py = std::max(py, h / 2);
  py = std::min(py, static_cast<int32_t>(static_cast<float>(map_height_) * ratio_y_ -
                                         static_cast<float>(h / 2)));
  view_x_ = px;
  view_y_ = py;
  // Cleared on each pass and set again below only if a needed tile is still loading.
  pending_ = false;
  const int32_t cx = px / cc::kCellSize;
  const int32_t cy = py / cc::kCellSize;
  const int32_t ox = cx * cc::kCellSize - w / 2;
  const int32_t oy = cy * cc::kCellSize - h / 2;
  // The region is 2 * zf widgets wide, which at 1/zf scale is two widgets: for a width of 128,
  // exactly the 256 pixels of the composed texture. That leaves room for the disc to slide through
  // a whole cell.
  const int32_t x1 = (1 - zf) * w + ox;
  const int32_t x2 = (1 + zf) * w + ox;
  const int32_t y1 = (1 - zf) * h + oy;
  const int32_t y2 = (1 + zf) * h + oy;

  if (cx != cell_x_ || cy != cell_y_) {
    GUIResourceManager* gui = resources();
    std::vector<bool> needed(tiles_.size(), false);
    for (size_t i = 0; i < tiles_.size(); ++i) {
      CompassMapTile& tile = tiles_[i];
      needed[i] = overlaps(tile, x1, y1, x2, y2);
      // Pixels of tiles that have left the region are dropped, so a long wait while the player
      // moves does not pile up bitmaps.
      if (!needed[i]) {
        tile.bitmap = CountedPtr<BitMap>();
        continue;
      }
      if (!tile.bitmap) {
        if (gui && gui->is_image_loaded(tile.image)) {
          // A tile that is not JPEG, or too large, yields no bitmap and is
          // left out of this composition.
          if (CountedPtr<Image> image = gui->get_image_texture(tile.image)) {
            tile.bitmap = image->create_bitmap(zf);
          }
          // The release pairs with this widget's own request_image(), and comes after decoding,
          // which needs the image. An image that was already loaded without a request is not
          // released here.
          if (tile.requested) {
            tile.requested = false;
            gui->release_image(tile.image);
          }
        } else {
          // The flag keeps redraws during the wait from asking for the same image again.
          if (gui && !tile.requested) gui->request_image(tile.image);
          tile.requested = true;
          pending_ = true;
        }
      } else if (tile.requested) {
        pending_ = true;
      }
    }
    // While a tile is loading the previous composition and window stay.
    if (pending_) return;
    composed_.fill_zero();
    for (size_t i = 0; i < tiles_.size(); ++i) {
      CompassMapTile& tile = tiles_[i];
      if (needed[i] && tile.bitmap) {
        // Map offsets shrink by the same factor as the bitmaps. A tile starting left of the region
        // has a negative offset, and the shift rounds it down: -6 >> 2 is -2, where division would
        // give -1.
        composed_.copy_from(*tile.bitmap, (tile.x - x1) >> shift, (tile.y - y1) >> shift);
      }
      tile.bitmap = CountedPtr<BitMap>();
    }
    // The cell is recorded only after a full composition; recording it earlier would stop the
    // retries while tiles load. A tile that gave no bitmap is not tried again until the cell or
    // zoom changes.
    cell_x_ = cx;
    cell_y_ = cy;
    if (Renderizer* renderer = Renderizer::get_instance(); renderer && map_texture_ != 0) {
      renderer->update_dynamic_texture(map_texture_, composed_.get_pixels());
    }
  }
  const float size = static_cast<float>(cc::kComposedSize);
  // Finds the disc's left edge inside the composed texture. For a width of 128 and a centre 40
  // pixels into its cell, zoom 1 gives (40 + 64) - 64 = 40, and zoom 3 gives (40 + 448) / 4 - 64 =
  // 58, each then divided by 256.
  u_start_ =
      (static_cast<float>(px - x1) / static_cast<float>(zf) - static_cast<float>(w / 2)) / size;
  v_start_ =
      (static_cast<float>(py - y1) / static_cast<float>(zf) - static_cast<float>(h / 2)) / size;
}

// Builds the circle from 40 stacked trapezoids, whose half-widths follow sqrt(1 - t * t) as t runs
// from -1 at the top to 1 at the bottom. In a 128 x 128 widget the first strip goes from a point
// at y 0 to about x 44 to 84 at y 3.2. The max() keeps rounding from handing sqrt a negative
// number.
void CompassWidget::draw_disc(int32_t w, int32_t h) {
  Drawable* area = get_draw_area();
  if (map_texture_ == 0) return;
  const float half_w = static_cast<float>(w / 2);
  const float size = static_cast<float>(cc::kComposedSize);
  const float strips = static_cast<float>(cc::kDiscStrips);
  const float half_strips = strips / 2.0f;
  for (int32_t i = 0; i < cc::kDiscStrips; ++i) {
    const float t0 = (static_cast<float>(i) - half_strips) / half_strips;
    const float t1 = (static_cast<float>(i) - half_strips + 1.0f) / half_strips;
    const float c0 = std::sqrt(std::max(0.0f, 1.0f - t0 * t0));
    const float c1 = std::sqrt(std::max(0.0f, 1.0f - t1 * t1));
    const float top = static_cast<float>(i) * static_cast<float>(h) / strips;
    const float bottom = static_cast<float>(i + 1) * static_cast<float>(h) / strips;
    const std::array<Vector2D, 4> corners{
        Vector2D(half_w * (1 - c0), top), Vector2D(half_w * (1 + c0), top),
        Vector2D(half_w * (1 - c1), bottom), Vector2D(half_w * (1 + c1), bottom)};
    std::array<Vector2D, 4> uvs;
    for (size_t k = 0; k < 4; ++k) {
      // One widget pixel covers one texel, since the zoom was already applied when the tiles were
      // composed.
      uvs[k] = Vector2D(u_start_ + corners[k].x / size, v_start_ + corners[k].y / size);
    }
    area->draw_texture_quad(map_texture_, corners, uvs, kWhite, 1);
  }
}

void CompassWidget::draw_overlay(int32_t w, int32_t h) {
  if (overlay_texture_ == 0) return;
  Matrix4D m;
  m.load_scale(scale_, scale_, 1.0f);
  m.rotate_z(-rotation_);
  const Vector3D centre(static_cast<float>(w / 2), static_cast<float>(h / 2), 0.0f);
  const std::array<Point, 4> at{Point(0, 0), Point(w, 0), Point(0, h), Point(w, h)};
  std::array<Point, 4> corners;
  for (size_t i = 0; i < 4; ++i) {
    // The shift is added before the matrix is applied, so it turns and scales with the image.
    // Everything is taken relative to the widget's centre, which is added back afterwards.
    const Vector3D p(static_cast<float>(at[i].x) - centre.x + static_cast<float>(translate_x_),
                     static_cast<float>(at[i].y) - centre.y + static_cast<float>(translate_y_),
                     0.0f);
    const Vector3D q = m * p;
    corners[i] = Point(static_cast<int32_t>(q.x + centre.x), static_cast<int32_t>(q.y + centre.y));
  }
  get_draw_area()->draw_texture_quad(overlay_texture_, corners, whole_texture(), kWhite, 0);
}

void CompassWidget::draw_markers(int32_t w, int32_t h) {
  // The radii grow with the zoom factor because distances are in world units: at zoom 3 the edge
  // is 240 and fading starts at 192, which are still 60 and 48 pixels on screen.
  const float zf = zoom_factor();
  const float outer = zf * cc::kOuterRadius;
  const float fade = zf * cc::kFadeRadius;
  const float half_w = static_cast<float>(w / 2);
  const float half_h = static_cast<float>(h / 2);
  for (auto& [id, dob] : markers_) {
    if (id <= 0) continue;
    const Vector2D d = offset_of(dob);
    const float dist = std::sqrt(d.x * d.x + d.y * d.y);
    if (dist < outer) {
      // Drawing overwrites the rotation given to set_dob_pos(): icons in the disc get a fixed half
      // turn, and arrows get their direction.
      dob.rotation = cc::kInsideRotation;
      dob.previous_rotation = cc::kInsideRotation;
      // At zoom 3 a marker 216 away gives f = 24 * 255 / 48 = 127.5 and an alpha of 127. Nearer
      // than the fade radius f is clamped to 0, so the icon is opaque.
      const float f =
          std::clamp((dist - fade) * cc::kFullAlpha / (outer - fade), 0.0f, cc::kFullAlpha);
      const auto alpha = static_cast<uint8_t>(static_cast<int32_t>(cc::kFullAlpha - f));
      if (dob.texture <= 0) continue;
      draw_marker(static_cast<uint32_t>(dob.texture),
                  static_cast<int32_t>(d.x * cc::kPixelsPerUnit / zf + half_w),
                  static_cast<int32_t>(d.y * cc::kPixelsPerUnit / zf + half_h), dob.rotation,
                  RGBA_Color(255, 255, 255, alpha));
    } else if (dob.show_arrow) {
      dob.previous_rotation = dob.rotation;
      // The distance is at least the outer radius here, so the division cannot be by zero.
      const float rx = d.x / dist * cc::kRimRadius;
      const float ry = d.y / dist * cc::kRimRadius;
      // With x as the first argument the angle is counted from straight down: 0 below the player,
      // pi/2 to the right. draw_marker() then turns the image so that its bottom edge faces
      // outward.
      dob.rotation = wrap_angle(std::atan2(rx, ry));
      if (arrow_texture_ == 0) continue;
      draw_marker(arrow_texture_, static_cast<int32_t>(rx + half_w),
                  static_cast<int32_t>(ry + half_h), dob.rotation, kWhite);
    }
  }
}

void CompassWidget::draw_marker(uint32_t texture, int32_t x, int32_t y, float rotation,
                                const RGBA_Color& colour) {
  Drawable* area = get_draw_area();
  if (!area) return;
  const float half = static_cast<float>(cc::kMarkerSize) / 2.0f;
  const float c = std::cos(-rotation);
  const float s = std::sin(-rotation);
  const std::array<std::array<float, 2>, 4> offsets{
      {{-half, -half}, {half, -half}, {-half, half}, {half, half}}};
  std::array<Point, 4> corners;
  for (size_t i = 0; i < 4; ++i) {
    const float ox = offsets[i][0] * c - offsets[i][1] * s;
    const float oy = offsets[i][0] * s + offsets[i][1] * c;
    corners[i] =
        Point(x + static_cast<int32_t>(std::lround(ox)), y + static_cast<int32_t>(std::lround(oy)));
  }
  area->draw_texture_quad(texture, corners, whole_texture(), colour, 0);
}

// ---- hover ----

bool CompassWidget::handle_event(Event* event) {
  if (!event || event->type != MOUSE_MOTION) return false;
  const int32_t mx = event->mouse_motion.x;
  const int32_t my = event->mouse_motion.y;
  // Each mouse move starts from an empty tooltip, so leaving a marker clears it; other event types
  // leave the last state alone.
  get_tooltip_data().clear();
  cursor_over_tdob = false;
  const float zf = zoom_factor();
  const float half_w = static_cast<float>(get_width() / 2);
  const float half_h = static_cast<float>(get_height() / 2);
  const auto hit = [mx, my](float x, float y) {
    return std::abs(static_cast<float>(mx) - x) <= static_cast<float>(cc::kHoverHalfSize) &&
           std::abs(static_cast<float>(my) - y) <= static_cast<float>(cc::kHoverHalfSize);
  };
  for (const auto& [id, dob] : markers_) {
    const Vector2D d = offset_of(dob);
    const float dist = std::sqrt(d.x * d.x + d.y * d.y);
    // At zoom 3 in a 128-wide widget, an x offset of 40 lands at 40 / 4 + 64 = 74, so the pointer
    // hits from 66 to 82.
    bool over = hit(d.x * cc::kPixelsPerUnit / zf + half_w, d.y * cc::kPixelsPerUnit / zf + half_h);
    // Past the outer radius the rim position is tried too. The test also keeps dist above zero for
    // the divisions.
    if (!over && dist > zf * cc::kOuterRadius) {
      over = hit(d.x / dist * cc::kRimRadius + half_w, d.y / dist * cc::kRimRadius + half_h);
    }
    if (over) {
      // The first hit ends the search, so where markers overlap the table's unspecified order
      // decides which tooltip shows.
      get_tooltip_data().copy_from(&dob.tooltip);
      cursor_over_tdob = true;
      return true;
    }
  }
  return false;
}
