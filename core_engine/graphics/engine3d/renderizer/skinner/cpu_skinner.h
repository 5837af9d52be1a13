#pragma once

#include <set>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/skinner/skinner.h"

// Skinning on the drawing thread. Its scratch array and accumulator are
// process-wide, so one thread at a time.
class CpuSkinner : public Skinner {
 public:
  bool skin_vertices(Mesh& mesh, const Skeleton* skeleton, GeometryChunk& chunk,
                     const RenderOperation* operation) override;
  void process_skeleton(Mesh& mesh) override;

 private:
  // Meshes already reported as too large, by name.
  std::set<std::string> reported_large;
};
