#pragma once

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"

class Mesh;

// The drawable of one mesh's impostors (draw kind 11); the back end calls
// `draw` for it.
class ImpostorInstance : public CustomRenderInstance {
 public:
  explicit ImpostorInstance(Mesh* impostor_mesh);
  ImpostorInstance(const ImpostorInstance&) = delete;
  ImpostorInstance& operator=(const ImpostorInstance&) = delete;

  // Fills the vertex table with this frame's records of the mesh and draws
  // them with the material of the mesh's first operation.
  void draw();

  // Not counted: the mesh outlives the frame it is drawn in.
  Mesh* mesh;
};
