#pragma once

#include <cstdint>

// Values of the vertex buffer builder that the shaders reading its output
// were written against.

// Added to a length before dividing, so that a zero vector stays zero.
inline constexpr float kTangentEpsilon = 1e-6f;
// The fourth float of a tangent frame: the first value, unless
// (normal x B') . T' passes the threshold. For unit vectors it does so only
// by rounding, so in practice every vertex gets the first value.
inline constexpr float kHandednessDefault = 1.0f;
inline constexpr float kHandednessFlipped = -1.0f;
inline constexpr float kHandednessThreshold = 1.0f;
// A colour field where a vertex has no colour: opaque white.
inline constexpr uint32_t kDefaultVertexColor = 0xFFFFFFFFu;
// Skin records name at most this many bones.
inline constexpr uint32_t kMaxSkinInfluences = 4;
