/*
 * Hands packed resources straight to resource entities, with no store or loading thread, and
 * checks what each type keeps of them. The fixture registers the base types on the world's
 * manager; make() then passes a resource in through an init message, while make_dummy() passes a
 * flag and no data. Both run frames before they look the entity up, so the tests see it after it
 * has handled its message. The last test skips the entity system and calls load_script() directly.
 */
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "core_engine/resource_system_extension/types/base/resource_binary.h"
#include "core_engine/resource_system_extension/types/base/resource_gui.h"
#include "core_engine/resource_system_extension/types/base/resource_script.h"
#include "core_engine/resource_system_extension/types/base/resource_text.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace {

using resource_test::World;

// Resource entities made in the world the way the resource manager makes
// them, with a recorder in the manager's place.
class BaseResourceEntities : public testing::Test {
 protected:
  // The types are registered before a test can ask for an entity by a name such as "resource_GUI".
  BaseResourceEntities() {
    register_base_resource_types(*world.manager);
    world.add_recorder("resource_manager", 0);
  }

  // An entity of `type` handed `packed` (the entity owns it from then on).
  ResourceEntity* make(int32_t id, const char* type, std::unique_ptr<Resource> packed) {
    auto* init = new Message;
    // The message carries a bare pointer, so release() is needed: with get(), the unique_ptr would
    // delete a resource that the entity owns as well.
    init->set_pointer_var("packed_data", packed.release());
    world.manager->initialize_entity("resource", id, type, init);
    world.frames();
    // The cast gives null both for a missing entity and for one of another class, so callers
    // assert on the result before they use it.
    return dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
  }

  ResourceEntity* make_dummy(int32_t id, const char* type) {
    auto* init = new Message;
    init->set_int_var("dummy_resource", 1);
    world.manager->initialize_entity("resource", id, type, init);
    world.frames();
    return dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
  }

  // Builds a version 1 resource whose raw buffer looks as if `position` bytes had been read
  // already. Loading has to start there and not at the first byte.
  static std::unique_ptr<Resource> raw(int32_t id, const char* type, const std::string& content,
                                       uint64_t position) {
    auto r = std::make_unique<Resource>(resource_test::make_raw_resource(id, 1, type, content));
    r->get_raw_buffer().position = position;
    return r;
  }

  // Copies by size and not up to a terminator, so zero bytes in the buffer count in comparisons.
  static std::string bytes_of(const DynamicBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
  }

  World world;
};

// Position 6 in the six bytes "abcdef" leaves nothing: the entity still counts as loaded, with an
// empty buffer. Position 4 in "<ui>abc</ui>" skips "<ui>" and leaves the eight bytes "abc</ui>".
// In both cases get_resource() is null afterwards, because the packed resource is not kept once
// its data has been taken.
TEST_F(BaseResourceEntities, RawDataIsTakenFromItsReadPositionOn) {
  auto* binary =
      dynamic_cast<ResourceBinary*>(make(51, "resource_BINARY", raw(51, "BINARY", "abcdef", 6)));
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(binary->is_loaded());
  EXPECT_EQ(binary->buffer.size, 0u);
  EXPECT_EQ(binary->get_resource(), nullptr);

  auto* gui =
      dynamic_cast<ResourceGui*>(make(52, "resource_GUI", raw(52, "GUI", "<ui>abc</ui>", 4)));
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->is_loaded());
  EXPECT_EQ(bytes_of(gui->buffer), "abc</ui>");
  EXPECT_EQ(gui->get_resource(), nullptr);
}

// 5000 bytes do not fit in one page of 4096, so the smallest capacity that passes is 8192. The
// size stays at 5000; just the capacity is rounded up.
TEST_F(BaseResourceEntities, LargeGuiDataGrowsTheBufferInWholePages) {
  const std::string content(5000, 'x');
  auto* gui = dynamic_cast<ResourceGui*>(make(53, "resource_GUI", raw(53, "GUI", content, 0)));
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(bytes_of(gui->buffer), content);
  EXPECT_EQ(gui->buffer.get_capacity() % 4096, 0u);
}

// A dummy has no packed data, so its type, description and version 0 have to come from the entity
// class itself. It reports loaded like a real resource.
TEST_F(BaseResourceEntities, DummiesCarryTheirTypeAndErrorName) {
  struct Case {
    int32_t id;
    const char* entity_type;
    const char* type;
    const char* error_name;
  };
  const Case cases[] = {{61, "resource_SCRIPT", "SCRIPT", "error script"},
                        {62, "resource_TEXT", "TEXT", "error text"},
                        {63, "resource_GUI", "GUI", "error gui"},
                        {64, "resource_BINARY", "BINARY", "error binary resource"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ResourceEntity* dummy = make_dummy(c.id, c.entity_type);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->get_type(), c.type);
    EXPECT_EQ(dummy->get_description(), c.error_name);
    EXPECT_EQ(dummy->get_version(), 0u);
    EXPECT_EQ(dummy->get_resource_id(), c.id);
    EXPECT_TRUE(dummy->is_loaded());
  }
  // The entities made in the loop are still held by the manager, so they can be fetched again by
  // id to check the part that differs by type: no script, an empty record or an empty buffer.
  EXPECT_EQ(dynamic_cast<ResourceScript*>(world.manager->get_entity("resource", 61))->get_script(),
            nullptr);
  EXPECT_TRUE(
      dynamic_cast<ResourceText*>(world.manager->get_entity("resource", 62))->get_record().empty());
  EXPECT_EQ(dynamic_cast<ResourceGui*>(world.manager->get_entity("resource", 63))->buffer.size, 0u);
  EXPECT_EQ(dynamic_cast<ResourceBinary*>(world.manager->get_entity("resource", 64))->buffer.size,
            0u);
}

// A script block that cannot be inflated still yields a script object, with size 0 and the file's
// name. That differs from a resource with no script block, where get_script() stays null.
TEST_F(BaseResourceEntities, DamagedCompressedScriptIsLoggedAndEmpty) {
  auto packed = std::make_unique<Resource>();
  packed->set_id(71);
  packed->set_name("SCRIPT");
  packed->set_filename("broken.lua");
  const char garbage[] = "not zlib at all";
  // The size takes in the closing zero of the literal, 16 bytes in all.
  packed->set_data_var("script_compressed", garbage, sizeof garbage);
  // Discards earlier log lines, so that the error found below comes from this load.
  world.logger.take();
  auto* script = dynamic_cast<ResourceScript*>(make(71, "resource_SCRIPT", std::move(packed)));
  ASSERT_NE(script, nullptr);
  ASSERT_NE(script->get_script(), nullptr);
  EXPECT_EQ(script->get_script()->get_size(), 0u);
  EXPECT_STREQ(script->get_script()->get_name(), "broken.lua");
  EXPECT_TRUE(World::contains(world.log_lines(Logger::ERROR_SEVERE),
                              "Script data could not be decompressed"));
}

// The text inflates to 65536 bytes. With a cap of 1024 the result is an empty script, not the
// first 1024 bytes; with a cap of exactly 65536 it comes through whole, so the cap itself is still
// allowed.
TEST_F(BaseResourceEntities, InflatedScriptStopsAtItsCap) {
  const std::string big(64 * 1024, 'a');
  Compressor zlib(0);
  ASSERT_TRUE(zlib.compress(big));
  Resource packed;
  packed.set_data_var("script_compressed", zlib.output.data,
                      static_cast<int32_t>(zlib.output.size));
  ResourceScript capped(1024);
  capped.load_script(packed);
  ASSERT_NE(capped.get_script(), nullptr);
  EXPECT_EQ(capped.get_script()->get_size(), 0u);
  ResourceScript roomy(big.size());
  // The same resource is loaded a second time, which works because load_script() leaves the packed
  // block in place.
  roomy.load_script(packed);
  ASSERT_NE(roomy.get_script(), nullptr);
  EXPECT_EQ(roomy.get_script()->get_size(), big.size());
}

}  // namespace
