/*
 * Translates a job's numeric kind into printable text through a table indexed by that number.
 */
#include "game_engine/environment/terrain/terrain_job.h"

namespace Terrain {

const char* TerrainJob::kind_name(int32_t kind) {
  // The position in this table is the kind's value, so the order must match TerrainJobKind. The
  // empty string at index 20 holds the place of REFRESH_REGIONS; without it DESTROY_MAPOBJECT, 21,
  // would print the name of 22.
  static constexpr const char* kNames[] = {"INIT",
                                           "INIT_EMPTY",
                                           "KILL",
                                           "LOAD",
                                           "GENERATE_REGION",
                                           "INITIALIZE_GENERATOR",
                                           "UNLOAD_OLD",
                                           "GENERATE_MAPOBJECTS",
                                           "UNLOAD",
                                           "NOTIFY_COMPLETION",
                                           "DESTROY_EVERYTHING",
                                           "DESTROY_REGION",
                                           "ADD_SCENE_NODE",
                                           "SET_CLUSTER_NODE",
                                           "SET_SOUND_NODE",
                                           "REGISTER_VOLUME_NODE",
                                           "ASSIGN_SPLATTING_TEXTURE",
                                           "UPDATE_VOLUME_NODE",
                                           "SET_SUBREGION_MESH",
                                           "UNLOAD_ALL_REGIONS",
                                           "",
                                           "DESTROY_MAPOBJECT",
                                           "REQUEST_MAPOBJECT_RESOURCES"};
  // The kind is a plain integer, so both ends are checked: with 23 entries, 22 is the last index,
  // while -1 and 23 give the empty string.
  if (kind < 0 || kind >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) return "";
  return kNames[kind];
}

}  // namespace Terrain
