#pragma once

#include <cstdint>

// Fixed values of the game core's scene, view and timers.
namespace game_core_constants {

// The key of an object's id in its init record, as the game objects read it.
inline constexpr int32_t kObjectIdKey = -1002;

// The world the scene graph's spatial index covers, in metres.
inline constexpr int32_t kSceneOriginX = -2048;
inline constexpr int32_t kSceneOriginZ = -2048;
inline constexpr int32_t kSceneExtentX = 8192;
inline constexpr int32_t kSceneExtentZ = 8192;
inline constexpr int32_t kCellsPerBlockSide = 64;
inline constexpr float kSceneCellSize = 32.0f;

// The layers the game adds after the index's own, each filing every type.
inline constexpr int32_t kGameplayLayerCount = 5;
inline constexpr int32_t kGameplayLayerTypes = 7;

// Visibility distances by object kind; kind 0 reads vg_camera_objects_far_plane.
// The first is also how far a click on the ground may be to walk there.
inline constexpr float kClickToMoveRayLength = 1000.0f;
inline constexpr float kKindDistance1 = kClickToMoveRayLength;
inline constexpr float kKindDistance2 = 600.0f;
inline constexpr float kKindDistance3 = 300.0f;
inline constexpr float kKindDistance4 = 150.0f;
inline constexpr float kKindDistanceOther = 80.0f;

// Node sizes (box extent along x) that pick the layers 1 to 4; smaller
// nodes go to layer 5.
inline constexpr float kLayerSize1 = 64.0f;
inline constexpr float kLayerSize2 = 24.0f;
inline constexpr float kLayerSize3 = 8.0f;
inline constexpr float kLayerSize4 = 2.0f;
// Nodes of this kind always go to layer 0.
inline constexpr int32_t kLayerZeroKind = 6;

// The length of a day of env_time_of_day (hours).
inline constexpr float kDayLength = 24.0f;

// The far plane when the renderer keeps it fixed.
inline constexpr float kFixedFarPlane = 5000.0f;

inline constexpr uint32_t kStatusIntervalMs = 1000;
// The incremental collection step of every game frame.
inline constexpr int kGcStepSize = 5;
// The separator of the script reload and state size log lines.
inline constexpr const char* kLogSeparator = " - ";

}  // namespace game_core_constants
