#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"
#include "core_engine/scene/visual/nodes/mesh_slot.h"

class CustomRenderList;
class RenderListSet;

namespace Scene {

// A drawable node of ordered mesh slots, each a private copy of a source
// mesh's structure. Slot operations past the end grow the slots with
// empty, visible, identity slots.
class StaticMeshNode : public GraphicNode {
 public:
  StaticMeshNode();
  ~StaticMeshNode() override;

  size_t get_mesh_count() const { return slots.size(); }
  // Null for an empty slot.
  Mesh* get_mesh(size_t index);
  // Null past the end; never grows.
  Mesh* get_mesh_if_exists(size_t index) const;
  // Rebuilds the slot's own mesh from source's structure, or empties it for
  // a null source, then emits mesh_changed.
  virtual void set_mesh(Mesh* source, size_t index = 0);
  void set_mesh_transform(const Matrix4D& matrix, size_t index = 0);
  const Matrix4D& get_mesh_transform(size_t index = 0);
  void set_mesh_visible(size_t index, bool visible);
  bool is_mesh_visible(size_t index);

  // Stores the flag and calls option_changed when it changes.
  void set_option_flag(bool on);
  void toggle_option_flag();
  bool get_option_flag() const { return enabled != 0; }

  // The visible slots into the set's scene, transparent and reflection lists.
  void queue_meshes(RenderListSet& lists) override;
  // One batch per visible slot into list.
  virtual void draw_custom_pass(CustomRenderList& list, uint32_t pass_id);
  void queue_for_pass(uint32_t pass_id, CustomRenderList& list) override;

  uint8_t enabled = 1;
  std::vector<MeshSlot> slots;
  sigc::signal<void> mesh_changed;

 protected:
  virtual void option_changed(bool on);
  MeshSlot& slot(size_t index);
  // The opacity a draw gets from the rendering parameters.
  uint8_t draw_alpha() const;
};

}  // namespace Scene
