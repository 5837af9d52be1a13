#pragma once

// What an options reset gives the four shadow-map cascades as normal bias:
// the far cascades cover more of the world per texel and need more.
inline constexpr float kResetShadowNormalBias[4] = {0.02f, 0.04f, 0.08f, 0.16f};
