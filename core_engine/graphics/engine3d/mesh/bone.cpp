/*
 * Keeps a bone's derived matrices in step with the ones that are set. Setting the local or pose
 * matrix refreshes only this bone's posed local and bind matrices, while the model and skin
 * matrices wait for their own update calls. The bind, model and skinning steps each read the
 * parent's result of the same step, so a parent has to be updated before its children.
 */
#include "core_engine/graphics/engine3d/mesh/bone.h"

#include <cstring>

#include "core_engine/misc/logging/logger.h"

namespace {

// "first, then second" in the row-vector order the bone records follow.
Matrix4D chain(const Matrix4D& first, const Matrix4D& second) {
  return second * first;
}

}  // namespace

// The parent is null here from its member initializer, and the assignment leaves it so.
Bone::Bone(const Bone& other) {
  *this = other;
}

Bone& Bone::operator=(const Bone& other) {
  if (this == &other) return *this;
  local_matrix = other.local_matrix;
  skinning_model_matrix = other.skinning_model_matrix;
  bind_model_matrix = other.bind_model_matrix;
  inverse_bind_matrix = other.inverse_bind_matrix;
  pose_matrix = other.pose_matrix;
  posed_local_matrix = other.posed_local_matrix;
  model_matrix = other.model_matrix;
  skin_matrix = other.skin_matrix;
  index = other.index;
  std::memcpy(name, other.name, NAME_SIZE);
  used = other.used;
  return *this;
}

void Bone::reset() {
  local_matrix = IDENTITY;
  skinning_model_matrix = IDENTITY;
  bind_model_matrix = IDENTITY;
  inverse_bind_matrix = IDENTITY;
  pose_matrix = IDENTITY;
  posed_local_matrix = IDENTITY;
  model_matrix = IDENTITY;
  skin_matrix = IDENTITY;
  index = -1;
  std::memset(name, 0, NAME_SIZE);
  used = 1;
}

void Bone::set_name(std::string_view text) {
  // One byte is held back for the terminator: a 70-character name keeps 63.
  const size_t n = text.size() < NAME_SIZE - 1 ? text.size() : NAME_SIZE - 1;
  std::memset(name, 0, NAME_SIZE);
  std::memcpy(name, text.data(), n);
}

void Bone::set_local_matrix(const Matrix4D& matrix) {
  local_matrix = matrix;
  update_posed_local_matrix();
  // The children's bind matrices build on this one and are not refreshed here.
  update_bind_matrices();
}

void Bone::set_pose_matrix(const Matrix4D& matrix) {
  pose_matrix = matrix;
  update_posed_local_matrix();
}

void Bone::update_posed_local_matrix() {
  posed_local_matrix = chain(pose_matrix, local_matrix);
}

void Bone::update_bind_matrices() {
  bind_model_matrix = parent ? chain(local_matrix, parent->bind_model_matrix) : local_matrix;
  inverse_bind_matrix = bind_model_matrix.get_as_inverse();
}

void Bone::update_world_matrix() {
  model_matrix = parent ? chain(posed_local_matrix, parent->model_matrix) : posed_local_matrix;
}

void Bone::update_skin_matrix() {
  skinning_model_matrix =
      parent ? chain(posed_local_matrix, parent->skinning_model_matrix) : posed_local_matrix;
  // With identity poses up the whole chain the two factors cancel, so the skin matrix leaves
  // bind-pose vertices where they are.
  skin_matrix = chain(inverse_bind_matrix, skinning_model_matrix);
}

void Bone::set_parent(Bone* new_parent) {
  // The message does not stop the change, and detaching with null is logged too.
  if (parent) {
    log_message("Reassigning bone parent\n", "Bones", Logger::ERROR_MINOR, __FILE__, __LINE__);
  }
  parent = new_parent;
}

bool Bone::operator==(const Bone& other) const {
  if (std::strncmp(name, other.name, NAME_SIZE) != 0) {
    log_message("Different bone names\n", "Bone", Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  // The comparison is exact, without a tolerance.
  for (int i = 0; i < 16; ++i) {
    if (local_matrix.m[i] != other.local_matrix.m[i]) {
      local_matrix.print_data("lvalue");
      other.local_matrix.print_data("rvalue");
      return false;
    }
  }
  return true;
}
