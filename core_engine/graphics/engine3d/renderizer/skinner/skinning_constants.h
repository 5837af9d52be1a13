#pragma once

#include <cstdint>

// A first weight above this takes its bone's matrix alone.
inline constexpr float kSkinFullWeight = 0.999f;
// A weight at or below this ends a vertex's influences.
inline constexpr float kSkinMinimumWeight = 0.001f;
// Vertices the skinning buffer and the skinner's scratch array hold.
inline constexpr uint32_t kSkinScratchVertices = 32768;
// Bytes of a CPU vertex and of a skinned vertex.
inline constexpr uint32_t kSkinVertexBytes = 64;

// Shifts into the cells of the face atlas (a 2 x 2 grid), by cell number:
// texture coordinates past 1 select the eye cell, below 0 the face cell.
inline constexpr float kFaceAtlasOffsetU[4] = {0.0f, 0.5f, 0.0f, 0.5f};
inline constexpr float kFaceAtlasOffsetV[4] = {0.0f, 0.0f, 0.5f, 0.5f};
