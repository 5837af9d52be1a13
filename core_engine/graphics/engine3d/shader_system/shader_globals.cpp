/*
 * Looks up the index of an engine-wide shader value by its type and name. The name is lowered into
 * a copy, the type picks one of five constant tables, and a linear scan compares the names. Each
 * table numbers its values separately, so an index means something only together with its type: 1
 * is "lasttime" among floats but "view" among matrices.
 */
#include "core_engine/graphics/engine3d/shader_system/shader_globals.h"

#include <cctype>
#include <string>
#include <string_view>

namespace {

// Names must be written in lower case here, because the search name is lowered before the
// comparison and an entry with a capital would never match. The index is stored and not taken from
// the position, so entries may be reordered, and gaps such as 3 to 14 in the four-float table are
// harmless.
struct GlobalName {
  std::string_view name;
  int32_t index;
};

// Several names are aliases of one index; "worldoffset" of the vector table
// shares the index of "fogcolor".
constexpr GlobalName kFloatGlobals[] = {{"time", 0},
                                        {"lasttime", 1},
                                        {"starsfactor", 5},
                                        {"cloudsblendfactor", 6},
                                        {"shadowmapdepthbias", 7}};
constexpr GlobalName kVec2Globals[] = {{"viewportpixelsize", 1}, {"worldoffset", 2}};
constexpr GlobalName kVec3Globals[] = {
    {"cameraposition", 0}, {"cameradirection", 1}, {"playerposition", 2}};
constexpr GlobalName kVec4Globals[] = {
    {"ambientlight", 0},     {"overridecolor", 1},         {"fogcolor", 2},
    {"worldoffset", 2},      {"fogparameters", 3},         {"darkhorizoncolor", 14},
    {"horizoncolor", 15},    {"zenithcolor", 16},          {"cloudscolor", 17},
    {"cascadesmparams", 18}, {"postprocessparams", 19},    {"ssaoparams", 20},
    {"ssaoparams2", 21},     {"postprocessparamsdof", 22}, {"postprocessparamsdof1", 23},
    {"frustumplanes", 24}};
constexpr GlobalName kMatrixGlobals[] = {{"world", 0},
                                         {"view", 1},
                                         {"viewi", 2},
                                         {"viewinverse", 2},
                                         {"projection", 3},
                                         {"projectioni", 4},
                                         {"projectioninverse", 4},
                                         {"texture", 5},
                                         {"texturematrix", 5},
                                         {"worldview", 6},
                                         {"worldviewprojection", 7},
                                         {"viewprojection", 8},
                                         {"shadowmap", 9},
                                         {"shadowmapuse", 9},
                                         {"shadowmapgen", 9},
                                         {"shadowmapcascades", 10}};

template <size_t N>
int32_t find(const GlobalName (&table)[N], std::string_view name) {
  for (const GlobalName& g : table) {
    // Length first: most names differ there.
    if (g.name.size() == name.size() && g.name == name) return g.index;
  }
  return -1;
}

}  // namespace

// "ViewInverse" as a matrix gives 2, the same as "viewi"; as a four-float vector it gives -1,
// since only the table of the given type is searched.
int32_t get_shader_global_index(ShaderPropertyType type, const char* name) {
  if (!name) return -1;
  std::string lower(name);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a signed char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  switch (type) {
    case PROPERTY_FLOAT:
      return find(kFloatGlobals, lower);
    case PROPERTY_VEC2:
      return find(kVec2Globals, lower);
    case PROPERTY_VEC3:
      return find(kVec3Globals, lower);
    case PROPERTY_VEC4:
      return find(kVec4Globals, lower);
    case PROPERTY_MATRIX:
      return find(kMatrixGlobals, lower);
    // Textures and integers have no table, so they end here as well.
    default:
      return -1;
  }
}
