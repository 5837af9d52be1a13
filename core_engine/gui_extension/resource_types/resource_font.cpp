/*
 * Turns a FONT resource into a usable font in two steps, unpacking and uploading. Unpacking either
 * wraps raw data in a FontScalable or inflates a blob into buffer_ and parses it; font_ and pages_
 * are replaced only after a successful parse. Uploading registers the pages with the renderer,
 * records their ids in texture_ids_ and in the font, and empties pages_. The recorded ids are what
 * release later gives back.
 */
#include "core_engine/gui_extension/resource_types/resource_font.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"

namespace {

constexpr const char* kModule = "ResourceFont";
constexpr int kZlib = 0;

}  // namespace

ResourceFont::ResourceFont() = default;

ResourceFont::~ResourceFont() = default;

std::unique_ptr<Entity> ResourceFont::create() {
  return std::make_unique<ResourceFont>();
}

// The result speaks for the unpacking alone: without a renderer upload does nothing and the
// resource still counts as initialized.
bool ResourceFont::initialize_resource(bool) {
  const bool ok = unpack_font();
  if (ok) upload();
  return ok;
}

void ResourceFont::initialize_dummy() {
  set_header("FONT", 0, "error font");
}

void ResourceFont::on_resource_reloaded() {
  // The old ids go back first. upload appends to texture_ids_, so a release after it would give
  // back the new pages as well.
  release();
  if (unpack_font()) upload();
}

void ResourceFont::on_destroy() {
  release();
}

void ResourceFont::log_corrupt() {
  log_message("Invalid or corrupt font resource: " + std::to_string(unpacking_id_), kModule,
              Logger::ERROR_SEVERE, __FILE__, __LINE__);
}

bool ResourceFont::unpack_font() {
  const Resource* resource = get_resource();
  if (!resource) return false;
  const bool ok = unpack_font(*resource);
  release_resource();
  return ok;
}

bool ResourceFont::unpack_font(const Resource& packed) {
  const Resource* resource = &packed;
  // Kept in a member so that log_corrupt can name the resource from inside read_blob, which does
  // not see it.
  unpacking_id_ = packed.get_id();
  bool ok = false;
  if (Resource::is_raw_storage(resource->get_storage_type())) {
    font_ = CountedPtr<Font>::adopt(new FontScalable(resource->get_raw_buffer()));
    // Bitmap pages still waiting from an earlier unpacking do not belong to the scalable font and
    // must not be uploaded for it.
    pages_.clear();
    ok = true;
  } else {
    CountedPtr<Font> font = CountedPtr<Font>::adopt(new Font());
    font->set_description(FontDescription(resource->get_description(), ""));
    int32_t size = 0;
    if (const void* blob = resource->get_data_var("font_blob", size); blob && size > 0) {
      Decompressor inflater(blob, static_cast<size_t>(size), kZlib);
      buffer_.append_bytes(inflater.output.data, inflater.output.size);
    }
    // A missing blob and one that inflates to nothing both arrive here with an empty buffer.
    if (buffer_.remaining() == 0) {
      log_corrupt();
    } else {
      // Pages are collected locally, so a blob that fails halfway leaves pages_ untouched.
      std::vector<CSPTexture> pages;
      // A blob that ends too early makes a read throw; the error is logged here and becomes a
      // plain false for the caller.
      try {
        ok = read_blob(*font, pages);
      } catch (const std::out_of_range& error) {
        log_message(
            std::string(error.what()) + " in font resource " + std::to_string(unpacking_id_),
            kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
        ok = false;
      }
      if (ok) {
        font->set_loaded(true);
        font_ = font;
        pages_ = std::move(pages);
      }
    }
    // Cleared after success and failure alike, because the next unpacking appends to this buffer.
    buffer_.clear();
  }
  return ok;
}

// The blob holds a packed page count; for each page a packed width and height followed by width *
// height pixel bytes; then the packed font height, the packed glyph count and the glyph records. A
// record is eight 32-bit fields, which gives the 32 of kGlyphRecordBytes.
bool ResourceFont::read_blob(Font& font, std::vector<CSPTexture>& pages) {
  DynamicBuffer& in = buffer_;
  const uint32_t page_count = in.read_packed_uint();
  if (page_count == 0) {
    log_corrupt();
    return false;
  }
  struct PageSize {
    uint32_t width, height;
  };
  std::vector<PageSize> sizes;
  for (uint32_t i = 0; i < page_count; ++i) {
    const uint32_t width = in.read_packed_uint();
    const uint32_t height = in.read_packed_uint();
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the check below.
    // Comparing with the bytes left also bounds the allocation.
    const uint64_t bytes = uint64_t{width} * height;
    if (width == 0 || height == 0 || bytes > in.remaining()) {
      log_corrupt();
      return false;
    }
    auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!pixels) {
      log_corrupt();
      return false;
    }
    std::memcpy(pixels, in.read_bytes(bytes), bytes);
    CSPTexture page = CSPTexture::adopt(new Texture());
    page->set_size(width, height, 1);
    page->set_frame_data(TF_INTENSITY, 1, pixels, static_cast<uint32_t>(bytes), true, 0);
    pages.push_back(page);
    sizes.push_back({width, height});
  }
  font.set_height(in.read_packed_uint());
  const uint32_t glyph_count = in.read_packed_uint();
  // Dividing the bytes left avoids an overflowing product: with 100 bytes left, at most 3 records
  // are accepted.
  if (glyph_count > in.remaining() / kGlyphRecordBytes) {
    log_corrupt();
    return false;
  }
  for (uint32_t i = 0; i < glyph_count; ++i) {
    const int32_t x = in.read_int32();
    const int32_t y = in.read_int32();
    const int32_t width = in.read_int32();
    const int32_t height = in.read_int32();
    const int32_t offset_y = in.read_int32();
    const int32_t texture_index = in.read_int32();
    const int32_t drawn = in.read_int32();
    const uint32_t character = in.read_uint32();
    // A page index outside the pages uses page 0, as finalizing will.
    const PageSize& page = texture_index >= 0 && static_cast<uint32_t>(texture_index) < page_count
                               ? sizes[static_cast<size_t>(texture_index)]
                               : sizes[0];
    const double w = page.width;
    const double h = page.height;
    Glyph glyph;
    glyph.kind = drawn == 0 ? Glyph::BLANK : Glyph::DRAWN;
    // A negative index turns into a large unsigned one, -1 into 4294967295, and so stays outside
    // the pages.
    glyph.texture_index = static_cast<uint32_t>(texture_index);
    glyph.width = static_cast<uint32_t>(width);
    glyph.height = height;
    glyph.offset_y = offset_y == -1 ? 0 : offset_y;
    // Pixel positions become fractions of the page: x = 64 and width = 32 on a page 256 wide give
    // 0.25 and 0.375. The sums are made in double, so x + width cannot overflow an int32_t.
    glyph.u_left = static_cast<float>(x / w);
    glyph.v_top = static_cast<float>(y / h);
    glyph.u_right = static_cast<float>((static_cast<double>(x) + width) / w);
    glyph.v_bottom = static_cast<float>((static_cast<double>(y) + height) / h);
    // Only the low byte selects the slot, so 0x141 lands on 0x41.
    font.set_glyph(static_cast<uint8_t>(character & 0xFF), glyph);
  }
  return true;
}

void ResourceFont::upload() {
  Renderizer* renderer = Renderizer::get_instance();
  // Returning here keeps pages_, so a later call can still register them.
  if (!renderer || !font_) return;
  font_->prepare_upload();
  for (const CSPTexture& page : pages_) {
    const uint32_t id = renderer->register_texture(page);
    texture_ids_.push_back(id);
    font_->add_texture(id);
  }
  pages_.clear();
}

void ResourceFont::release() {
  if (Renderizer* renderer = Renderizer::get_instance()) {
    for (uint32_t id : texture_ids_) renderer->queue_texture_id(id);
  }
  // The ids are forgotten even without a renderer, so calling release again queues nothing.
  texture_ids_.clear();
}
