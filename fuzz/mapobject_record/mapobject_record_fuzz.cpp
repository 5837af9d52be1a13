#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"

namespace {

const DynamicDataStruct* nested(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var ? std::get_if<DynamicDataStruct::T_DDS>(&var->value) : nullptr;
}

void check_template(const Terrain::MapobjectTemplate& shape, const DynamicDataStruct& mapobject) {
  const int32_t count = shape.get_mesh_count();
  if (static_cast<size_t>(count) != shape.get_mesh_data().size()) std::abort();
  size_t with_ids = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (shape.get_mesh(i)->resource_id != -1) ++with_ids;
    // Every filed part id leads to an entry of that part id.
    const int32_t index = shape.get_mesh_index(shape.get_mesh_part_id(i));
    if (index == -1) continue;
    if (index < 0 || index >= count) std::abort();
    if (shape.get_mesh_part_id(index) != shape.get_mesh_part_id(i)) std::abort();
  }
  if (Terrain::MapobjectTemplate::record_mesh_ids(mapobject).size() < with_ids) std::abort();
  for (int32_t i = 0; i < shape.get_light_count(); ++i) {
    if (shape.get_light_index(shape.get_light(i)->name) < 0) std::abort();
  }
  if (shape.get_mesh(count) || shape.get_light(shape.get_light_count()) ||
      shape.get_camera(shape.get_camera_count())) {
    std::abort();
  }
}

// A placement carrying the record's own properties joins the template and
// leaves it again.
void check_instance(Terrain::MapobjectTemplate& shape, const DynamicDataStruct& mapobject) {
  Terrain::MapobjectInstance placement;
  placement.set_properties(nested(mapobject, "properties"));
  placement.set_base_template(&shape);
  const Terrain::MapobjectInstance copy(placement);
  if (copy.get_base_template() != &shape) std::abort();
  for (int32_t i = 0; i <= shape.get_mesh_count(); ++i) copy.get_mesh_properties(i);
  placement.set_base_template(nullptr);
  if (placement.get_base_template()) std::abort();
}

}  // namespace

// Input: a packed record, as a MAPOBJECT resource holds it; its "mapobject"
// record is read into a template. Only what the record holds is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  DynamicDataStruct record;
  record.unpack(data, static_cast<uint32_t>(size));
  const DynamicDataStruct* mapobject = nested(record, "mapobject");
  if (!mapobject) return 0;
  auto shape = CountedPtr<Terrain::MapobjectTemplate>::adopt(new Terrain::MapobjectTemplate(1, 1));
  shape->read_record(*mapobject, nullptr);
  check_template(*shape, *mapobject);
  check_instance(*shape, *mapobject);
  return 0;
}
