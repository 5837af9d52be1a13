#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// A FONT resource ("resource_FONT"). Raw data is a font file opened as a
// scalable font; a record carries a bitmap font as a zlib-compressed
// "font_blob": pages of one-byte pixels, the height and the glyph records.
// The pages are registered with the renderer when the font is made and
// given back when the entity goes. Blobs come from downloaded resources:
// their counts and sizes are checked against the bytes before anything is
// sized by them.
class ResourceFont : public ResourceEntity {
 public:
  // Bytes of one glyph record.
  static constexpr uint64_t kGlyphRecordBytes = 32;

  ResourceFont();
  ~ResourceFont() override;

  // The entity factory of "resource_FONT".
  static std::unique_ptr<Entity> create();

  // Unpacks, then uploads the pages.
  bool initialize_resource(bool with_errors) override;
  // "error font", without a font.
  void initialize_dummy() override;
  void on_resource_reloaded() override;
  // Gives the page textures back.
  void on_destroy() override;

  // Makes the font from the held resource and lets the resource go; false,
  // logged, when no font is made.
  bool unpack_font();
  // The same from a packed FONT resource, which stays the caller's.
  bool unpack_font(const Resource& packed);
  // Registers the page textures and adds their ids to the font; the pages
  // are then dropped.
  void upload();
  // Queues every registered page for release.
  void release();

  // The font, with one more reference; empty before it is made.
  CountedPtr<Font> get_font() const { return font_; }
  const std::vector<uint32_t>& get_texture_ids() const { return texture_ids_; }
  size_t get_page_count() const { return pages_.size(); }

 private:
  // Reads buffer_ as a font blob into `font` and `pages`; false for a blob
  // the checks refuse. Short reads throw the buffer's out-of-range error.
  bool read_blob(Font& font, std::vector<CSPTexture>& pages);
  void log_corrupt();

  CountedPtr<Font> font_;
  std::vector<CSPTexture> pages_;
  std::vector<uint32_t> texture_ids_;
  DynamicBuffer buffer_;
  int32_t unpacking_id_ = 0;
};
