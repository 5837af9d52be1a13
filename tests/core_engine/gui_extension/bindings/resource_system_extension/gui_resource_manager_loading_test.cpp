// The GUI resource manager with the resource manager's thread: IMAGE and
// TEXTURE resources served from the SDB files of a disk store in a temporary
// folder, the texture manager on the recording back end, and the skin's
// resolvers answering through them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_resource_manager_entity.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int32_t kButton = 30, kWall = 31, kStone = 123, kMissing = 32;

// One resource of the test store. Every row goes into the resource list; its body is written only
// when stored is true.
struct Row {
  int32_t id;
  const char* type;
  const char* description;
  const char* filename;
  texture_forms::Bytes body;
  bool stored = true;  // else listed only
};

// A PNG as a TEXTURE resource stores it.
texture_forms::Bytes texture_body(uint32_t side, uint8_t seed) {
  texture_forms::PngForm form;
  form.frames = {texture_forms::png(side, side, seed)};
  return form.bytes();
}

// SDB files holding the rows and their list, then a disk store reading
// them, as the client opens its local store.
std::unique_ptr<DiskRetriever> open_store(const std::string& folder, const std::vector<Row>& rows) {
  // The using declarations take over the constructors and make store() callable from here, so the
  // test can write files through the retriever itself.
  struct Writer : DiskRetriever {
    using DiskRetriever::DiskRetriever;
    using DiskRetriever::store;
  };
  // The writer and the reader must register the same types under the same numbers, so both go
  // through this one function.
  auto add_types = [](DiskRetriever& store) {
    store.add_type("RESOURCE_LIST", 0);
    store.add_type("TEXTURE", 1);
    store.add_type("IMAGE", 2);
  };
  std::vector<resource_test::ListRow> listed;
  // The list takes in rows that are not stored too, which lets a test name a resource the disk
  // cannot deliver.
  for (const Row& row : rows)
    listed.emplace_back(row.id, row.description, row.type, row.filename, 1, 100);
  {
    // The writer lives in a scope of its own and is gone before the second store opens the same
    // folder.
    Writer writer(folder, "", "");
    add_types(writer);
    writer.read_sdb_resources();
    // The list is written first; a failed write here or below gives a null store, which SetUp
    // asserts against.
    if (!writer.store(resource_test::list_resource(listed))) return nullptr;
    for (const Row& row : rows) {
      if (!row.stored) continue;
      auto resource = texture_forms::raw_resource(row.body, row.filename, row.description);
      resource->set_id(row.id);
      resource->set_version(1);
      // The resource's name is set to its type, such as "IMAGE"; the text used to look it up is
      // the description.
      resource->set_name(row.type);
      if (!writer.store(*resource)) return nullptr;
    }
  }
  auto store = std::make_unique<DiskRetriever>(folder, "", "");
  add_types(*store);
  store->read_sdb_resources();
  return store;
}

// Fixture that runs the whole path from disk to GUI: the store feeds the resource manager, which
// feeds the texture manager and the GUI resource manager. Results come over several frames, so a
// test makes a request and then calls run_until() before it looks.
class GUIResourceManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before create_renderer(), so that asking for "opengl" gives the recording back end
    // and needs no window.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    // Image bodies are plain PNG bytes, while texture bodies are wrapped by texture_body(). The
    // sides differ from row to row, so a size can tell which picture arrived.
    store =
        open_store(folder.path().string(),
                   {{kButton, "IMAGE", "button image", "button.png", texture_forms::png(6, 4, 3)},
                    {kWall, "TEXTURE", "wall", "wall.png", texture_body(4, 5)},
                    {kStone, "TEXTURE", "stone", "stone.png", texture_body(2, 7)}});
    ASSERT_TRUE(store);
    resources =
        resource_test::start_resource_manager(world, *store, 20, register_2d_resource_types);
    ASSERT_NE(resources, nullptr);
    // The texture manager is set up before the GUI resource manager, which hands out its textures.
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    ASSERT_NE(textures, nullptr);
    world.manager->register_entity_type("gui_resource_manager", &GUIResourceManagerEntity::create);
    world.manager->initialize_entity("gui_resource_manager", 0, "gui_resource_manager", nullptr);
    manager = dynamic_cast<GUIResourceManagerEntity*>(
        world.manager->get_entity("gui_resource_manager", 0));
    ASSERT_NE(manager, nullptr);
    // Runs frames until the texture manager knows kWall as a texture, so the tests can look up
    // resources without waiting for that themselves.
    ASSERT_TRUE(run_until([&] { return textures->is_texture_resource(kWall); }));
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override {
    world.system.reset();
    // The renderer goes after the entities, which may still hold its textures.
    renderer.reset();
  }

  // One step of the world followed by the end of a renderer frame; both are needed for requests
  // and texture loads to move on.
  void frame() {
    world.frame(20);
    renderer->end_frame();
  }
  // Steps frames until the condition holds and answers false if it never does, so callers must
  // check the result.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  // Members are destroyed from the bottom up: the world goes before the store it reads from, and
  // the store before its folder.
  std::unique_ptr<Renderizer> renderer;
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
  resource_test::FrameLoop loop{world, 20};
  // These three point at objects owned by the world and are not to be used once TearDown has reset
  // its system.
  ResourceManager* resources = nullptr;
  TextureManager* textures = nullptr;
  GUIResourceManagerEntity* manager = nullptr;
};

TEST_F(GUIResourceManagerThreads, StoredImageArrivesAndItsResourceGoes) {
  // Requests are counted: two of them make two users of one entry, so the entry goes only after
  // the two releases at the end.
  manager->request_image(kButton);
  manager->request_image(kButton);
  ASSERT_TRUE(run_until([&] { return manager->is_image_loaded(kButton); }));
  const CountedPtr<Image> image = manager->get_image_texture(kButton);
  ASSERT_TRUE(image);
  uint32_t width = 0, height = 0;
  // The size proves that the stored picture was decoded: kButton's PNG is 6 x 4.
  image->get_size(width, height);
  EXPECT_EQ(width, 6u);
  EXPECT_EQ(height, 4u);
  // The manager was the resource's only parent.
  EXPECT_TRUE(run_until([&] { return !world.manager->get_entity("resource", kButton); }));
  // A widget turns the image into a texture of its own.
  EXPECT_NE(renderer->queue_job(image, 1), 0u);
  manager->release_image(kButton);
  manager->release_image(kButton);
  EXPECT_TRUE(manager->get_entries().empty());
}

TEST_F(GUIResourceManagerThreads, TextureDeliveredAsImageIsRefused) {
  // Empties the log, so that a warning from SetUp cannot be taken for the one awaited here.
  world.logger.take();
  manager->request_image(kWall);
  std::vector<std::string> warnings;
  ASSERT_TRUE(run_until([&] {
    // Lines are gathered over all the frames, so the warning is found whichever frame logs it.
    for (const std::string& line : world.log_lines(Logger::WARNING)) warnings.push_back(line);
    return resource_test::World::contains(warnings, "GUI Resource Manager got an invalid resource");
  }));
  EXPECT_FALSE(manager->is_image_loaded(kWall));
  // The refused resource does not end the request: the entry stays with its one user until that
  // user releases it.
  EXPECT_EQ(manager->get_entries().at(kWall).users, 1);
}

TEST_F(GUIResourceManagerThreads, FailedImageKeepsItsEntryWaiting) {
  manager->request_image(kMissing);
  manager->request_image(kButton);
  // The stored image arrives; the listed one the store lacks never does.
  ASSERT_TRUE(run_until([&] { return manager->is_image_loaded(kButton); }));
  // Twenty more frames give a late answer time to show up before the entry is checked.
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_EQ(manager->get_entries().count(kMissing), 1u);
  EXPECT_FALSE(manager->is_image_loaded(kMissing));
  // An image still waited for answers null, so callers have to test the pointer before they use
  // it.
  EXPECT_FALSE(manager->get_image_texture(kMissing));
}

TEST_F(GUIResourceManagerThreads, ImageTextsNameResourcesOrFiles) {
  // A text can give a resource number as "#123" or "resource123"; both lead to kStone and to the
  // same texture. A null text gives 0.
  const uint32_t by_hash = manager->get_image("#123", 100);
  ASSERT_NE(by_hash, 0u);
  ASSERT_NE(textures->get_record(by_hash), nullptr);
  EXPECT_EQ(textures->get_record(by_hash)->resource_id, kStone);
  EXPECT_EQ(manager->get_image("resource123", 100), by_hash);
  EXPECT_EQ(manager->get_image(nullptr, 100), 0u);

  // Other texts are looked up by the file name in the resource list; one that is not there gives
  // 0.
  const uint32_t by_name = manager->get_image("wall.png", 100);
  ASSERT_NE(by_name, 0u);
  EXPECT_EQ(textures->get_texture_resource_id(by_name), kWall);
  EXPECT_EQ(manager->get_image("missing.png", 100), 0u);

  // Asking again marks the texture used, as drawing it does.
  ASSERT_TRUE(run_until([&] { return textures->is_really_loaded(by_name); }));
  CSPTextureHandle handle = renderer->get_texture_handle(by_name);
  ASSERT_TRUE(handle);
  // Puts the handle in the state of an unused texture, so that the next two checks can only pass
  // if get_image() marks it used and starts its clock again.
  handle->in_use = false;
  handle->idle_clock.stop();
  EXPECT_EQ(manager->get_image("wall.png", 100), by_name);
  EXPECT_TRUE(handle->in_use);
  EXPECT_TRUE(handle->idle_clock.is_running());

  uint32_t held = by_name;
  // Takes the id by reference and sets it to 0, so the caller is not left with a released id;
  // by_name keeps its value because held is a copy.
  manager->release_texture(held);
  EXPECT_EQ(held, 0u);
}

TEST_F(GUIResourceManagerThreads, SkinResolversAnswerThroughTheManagers) {
  // Connects the skin's lookups to the managers; the Skin calls below depend on it.
  SkinLoader::connect_resolvers();
  // Accepts a font manager that already exists as well as a new one.
  ASSERT_TRUE(FontManager::create() || FontManager::get_singleton_instance());
  CSPFont font = CSPFont::adopt(new Font());
  // The skin's font record gives the same family and style, which is how the lookup at the end
  // arrives at this font's id.
  font->set_description(FontDescription("Serif", "Bold"));
  const uint32_t font_id = FontManager::get_singleton_instance()->register_font(font);

  // The item names a texture in two ways, by a text that matches a resource's description and by
  // its number; both must end at kStone's texture.
  Skin item;
  item.set_str_var("listed", "stone");
  item.set_str_var("unknown", "no such picture");
  item.set_int_var("number", kStone);
  DynamicDataStruct font_record;
  font_record.set_str_var("family", "Serif");
  font_record.set_str_var("style", "Bold");
  item.set_dynamic_data_struct_var("font", &font_record);

  const int32_t listed = Skin::get_texture_id(item, "listed");
  EXPECT_NE(listed, 0);
  EXPECT_EQ(textures->get_texture_resource_id(static_cast<uint32_t>(listed)), kStone);
  EXPECT_EQ(listed, static_cast<int32_t>(manager->get_texture(kStone, 100)));
  EXPECT_EQ(Skin::get_texture_id(item, "unknown"), 0);
  EXPECT_EQ(Skin::get_texture_id(item, "number"),
            static_cast<int32_t>(manager->get_texture(kStone, 100)));

  // For an unknown name the resolver itself answers -1, whereas get_texture_id() above turns the
  // same failure into 0.
  EXPECT_EQ(Skin::texture_by_resource_name.emit("no such picture"), -1);
  EXPECT_EQ(Skin::texture_by_resource_name.emit("wall"),
            static_cast<int32_t>(textures->get_texture(kWall, 100)));
  EXPECT_EQ(Skin::texture_by_resource_number.emit(kStone),
            static_cast<int32_t>(textures->get_texture(kStone, 100)));
  EXPECT_EQ(Skin::get_font(item, "font").id, font_id);
  FontManager::destroy();
}

}  // namespace
