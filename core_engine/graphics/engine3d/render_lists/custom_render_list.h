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

class LightIndexList;
class MaterialState;
class Matrix4D;
class Mesh;
class RenderList;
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

  // Pass mode of the mirrored pass; modes 4 to 7 are the atlas modes.
  static constexpr uint16_t PASS_REFLECTION = 1;
  // add_mesh_split flag: also queue the mirrored drawable.
  static constexpr uint32_t SPLIT_REFLECTION = 2;

  // The drawables of a mesh node for a pass. A mesh without render lists is
  // built and nothing is added this time.
  void add_mesh(Mesh& mesh, const LightIndexList* light_list, const Matrix4D& matrix,
                uint16_t pass_mode, uint32_t level, const MaterialState* state);
  void add_render_list(RenderList& render_list, const LightIndexList* light_list,
                       const Matrix4D& matrix, uint16_t pass_mode, const MaterialState* state);
  // One kept drawable per surface of the mesh.
  void add_mesh_surfaces(Mesh& mesh, const MaterialState* state, const Matrix4D& matrix);
  // Pass mode `pass_id`, level 0, no light list.
  void render_batch(Mesh& mesh, const Matrix4D& world, uint32_t pass_id,
                    const MaterialState* state);
  // Splits a node's drawables between an opaque and a blended list, and with
  // SPLIT_REFLECTION also queues the mirrored drawables. Null lists are skipped.
  static void add_mesh_split(uint32_t flags, CustomRenderList* opaque, CustomRenderList* blended,
                             CustomRenderList* reflection, Mesh& mesh,
                             const LightIndexList* light_list, const Matrix4D& matrix,
                             uint32_t level, const MaterialState* state, uint8_t opacity);

  // The mirror through the reflection plane that pass mode 1 applies.
  static const Matrix4D& reflection_matrix();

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
