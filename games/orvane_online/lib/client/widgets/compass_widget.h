#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "games/orvane_online/lib/client/widgets/compass_map_tile.h"
#include "games/orvane_online/lib/client/widgets/map_dob.h"

// The circular mini-map: the world map image around the player, composed
// from tiles into one 256 x 256 texture, an overlay that scripts turn,
// scale and shift, and markers drawn inside the disc or as arrows on its
// rim. Scripts feed it everything. Main thread only.
class CompassWidget : public Widget {
 public:
  static constexpr int32_t COMPASS_SIZE = 128;
  static constexpr int32_t TypeBox = MapDob::TypeBox;
  static constexpr int32_t TypeColorBox = MapDob::TypeColorBox;
  static constexpr int32_t TypeSimpleBox = MapDob::TypeSimpleBox;
  static constexpr int32_t TypeArrow = MapDob::TypeArrow;
  static constexpr int32_t TypeAlertBox = MapDob::TypeAlertBox;
  static constexpr int32_t TypeIcon = MapDob::TypeIcon;

  using MarkerMap = std::unordered_map<int32_t, MapDob>;

  CompassWidget();
  ~CompassWidget() override;

  // ---- overlay ----
  void rotate(float angle);
  void set_translate(int32_t x, int32_t y);
  void set_scale(float scale);
  void set_texture(int32_t image);
  void set_background_texture(int32_t image);

  // ---- map ----
  // A square tile size x size at (x, y); the third number is not used.
  void add_map_texture(int32_t x, int32_t y, float unused, int32_t size, int32_t image);
  // Sizes of 0 or less are ignored with a log line.
  void set_map_size(int32_t width, int32_t height);
  void set_player_position(float x, float y, float z);
  void set_map_camera_rotation(const Vector3D& rotation);
  void inc_zoom_level();
  void dec_zoom_level();

  // ---- markers ----
  void set_dob_pos(int32_t id, float x, float y, float z, float rotation);
  void set_dob_pos(int32_t id, const Vector3D& position, float rotation);
  void set_dob_type(int32_t id, const std::string& type, int32_t icon = 0, int32_t param = -1,
                    bool show_arrow = true);
  void set_dob_type(int32_t id, int32_t type, int32_t icon = 0, int32_t param = -1,
                    bool show_arrow = true);
  void set_dob_tooltip(int32_t id, const DynamicDataStruct& tooltip);
  void set_dob_size(int32_t id, int32_t size);
  void delete_dob(int32_t id);
  void delete_all_dobs();

  // A 16 x 16 square centred on (x, y), turned through -rotation.
  void draw_marker(uint32_t texture, int32_t x, int32_t y, float rotation,
                   const RGBA_Color& colour);

  // ---- Widget ----
  void draw() override;
  bool handle_event(Event* event) override;

  // True while the pointer is over a marker; scripts read and write it.
  bool cursor_over_tdob = false;

  // ---- inspection ----
  const std::vector<CompassMapTile>& get_tiles() const { return tiles_; }
  const MarkerMap& get_markers() const { return markers_; }
  const MapDob* find_dob(int32_t id) const;
  bool is_pending() const { return pending_; }
  int32_t get_zoom_level() const { return zoom_level_; }
  float get_ratio_x() const { return ratio_x_; }
  float get_ratio_y() const { return ratio_y_; }
  int32_t get_map_width() const { return map_width_; }
  int32_t get_map_height() const { return map_height_; }
  uint32_t get_map_texture() const { return map_texture_; }
  uint32_t get_overlay_texture() const { return overlay_texture_; }
  uint32_t get_background_texture() const { return background_texture_; }
  uint32_t get_arrow_texture() const { return arrow_texture_; }
  const BitMap& get_composed() const { return composed_; }
  int32_t get_cached_cell_x() const { return cell_x_; }
  int32_t get_cached_cell_y() const { return cell_y_; }
  float get_u_start() const { return u_start_; }
  float get_v_start() const { return v_start_; }
  // The view centre in map pixels, as the last draw clamped it.
  int32_t get_view_x() const { return view_x_; }
  int32_t get_view_y() const { return view_y_; }

 private:
  // The marker's offset from the player in projected coordinates.
  Vector2D offset_of(const MapDob& dob) const;
  float zoom_factor() const { return static_cast<float>(1 << (zoom_level_ - 1)); }
  void redraw_after_change();
  void compose(int32_t width, int32_t height);
  void draw_disc(int32_t width, int32_t height);
  void draw_overlay(int32_t width, int32_t height);
  void draw_markers(int32_t width, int32_t height);
  void drop_tile_bitmaps();
  static void release_icon(MapDob& dob);
  void replace_texture(uint32_t& handle, int32_t image);

  std::vector<CompassMapTile> tiles_;
  bool pending_ = false;
  int32_t map_width_ = 128;
  int32_t map_height_ = 128;
  float ratio_x_ = 1.0f;
  float ratio_y_ = 1.0f;
  Vector3D player_;
  Vector3D camera_rotation_;
  int32_t cell_x_ = -1;
  int32_t cell_y_ = -1;
  float u_start_ = 0.0f;
  float v_start_ = 0.0f;
  uint32_t overlay_texture_ = 0;
  uint32_t map_texture_ = 0;
  uint32_t background_texture_ = 0;
  int32_t zoom_level_ = 3;
  BitMap composed_;
  float rotation_ = 0.0f;
  float scale_ = 1.0f;
  int32_t translate_x_ = 0;
  int32_t translate_y_ = 0;
  uint32_t arrow_texture_ = 0;
  MarkerMap markers_;
  int32_t view_x_ = 0;
  int32_t view_y_ = 0;
};
