#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/matrix4d.h"

// The animation benchmarks' skeleton: `count` bones "bone_0", "bone_1", …
// each the child of the one before, every one turned a little about y and
// raised by one unit.
inline std::string chain_bone_name(uint32_t i) {
  return "bone_" + std::to_string(i);
}

inline std::unique_ptr<Skeleton> make_bone_chain(uint32_t count) {
  auto s = std::make_unique<Skeleton>(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto b = std::make_unique<Bone>();
    b->set_name(chain_bone_name(i));
    Matrix4D local;
    local.load_rotate_y(0.1f * static_cast<float>(i));
    local.set_translation({0.1f, 1.0f, 0.0f});
    b->set_local_matrix(local);
    s->add_bone(std::move(b));
  }
  for (uint32_t i = 1; i < count; ++i) s->get_bone(i)->set_parent(s->get_bone(i - 1));
  return s;
}
