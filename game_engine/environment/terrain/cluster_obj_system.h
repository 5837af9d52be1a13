#pragma once

#include <atomic>

#include <sigc++/connection.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

namespace Terrain {

// The process-wide table of cluster objects (the vegetation placed per
// zone on each subregion), shared by counted reference: the terrain
// manager acquires it and lets it go, and the last holder destroys it.
// Its density is the level-of-detail factor of the "lod_system" entity,
// read when the table is made (0 without one) and followed afterwards.
//
// Made, released and told of factor changes on the main thread; the
// density is read on the terrain thread as well.
class ClusterObjSystem : public ITSManagedObject {
 public:
  ~ClusterObjSystem() override;
  ClusterObjSystem(const ClusterObjSystem&) = delete;
  ClusterObjSystem& operator=(const ClusterObjSystem&) = delete;

  // The table, made on the first call while none lives.
  static CountedPtr<ClusterObjSystem> acquire();
  // The living table, or none; not counted.
  static ClusterObjSystem* get_instance() { return instance; }

  float get_density() const { return density_.load(std::memory_order_acquire); }

 private:
  ClusterObjSystem();
  void set_density(float density) { density_.store(density, std::memory_order_release); }

  static ClusterObjSystem* instance;
  std::atomic<float> density_{0.0f};
  sigc::connection factor_connection_;
};

}  // namespace Terrain
