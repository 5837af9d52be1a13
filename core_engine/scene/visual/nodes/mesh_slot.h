#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace Scene {

// One mesh of a mesh node: the node holds the only reference to it.
struct alignas(16) MeshSlot {
  CountedPtr<Mesh> mesh;
  Matrix4D transform = IDENTITY;
  uint8_t visible = 1;
};

}  // namespace Scene
