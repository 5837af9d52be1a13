#include "core_engine/graphics/api/opengl/shaders/uniform_shadow.h"

#include <cstring>

namespace {

// Locations are small indices in practice; a larger one is never recorded
// rather than growing a table to reach it.
constexpr GLint kMaxRecordedLocation = 4096;

}  // namespace

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] bool UniformShadow::unchanged(GLhandleARB program, GLint location, const void* bytes,
                                           size_t size) {
  if (program == 0 || location < 0 || location >= kMaxRecordedLocation || !bytes) return false;
  if (program != last_program || !last_table) {
    last_table = &programs[program];
    last_program = program;
  }
  Table& table = *last_table;
  if (static_cast<size_t>(location) >= table.size())
    table.resize(static_cast<size_t>(location) + 1);
  Value& value = table[static_cast<size_t>(location)];
  if (value.known && value.bytes.size() == size &&
      std::memcmp(value.bytes.data(), bytes, size) == 0) {
    return true;
  }
  const auto* first = static_cast<const uint8_t*>(bytes);
  value.bytes.assign(first, first + size);
  value.known = true;
  return false;
}

void UniformShadow::forget(GLhandleARB program) {
  programs.erase(program);
  last_program = 0;
  last_table = nullptr;
}

void UniformShadow::clear() {
  programs.clear();
  last_program = 0;
  last_table = nullptr;
}

[[gnu::hot]] UniformShadow& program_uniform_shadow() {
  static UniformShadow shadow;
  return shadow;
}
