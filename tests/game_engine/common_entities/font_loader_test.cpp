/*
 * Tests the font loader from two sides. The first fixture puts recorders in place of the resource
 * and list managers, feeds the loader hand-made messages, and checks both the requests it sends
 * and what it registers in the FontManager. The second runs real managers over a memory store, so
 * the list, the loads and the registrations follow from creating the loader alone. Both fixtures
 * start with a built-in default font, and the tests watch whether the font at DEFAULT_FONT_ID is
 * still that object. Set-up order matters in both: renderer, configuration, FontManager and
 * managers come before the loader, which sends requests as soon as it starts.
 */
#include "game_engine/common_entities/font_loader.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui_extension/resource_types/gui_resource_types.h"
#include "core_engine/gui_extension/resource_types/resource_font.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "tests/core_engine/gui_extension/resource_types/font_blob.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"

namespace {

// A font loader on the real entity system and FontManager, with recorders
// for the resource and list managers.
class FontLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    register_gui_resource_types(*world.manager);
    // Set before the loader exists, because its first load request already carries this id.
    world.vars.set_int_var("cl_default_font", 32210);
    FontManager::create();
    // The singleton exists only between create() and destroy(), so this pointer must not be used
    // after TearDown.
    fonts = FontManager::get_singleton_instance();
    // The display's built-in default font.
    CountedPtr<Font> builtin = CountedPtr<Font>::adopt(new Font());
    // The loader's replacement default carries this same family name, so tests tell the two apart
    // by address, not by description.
    builtin->set_description(FontDescription("default_font", ""));
    fonts->set_default_font(builtin);
    builtin_font = builtin;
    // Both recorders must be in place before the loader is created, or its start-up requests would
    // have no receiver to keep them.
    resource_manager = world.add_recorder("resource_manager", 0);
    list_manager = world.add_recorder("list_manager", 0);
    world.manager->create_entity("font_loader", 0, make_font_loader().release(), nullptr);
    loader = static_cast<FontLoader*>(world.manager->get_entity("font_loader", 0));
    // Delivers the start-up messages, so each test begins with one list request and one load
    // request already recorded.
    world.frames();
  }
  void TearDown() override {
    // Entities go first, while the FontManager and the renderer they work with still exist; the
    // renderer goes last.
    world.system.reset();
    FontManager::destroy();
    renderer.reset();
  }

  // Makes a started font resource with one 8 by 8 page and a single glyph for 'a', enough to be
  // registered. The name becomes the family under which the FontManager finds it.
  ResourceFont* font_resource(int32_t id, const std::string& name) {
    font_blob::Blob blob;
    blob.pages = {{8, 8}};
    blob.glyphs = {{0, 0, 4, 4, 0, 0, 1, 'a'}};
    return resource_test::start_resource_entity<ResourceFont>(
        world, "resource_FONT", id, font_blob::record_resource(blob.bytes(), name));
  }
  // Plays the resource manager's part: posts the arrival notice in its name and runs the frames
  // that let the loader handle it. With from_network set, the same notice is expected to be
  // refused.
  void loaded(Entity* resource, bool from_network = false) {
    auto* msg = new Message;
    msg->set_pointer_var("resource_ptr", resource);
    msg->set_from_network(from_network);
    world.post("resource_loaded", "font_loader", 0, msg, "resource_manager", 0);
    world.frames();
  }
  // The "id" of every single-resource request, in order.
  std::vector<int32_t> requested_ids() {
    std::vector<int32_t> out;
    for (const Message& m : resource_manager->of_type("request_resource_load")) {
      // The request for a whole list carries "id_list" and no "id", so it is skipped here and does
      // not add to the counts.
      if (m.is_var("id")) out.push_back(m.get_int_var("id"));
    }
    return out;
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  FontManager* fonts = nullptr;
  // This reference keeps the built-in font alive after it is replaced, so its address cannot be
  // reused and the pointer comparisons stay meaningful.
  CountedPtr<Font> builtin_font;
  resource_test::Recorder* resource_manager = nullptr;
  resource_test::Recorder* list_manager = nullptr;
  FontLoader* loader = nullptr;
};

TEST_F(FontLoaderTest, StartsByAskingForTheListAndTheDefaultFont) {
  ASSERT_NE(loader, nullptr);
  const std::vector<Message> asked = list_manager->of_type("get_list_by_type");
  // Asserted rather than expected, since the next line indexes the vector.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_str_var("type"), "font");
  const std::vector<Message> loads = resource_manager->of_type("request_resource_load");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].get_int_var("id"), 32210);
  EXPECT_EQ(loads[0].get_int_var("priority"), 10);
}

TEST_F(FontLoaderTest, TheListFillsTheTableAndLoadsInOneRequest) {
  auto* list = new Message;
  const std::vector<int32_t> ids = {501, 502, 32210, 503};
  const std::vector<std::string> names = {"Arial", "Arial Bold", "Serif", "Arial"};
  list->set_int_array_var("id_list", &ids);
  list->set_string_array_var("description_list", &names);
  world.post("resource_list_by_type", "font_loader", 0, list, "list_manager", 0);
  world.frames();
  const FontLoader::FontTable& table = loader->get_font_table();
  // Four rows give three entries: "Arial" comes with 501 and again with 503, and the second
  // overwrites the first.
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("Arial"), 503);  // the later duplicate wins
  EXPECT_EQ(table.at("Arial Bold"), 502);
  EXPECT_LE(table.load_factor(), 1.0f);
  EXPECT_FLOAT_EQ(table.max_load_factor(), 1.0f);
  const std::vector<Message> loads = resource_manager->of_type("request_resource_load");
  // The first request is the start-up one for the default font; the second comes from the list. It
  // must hold all four ids, including 501, which the table no longer names, and 32210, which was
  // already asked for.
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1].get_int_array_var("id_list"), ids);
  EXPECT_EQ(loads[1].get_int_var("priority"), 100);

  // Font requests of the FontManager go by the joined name.
  struct Case {
    const char* family;
    const char* style;
    int32_t id;
  };
  for (const Case& c : {Case{"Arial", "", 503}, Case{"Arial", "Bold", 502}}) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.style);
    // Neither font is loaded yet, so asking for its id makes the FontManager send a request that
    // ends as a load by the loader. Family "Arial" with style "Bold" is looked up as "Arial Bold"
    // and gives 502.
    fonts->get_font_id(FontDescription(c.family, c.style));
    world.frames();
    EXPECT_EQ(requested_ids().back(), c.id);
  }
}

TEST_F(FontLoaderTest, LoadFontByNameOrId) {
  auto* list = new Message;
  const std::vector<int32_t> ids = {701};
  const std::vector<std::string> names = {"Mono"};
  list->set_int_array_var("id_list", &ids);
  list->set_string_array_var("description_list", &names);
  world.post("resource_list_by_type", "font_loader", 0, list, "list_manager", 0);
  world.frames();
  struct Case {
    const char* name;  // null: none
    bool with_id;
    int32_t id;
    size_t requests;  // single-id requests after the case
  };
  // The counts start from one, the start-up request for 32210. "Mono" makes it two, the id 0 makes
  // it three, the dropped message leaves it at three, and 42 makes it four.
  const Case cases[] = {
      {"Mono", false, 0, 2},     // by the table
      {"Unknown", true, 0, 3},   // not in the table: the id, even 0
      {"Unknown", false, 0, 3},  // neither: dropped
      {nullptr, true, 42, 4},
  };
  for (const Case& c : cases) {
    auto* msg = new Message;
    // A field is left out altogether rather than sent empty, so the loader has to cope with its
    // absence.
    if (c.name) msg->set_str_var("font_name", c.name);
    if (c.with_id) msg->set_int_var("resource_font_id", c.id);
    world.post("load_font", "font_loader", 0, msg, "probe", 0);
    world.frames();
    const std::vector<int32_t> got = requested_ids();
    ASSERT_EQ(got.size(), c.requests) << (c.name ? c.name : "(none)");
  }
  EXPECT_EQ(requested_ids(), (std::vector<int32_t>{32210, 701, 0, 42}));
  for (const Message& m : resource_manager->of_type("request_resource_load")) {
    // The start-up request for the default font is left out because it has priority 10, not 100.
    if (m.get_int_var("id") != 32210) {
      EXPECT_EQ(m.get_int_var("priority"), 100);
    }
  }
}

TEST_F(FontLoaderTest, ArrivingFontsAreRegisteredAndTheDefaultReplacesTheBuiltIn) {
  // The id equals cl_default_font, which is what makes this font the default; its name plays no
  // part.
  ResourceFont* serif = font_resource(32210, "Serif");
  ASSERT_NE(serif, nullptr);
  // Twice, once for each request: registered each time.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Empties the log so that the check at the end of the round sees lines from this round alone.
    world.logger.take();
    loaded(serif);
    EXPECT_TRUE(fonts->has_font(FontDescription("Serif", "")));
    const CSPFont def = fonts->get_font(FontManager::DEFAULT_FONT_ID);
    ASSERT_TRUE(def);
    EXPECT_NE(def.get(), builtin_font.get());
    EXPECT_EQ(def->get_description().family, "default_font");
    // Equal addresses mean the default font shares the glyph table of the loaded font instead of
    // holding a copy, although it has its own description.
    EXPECT_EQ(&def->get_glyph_table(), &serif->get_font()->get_glyph_table());
    EXPECT_EQ(fonts->get_font_by_name("default_font"),
              fonts->get_font_id(FontDescription("default_font", "")));
    // The resource is let go: it hears from the loader, never its parent.
    EXPECT_TRUE(resource_test::World::contains(world.log_lines(), "font_loader:0"));
  }

  // Any other font keeps the default.
  ResourceFont* mono = font_resource(801, "Mono");
  const Font* before = fonts->get_font(FontManager::DEFAULT_FONT_ID).get();
  loaded(mono);
  EXPECT_TRUE(fonts->has_font(FontDescription("Mono", "")));
  EXPECT_EQ(fonts->get_font(FontManager::DEFAULT_FONT_ID).get(), before);
}

TEST_F(FontLoaderTest, FailuresAndNetworkNoticesRegisterNothing) {
  // The failure notice comes without a message body, which the loader must survive.
  world.post("resource_load_failed", "font_loader", 0, nullptr, "resource_manager", 0);
  world.frames();
  ResourceFont* remote = font_resource(802, "Remote");
  world.logger.take();
  // The resource itself is a proper font, so the network flag alone accounts for the refusal.
  loaded(remote, true);
  EXPECT_FALSE(fonts->has_font(FontDescription("Remote", "")));
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(), "Refused resource_loaded"));
  EXPECT_EQ(fonts->get_font(FontManager::DEFAULT_FONT_ID).get(), builtin_font.get());
}

// The font loader against a real resource manager and list manager that
// serve FONT resources of the record kind from a memory store, with the
// real FontManager; one listed font is missing from the store.
class FontLoaderServedThreads : public testing::Test {
 protected:
  static constexpr int32_t kDefault = 32210, kArial = 501, kArialBold = 502, kMissing = 503;

  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    world.vars.set_int_var("res_cache_enabled", 1);
    world.vars.set_int_var("cl_default_font", kDefault);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    const std::vector<std::pair<int32_t, std::string>> listed = {
        {kDefault, "Serif"}, {kArial, "Arial"}, {kArialBold, "Arial Bold"}, {kMissing, "Gone"}};
    std::vector<resource_test::ListRow> rows;
    for (const auto& [id, name] : listed) rows.emplace_back(id, name, "FONT");
    store->offer(resource_test::list_resource(rows));
    for (const auto& [id, name] : listed) {
      // The missing font stays in the list but gets no data, so the loader asks for it and the
      // load fails.
      if (id == kMissing) continue;
      font_blob::Blob blob;
      blob.pages = {{8, 8}};
      blob.glyphs = {{0, 0, 4, 4, 0, 0, 1, 'a'}};
      std::unique_ptr<Resource> font = font_blob::record_resource(blob.bytes(), name);
      // The record is built from bytes and a name alone; the id must match the list row for the
      // load to find it.
      font->set_id(id);
      font->set_version(1);
      store->offer(*font);
    }
    FontManager::create();
    fonts = FontManager::get_singleton_instance();
    builtin = CountedPtr<Font>::adopt(new Font());
    builtin->set_description(FontDescription("default_font", ""));
    fonts->set_default_font(builtin);
    resource_test::start_list_manager(world);
    ResourceManager* resources = resource_test::start_resource_manager(
        world, *store, 20, [](EntityManager& m) { register_gui_resource_types(m); });
    ASSERT_NE(resources, nullptr);
    // The loader is created in the test body, after this check, so its first requests meet a
    // manager that is ready.
    ASSERT_TRUE(resources->is_ready());
  }
  void TearDown() override {
    world.system.reset();
    FontManager::destroy();
    renderer.reset();
  }

  std::unique_ptr<Renderizer> renderer;
  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  FontManager* fonts = nullptr;
  // Held here so that comparing addresses with the current default stays valid after the
  // replacement.
  CountedPtr<Font> builtin;
};

TEST_F(FontLoaderServedThreads, EveryServedFontIsRegisteredAndTheDefaultBecomesFontZero) {
  world.manager->create_entity("font_loader", 0, make_font_loader().release(), nullptr);
  auto* loader = static_cast<FontLoader*>(world.manager->get_entity("font_loader", 0));
  ASSERT_NE(loader, nullptr);
  // Fonts arrive over several frames in no fixed order, so the test waits for all three and for
  // the default to change before checking anything.
  const auto all_in = [&] {
    for (const char* family : {"Serif", "Arial", "Arial Bold"}) {
      if (!fonts->has_font(FontDescription(family, ""))) return false;
    }
    return fonts->get_font(FontManager::DEFAULT_FONT_ID).get() != builtin.get();
  };
  ASSERT_TRUE(run_frames_until(all_in, [&] { world.frame(20); }));
  const FontLoader::FontTable& table = loader->get_font_table();
  // The table is filled from the list, not from arrivals, so the missing font counts too.
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("Arial Bold"), kArialBold);
  const CSPFont zero = fonts->get_font(FontManager::DEFAULT_FONT_ID);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->get_description().family, "default_font");
  EXPECT_EQ(fonts->get_font_by_name("default_font"), FontManager::DEFAULT_FONT_ID);
  // The missing one failed and was let be, and again when asked for.
  for (int i = 0; i < 20; ++i) world.frame(20);
  EXPECT_FALSE(fonts->has_font(FontDescription("Gone", "")));
  // Asking for the unregistered font sends its id, 503, through the loader again, for a second
  // failure.
  fonts->get_font_id(FontDescription("Gone", ""));
  for (int i = 0; i < 20; ++i) world.frame(20);
  // The same pointer shows that the loader outlived both failures and was not replaced.
  EXPECT_EQ(world.manager->get_entity("font_loader", 0), loader);
  // The default font may arrive once more (the list's request and the
  // loader's own): each arrival is registered again as font 0, never the
  // built-in one.
  const CSPFont still = fonts->get_font(FontManager::DEFAULT_FONT_ID);
  ASSERT_TRUE(still);
  EXPECT_NE(still.get(), builtin.get());
  EXPECT_EQ(still->get_description().family, "default_font");
}

TEST(JoinWithSpace, StyleIsAppendedWhenThere) {
  // No trailing space may be left when the style is empty: "Arial " would not match the table key
  // "Arial".
  EXPECT_EQ(join_with_space("Arial", ""), "Arial");
  EXPECT_EQ(join_with_space("Arial", "Bold"), "Arial Bold");
}

}  // namespace
