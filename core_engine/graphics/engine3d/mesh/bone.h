#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core_engine/math/matrix4d.h"

// One bone of a skeleton. Matrices compose as the skeleton's convention has
// it: a child's transform is the child's applied first, then its parent's
// (as Matrix4D products, parent * child). The record lives inside the
// skeleton's bone array, and `parent` points into that same array.
class alignas(16) Bone {
 public:
  static constexpr size_t NAME_SIZE = 64;

  Bone() { reset(); }
  // Everything but the parent, which the copy does not have.
  Bone(const Bone& other);
  // Everything but the parent, which stays as it was.
  Bone& operator=(const Bone& other);

  // Every matrix the identity (the inverse of an identity bind matrix is
  // the identity too), index -1, no name, used. The parent is kept.
  void reset();

  // Names longer than NAME_SIZE - 1 characters are cut.
  void set_name(std::string_view text);
  const char* get_name() const { return name; }

  // local_matrix, then the posed local and bind matrices that follow from it.
  void set_local_matrix(const Matrix4D& matrix);
  // pose_matrix, then the posed local matrix.
  void set_pose_matrix(const Matrix4D& matrix);
  // posed_local_matrix from the pose and local matrices.
  void update_posed_local_matrix();
  // bind_model_matrix from the local and the parent's bind matrix, and its
  // inverse.
  void update_bind_matrices();
  // model_matrix from the posed local and the parent's model matrix.
  void update_world_matrix();
  // skinning_model_matrix as model_matrix, then skin_matrix.
  void update_skin_matrix();

  // A bone that already has a parent logs the change.
  void set_parent(Bone* new_parent);
  Bone* get_parent() const { return parent; }
  // The start of the record, which is local_matrix.
  Matrix4D* get_transform() { return &local_matrix; }
  const Matrix4D* get_transform() const { return &local_matrix; }

  // Same name and the same local matrix, element by element. A difference
  // is logged (the matrices printed to standard output).
  bool operator==(const Bone& other) const;
  bool operator!=(const Bone& other) const { return !(*this == other); }

  // Relative to the parent, in the bind pose.
  Matrix4D local_matrix;
  // Animated, in model space, for skinning.
  Matrix4D skinning_model_matrix;
  // Bind pose in model space, and its inverse.
  Matrix4D bind_model_matrix;
  Matrix4D inverse_bind_matrix;
  // Written by the animation; the identity is the bind pose.
  Matrix4D pose_matrix;
  // The pose applied first, then local_matrix.
  Matrix4D posed_local_matrix;
  // Animated, in model space, for attachments and bounds.
  Matrix4D model_matrix;
  // inverse_bind_matrix applied first, then skinning_model_matrix.
  Matrix4D skin_matrix;
  // Position in the skeleton; -1 until added.
  int32_t index;
  char name[NAME_SIZE];
  // Takes part in the per-frame update.
  uint8_t used;

 private:
  Bone* parent = nullptr;
};
