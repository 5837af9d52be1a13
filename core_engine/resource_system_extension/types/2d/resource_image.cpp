/*
 * Turns a packed resource into a reference-counted Image and then lets the packed data go. The
 * factory makes an empty object; initialize_resource later builds the image from the unread part
 * of the raw buffer, with a format chosen by file extension.
 */
#include "core_engine/resource_system_extension/types/2d/resource_image.h"

#include <utility>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/text_functions.h"
#include "core_engine/resource_system/resource.h"

ResourceImage::ResourceImage() = default;

ResourceImage::~ResourceImage() = default;

std::unique_ptr<Entity> ResourceImage::create() {
  return std::make_unique<ResourceImage>();
}

ImageFormat ResourceImage::format_of(const std::string& filename) {
  const std::string extension = get_file_extension(filename);
  if (extension == "png") return IMAGE_FORMAT_PNG;
  if (extension == "jpg") return IMAGE_FORMAT_JPEG;
  return IMAGE_FORMAT_UNKNOWN;
}

bool ResourceImage::initialize_resource(bool /*with_errors*/) {
  Resource* packed = get_resource();
  if (!packed) return true;
  const DynamicBuffer& raw = packed->get_raw_buffer();
  // With nothing left to read, the image gets a null pointer and size 0 rather than a pointer past
  // the data.
  const uint8_t* bytes = raw.remaining() ? raw.data + raw.position : nullptr;
  image = CountedPtr<Image>::adopt(
      std::make_unique<Image>(bytes, raw.remaining(), format_of(packed->get_filename())).release());
  release_resource();
  return true;
}

void ResourceImage::initialize_dummy() {
  set_header("IMAGE", 0, "error image resource");
}
