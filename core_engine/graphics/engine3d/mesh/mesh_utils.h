#pragma once

class Mesh;

// Whole-mesh helpers.
class MeshUtils {
 public:
  // Writes the current level of every surface as a Wavefront OBJ text file
  // "export/" + name + ".obj" under the working folder, one group per
  // surface. Characters of the mesh name other than letters, digits, ".",
  // "-" and "_" become "_", so the name cannot leave the folder. A file
  // that cannot be written is skipped without a report.
  static void export_obj(const Mesh& mesh);
};
