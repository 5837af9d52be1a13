/*
 * Parses a script table of terrain layer types into records and shares them through one
 * reference-counted registry. The constructor stores the built-in record first, then what
 * read_table yields, and asks for the textures on the way, noting each id so that the destructor
 * can hand it back. Parsing rests on typed lookups that give nothing for a missing or wrongly
 * typed field, which leaves the choice between a default and rejecting the entry to the layer
 * readers. Creation and destruction run under one mutex; the lookups on the registry take no lock,
 * as records are added only during construction.
 */
#include "game_engine/environment/terrain/terrain_layer_types.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "core_engine/misc/scripting/script_data_file.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

namespace Terrain {

namespace {

// Guards the two globals below and is held while the registry loads, so a second caller of acquire
// waits for a finished registry.
std::mutex g_mutex;
TerrainLayerTypes* g_instance = nullptr;
// The acquire calls not yet matched by release; the registry exists exactly while this is above
// zero.
int32_t g_references = 0;

// Every numeric kind ends up as float, so integers beyond 24 bits lose their low digits: 16777217
// comes back as 16777216. A number written as text gives nothing.
std::optional<float> number_of(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  if (!var) return std::nullopt;
  switch (var->type()) {
    case DynamicDataStruct::T_INT:
    case DynamicDataStruct::T_SHORT_INT:
    case DynamicDataStruct::T_FLOAT:
    case DynamicDataStruct::T_DOUBLE:
      return static_cast<float>(var->to_double());
    default:
      return std::nullopt;
  }
}

// A number as an id, truncated; none when it is no number or holds no
// 32-bit integer.
std::optional<int32_t> id_of(const DynamicDataStruct& record, const char* key) {
  const std::optional<float> value = number_of(record, key);
  // The range test is negated as a whole so that NaN fails it too. Casting a value outside this
  // range would be undefined; 12.9 passes and becomes 12.
  if (!value || !(*value > -2147483648.0f && *value < 2147483648.0f)) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<std::string> text_of(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  if (!var) return std::nullopt;
  // The type constant doubles as the index of the variant's alternative, so a number is never
  // turned into text here.
  const auto* text = std::get_if<DynamicDataStruct::T_STRING>(&var->value);
  if (!text) return std::nullopt;
  return *text;
}

std::string lower(std::string text) {
  // tolower is undefined for negative arguments, hence the unsigned char parameter for bytes above
  // 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only a missing or unusable "resource_id" rejects the entry; every other field has a fallback.
bool read_texture_layer(const DynamicDataStruct& entry, TerrainLayerType& type) {
  const std::optional<int32_t> texture = id_of(entry, "resource_id");
  if (!texture) return false;
  type.kind = TerrainLayerType::TEXTURE_LAYER;
  type.texture_resource_id = *texture;
  const auto flag = [&](const char* key) {
    const std::optional<float> value = number_of(entry, key);
    return value && *value != TerrainLayerTypes::kLightingOff;
  };
  type.specular_lighting = flag("specular_lighting");
  type.self_illumination = flag("self_illumination");
  const std::string mode = lower(text_of(entry, "vertex_color").value_or(""));
  // Text other than these two modes, and a missing field, both end as the normal mode.
  type.vertex_color_mode = mode == "luminance"  ? TerrainLayerType::VERTEX_COLOR_LUMINANCE
                           : mode == "disabled" ? TerrainLayerType::VERTEX_COLOR_DISABLED
                                                : TerrainLayerType::VERTEX_COLOR_NORMAL;
  type.scale_factor = number_of(entry, "scale_factor").value_or(1.0f);
  type.intensity_factor = number_of(entry, "intensity_factor").value_or(1.0f);
  return true;
}

// The three required fields are checked before the first write, so a rejected entry leaves the
// record as it was.
bool read_brush_layer(const DynamicDataStruct& entry, TerrainLayerType& type) {
  const std::optional<std::string> first = text_of(entry, "layer_0");
  const std::optional<std::string> second = text_of(entry, "layer_1");
  // Only the presence of this text counts: without it the entry is rejected, but its wording is
  // not stored.
  const std::optional<std::string> mode = text_of(entry, "brush_mode");
  if (!first || !second || !mode) return false;
  type.kind = TerrainLayerType::BRUSH_LAYER;
  type.brush_layers[0] = lower(*first);
  type.brush_layers[1] = lower(*second);
  type.brush_layers[2] = lower(text_of(entry, "layer_2").value_or(""));
  type.brush_layers[3] = lower(text_of(entry, "layer_3").value_or(""));
  // Every mode the file may name mixes the same way.
  type.brush_mode = 0;
  type.slope_factor = number_of(entry, "slope_factor").value_or(1.0f);
  type.start_slope = number_of(entry, "start_slope").value_or(0.0f);
  type.end_slope = number_of(entry, "end_slope").value_or(TerrainLayerTypes::kDefaultEndSlope);
  return true;
}

}  // namespace

// Construction happens under g_mutex, which is not recursive, so nothing the constructor calls may
// come back to acquire, release or get_instance.
TerrainLayerTypes* TerrainLayerTypes::acquire() {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (!g_instance) g_instance = new TerrainLayerTypes();
  ++g_references;
  return g_instance;
}

void TerrainLayerTypes::release() {
  std::lock_guard<std::mutex> hold(g_mutex);
  // A release without a matching acquire is ignored and cannot drive the count below zero.
  if (g_references == 0) return;
  if (--g_references > 0) return;
  delete g_instance;
  g_instance = nullptr;
}

// Adds no reference: the pointer is good only while some holder still has its own.
TerrainLayerTypes* TerrainLayerTypes::get_instance() {
  std::lock_guard<std::mutex> hold(g_mutex);
  return g_instance;
}

TerrainLayerTypes::TerrainLayerTypes() {
  auto builtin = CountedPtr<TerrainLayerType>::adopt(new TerrainLayerType());
  builtin->name = "default";
  builtin->kind = kDefaultKind;
  builtin->zone_id = kDefaultZoneId;
  builtin->texture_resource_id = kDefaultTextureId;
  builtin->vertex_color_mode = kDefaultVertexColorMode;
  add(std::move(builtin));
  preload(kDefaultTextureId);
  for (CountedPtr<TerrainLayerType>& type : read_table(script_file_to_dds(kFileName, kTableName))) {
    // Brush layers have no texture of their own. The texture is requested before add, because the
    // move leaves this pointer empty.
    if (type->kind == TerrainLayerType::TEXTURE_LAYER) preload(type->texture_resource_id);
    add(std::move(type));
  }
}

TerrainLayerTypes::~TerrainLayerTypes() {
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!textures) return;
  // An id requested twice is listed twice, so each request is matched by one release.
  for (int32_t id : preloaded_) textures->release_texture(id);
}

std::vector<CountedPtr<TerrainLayerType>> TerrainLayerTypes::read_table(
    const DynamicDataStruct& table) {
  std::vector<CountedPtr<TerrainLayerType>> out;
  if (table.empty()) return out;
  // Iterating makes the body private: a handle of our own shares it.
  DynamicDataStruct entries = table;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const auto* entry = std::get_if<DynamicDataStruct::T_DDS>(&it.value().value);
    if (!entry) continue;
    const std::optional<int32_t> zone = id_of(*entry, "zone_id");
    if (!zone) continue;
    auto type = CountedPtr<TerrainLayerType>::adopt(new TerrainLayerType());
    type->name = it.key().to_string();
    type->zone_id = *zone;
    // A missing "layer_type" makes the entry a texture layer, as does any text but "brush" in
    // whatever case.
    const bool brush = lower(text_of(*entry, "layer_type").value_or("")) == "brush";
    if (!(brush ? read_brush_layer(*entry, *type) : read_texture_layer(*entry, *type))) continue;
    out.push_back(std::move(type));
  }
  return out;
}

const TerrainLayerType* TerrainLayerTypes::get(size_t i) const {
  return i < types_.size() ? types_[i].get() : nullptr;
}

const TerrainLayerType* TerrainLayerTypes::find_by_name(const std::string& name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : types_[found->second].get();
}

const TerrainLayerType* TerrainLayerTypes::find_by_zone(int32_t zone_id) const {
  const auto found = by_zone_.find(zone_id);
  return found == by_zone_.end() ? nullptr : types_[found->second].get();
}

// The maps hold indices into types_. Assigning through operator[] lets a later record take over a
// name or zone id, while the earlier one stays reachable by index. The keys are read before the
// move empties the pointer.
void TerrainLayerTypes::add(CountedPtr<TerrainLayerType> type) {
  const size_t at = types_.size();
  by_name_[type->name] = at;
  by_zone_[type->zone_id] = at;
  types_.push_back(std::move(type));
}

void TerrainLayerTypes::preload(int32_t texture_resource_id) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  // Without a texture manager the id is not noted either, so the destructor releases only what was
  // asked for.
  if (!textures) return;
  textures->get_texture(texture_resource_id, kTexturePriority);
  preloaded_.push_back(texture_resource_id);
}

}  // namespace Terrain
