/*
 * Keeps a placement's properties in one of two forms: merged over its base template's values, or
 * reduced to what differs from them. set_base_template switches between the two, with overlay to
 * merge and differing to reduce again. set_properties stores a record as given, without merging in
 * a base already held, so the copy constructor calls it before attaching the base.
 */
#include "game_engine/environment/terrain/types/mapobject_instance.h"

#include <bit>
#include <variant>
#include <vector>

namespace Terrain {

namespace {

constexpr const char* kMeshProperties = "mesh_properties";
constexpr const char* kMeshList = "mesh_list";

using Var = DynamicDataStruct::Var;

// The nested record under `key`, or none.
const DynamicDataStruct* nested(const DynamicDataStruct& record,
                                const DynamicDataStruct::VarKey& key) {
  const Var* var = record.lookup(key);
  // A missing key and a value that is not a nested record both give null, so callers treat them
  // alike.
  return var ? std::get_if<DynamicDataStruct::T_DDS>(&var->value) : nullptr;
}

// `base` overlaid with `own`: own values win, nested records merge.
DynamicDataStruct overlay(const DynamicDataStruct& base, const DynamicDataStruct& own) {
  DynamicDataStruct out;
  // The base goes in first so that the later update wins: base {a: 1, b: 2} with own {b: 3} gives
  // {a: 1, b: 3}.
  out.update_from(base);
  out.update_from(own);
  return out;
}

// What `own` holds that `base` lacks or holds otherwise; nested records
// keep only their differing part, and go when none is left.
DynamicDataStruct differing(const DynamicDataStruct& own, const DynamicDataStruct& base) {
  DynamicDataStruct out;
  // Own {a: 1, b: 3} against base {a: 1, b: 2} leaves {b: 3}. Only own's keys are walked, so a key
  // held by the base alone leaves no trace.
  for (const DynamicDataStruct::VarKey& key : own.get_var_list()) {
    const Var* mine = own.lookup(key);
    const Var* theirs = base.lookup(key);
    if (!theirs) {
      out.copy_var_from(own, key);
      continue;
    }
    const auto* mine_nested = std::get_if<DynamicDataStruct::T_DDS>(&mine->value);
    const auto* theirs_nested = std::get_if<DynamicDataStruct::T_DDS>(&theirs->value);
    if (mine_nested && theirs_nested) {
      const DynamicDataStruct rest = differing(*mine_nested, *theirs_nested);
      if (!rest.empty()) out.set_dynamic_data_struct_var(key, &rest);
    } else if (*mine != *theirs) {
      out.copy_var_from(own, key);
    }
  }
  return out;
}

}  // namespace

MapobjectInstance::MapobjectInstance() : LoadableObject(-1) {}

// The copied mesh records may already contain template values; merging again keeps them, because
// own values win. Slots connected to the other's changed signal are not carried over.
MapobjectInstance::MapobjectInstance(const MapobjectInstance& other)
    : LoadableObject(-1),
      template_id_(other.template_id_),
      template_version_(other.template_version_),
      mesh_properties_(other.mesh_properties_),
      placement_(other.placement_),
      region_grid_x_(other.region_grid_x_),
      region_grid_z_(other.region_grid_z_),
      id_(other.id_) {
  set_properties(&other.properties_);
  set_base_template(other.base_.get());
}

MapobjectInstance::~MapobjectInstance() = default;

void MapobjectInstance::set_properties(const DynamicDataStruct* record) {
  if (!record) {
    // The mesh properties stay as they are.
    properties_.clear();
  } else {
    properties_ = *record;
    if (properties_.is_var(kMeshProperties)) {
      if (const DynamicDataStruct* meshes = nested(properties_, kMeshProperties)) {
        // Must be copied before the delete below, since meshes points into properties_.
        mesh_properties_ = *meshes;
      }
      properties_.delete_var(kMeshProperties);
    }
  }
  changed_.emit();
}

const DynamicDataStruct* MapobjectInstance::get_mesh_properties(int32_t i) const {
  if (const DynamicDataStruct* own = nested(mesh_properties_, i)) return own;
  return base_ ? base_->get_mesh_properties(i) : nullptr;
}

void MapobjectInstance::set_base_template(MapobjectTemplate* base) {
  if (base) {
    // Held first: the template may be reached only through the old base.
    CountedPtr<MapobjectTemplate> keep(base);
    base_ = keep;
    properties_ = overlay(base->get_properties(), properties_);
    for (int32_t i = 0; i < base->get_mesh_count(); ++i) {
      const DynamicDataStruct& from_template = *base->get_mesh_properties(i);
      const DynamicDataStruct* own = nested(mesh_properties_, i);
      // Built as a separate record because own points into mesh_properties_, which the next line
      // changes.
      const DynamicDataStruct merged = own ? overlay(from_template, *own) : from_template;
      mesh_properties_.set_dynamic_data_struct_var(i, &merged);
    }
    std::vector<int32_t> ids = base->get_mesh_data();
    mesh_properties_.set_int_array_var(kMeshList, &ids);
    return;
  }
  if (!base_) return;
  for (int32_t i = 0; i < base_->get_mesh_count(); ++i) {
    const DynamicDataStruct* own = nested(mesh_properties_, i);
    if (!own) continue;
    const DynamicDataStruct rest = differing(*own, *base_->get_mesh_properties(i));
    if (rest.empty()) {
      mesh_properties_.delete_var(i);
    } else {
      mesh_properties_.set_dynamic_data_struct_var(i, &rest);
    }
  }
  mesh_properties_.delete_var(kMeshList);
  // An own value that equals the template's is dropped as well. The base is released last because
  // these comparisons read it.
  properties_ = differing(properties_, base_->get_properties());
  base_.reset();
}

float MapobjectInstance::get_local_x() const {
  // The word holds the float's bit pattern: 0x3F800000 reads as 1.0, not as 1065353216.
  return std::bit_cast<float>(placement_[0]);
}

float MapobjectInstance::get_local_z() const {
  return std::bit_cast<float>(placement_[1]);
}

float MapobjectInstance::get_height_offset() const {
  return std::bit_cast<float>(placement_[8]);
}

}  // namespace Terrain
