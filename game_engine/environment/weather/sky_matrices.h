#pragma once

class Camera;
class Matrix4D;
class RenderListSet;

// The matrices the sky objects draw with, from the frame's cameras.
namespace sky_matrices {

// The frame's camera `index` (0 the view, 1 the reflection pass), or none.
const Camera* frame_camera(const RenderListSet& lists, int index);
// The rotation part of the camera's view, then its projection.
Matrix4D base_matrix(const Camera& camera);
// The translation by (0, 2h, 0) with its rows scaled by (1, c7, 1).
Matrix4D mirror_matrix(float h);
// The height the mirror is taken at: the camera's own.
float mirror_height(const Camera& camera);

}  // namespace sky_matrices
