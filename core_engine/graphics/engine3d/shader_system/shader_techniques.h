#pragma once

#include <cstdint>
#include <string>

// A shader technique is chosen by a pass, a geometry variant and a blend
// variant; its name is the three names joined.
enum TechniquePass : int32_t {
  TECHNIQUE_PASS_FORWARD = 0,
  TECHNIQUE_PASS_SHADOW_MAP,
  TECHNIQUE_PASS_REFLECTION,
  TECHNIQUE_PASS_GBUFFER,
  TECHNIQUE_PASS_GENERATE_IMPOSTOR,
  TECHNIQUE_PASS_DEPTH_PASS,
  TECHNIQUE_PASS_COUNT
};
enum TechniqueGeometry : int32_t {
  TECHNIQUE_GEOMETRY_PLAIN = 0,
  TECHNIQUE_GEOMETRY_SKINNING,
  TECHNIQUE_GEOMETRY_INSTANCING,
  TECHNIQUE_GEOMETRY_DRAW_ARRAY,
  TECHNIQUE_GEOMETRY_ATLAS,
  TECHNIQUE_GEOMETRY_SKINNING_ATLAS,
  TECHNIQUE_GEOMETRY_INSTANCING_ATLAS,
  TECHNIQUE_GEOMETRY_COUNT
};
enum TechniqueBlend : int32_t {
  TECHNIQUE_BLEND_OPAQUE = 0,
  TECHNIQUE_BLEND_ALPHA_BLENDING,
  TECHNIQUE_BLEND_ADDITIVE_BLENDING,
  TECHNIQUE_BLEND_COUNT
};

extern const char* const kTechniquePassNames[TECHNIQUE_PASS_COUNT];
extern const char* const kTechniqueGeometryNames[TECHNIQUE_GEOMETRY_COUNT];
extern const char* const kTechniqueBlendNames[TECHNIQUE_BLEND_COUNT];

// The composed name; empty when an index is outside its table.
std::string get_technique_name(int32_t pass, int32_t geometry, int32_t blend);
