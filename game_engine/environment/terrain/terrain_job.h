#pragma once

#include <array>
#include <cstdint>

#include "core_engine/math/point2d.h"

namespace Terrain {

// What a queued terrain job does; the values are those the job printer and
// the saved traces use.
enum TerrainJobKind : int32_t {
  INIT = 0,
  INIT_EMPTY = 1,
  KILL = 2,
  LOAD = 3,
  GENERATE_REGION = 4,
  INITIALIZE_GENERATOR = 5,
  UNLOAD_OLD = 6,
  GENERATE_MAPOBJECTS = 7,
  UNLOAD = 8,
  NOTIFY_COMPLETION = 9,
  DESTROY_EVERYTHING = 10,
  DESTROY_REGION = 11,
  ADD_SCENE_NODE = 12,
  SET_CLUSTER_NODE = 13,
  SET_SOUND_NODE = 14,
  REGISTER_VOLUME_NODE = 15,
  ASSIGN_SPLATTING_TEXTURE = 16,
  UPDATE_VOLUME_NODE = 17,
  SET_SUBREGION_MESH = 18,
  UNLOAD_ALL_REGIONS = 19,
  REFRESH_REGIONS = 20,
  DESTROY_MAPOBJECT = 21,
  REQUEST_MAPOBJECT_RESOURCES = 22,
};

// One unit of queued terrain work: the kind and up to four 64-bit words
// whose meaning the kind gives (coordinate pairs, pointers, flags). Owned by
// the queue that holds it, then by the consumer that runs it.
struct TerrainJob {
  int32_t kind = INIT;
  std::array<uint64_t, 4> payload{};

  TerrainJob() = default;
  explicit TerrainJob(int32_t job_kind) : kind(job_kind) {}

  // The printed name of a kind; "" for REFRESH_REGIONS and unknown values.
  static const char* kind_name(int32_t kind);

  // A coordinate pair as one word: x in the low half, z in the high one.
  static uint64_t pack(const Point2D& p) {
    return static_cast<uint64_t>(static_cast<uint32_t>(p.x)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(p.y)) << 32);
  }
  static Point2D unpack(uint64_t word) {
    return Point2D(static_cast<int32_t>(static_cast<uint32_t>(word)),
                   static_cast<int32_t>(static_cast<uint32_t>(word >> 32)));
  }
  template <typename T>
  static uint64_t pack_pointer(T* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  }
  template <typename T>
  T* pointer(size_t word) const {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(payload[word]));
  }
  Point2D pair(size_t word) const { return unpack(payload[word]); }
};

}  // namespace Terrain
