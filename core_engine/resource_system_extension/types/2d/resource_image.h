#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/entity_system/entity.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// An IMAGE resource ("resource_IMAGE"): one encoded picture (PNG or JPEG)
// for the user interface. The picture's bytes become an Image as soon as
// the resource arrives, and the packed resource is let go.
class ResourceImage : public ResourceEntity {
 public:
  ResourceImage();
  ~ResourceImage() override;

  // The entity factory of "resource_IMAGE".
  static std::unique_ptr<Entity> create();

  // The format code of a file name: 1 for "png", 2 for "jpg" (extension
  // in any case), 0 for anything else, so that the image detects it.
  static ImageFormat format_of(const std::string& filename);

  // A new image of the raw data from its read position on, replacing the
  // one held; the packed resource is released. Always true.
  bool initialize_resource(bool with_errors) override;
  // "error image resource", without an image.
  void initialize_dummy() override;

  // Null before the resource arrived and for the error image.
  CountedPtr<Image> get_image() const { return image; }

 private:
  CountedPtr<Image> image;
};
