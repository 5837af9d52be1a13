/*
 * Builds a technique's name from three tables indexed by the enums in the header, so the strings
 * must keep the enums' order.
 */
#include "core_engine/graphics/engine3d/shader_system/shader_techniques.h"

const char* const kTechniquePassNames[TECHNIQUE_PASS_COUNT] = {
    "Forward", "ShadowMap", "Reflection", "GBuffer", "GenerateImpostor", "DepthPass"};
const char* const kTechniqueGeometryNames[TECHNIQUE_GEOMETRY_COUNT] = {
    "", "Skinning", "Instancing", "DrawArray", "Atlas", "SkinningAtlas", "InstancingAtlas"};
const char* const kTechniqueBlendNames[TECHNIQUE_BLEND_COUNT] = {"", "AlphaBlending",
                                                                 "AdditiveBlending"};

std::string get_technique_name(int32_t pass, int32_t geometry, int32_t blend) {
  if (pass < 0 || pass >= TECHNIQUE_PASS_COUNT || geometry < 0 ||
      geometry >= TECHNIQUE_GEOMETRY_COUNT || blend < 0 || blend >= TECHNIQUE_BLEND_COUNT) {
    return {};
  }
  // Pass 3, geometry 1 and blend 1 give "GBufferSkinningAlphaBlending". The first part is made a
  // std::string because two plain char pointers cannot be added.
  return std::string(kTechniquePassNames[pass]) + kTechniqueGeometryNames[geometry] +
         kTechniqueBlendNames[blend];
}
