/*
 * Builds font resources in memory for the font tests, so they need no resource file on disk. A
 * Blob is filled in field by field and turned into bytes, which record_resource compresses and
 * stores under a named variable, while raw_resource stores a font file's bytes as they are.
 * Nothing is validated on the way, so tests can describe impossible fonts or pass cut byte
 * strings.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/resource.h"

namespace font_blob {

struct Page {
  uint32_t width;
  uint32_t height;
  uint8_t fill = 0x80;
};

// The fields are written as eight 32-bit values, 32 bytes a glyph, in the order the loop in
// bytes() lists them, with the character last.
struct GlyphRecord {
  int32_t x = 0, y = 0, width = 0, height = 0, offset_y = 0, page = 0, drawn = 1;
  uint32_t character = 'A';
};

// A bitmap font blob as the tools write it, before compression.
struct Blob {
  std::vector<Page> pages;
  uint32_t height = 12;
  std::vector<GlyphRecord> glyphs;

  std::vector<uint8_t> bytes() const {
    DynamicBuffer out;
    out.write_packed_uint(static_cast<uint32_t>(pages.size()));
    for (const Page& page : pages) {
      out.write_packed_uint(page.width);
      out.write_packed_uint(page.height);
      // One byte a pixel. The width is widened first so the product is computed in size_t.
      const std::vector<uint8_t> pixels(size_t{page.width} * page.height, page.fill);
      out.append_bytes(pixels.data(), pixels.size());
    }
    out.write_packed_uint(height);
    out.write_packed_uint(static_cast<uint32_t>(glyphs.size()));
    for (const GlyphRecord& g : glyphs) {
      for (int32_t v : {g.x, g.y, g.width, g.height, g.offset_y, g.page, g.drawn})
        out.write_int32(v);
      // One 4 × 4 page with one glyph gives 3 header bytes, 16 pixels, 2 bytes for height and
      // count and 32 for the glyph, 53 in all.
      out.write_uint32(g.character);
    }
    return std::vector<uint8_t>(out.data, out.data + out.size);
  }
};

// A record-kind FONT resource carrying `blob` compressed as "font_blob"
// (none when `blob` is empty and `with_blob` is off).
inline std::unique_ptr<Resource> record_resource(const std::vector<uint8_t>& blob,
                                                 const std::string& description = "pixel font",
                                                 bool with_blob = true) {
  auto r = std::make_unique<Resource>();
  r->set_name("FONT");
  r->set_description(description);
  r->set_storage_type(Resource::STORAGE_RECORD);
  // The flag alone decides: an empty blob with the flag on still stores a variable, holding
  // compressed data of length zero.
  if (with_blob) {
    Compressor zlib(0);
    zlib.compress(blob.data(), blob.size(), false);
    r->set_data_var("font_blob", zlib.output.data, static_cast<int32_t>(zlib.output.size));
  }
  return r;
}

// A raw-kind FONT resource holding a font file's bytes.
inline std::unique_ptr<Resource> raw_resource(const std::vector<uint8_t>& bytes) {
  auto r = std::make_unique<Resource>();
  r->set_name("FONT");
  r->set_description("scalable");
  r->set_storage_type(Resource::STORAGE_RAW);
  r->get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  return r;
}

}  // namespace font_blob
