/*
 * Starts FONT resources as entities in a small resource world and checks the fonts that come out
 * of them. Record resources carry a bitmap font blob, whose pages must become textures and whose
 * glyph rectangles must become texture coordinates. Damaged blobs must give an entity without a
 * font, no texture and a severe log line, and raw resources must give a scalable font. A recording
 * renderer supplies the texture ids and the list of uploads and deletions, so it has to outlive
 * the resource system that releases textures through it.
 */
#include "core_engine/gui_extension/resource_types/resource_font.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/gui_extension/resource_types/gui_resource_types.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui_extension/resource_types/font_blob.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/test_paths.h"

namespace {

using font_blob::Blob;
using font_blob::GlyphRecord;

class ResourceFontTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be installed before create_renderer, which then returns a recording
    // renderer although it is asked for "opengl". The cast below depends on that.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    register_gui_resource_types(*world.manager);
  }
  void TearDown() override {
    // Entities hand their textures back to the renderer when they go, so the resource system is
    // torn down while the renderer still exists.
    world.system.reset();
    renderer.reset();
  }

  ResourceFont* start(int32_t id, std::unique_ptr<Resource> packed) {
    return resource_test::start_resource_entity<ResourceFont>(world, "resource_FONT", id,
                                                              std::move(packed));
  }

  // Collects the first argument of every recorded call of that name, which for add_texture and
  // delete_texture is compared as the texture id. The order of the calls is kept, so entry 0
  // belongs to the first page uploaded.
  std::vector<int64_t> ids_of(const std::string& call) {
    std::vector<int64_t> out;
    for (const auto& c : recording->calls()) {
      if (c.name == call) out.push_back(c.args.at(0));
    }
    return out;
  }

  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  resource_test::World world;
};

TEST_F(ResourceFontTest, GlyphsUseTheirOwnPagesSize) {
  Blob blob;
  // The two pages differ in size so that the same glyph rectangle gives different coordinates on
  // each. Dividing by the wrong page's size would show at once.
  blob.pages = {{256, 256}, {128, 64, 0x10}};
  blob.height = 14;
  blob.glyphs = {
      {16, 32, 8, 12, -1, 0, 0, 'a'},         // page 0, blank
      {16, 32, 8, 12, 3, 1, 1, 'b'},          // page 1
      {16, 32, 8, 12, 2, 9, 1, 0x100 + 'c'},  // outside the pages: page 0
  };
  ResourceFont* entity = start(60, font_blob::record_resource(blob.bytes(), "pixel font"));
  ASSERT_NE(entity, nullptr);
  // The entity lets go of its packed resource once the font is made, so the font cannot depend on
  // the blob's bytes later.
  EXPECT_EQ(entity->get_resource(), nullptr);
  const CountedPtr<Font> font = entity->get_font();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->get_description().family, "pixel font");
  EXPECT_TRUE(font->is_loaded());
  EXPECT_EQ(font->get_height(), 14);

  const Glyph& a = font->get_glyph('a');
  // Edges are divided by the size of page 0: 16 / 256 = 0.0625 on the left, (16 + 8) / 256 =
  // 0.09375 on the right, 32 / 256 = 0.125 at the top and (32 + 12) / 256 = 0.171875 at the
  // bottom.
  EXPECT_FLOAT_EQ(a.u_left, 0.0625f);
  EXPECT_FLOAT_EQ(a.v_top, 0.125f);
  EXPECT_FLOAT_EQ(a.u_right, 0.09375f);
  EXPECT_FLOAT_EQ(a.v_bottom, 0.171875f);
  // The record says -1 here but the glyph reports 0, whereas the offset of 3 on 'b' comes through
  // unchanged.
  EXPECT_EQ(a.offset_y, 0);
  EXPECT_EQ(a.kind, Glyph::BLANK);
  EXPECT_EQ(a.width, 8u);
  EXPECT_EQ(a.height, 12);
  EXPECT_EQ(a.advance, 0u);

  const Glyph& b = font->get_glyph('b');
  EXPECT_EQ(b.kind, Glyph::DRAWN);
  EXPECT_EQ(b.offset_y, 3);
  EXPECT_EQ(b.texture_index, 1u);
  // The same rectangle on the 128 × 64 page: the left edge is 16 / 128 and the bottom edge (32 +
  // 12) / 64.
  EXPECT_FLOAT_EQ(b.u_left, 16.0f / 128);
  EXPECT_FLOAT_EQ(b.v_bottom, 44.0f / 64);

  // The record's character was 0x100 + 'c' and is found under 'c', so only the low byte picks the
  // slot. Its page number 9 does not exist, and the coordinates are those of page 0.
  const Glyph& c = font->get_glyph('c');
  EXPECT_FLOAT_EQ(c.u_right, 0.09375f);
  EXPECT_FLOAT_EQ(c.v_bottom, 0.171875f);

  // Uploaded at once: two one-byte-a-pixel pages, their ids in the font.
  const std::vector<int64_t> added = ids_of("add_texture");
  ASSERT_EQ(added.size(), 2u);
  ASSERT_EQ(font->get_texture_count(), 2u);
  // The entity keeps no pages after the upload; the pixels now belong to the textures and only the
  // ids remain.
  EXPECT_EQ(entity->get_page_count(), 0u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(font->get_texture_id(static_cast<uint32_t>(i)), added[i]);
    const CSPTexture page = renderer->get_texture(static_cast<uint32_t>(added[i]));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_format(), static_cast<uint32_t>(TF_INTENSITY));
    EXPECT_EQ(page->get_depth(), 1u);
  }
  EXPECT_EQ(renderer->get_texture(static_cast<uint32_t>(added[1]))->get_width(), 128u);
  EXPECT_EQ(entity->get_texture_ids(), std::vector<uint32_t>(added.begin(), added.end()));

  // Released with the entity.
  recording->clear_calls();
  world.system.reset();
  // Destroying the entity only queues its textures. The deletions are recorded when the queue is
  // released.
  renderer->release_queued_textures();
  const std::vector<int64_t> deleted = ids_of("delete_texture");
  // Compared as sets, because the order of release does not matter.
  EXPECT_EQ(std::set<int64_t>(deleted.begin(), deleted.end()),
            std::set<int64_t>(added.begin(), added.end()));
  // The font outlives the entity for its other holders.
  EXPECT_EQ(font->get_glyph('b').texture_index, 1u);
}

TEST_F(ResourceFontTest, DamagedBlobsMakeNoFont) {
  Blob good;
  good.pages = {{4, 4}};
  good.glyphs = {{0, 0, 2, 2, 0, 0, 1, 'x'}};
  const std::vector<uint8_t> whole = good.bytes();
  // Keeps the first size bytes of the good blob, which is 53 bytes long, so each cut ends in a
  // chosen section: 2 stops before the page height, 8 leaves 5 of the 16 pixels, and 5 off the end
  // leaves 27 of the glyph's 32 bytes.
  auto cut = [&](size_t size) { return std::vector<uint8_t>(whole.begin(), whole.begin() + size); };

  Blob zero_pages;
  Blob zero_width;
  zero_width.pages = {{0, 4}};
  // 65536 × 65536 claimed by a blob of about a hundred bytes.
  DynamicBuffer huge;
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. A length check done in 32 bits would
  // accept this page.
  huge.write_packed_uint(1);
  huge.write_packed_uint(65536);
  huge.write_packed_uint(65536);
  const std::vector<uint8_t> filler(90, 7);
  huge.append_bytes(filler.data(), filler.size());
  Blob many_glyphs = good;
  many_glyphs.glyphs.clear();
  DynamicBuffer lying_count;
  {
    const std::vector<uint8_t> head = many_glyphs.bytes();
    // The glyph count rewritten to 1000 with two records' bytes behind it.
    lying_count.append_bytes(head.data(), head.size() - 1);
    lying_count.write_packed_uint(1000);
    const std::vector<uint8_t> records(64, 0);
    lying_count.append_bytes(records.data(), records.size());
  }

  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    bool with_blob;
    const char* logged;
  };
  const std::string invalid = "Invalid or corrupt font resource: ";
  const std::vector<Case> cases = {
      {"cut in the header", cut(2), true, "dynamic buffer out of range"},
      {"cut in the pixels", cut(8), true, "Invalid or corrupt font resource: "},
      {"cut in the glyphs", cut(whole.size() - 5), true, "Invalid or corrupt font resource: "},
      {"empty blob", {}, true, "Invalid or corrupt font resource: "},
      {"no blob", {}, false, "Invalid or corrupt font resource: "},
      {"zero pages", zero_pages.bytes(), true, "Invalid or corrupt font resource: "},
      {"zero width", zero_width.bytes(), true, "Invalid or corrupt font resource: "},
      {"huge page", std::vector<uint8_t>(huge.data, huge.data + huge.size), true,
       "Invalid or corrupt font resource: "},
      {"glyph count past the bytes",
       std::vector<uint8_t>(lying_count.data, lying_count.data + lying_count.size), true,
       "Invalid or corrupt font resource: "},
  };
  // A new id for each case, so every start makes a new entity and the id in the logged message can
  // be tied to it.
  int32_t id = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world.logger.take();
    recording->clear_calls();
    ResourceFont* entity = start(id, font_blob::record_resource(c.blob, "broken", c.with_blob));
    // Damage costs the font and not the entity, so holders of the entity have to test get_font()
    // before using it.
    ASSERT_NE(entity, nullptr);
    EXPECT_FALSE(entity->get_font());
    EXPECT_TRUE(ids_of("add_texture").empty());
    bool found = false;
    for (const auto& call : world.logger.take()) {
      // Other lines may be logged as well; only the expected one is checked for level and module.
      if (call.message.find(c.logged) == std::string::npos) continue;
      found = true;
      EXPECT_EQ(call.level, Logger::ERROR_SEVERE);
      EXPECT_EQ(call.module, "ResourceFont");
      // The whole message, id included, is compared for the resource's own text. The buffer's
      // range error is matched by its fragment alone.
      if (std::string(c.logged) == invalid) {
        EXPECT_EQ(call.message, invalid + std::to_string(id));
      }
    }
    EXPECT_TRUE(found);
    ++id;
  }
}

TEST_F(ResourceFontTest, DummyIsTheErrorFont) {
  // Starting with no packed resource gives the type's dummy, an entity with a description but no
  // font, so callers meet an empty font here too.
  ResourceFont* entity = start(80, nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "FONT");
  EXPECT_EQ(entity->get_description(), "error font");
  EXPECT_FALSE(entity->get_font());
}

TEST_F(ResourceFontTest, RawDataIsAScalableFont) {
  // The path is set at build time and is empty where the font is not installed, so the test is
  // skipped there and does not fail.
  if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
    GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
  }
  std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  ResourceFont* entity = start(90, font_blob::raw_resource(bytes));
  ASSERT_NE(entity, nullptr);
  const CountedPtr<Font> font = entity->get_font();
  ASSERT_TRUE(font);
  auto* scalable = dynamic_cast<FontScalable*>(font.get());
  ASSERT_NE(scalable, nullptr);
  // The family and style come from the font file itself. The resource was described as "scalable",
  // and that text is not used.
  EXPECT_EQ(font->get_description().family, "DejaVu Sans");
  EXPECT_EQ(font->get_description().style, "Book");
  EXPECT_EQ(entity->get_resource(), nullptr);
}

}  // namespace
