/*
 * Unpacks a buffer into pointer and size, so concrete archives need to implement only the raw
 * variants.
 */
#include "core_engine/misc/archives/archive.h"

Archive::~Archive() = default;

bool Archive::add_file(const std::string& name, const DynamicBuffer& buffer) {
  return add_file(name, buffer.data, buffer.size);
}

bool Archive::replace_file(const std::string& name, const DynamicBuffer& buffer) {
  return replace_file(name, buffer.data, buffer.size);
}
