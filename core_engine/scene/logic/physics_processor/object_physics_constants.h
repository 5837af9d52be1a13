#pragma once

// Fixed values of the movement and steering physics of game objects.
namespace Scene::ObjectPhysics {

// Fastest fall, units per second.
inline constexpr float TERMINAL_FALL_SPEED = 50.0f;
// Multiplies the gravity constant into an acceleration.
inline constexpr float GRAVITY_SCALE = 9.81f;
// Orientations wrap at a full turn, in radians.
inline constexpr float FULL_TURN = 6.283185307179586f;

}  // namespace Scene::ObjectPhysics
