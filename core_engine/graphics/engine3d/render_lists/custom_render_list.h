#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/light_index_list.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class RenderListSet;

// The drawables of one pass, in drawing order once sorted. Lists are reused
// frame after frame; `clear` empties one for the next frame.
class alignas(16) CustomRenderList : public IManagedObject {
 public:
  // Key bits above the material sort id.
  static constexpr uint64_t KEY_TRANSPARENT = 1ull << 47;
  static constexpr uint64_t KEY_OPERATION = 1ull << 46;
  static constexpr uint64_t KEY_SKINNED = 1ull << 45;
  // Bits 63-45: the part of the key compared before anything else.
  static constexpr uint64_t KEY_CLASS_MASK = ~((1ull << 45) - 1);

  CustomRenderList() = default;
  CustomRenderList(const CustomRenderList&) = delete;
  CustomRenderList& operator=(const CustomRenderList&) = delete;

  // Appends without taking a reference; computes the instance's key.
  void add_instance(CustomRenderInstance* instance);
  // Appends and keeps a reference in `kept`; computes the key.
  void add_geometry(const CountedPtr<CustomRenderInstance>& instance);
  // Empties `instances`, releases `kept` and empties both vectors of `lights`.
  void clear();
  void sort();

  // The draw-order key of an instance from its state, operation and material.
  static uint64_t make_key(const CustomRenderInstance& instance);
  // The draw order: a strict weak order on instances whose keys are set.
  static bool draws_before(const CustomRenderInstance* a, const CustomRenderInstance* b);

  std::vector<CountedPtr<CustomRenderInstance>> kept;
  std::vector<CustomRenderInstance*> instances;

  // Read by the back end while it draws the list. Pass ids 4 to 7 are the
  // shadow cascades 0 to 3.
  uint32_t pass_id = 0;
  // Empty, "default", "character_doll" or the name of a render target.
  std::string target_name;
  CountedPtr<Camera> camera;
  LightIndexList light_indices;
  // The set this list belongs to, or none; not counted (the set owns the list).
  RenderListSet* owner_set = nullptr;

  CountedPtr<IManagedObject> context;
  CountedPtr<LightSet> lights;
  // The renderer's frame number when the first instance went into the empty list.
  uint32_t frame_number = 0;

 private:
  void append(CustomRenderInstance* instance);
};
