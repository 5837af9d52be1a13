#pragma once

// Values the widget node chooses for itself.
namespace widget_node_constants {

// The draw scale is this over the clamped distance: 1 at the nearest limit
// of 10, 0.5 at the farthest of 20.
inline constexpr float kDistanceScale = 10.0f;
// Half the edge of the node's visibility box, around the node.
inline constexpr float kBoxHalfSize = 1.0f;
// The pass whose list takes the widget meshes.
inline constexpr unsigned kGuiPass = 3;
// Rendering state words: the node's, and that of each widget mesh.
inline constexpr unsigned kNodeRenderValue = 20;
inline constexpr unsigned kMeshRenderValue = 10;
// Pass masks: the alternative (deferred) render mode, and the usual one.
inline constexpr unsigned kDeferredPassMask = 8;
inline constexpr unsigned kForwardPassMask = 1;

}  // namespace widget_node_constants
