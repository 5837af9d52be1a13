#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core_engine/misc/basic_types/managed_object.h"

class btBulletWorldImporter;

namespace Scene {

// One Bullet world importer, shared by count, holding the shapes read from
// collision files; the shapes die with the handle.
class ShapeImporterHandle : public IManagedObject {
 public:
  ShapeImporterHandle();
  ~ShapeImporterHandle() override;
  ShapeImporterHandle(const ShapeImporterHandle&) = delete;
  ShapeImporterHandle& operator=(const ShapeImporterHandle&) = delete;

  // Made on first use, without a world.
  btBulletWorldImporter* get_importer();
  // Reads a collision file into the importer after checking it; false, with
  // a log line and nothing read, for a file that fails a check.
  bool load(const uint8_t* bytes, size_t size);

 private:
  std::unique_ptr<btBulletWorldImporter> importer_;
};

}  // namespace Scene
