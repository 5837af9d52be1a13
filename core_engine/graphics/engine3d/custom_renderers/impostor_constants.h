#pragma once

#include <cstdint>

// Quads in the impostor vertex table: six vertices each, under 65,536.
inline constexpr uint32_t kImpostorQuads = 10922;
inline constexpr uint32_t kImpostorQuadVertices = 6;
// Scale of fade and turn into a colour byte.
inline constexpr float kImpostorColorScale = 255.0f;
// turn / kImpostorTurnPeriod + kImpostorTurnOffset, wrapped into [0, 1).
inline constexpr float kImpostorTurnPeriod = 6.28318530718f;
inline constexpr float kImpostorTurnOffset = 0.5f;

// One vertex of the impostor table.
struct ImpostorVertex {
  float position[3];
  uint32_t color;
  float corner[2];
  float size[2];
};
static_assert(sizeof(ImpostorVertex) == 32);

// The corners of every quad: two triangles.
inline constexpr float kImpostorCorners[kImpostorQuadVertices][2] = {{0, 0}, {1, 0}, {0, 1},
                                                                     {1, 0}, {1, 1}, {0, 1}};
