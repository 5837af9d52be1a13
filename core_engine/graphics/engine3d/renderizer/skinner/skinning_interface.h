#pragma once

class GeometryChunk;
class Mesh;
class RenderOperation;
class Skeleton;

// The skinning operations a back end calls.
class SkinningInterface {
 public:
  virtual ~SkinningInterface() = default;
  // Skins the chunk's CPU vertices into the renderer's skinning buffer and
  // stores their place in `skin_offset`; false when nothing was skinned, in
  // which case the draw must be skipped.
  virtual bool skin_vertices(Mesh& mesh, const Skeleton* skeleton, GeometryChunk& chunk,
                             const RenderOperation* operation) = 0;
  // Skins the surfaces' own position and normal arrays, then rebuilds the
  // mesh's render lists from them.
  virtual void process_skeleton(Mesh& mesh) = 0;
};
