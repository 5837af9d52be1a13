#pragma once

#include <string>
#include <vector>

// A project "effect.beams" shader: every parameter the beams set, and a
// program that lays each ribbon vertex between its beam's end points (no
// arc, no noise), BeamWeight wide along the vertex's axis, in BeamColor.
namespace beam_shader_text {

// bv.vert
inline constexpr char kVertex[] =
    "uniform vec4 PositionSource[8];\n"
    "uniform vec4 PositionTarget[8];\n"
    "uniform float BeamWeight;\n"
    "void main() {\n"
    "  int b = int(gl_Vertex.x + 0.5);\n"
    "  float t = gl_MultiTexCoord1.y;\n"
    "  vec3 p = mix(PositionSource[b].xyz, PositionTarget[b].xyz, t);\n"
    "  p += gl_MultiTexCoord0.xyz * (BeamWeight * 0.5);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"
    "}\n";
// bf.frag
inline constexpr char kFragment[] =
    "uniform vec4 BeamColor;\nvoid main() { gl_FragColor = BeamColor; }\n";

struct Property {
  const char* type;
  const char* name;
  const char* body;
};

inline const std::vector<Property>& properties() {
  static const std::vector<Property> list = {
      {"texture", "Primary", ""},
      {"texture", "Secondary", ""},
      {"float", "ParabolaHeight", ""},
      {"float", "RandomFactor", ""},
      {"float", "SourceRandomFactor", ""},
      {"float", "TargetRandomFactor", ""},
      {"float", "BlendInTime", ""},
      {"float", "BlendOutTime", ""},
      {"float", "BeamWeight", ""},
      {"float", "EffectDuration", ""},
      {"vec4", "BeamColor", ""},
      {"float", "DistanceScaleFactor", ""},
      {"float", "PrimaryTextureTileFactor", ""},
      {"float", "PrimaryTextureMovementSpeed", ""},
      {"float", "PrimaryTextureMovementStartOffset", ""},
      {"float", "SecondaryTextureTileFactor", ""},
      {"float", "SecondaryTextureMovementSpeed", ""},
      {"float", "SecondaryTextureMovementStartOffset", ""},
      {"float", "SourceTextureMovementFactor", ""},
      {"float", "CurrentTime", ""},
      {"vec4[]", "PositionSource", "size = 8\n"},
      {"vec4[]", "PositionTarget", "size = 8\n"},
      {"vec4", "Rotations", ""},
      {"int", "TechniqueID", ""},
  };
  return list;
}

// The shader text, without the property named `omit` when one is given.
inline std::string shader(const std::string& omit = "") {
  std::string text;
  for (const Property& p : properties()) {
    if (omit == p.name) continue;
    text += std::string("property ") + p.type + " " + p.name + "\n{\n" + p.body + "}\n";
  }
  return text +
         "technique Forward\n{\npass\n{\nvertex_shader = bv\nfragment_shader = bf\n"
         "depth_test = false\ndepth_write = false\ntwo_sided = true\n}\n}\n";
}

}  // namespace beam_shader_text
