#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include <sigc++/sigc++.h>

#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"

namespace Scene {

class LightManager;
class Node;

// The client's world view: a scene graph with the client's seven-type
// spatial index (unlocked, the scene runs on the main thread), its light
// manager, the world offset rendering is relative to, and a queue of
// removed subtrees destroyed a few milliseconds' worth per frame.
class ClientSceneGraph : public SceneGraph {
 public:
  static constexpr int32_t INDEX_TYPES = 7;
  // Work per frame on the deferred deletions, in ms of the central clock.
  static constexpr int64_t DELETE_BUDGET_MS = 25;

  ClientSceneGraph();
  // Without an index when with_spatial_index is false.
  ClientSceneGraph(bool with_spatial_index, int32_t origin_x, int32_t origin_z, int32_t extent_x,
                   int32_t extent_z, float cell_size, int32_t cells_per_block_side);
  ~ClientSceneGraph() override;

  // Detaches the node at once and destroys it and its subtree over the
  // following frames. The caller must not use it again.
  void delete_node_deferred(Node* node);
  // Oldest first until the queue is empty or the budget is spent, at least
  // one node a call; stops the timer once empty.
  void process_deferred_deletes();
  size_t get_deferred_count() const { return deferred_deletes.size(); }
  const FrameTimerEvent& get_delete_timer() const { return delete_timer; }

  std::array<float, 3> world_offset{};

 private:
  struct Entry {
    Node* node;
    sigc::connection watch;
  };

  FrameTimerEvent delete_timer{nullptr, 1, 1};
  std::list<Entry> deferred_deletes;
  std::unordered_map<Node*, std::list<Entry>::iterator> queued_;
  std::unique_ptr<LightManager> light_manager_;
};

}  // namespace Scene
