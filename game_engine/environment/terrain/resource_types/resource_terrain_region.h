#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "game_engine/environment/terrain/types/region_base.h"

namespace Terrain {

// A TERRAIN_REGION resource ("resource_TERRAIN_REGION"): the terrain region
// binary format, versions 0 to 7, read into a RegionBase; written in
// version 7. Requesters may ask, in their metadata, for the region's
// MAPOBJECT resources as dependencies ("depend_on_mapobjects") and for the
// mesh mappings to be checked against them ("check_integrity").
class Resource_TerrainRegion : public ResourceEntity {
 public:
  // Mesh index to part id, as a placement's meshes were numbered when the
  // region was written.
  using MeshMapping = std::unordered_map<uint32_t, uint32_t>;
  // One per placement, in file order.
  using MeshMappings = std::vector<MeshMapping>;

  // How a read ended.
  enum class ReadResult {
    READ,
    // Not raw binary data: an empty region, no log line.
    NOT_BINARY,
    // A version this client does not know: an empty region.
    UNKNOWN_VERSION,
    // Short, negative lengths, a header without cells, or more than the
    // zones may hold: an empty region.
    DAMAGED
  };

  // Newest version, the one written.
  static constexpr uint32_t kWrittenVersion = 7;
  // The preview is kPreviewSize x kPreviewSize 16-bit pixels; pixel (u, v)
  // shows cell (u * width * s, v * depth * s) with s = kPreviewSampling.
  static constexpr int32_t kPreviewSize = 64;
  static constexpr float kPreviewSampling = 1.0f / kPreviewSize;
  // What the masks of one region's zones may take in memory: each zone
  // costs a mask of the region's size but only a few bytes of the data.
  static constexpr size_t kMaxZoneMaskBytes = size_t{64} << 20;

  Resource_TerrainRegion();
  ~Resource_TerrainRegion() override;

  // The entity factory of "resource_TERRAIN_REGION".
  static std::unique_ptr<Entity> create();

  // Always a new region: what the raw data holds, or an empty one with the
  // reason logged (module "ResourceTerrainRegion"). The mappings, when
  // given, get one entry per placement for versions 6 and 7. The buffer's
  // read position is where it was before.
  static CountedPtr<RegionBase> read_region(Resource& resource, MeshMappings* mappings,
                                            ReadResult* result = nullptr);
  // A new TERRAIN_REGION resource in version 7 with a "preview_dds"
  // record; none for a region whose id is not positive. Placements of id 0
  // are given their computed id first.
  static std::unique_ptr<Resource> pack_region(RegionBase& region);

  // Renumbers duplicate placement ids and, for an outdated region asked to
  // be checked, compares the mesh mappings with the loaded templates.
  void check_integrity();
  // A region below version 7 goes to "list_manager" re-packed, as
  // "update_resource" of type "REGION_BASE", and is version 7 from then on.
  // A region that cannot be packed keeps its version, with a log line.
  void upgrade_format();

  // None until the resource arrived, and for the placeholder.
  const CountedPtr<RegionBase>& get_region() const { return region_; }
  const MeshMappings& get_mesh_mappings() const { return mesh_mappings_; }
  bool get_check_integrity_flag() const { return check_integrity_; }
  // The region was read in full: a damaged one fails the load.
  bool was_read() const { return read_result_ == ReadResult::READ; }

  // ---- ResourceEntity ----
  // Reads the region, lets the packed resource go, and asks for the
  // templates when a requester wants them.
  void unpack_resource() override;
  // The integrity check; true unless the region could not be read.
  bool initialize_resource(bool with_errors) override;
  // "error terrain region", without a region.
  void initialize_dummy() override;
  // A reload replaced the resource: the region must be asked for again.
  void on_resource_reloaded() override;

  // Emitted with the resource id when the region must be loaded again.
  sigc::signal<void, int32_t>& get_reload_signal() { return reload_; }

 private:
  CountedPtr<RegionBase> region_;
  MeshMappings mesh_mappings_;
  ReadResult read_result_ = ReadResult::NOT_BINARY;
  bool check_integrity_ = false;
  sigc::signal<void, int32_t> reload_;
};

}  // namespace Terrain
