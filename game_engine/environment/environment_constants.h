#pragma once

// Values of the environment support that are ours to choose.
namespace environment_constants {

// The description registry's clock reads milliseconds; its subclasses
// expect seconds.
inline constexpr float kRegistryTimeScale = 1000.0f;

// vg_cluster_object_factor counts percent: its default 100 is the factor 1.0.
inline constexpr float kClusterObjectFactorScale = 100.0f;

// Radius of the light-volume spheres, and the numerator of the attenuation
// slope handed to the deferred light shaders.
inline constexpr float kLightVolumeRadius = 1.0f;
// The smallest falloff width (influence radius minus falloff start) the
// attenuation slope divides by, so that it stays finite and positive.
inline constexpr float kMinFalloffWidth = 0.001f;

}  // namespace environment_constants
