/*
 * Checks what image and shader resource entities hold once they have unpacked a resource, and what
 * their dummies hold. Each test fills a Resource by hand, passes it to start, and reads the result
 * off the entity, which has already initialised itself. The unpacking is expected to drop the
 * packed resource, so get_resource is null afterwards until another copy is delivered by message.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/2d/resource_image.h"
#include "core_engine/resource_system_extension/types/2d/resource_shader.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fills the pixels with 0, 5, 10 and so on, wrapping at 256, so byte 52 (260) is stored as 4. A
// failed encode gives an empty vector, which callers check before using the bytes.
Bytes jpeg(uint32_t width, uint32_t height) {
  Bytes pixels(width * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 5);
  std::unique_ptr<DynamicBuffer> b = jpg_write_raw(pixels.data(), width, height, 3, 90);
  return b ? Bytes(b->data, b->data + b->size) : Bytes();
}

std::string text_of(const DynamicBuffer* b) {
  return b ? std::string(reinterpret_cast<const char*>(b->data), b->size) : "<none>";
}

class ResourceImageShaderTest : public ::testing::Test {
 protected:
  // The world member is built before this body runs, so its manager is ready. The types must be
  // registered before any start, which asks for them by name.
  ResourceImageShaderTest() { register_2d_resource_types(*world.manager); }

  template <typename T>
  T* start(const char* type, int32_t id, std::unique_ptr<Resource> packed) {
    return resource_test::start_resource_entity<T>(world, type, id, std::move(packed));
  }

  resource_test::World world;
};

TEST_F(ResourceImageShaderTest, ImageFormatComesFromTheExtensionElseFromTheBytes) {
  const Bytes png = texture_forms::png(6, 4, 1);
  const Bytes jpg = jpeg(8, 8);
  ASSERT_FALSE(jpg.empty());
  // The cases without a known extension depend on the content being recognised, so the JPEG
  // signature is confirmed first.
  ASSERT_EQ(std::vector<uint8_t>(jpg.begin(), jpg.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
  struct Case {
    const char* filename;
    const Bytes& bytes;
    // What the file name alone gives, against the format the finished image reports below.
    ImageFormat code;
    ImageFormat held;
    uint32_t width;
  };
  // "ui/X.PNG" shows that letter case does not matter. "x.jpeg" is unknown by name just like "x",
  // yet both end as JPEG because the bytes decide.
  const Case cases[] = {
      {"ui/X.PNG", png, IMAGE_FORMAT_PNG, IMAGE_FORMAT_PNG, 6},
      {"x.jpg", jpg, IMAGE_FORMAT_JPEG, IMAGE_FORMAT_JPEG, 8},
      {"x.jpeg", jpg, IMAGE_FORMAT_UNKNOWN, IMAGE_FORMAT_JPEG, 8},
      {"x", jpg, IMAGE_FORMAT_UNKNOWN, IMAGE_FORMAT_JPEG, 8},
  };
  int32_t id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(ResourceImage::format_of(c.filename), c.code);
    // The picture behind two bytes the read position has passed.
    Bytes stored = {0, 0};
    stored.insert(stored.end(), c.bytes.begin(), c.bytes.end());
    auto packed = std::make_unique<Resource>();
    packed->set_name("IMAGE");
    packed->set_filename(c.filename);
    packed->set_storage_type(Resource::STORAGE_RAW);
    packed->get_raw_buffer().append_bytes(stored.data(), stored.size());
    packed->get_raw_buffer().position = 2;
    auto* entity = start<ResourceImage>("resource_IMAGE", id++, std::move(packed));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->get_resource(), nullptr);
    CountedPtr<Image> image = entity->get_image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->get_format(), c.held);
    // The two leading bytes must be left out: the image holds only what lies after the read
    // position.
    EXPECT_EQ(image->get_data().size, c.bytes.size());
    CSPTexture decoded = image->create_texture();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->get_width(), c.width);
  }
}

// With no packed resource the helper sends the dummy variable instead, and the entity describes
// itself without holding an image.
TEST_F(ResourceImageShaderTest, ImageDummyHasNoImage) {
  auto* entity = start<ResourceImage>("resource_IMAGE", 70, nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(entity->get_image());
  EXPECT_EQ(entity->get_type(), "IMAGE");
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_description(), "error image resource");
  EXPECT_EQ(entity->get_resource_id(), 70);
}

TEST_F(ResourceImageShaderTest, ShaderKeepsEachApisBlobByExactName) {
  const std::string gl = "void main() { gl_FragColor = vec4(1.0); }";
  const std::string d3d = "float4 main() : COLOR { return 1; }";
  struct Case {
    bool with_gl;
    bool with_d3d;
    std::string gl_source;
    std::string d3d_source;
  };
  // OpenGL alone, both, then neither: a missing blob must leave its source null and not disturb
  // the other one.
  const Case cases[] = {
      {true, false, gl, "<none>"},
      {true, true, gl, d3d},
      {false, false, "<none>", "<none>"},
  };
  int32_t id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    auto packed = std::make_unique<Resource>();
    packed->set_name("SHADER");
    if (c.with_gl) packed->set_data_var("OpenGL", gl.data(), static_cast<int32_t>(gl.size()));
    if (c.with_d3d) packed->set_data_var("Direct3D", d3d.data(), static_cast<int32_t>(d3d.size()));
    auto* entity = start<ResourceShader>("resource_SHADER", id++, std::move(packed));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->get_resource(), nullptr);
    EXPECT_EQ(text_of(entity->get_source("OpenGL")), c.gl_source);
    EXPECT_EQ(text_of(entity->get_source("Direct3D")), c.d3d_source);
    // Lookups are case sensitive: the lower-case names find nothing even in the case where both
    // blobs are stored.
    EXPECT_EQ(entity->get_source("opengl"), nullptr);
    EXPECT_EQ(entity->get_source("direct3d"), nullptr);
  }
}

TEST_F(ResourceImageShaderTest, ShaderInitialisedTwiceAppendsTheSecondCopy) {
  const std::string gl = "uniform float t;";
  // Makes a fresh resource on each call, since every delivery gives its resource away.
  auto packed = [&] {
    auto r = std::make_unique<Resource>();
    r->set_name("SHADER");
    r->set_data_var("OpenGL", gl.data(), static_cast<int32_t>(gl.size()));
    return r;
  };
  auto* entity = start<ResourceShader>("resource_SHADER", 90, packed());
  ASSERT_NE(entity, nullptr);
  // A second delivery of the packed resource, then the unpacking again.
  auto* reloaded = new Message;
  reloaded->set_pointer_var("packed_data", packed().release());
  world.post("resource_reloaded", "resource", 90, reloaded, "resource_manager", 0);
  // Running the world's frames delivers the posted message; the entity then holds a packed
  // resource again, still not unpacked.
  world.frames();
  ASSERT_NE(entity->get_resource(), nullptr);
  // Drops earlier log lines so that the search below sees only what initialize_resource writes.
  world.logger.take();
  EXPECT_TRUE(entity->initialize_resource(true));
  EXPECT_EQ(entity->get_resource(), nullptr);
  // Unpacking does not clear the source kept from the first time, so the text is doubled.
  // Replacing it needs clear_sources first.
  EXPECT_EQ(text_of(entity->get_source("OpenGL")), gl + gl);
  bool logged = false;
  for (const auto& call : world.logger.take()) {
    logged |= call.message == "Initializing a shader with errors\n" &&
              call.module == "ResourceShader" && call.level == Logger::ERROR_SEVERE;
  }
  EXPECT_TRUE(logged);
  entity->clear_sources();
  EXPECT_EQ(entity->get_source("OpenGL"), nullptr);
}

TEST_F(ResourceImageShaderTest, ShaderDummyHasNoSources) {
  auto* entity = start<ResourceShader>("resource_SHADER", 95, nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "SHADER");
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_description(), "error shader");
  EXPECT_EQ(entity->get_source("OpenGL"), nullptr);
  EXPECT_EQ(entity->get_source("Direct3D"), nullptr);
}

}  // namespace
