#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/platform/mutex.h"

namespace Scene {

// Process-wide source of node ids: returned ids are handed out again, the
// most recently returned first, before the counter issues a new one.
class NodeIdPool {
 public:
  static NodeIdPool& instance();

  uint32_t take();
  void give_back(uint32_t id);
  // The number of ids issued so far.
  uint32_t get_limit();

 private:
  NodeIdPool() = default;

  Mutex mutex_;
  uint32_t counter_ = 0;
  std::vector<uint32_t> returned_;
};

}  // namespace Scene
