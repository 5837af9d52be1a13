/*
 * Sets up a scene graph with an optional grid index and a light manager, and deletes nodes in
 * small time slices instead of all at once. delete_node_deferred queues a whole subtree, detaches
 * it and starts a timer, whose event runs process_deferred_deletes until the queue is empty. The
 * queue and the map queued_ describe the same nodes and must change together.
 */
#include "core_engine/scene/visual/nodes/client_scene_graph.h"

#include <vector>

#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/light_manager.h"

namespace Scene {

namespace {

constexpr int32_t ORIGIN = -3072;
constexpr int32_t EXTENT = 12288;
constexpr int32_t CELLS_PER_BLOCK_SIDE = 32;
constexpr float CELL_SIZE = 32.0f;

}  // namespace

ClientSceneGraph::ClientSceneGraph()
    : ClientSceneGraph(true, ORIGIN, ORIGIN, EXTENT, EXTENT, CELL_SIZE, CELLS_PER_BLOCK_SIDE) {}

ClientSceneGraph::ClientSceneGraph(bool with_spatial_index, int32_t origin_x, int32_t origin_z,
                                   int32_t extent_x, int32_t extent_z, float cell_size,
                                   int32_t cells_per_block_side)
    : SceneGraph(false, cell_size, origin_x, origin_z, extent_x, extent_z, cells_per_block_side) {
  if (with_spatial_index) {
    auto index = std::make_unique<GridSpatialIndex>();
    index->add_layer(cell_size, INDEX_TYPES, origin_x, origin_z, extent_x, extent_z,
                     cells_per_block_side);
    // With locking off, the index's lock and unlock do nothing, so it must not be used from
    // several threads at once.
    index->set_locking(false);
    set_spatial_index(std::move(index));
  }
  light_manager_ = std::make_unique<LightManager>();
  set_light_manager(light_manager_.get());
  delete_timer.event.connect(sigc::mem_fun(*this, &ClientSceneGraph::process_deferred_deletes));
}

ClientSceneGraph::~ClientSceneGraph() {
  while (!deferred_deletes.empty()) process_deferred_deletes();
  // The queue is emptied first, while the light manager is still in place. The base class's
  // pointer is then cleared before the manager itself goes.
  set_light_manager(nullptr);
  light_manager_.reset();
  delete_timer.stop();
}

void ClientSceneGraph::delete_node_deferred(Node* node) {
  if (!node) return;
  std::vector<Node*> subtree;
  node->collect_subtree(subtree);
  for (Node* n : subtree) {
    // Queued already (a subtree after its root): one deletion is enough.
    if (queued_.count(n)) continue;
    auto it = deferred_deletes.insert(deferred_deletes.end(), Entry{n, {}});
    // The stored iterator lets the watch erase its entry without a search, so the queue must be a
    // container whose iterators survive other insertions and erasures.
    queued_.emplace(n, it);
    // Deleted by someone else meanwhile (a node that ends itself).
    it->watch = n->destroyed.connect([this, n] {
      auto found = queued_.find(n);
      if (found == queued_.end()) return;
      deferred_deletes.erase(found->second);
      queued_.erase(found);
    });
  }
  // Detaching takes the subtree out of the scene at once, though its nodes are deleted later.
  node->detach_from_parent();
  if (!delete_timer.is_started()) delete_timer.start();
}

void ClientSceneGraph::process_deferred_deletes() {
  if (!deferred_deletes.empty()) {
    CentralTimer* timer = delete_timer.get_central_timer();
    if (!timer) timer = CentralTimer::get_instance();
    const int64_t start = timer ? timer->get_current_time() : 0;
    do {
      // The entry is copied out and dropped from both containers before the delete, because that
      // delete may destroy other queued nodes, whose watches erase from the same containers.
      Entry entry = deferred_deletes.front();
      deferred_deletes.pop_front();
      queued_.erase(entry.node);
      entry.watch.disconnect();
      delete entry.node;
    } while (!deferred_deletes.empty() &&
             (!timer || timer->get_current_time() - start < DELETE_BUDGET_MS));
  }
  if (deferred_deletes.empty()) delete_timer.stop();
}

}  // namespace Scene
