#pragma once

#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"

// Shapes and settings of the procedural meshes.

// Packed colours are 32-bit values in memory order: the lowest byte is red,
// the highest alpha (0xff0000ff is opaque red).
inline constexpr uint32_t kRedAxisColour = 0xff0000ffu;
inline constexpr uint32_t kGreenAxisColour = 0xff00ff00u;
inline constexpr uint32_t kBlueAxisColour = 0xffff0000u;
inline constexpr uint32_t kQuadColour = 0xffffffffu;
inline constexpr uint32_t kNormalLineStartColour = 0xff6464ffu;
inline constexpr uint32_t kNormalLineEndColour = 0xffff6464u;

inline RGBA_Color unpack_colour(uint32_t packed) {
  return RGBA_Color(static_cast<int>(packed & 0xffu), static_cast<int>((packed >> 8) & 0xffu),
                    static_cast<int>((packed >> 16) & 0xffu), static_cast<int>(packed >> 24));
}

// Where the gizmo puts the placeholder: translated and scaled by this.
inline constexpr float kGizmoPlacement = 0.1f;
// One normal per axis of the gizmo, one for every grid position.
inline constexpr Vector3D kGizmoAxisNormals[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
inline constexpr Vector3D kGridNormal{0, 0, 1};
// Grids are centred on the origin.
inline constexpr float kGridFraction = 0.5f;
// Length of the lines that show normals.
inline constexpr float kNormalLineLength = 0.1f;

// Where meshes still loading show their placeholder.
inline constexpr Matrix4D kStandardPlaceholderMatrix{1, 0, 0, 0, 0, 1, 0, 0,
                                                     0, 0, 1, 0, 0, 0, 0, 1};

// The placeholder: a pentagonal double pyramid of ten triangles (points 0
// to 29, one colour per triangle) over a textured floor quad (30 to 35).
inline constexpr uint32_t kPlaceholderColouredPoints = 30;
inline constexpr uint32_t kPlaceholderPoints = 36;
inline constexpr Vector3D kPlaceholderTop{0.0f, 0.5f, 0.0f};
inline constexpr Vector3D kPlaceholderBottom{0.0f, -0.5f, 0.0f};
inline constexpr Vector3D kPlaceholderRim[5] = {{0.0f, 0.0f, 0.5f},
                                                {0.47552826f, 0.0f, 0.15450850f},
                                                {0.29389262f, 0.0f, -0.40450850f},
                                                {-0.29389262f, 0.0f, -0.40450850f},
                                                {-0.47552826f, 0.0f, 0.15450850f}};
inline constexpr Vector3D kPlaceholderShape[kPlaceholderPoints] = {
    // Upper half, counter-clockwise from outside.
    kPlaceholderTop,
    kPlaceholderRim[0],
    kPlaceholderRim[1],
    kPlaceholderTop,
    kPlaceholderRim[1],
    kPlaceholderRim[2],
    kPlaceholderTop,
    kPlaceholderRim[2],
    kPlaceholderRim[3],
    kPlaceholderTop,
    kPlaceholderRim[3],
    kPlaceholderRim[4],
    kPlaceholderTop,
    kPlaceholderRim[4],
    kPlaceholderRim[0],
    // Lower half.
    kPlaceholderBottom,
    kPlaceholderRim[1],
    kPlaceholderRim[0],
    kPlaceholderBottom,
    kPlaceholderRim[2],
    kPlaceholderRim[1],
    kPlaceholderBottom,
    kPlaceholderRim[3],
    kPlaceholderRim[2],
    kPlaceholderBottom,
    kPlaceholderRim[4],
    kPlaceholderRim[3],
    kPlaceholderBottom,
    kPlaceholderRim[0],
    kPlaceholderRim[4],
    // The floor quad, facing up.
    {-0.5f, -0.5f, 0.5f},
    {0.5f, -0.5f, 0.5f},
    {0.5f, -0.5f, -0.5f},
    {-0.5f, -0.5f, 0.5f},
    {0.5f, -0.5f, -0.5f},
    {-0.5f, -0.5f, -0.5f}};
// Red, green, blue, alpha from 0 to 255; the three corners of a triangle
// share one colour.
inline constexpr float kPlaceholderColours[kPlaceholderColouredPoints][4] = {
    {255, 0, 0, 255},     {255, 0, 0, 255},     {255, 0, 0, 255},     {0, 255, 0, 255},
    {0, 255, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},     {0, 0, 255, 255},
    {0, 0, 255, 255},     {255, 255, 0, 255},   {255, 255, 0, 255},   {255, 255, 0, 255},
    {0, 255, 255, 255},   {0, 255, 255, 255},   {0, 255, 255, 255},   {255, 0, 255, 255},
    {255, 0, 255, 255},   {255, 0, 255, 255},   {255, 128, 0, 255},   {255, 128, 0, 255},
    {255, 128, 0, 255},   {128, 0, 255, 255},   {128, 0, 255, 255},   {128, 0, 255, 255},
    {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {128, 128, 128, 255},
    {128, 128, 128, 255}, {128, 128, 128, 255}};
