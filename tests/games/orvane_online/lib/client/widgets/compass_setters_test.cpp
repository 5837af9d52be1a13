// The compass's setters and markers on the recording back end, with the
// real texture manager behind the GUI resource manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "games/orvane_online/lib/client/widgets/compass_widget.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Hands out the texture manager's textures, as the program's manager does.
class ManagerResources : public GUIResourceManager {
 public:
  // Gives 0, meaning no texture, when no texture manager exists.
  uint32_t get_texture(int32_t resource_id, int32_t priority) override {
    TextureManager* textures = TextureManager::get_singleton_instance();
    return textures ? textures->get_texture(resource_id, priority) : 0;
  }
  uint32_t get_image(const char*, int32_t) override { return 0; }
  // Clears the caller's id even when the manager is gone, so the id can't be used or released
  // again by mistake.
  void release_texture(uint32_t& texture_id) override {
    if (TextureManager* textures = TextureManager::get_singleton_instance()) {
      textures->release_texture_from_texture_id(texture_id);
    }
    texture_id = 0;
  }
  void request_image(int32_t) override {}
  void release_image(int32_t) override {}
  // Images never arrive here, so a map could not be composed from tiles. The tests in this fixture
  // only call setters and never redraw.
  bool is_image_loaded(int32_t) override { return false; }
  CountedPtr<Image> get_image_texture(int32_t) override { return CountedPtr<Image>(); }
};

// Must match the id posted in SetUp's resource list.
constexpr int32_t kIconImage = 40;

// Builds a compass on a real texture manager, so that use counts show which textures it holds. It
// also counts the compass's update signals, which lets a test tell a silent setter from one that
// redraws.
class CompassSetters : public ::testing::Test {
 protected:
  // The order matters: the renderer comes first, then the world with its resource list, then the
  // texture manager that works from both, and last the compass, which takes textures through the
  // resources.
  void SetUp() override {
    // Installed before the creation below, so that "opengl" yields a RecordingRenderizer and the
    // cast further down is valid.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    static_cast<RecordingRenderizer*>(renderer.get())->dynamic_texture_answer = true;
    world.add_recorder("resource_manager", 0);
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {{kIconImage, "icon"}, {41, "overlay"}, {76547, "arrow"}});
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    // The singleton exists only once the entity has been initialized.
    textures = TextureManager::get_singleton_instance();
    ASSERT_NE(textures, nullptr);
    resources = std::make_unique<ManagerResources>();
    make_compass();
  }
  // With a draw area: a widget without one queues no redraw.
  void make_compass() {
    compass = std::make_unique<CompassWidget>();
    compass->set_draw_area(new Drawable_GUIMesh());
    // Connected after the draw area is set, so that setting it is not counted. The counter is not
    // reset here and runs on if a test makes another compass.
    compass->update.connect([this] { ++updates; });
  }
  // Takes things down in the reverse order of SetUp. The compass gives its textures back in its
  // destructor, so the resources, the texture manager and the renderer must still be there.
  void TearDown() override {
    compass.reset();
    resources.reset();
    world.system.reset();
    renderer.reset();
  }
  // A texture without a record counts as 0 uses, so a check for 0 passes whether the manager keeps
  // the record or drops it.
  int32_t uses(uint32_t texture_id) {
    TextureManager::TextureRecord* record = textures->get_record(texture_id);
    return record ? record->use_count : 0;
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  // Not owned: it points to the manager inside world and is valid until TearDown resets
  // world.system.
  TextureManager* textures = nullptr;
  std::unique_ptr<ManagerResources> resources;
  std::unique_ptr<CompassWidget> compass;
  int updates = 0;
};

// One row of the table: a setup step, the call under test, whether that call alone queues a
// redraw, and checks on the result. An empty before or check is skipped.
struct SetterCase {
  const char* name;
  std::function<void(CompassWidget&)> before;
  std::function<void(CompassWidget&)> call;
  bool redraws;
  std::function<void(CompassWidget&)> check;
};

// Rows without a setup step rely on a new compass's starting values: zoom 3, rotation 0, scale 1,
// and no translation, position, tiles or markers.
TEST_F(CompassSetters, FollowTheirRules) {
  const SetterCase cases[] = {
      {"zoom in at 3 changes nothing", nullptr, [](CompassWidget& c) { c.inc_zoom_level(); }, false,
       [](CompassWidget& c) { EXPECT_EQ(c.get_zoom_level(), 3); }},
      {"zoom out at 1 changes nothing",
       [](CompassWidget& c) {
         // Two steps, because a new compass starts at 3.
         c.dec_zoom_level();
         c.dec_zoom_level();
       },
       [](CompassWidget& c) { c.dec_zoom_level(); }, false,
       [](CompassWidget& c) { EXPECT_EQ(c.get_zoom_level(), 1); }},
      {"zoom out forgets the cell", nullptr, [](CompassWidget& c) { c.dec_zoom_level(); }, true,
       [](CompassWidget& c) {
         EXPECT_EQ(c.get_zoom_level(), 2);
         EXPECT_EQ(c.get_cached_cell_x(), -1);
       }},
      {"a tile of the size given at its corner", nullptr,
       [](CompassWidget& c) { c.add_map_texture(0, 0, 50, 512, 9); }, false,
       [](CompassWidget& c) {
         // Stops this check if the list is empty, before its first element is read.
         ASSERT_EQ(c.get_tiles().size(), 1u);
         const CompassMapTile& t = c.get_tiles()[0];
         // Compared as one vector, so a failure prints all five fields together. The single size
         // given becomes both width and height.
         EXPECT_EQ(std::vector<int32_t>({t.x, t.y, t.width, t.height, t.image}),
                   std::vector<int32_t>({0, 0, 512, 512, 9}));
         // Adding a tile only records it: the image is neither requested nor decoded yet.
         EXPECT_FALSE(t.requested);
         EXPECT_FALSE(t.bitmap);
         EXPECT_NE(c.get_map_texture(), 0u);
       }},
      {"the map size before any tile gives ratios of 0 until called again",
       [](CompassWidget& c) { c.set_map_size(256, 128); },
       [](CompassWidget& c) { c.add_map_texture(0, 0, 0, 512, 9); }, false,
       [](CompassWidget& c) {
         // The size was set while there was no tile to divide by it, and adding the tile doesn't
         // work the ratios out again. The second call does: 512 / 256 = 2 and 512 / 128 = 4.
         EXPECT_EQ(c.get_ratio_x(), 0.0f);
         EXPECT_EQ(c.get_ratio_y(), 0.0f);
         c.set_map_size(256, 128);
         EXPECT_EQ(c.get_ratio_x(), 2.0f);
         EXPECT_EQ(c.get_ratio_y(), 4.0f);
       }},
      {"a map size of 0 is ignored",
       [](CompassWidget& c) {
         c.add_map_texture(0, 0, 0, 512, 9);
         c.set_map_size(1024, 512);
       },
       [](CompassWidget& c) {
         // One side of 0 or below rejects the whole call, so the valid 10 beside it isn't stored
         // either. The ratio stays 512 / 1024 = 0.5.
         c.set_map_size(0, 10);
         c.set_map_size(10, -1);
       },
       false,
       [](CompassWidget& c) {
         EXPECT_EQ(c.get_map_width(), 1024);
         EXPECT_EQ(c.get_map_height(), 512);
         EXPECT_EQ(c.get_ratio_x(), 0.5f);
       }},
      {"an unchanged rotation", nullptr, [](CompassWidget& c) { c.rotate(0.0f); }, false, nullptr},
      {"a new rotation", nullptr, [](CompassWidget& c) { c.rotate(1.0f); }, true, nullptr},
      {"an unchanged scale and translation", nullptr,
       [](CompassWidget& c) {
         // These are the values a new compass already has, so none of the three calls may queue a
         // redraw.
         c.set_scale(1.0f);
         c.set_translate(0, 0);
         c.set_player_position(0, 0, 0);
       },
       false, nullptr},
      {"a new translation", nullptr, [](CompassWidget& c) { c.set_translate(3, 0); }, true,
       nullptr},
      {"the camera rotation", nullptr,
       [](CompassWidget& c) { c.set_map_camera_rotation(Vector3D(0.5f, 0, 0)); }, false, nullptr},
      {"a new marker with its defaults", nullptr,
       [](CompassWidget& c) { c.set_dob_pos(5, Vector3D(1, 2, 3), 0.25f); }, true,
       [](CompassWidget& c) {
         const MapDob* d = c.find_dob(5);
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->id, 5);
         // Type and texture stay at -1 until set_dob_type gives the marker a type.
         EXPECT_EQ(d->type, -1);
         EXPECT_EQ(d->texture, -1);
         EXPECT_EQ(d->size, 30);
         EXPECT_EQ(d->text_mask, 0xFFFFu);
         EXPECT_EQ(d->group, 0);
         EXPECT_TRUE(d->show_arrow);
         // The previous values start equal to the first ones given, so a new marker doesn't appear
         // to come from the origin.
         EXPECT_EQ(d->previous_position.z, 3.0f);
         EXPECT_EQ(d->previous_rotation, 0.25f);
       }},
      {"unknown markers are left alone", nullptr,
       [](CompassWidget& c) {
         // Only a position creates a marker. These calls must not add one for an unknown id.
         c.set_dob_type(8, "icon", kIconImage);
         c.set_dob_size(8, 4);
         c.set_dob_tooltip(8, DynamicDataStruct());
       },
       false, [](CompassWidget& c) { EXPECT_TRUE(c.get_markers().empty()); }},
      {"a type keeps its parameter and arrow flag",
       [](CompassWidget& c) { c.set_dob_pos(5, 0, 0, 0, 0); },
       [](CompassWidget& c) { c.set_dob_type(5, "arrow", 0, 7, false); }, false,
       [](CompassWidget& c) {
         EXPECT_EQ(c.find_dob(5)->type, MapDob::TypeArrow);
         EXPECT_EQ(c.find_dob(5)->type_param, 7);
         EXPECT_FALSE(c.find_dob(5)->show_arrow);
         EXPECT_EQ(c.find_dob(5)->texture, -1);
         // Each call replaces all the settings: leaving out the arrow flag turns it back on,
         // although the call before had turned it off.
         c.set_dob_type(5, MapDob::TypeIcon);
         EXPECT_EQ(c.find_dob(5)->icon, 0);
         EXPECT_TRUE(c.find_dob(5)->show_arrow);
       }},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new compass for each row, so that no row depends on the ones before it.
    make_compass();
    if (c.before) c.before(*compass);
    // The setup step may have queued a redraw itself. Emptying the queue leaves only what the call
    // does.
    compass->unqueue_redraw();
    c.call(*compass);
    EXPECT_EQ(compass->needs_redraw(), c.redraws);
    if (c.check) c.check(*compass);
  }
}

TEST_F(CompassSetters, SettersThatRedrawTellTheirListeners) {
  compass->rotate(0.5f);
  compass->set_texture(41);
  // One signal for each setter that changed something.
  EXPECT_EQ(updates, 2);
  compass->rotate(0.5f);
  compass->set_map_size(10, 10);
  // Repeating the same rotation and setting a map size queue no redraw, so the count stays at 2.
  EXPECT_EQ(updates, 2);
}

TEST_F(CompassSetters, TypeTextsAreReadInTheirOrder) {
  const std::pair<const char*, int32_t> texts[] = {
      {"arrow", MapDob::TypeArrow},       {"alertbox", MapDob::TypeAlertBox},
      {"icon", MapDob::TypeIcon},         {"simplebox", MapDob::TypeSimpleBox},
      {"colorbox", MapDob::TypeColorBox}, {"Icon", MapDob::TypeBox},
      {"box", MapDob::TypeBox},           {"", MapDob::TypeBox},
      {"icons", MapDob::TypeBox}};
  // The whole text must match, case included: "Icon", "icons" and the empty text all fall back to
  // TypeBox.
  for (const auto& [text, type] : texts) EXPECT_EQ(MapDob::type_from_text(text), type) << text;
  // Pins the number itself, because set_dob_type also accepts a type as a number.
  EXPECT_EQ(CompassWidget::TypeIcon, 5);
  EXPECT_EQ(CompassWidget::COMPASS_SIZE, 128);
}

TEST_F(CompassSetters, MarkersGiveTheirIconsBack) {
  compass->set_dob_pos(1, 0, 0, 0, 0);
  compass->set_dob_pos(2, 0, 0, 0, 0);
  compass->set_dob_type(1, "icon", kIconImage);
  compass->set_dob_type(2, "icon", kIconImage);
  // The field is signed, with -1 for no texture. The cast would turn that into a huge id, so the
  // next line checks the signed value before the id is used.
  const uint32_t icon = static_cast<uint32_t>(compass->find_dob(1)->texture);
  ASSERT_GT(compass->find_dob(1)->texture, 0);
  // Both markers share one texture, and each holds its own use of it.
  EXPECT_EQ(uses(icon), 2);
  // The same icon again takes nothing more.
  compass->set_dob_type(1, "icon", kIconImage);
  EXPECT_EQ(uses(icon), 2);
  compass->delete_dob(1);
  // Deleting one marker gives back only its own use; the other marker still needs the icon.
  EXPECT_EQ(uses(icon), 1);
  compass->delete_all_dobs();
  EXPECT_EQ(uses(icon), 0);
  // The overlay and the arrow go back with the compass.
  compass->set_texture(41);
  // Both ids are read now because the compass is gone by the time their counts are checked.
  const uint32_t overlay = compass->get_overlay_texture();
  const uint32_t arrow = compass->get_arrow_texture();
  EXPECT_EQ(uses(overlay), 1);
  EXPECT_EQ(uses(arrow), 1);
  compass.reset();
  EXPECT_EQ(uses(overlay), 0);
  EXPECT_EQ(uses(arrow), 0);
}

}  // namespace
