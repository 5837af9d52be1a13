#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

namespace Terrain {

// One layer type: a ground texture for a zone, or a brush that mixes other
// layer types by slope.
struct TerrainLayerType : public ITSManagedObject {
  enum Kind : int32_t { TEXTURE_LAYER = 0, BRUSH_LAYER = 1 };
  enum VertexColorMode : int32_t {
    VERTEX_COLOR_DISABLED = 0,
    VERTEX_COLOR_NORMAL = 1,
    VERTEX_COLOR_LUMINANCE = 2
  };

  // A new record's layer kind, zone id, texture resource id and vertex
  // colour mode.
  static constexpr int32_t kInitialKind = TEXTURE_LAYER;
  static constexpr int32_t kInitialZoneId = -1;
  static constexpr int32_t kInitialTextureId = -1;
  static constexpr int32_t kInitialVertexColorMode = VERTEX_COLOR_NORMAL;

  std::string name;
  int32_t kind = kInitialKind;
  int32_t zone_id = kInitialZoneId;
  int32_t texture_resource_id = kInitialTextureId;
  int32_t vertex_color_mode = kInitialVertexColorMode;
  bool self_illumination = false;
  bool specular_lighting = false;
  float scale_factor = 1.0f;
  float intensity_factor = 1.0f;
  int32_t brush_mode = 0;
  // The layer types a brush mixes, lower-cased.
  std::array<std::string, 4> brush_layers;
  float slope_factor = 1.0f;
  float start_slope = 0.0f;
  float end_slope = 90.0f;
};

// The terrain's layer types, read from "scripts/general/terrain_layer_types.lua"
// (its table "terrain_layer_types"), behind the built-in "default" record.
// One registry is shared: the first acquisition makes and loads it, every
// later one adds a reference, the last release destroys it. Loading asks
// the texture manager to load every texture layer's texture ahead of use.
class TerrainLayerTypes {
 public:
  static constexpr const char* kFileName = "scripts/general/terrain_layer_types.lua";
  static constexpr const char* kTableName = "terrain_layer_types";
  // The built-in record's layer kind, zone id, texture and vertex colour
  // mode; its texture is loaded first.
  static constexpr int32_t kDefaultKind = TerrainLayerType::TEXTURE_LAYER;
  static constexpr int32_t kDefaultZoneId = -1;
  static constexpr int32_t kDefaultTextureId = 1260;
  static constexpr int32_t kDefaultVertexColorMode = TerrainLayerType::VERTEX_COLOR_NORMAL;
  // "end_slope" when missing; "self_illumination" and "specular_lighting"
  // are off at this value.
  static constexpr float kDefaultEndSlope = 90.0f;
  static constexpr float kLightingOff = 0.0f;
  static constexpr int32_t kTexturePriority = -10;

  // The shared registry, made and loaded on the first call.
  static TerrainLayerTypes* acquire();
  // Drops one reference; the last one destroys the registry.
  static void release();
  // The shared registry, or none while nobody holds it.
  static TerrainLayerTypes* get_instance();

  TerrainLayerTypes(const TerrainLayerTypes&) = delete;
  TerrainLayerTypes& operator=(const TerrainLayerTypes&) = delete;

  // The records in order, "default" first.
  size_t get_count() const { return types_.size(); }
  // None past the end.
  const TerrainLayerType* get(size_t i) const;
  // None for an unknown name or zone id; a later record of the same name
  // or zone id wins.
  const TerrainLayerType* find_by_name(const std::string& name) const;
  const TerrainLayerType* find_by_zone(int32_t zone_id) const;

  // The records a "terrain_layer_types" record gives, by the file's rules,
  // in its order (without the built-in one).
  static std::vector<CountedPtr<TerrainLayerType>> read_table(const DynamicDataStruct& table);

 private:
  TerrainLayerTypes();
  ~TerrainLayerTypes();

  void add(CountedPtr<TerrainLayerType> type);
  void preload(int32_t texture_resource_id);

  std::vector<CountedPtr<TerrainLayerType>> types_;
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_map<int32_t, size_t> by_zone_;
  // Texture resource ids asked for, released with the registry.
  std::vector<int32_t> preloaded_;
};

}  // namespace Terrain
