#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/objects/visual/model_animation_list.h"
#include "game_engine/objects/visual/object_animation_data.h"

// Input: a packed "animation_list" record, or an animation list of the
// naming table, from the server or a resource. Whatever it holds, the
// registry and the table read only the entries of their types, and every
// id they keep is what a lookup gives back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  DynamicDataStruct record;
  record.unpack(data, static_cast<uint32_t>(size));

  ModelAnimationList list;
  list.load(record);
  list.load(record);
  if (list.get_animation_value(0, "") != 0 && !list.find(0, "")) std::abort();

  ObjectAnimationData::set_animation_list(record);
  DynamicDataStruct view(record);
  for (auto it = view.begin(); it != view.end(); ++it) {
    if (it->type() == DynamicDataStruct::T_DDS) {
      ObjectAnimationData::set_animation_list(DynamicDataStruct::get_dynamic_data_struct_var(it));
    }
  }
  if (ObjectAnimationData::get_animation_count() > ObjectAnimationData::kMaxAnimations) {
    std::abort();
  }
  return 0;
}
