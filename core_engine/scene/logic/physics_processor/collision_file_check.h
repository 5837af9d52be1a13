#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Scene {

// The checks a collision file (Bullet's own format) passes before Bullet's
// reader sees it. Bullet trusts every count, length and pointer of a file,
// so only files of this very build's layout get through, and only the shape
// records the processor uses, each pointer naming a chunk of its type, long
// enough for its count.
class CollisionFileCheck {
 public:
  // Writes into copy the bytes Bullet may read: the kept chunks, pointers
  // to dropped ones cleared, and the DNA last. False with the failed check
  // in reason.
  static bool make_safe_copy(const uint8_t* bytes, size_t size, std::vector<char>& copy,
                             std::string& reason);
};

}  // namespace Scene
