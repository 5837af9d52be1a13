#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/resource.h"

// Turns the mesh blob of a packed MESH resource into engine meshes. The blob
// lies in the resource's raw data (storage type 1: a packed version, the
// mesh count and the shared value, then the mesh records) or in its record
// ("mesh_blob", or "mesh_compressed_blob" inflated with zlib: one mesh
// record, version 0).
//
// Blobs are outside input: every count is checked against the bytes left
// before anything is sized by it, and an index past its vertices fails the
// read. A cut or lying blob throws
// std::out_of_range("dynamic buffer out of range"); the meshes read before
// stay in the output and the one being read is dropped. Stored render data
// is used only when its sizes, indices and draw ranges agree; otherwise the
// renderables are built again from the surfaces.
class ResourceMeshConvert {
 public:
  // The newest version the reader knows.
  static constexpr uint32_t kNewestVersion = 10;

  // Appends one new mesh per mesh record of `resource`'s blob to `out`. The
  // raw data is taken out of the resource. Main thread only: the render data
  // goes to the renderer's buffers.
  static void convert_mesh_blob(std::vector<CountedPtr<Mesh>>& out, Resource& resource);

  // A new raw-storage resource whose raw data is a version-10 blob of
  // `meshes` in list order. Each mesh's renderables are dropped first and
  // its first render list built again (a locked one stays): the blob
  // carries that list's buffers as the renderer holds them. A slot whose
  // texture id is -1 is stored with its surface material's resource id (0,
  // logged, without one). A count past the packed range (2^30 - 1) throws
  // std::out_of_range. Main thread only.
  static std::unique_ptr<Resource> pack_meshes(const std::vector<CountedPtr<Mesh>>& meshes);
  // pack_meshes of a list of one.
  static std::unique_ptr<Resource> pack_mesh(Mesh& mesh);
};
