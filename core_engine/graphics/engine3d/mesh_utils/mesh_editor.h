#pragma once

class Mesh;

// Edits of a mesh's vertex data that look across all of its surfaces.
class MeshEditor {
 public:
  MeshEditor() = delete;

  // One normal per distinct position of the current levels: the normalised
  // sum of the unit normals of the triangles that use it, so equal
  // positions on different surfaces share a normal. A mesh with a surface
  // that is not a triangle list keeps every normal (logged). Triangles with
  // an index past the positions are skipped; normals past the positions
  // are left as they are.
  static void compute_smooth_normals(Mesh& mesh);
};
