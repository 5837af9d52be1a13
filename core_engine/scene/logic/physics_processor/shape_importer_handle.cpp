/*
 * Turns checked collision file bytes into Bullet shapes that live as long as the handle. A load
 * first makes a checked copy, and only that copy reaches Bullet's parser. The importer appears on
 * the first request, so a handle whose loads were all refused may never have one.
 */
#include "core_engine/scene/logic/physics_processor/shape_importer_handle.h"

#include <string>
#include <vector>

#include <BulletFileLoader/btBulletFile.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/physics_processor/collision_file_check.h"

namespace Scene {

namespace {

const char* const MODULE = "ShapeImporterHandle";
const char* const SOURCE = "core_engine/scene/logic/physics_processor/shape_importer_handle";

}  // namespace

ShapeImporterHandle::ShapeImporterHandle() = default;

ShapeImporterHandle::~ShapeImporterHandle() {
  // Bullet's importer does not free what it loaded when destroyed, so this must run before the
  // member goes.
  if (importer_) importer_->deleteAllData();
}

btBulletWorldImporter* ShapeImporterHandle::get_importer() {
  // Later loads reuse this importer, so one handle can gather several files.
  if (!importer_) importer_ = std::make_unique<btBulletWorldImporter>(nullptr);
  return importer_.get();
}

bool ShapeImporterHandle::load(const uint8_t* bytes, size_t size) {
  std::vector<char> copy;
  std::string reason;
  if (!CollisionFileCheck::make_safe_copy(bytes, size, copy, reason)) {
    log_message("Collision file refused: " + reason + "\n", MODULE, Logger::WARNING, SOURCE,
                __LINE__);
    return false;
  }
  // Bullet reads the copy with the linked DNA, never one it finds in the bytes.
  auto file = std::make_unique<bParse::btBulletFile>(copy.data(), static_cast<int>(copy.size()));
  file->setFileDNAisMemoryDNA();
  // False here means Bullet's own parse failed, which logs nothing in this method.
  return get_importer()->loadFileFromMemory(file.get());
}

}  // namespace Scene
