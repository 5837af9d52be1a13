/*
 * Takes the menu through its resource lists: ids are added, the list is loaded, the answers a
 * resource manager would give are posted by hand, and the menu's requests, readiness, timer and
 * Lua callback are checked. The menu's requests are read back from the recorder that stands at the
 * resource manager's address. One parameterised test runs the same sequence over a table of lists,
 * and the single tests look at placeholders, chained callbacks, shader preloading and materials.
 * Messages and timers take effect while the world runs frames, so frames are run between a step
 * and the checks that depend on it.
 */
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/core_engine/resource_system_extension/types/3d/animation_test_clips.h"
#include "tests/games/orvane_online/lib/client/main_menu_world.h"
#include "tests/support/memory_archive.h"

namespace {

using main_menu_test::kDiffuse;
using main_menu_test::kIdle;
using main_menu_test::kMaterial;
using main_menu_test::kMesh;
using main_menu_test::kWalk;

class MainMenuResources : public main_menu_test::MenuWorld {
 protected:
  void SetUp() override {
    // Must come first: it makes the world and the menu that the next two lines use.
    MenuWorld::SetUp();
    // answer_loaded starts its resource entities under this type name.
    world.manager->register_entity_type("resource_ANIMATION", &ResourceAnimation::create);
    // The counter shows how often the menu ran "done"; tests read it back with
    // lua_number("calls").
    lua("calls = 0; function done() calls = calls + 1 end");
  }

  // The animation resource `id` made, and its answer posted to the menu.
  void answer_loaded(int32_t id) {
    std::unique_ptr<Resource> packed =
        ResourceAnimation::pack_animation(animation_test::sample_clip());
    packed->set_name("ANIMATION");
    // The packed clip is given away here, so it must not be used after this call.
    auto* resource = resource_test::start_resource_entity<ResourceAnimation>(
        world, "resource_ANIMATION", id, std::move(packed));
    ASSERT_NE(resource, nullptr);
    auto* msg = new Message;
    msg->set_int_var("resource_id", id);
    // Stored as an Entity pointer because a bare pointer has to be read back as the type it was
    // stored as, and a base's address may differ from the derived object's.
    msg->set_pointer_var("resource_ptr", static_cast<Entity*>(resource));
    world.post("resource_loaded", "main_menu", 0, msg, "resource", id);
    // One frame is run so that the menu has handled the answer when the helper returns.
    world.frames(1);
  }
  // A failure is sent in the name of the resource manager with the id and a reason, whereas a load
  // is answered in the name of the resource itself, with the id as the sender's instance.
  void answer_failed(int32_t id) {
    auto* msg = new Message;
    msg->set_int_var("resource_id", id);
    msg->set_str_var("reason", "not found");
    world.post("resource_load_failed", "main_menu", 0, msg, "resource_manager", 0);
    world.frames(1);
  }
  // Joins the id lists of the recorded requests in the order they were sent, so a list split over
  // several messages compares like one sent whole.
  std::vector<int32_t> requested_ids() {
    std::vector<int32_t> out;
    for (const Message& m : requests()) {
      const std::vector<int32_t>& ids = m.get_int_array_var("id_list");
      out.insert(out.end(), ids.begin(), ids.end());
    }
    return out;
  }
};

// Each step runs on the menu; the case's expectations follow the last.
struct ListCase {
  const char* name;
  // Given to the menu in this order, before the load that names the callback.
  std::vector<int32_t> added;
  // Ids answered as loaded by an earlier load of their own.
  std::vector<int32_t> loaded_before;
  // Expected ids in the expected order; when empty, no id may be asked for and the checks on the
  // request itself are skipped.
  std::vector<int32_t> requested;
  // Answers after the load: positive ids load, negative ones fail.
  std::vector<int32_t> answers;
  // Expected state after the last answer; calls is the expected count once the timer has had time
  // to fire.
  bool list_done;
  int calls;
};

class MainMenuLists : public MainMenuResources, public ::testing::WithParamInterface<ListCase> {};

// In the ordering case 802, 801 and 700 are added and must be requested as 700, 801, 802. In the
// last case the answers 801 and -802 mean that 801 loads and 802 fails; both count as answers, so
// the list ends and the callback runs once.
const ListCase kCases[] = {
    {"an empty list keeps the callback and never calls it", {}, {}, {}, {}, true, 0},
    {"ids below 1 and unknown ids are ignored", {0, -4, 12345}, {}, {}, {}, true, 0},
    {"an id added twice is requested once", {kIdle, kIdle}, {}, {kIdle}, {}, false, 0},
    {"ids go out in ascending order",
     {kWalk, kIdle, kMesh},
     {},
     {kMesh, kIdle, kWalk},
     {},
     false,
     0},
    {"loaded ids are not asked for again and the callback runs at once",
     {kIdle},
     {kIdle},
     {},
     {},
     true,
     1},
    {"one of two failing still ends the list",
     {kIdle, kWalk},
     {},
     {kIdle, kWalk},
     {kIdle, -kWalk},
     true,
     1},
};

TEST_P(MainMenuLists, LoadsTheListAsAsked) {
  const ListCase& c = GetParam();
  // These loads run the full cycle without a callback, so they cannot raise the counter.
  for (int32_t id : c.loaded_before) {
    menu->add_resource_to_list(id);
    menu->load_resource_list();
    answer_loaded(id);
  }
  // Drops the requests of the earlier loads, so that requested_ids() sees just those of the load
  // under test.
  resources->received.clear();
  for (int32_t id : c.added) menu->add_resource_to_list(id);
  menu->load_resource_list("done");
  world.frames();
  EXPECT_EQ(requested_ids(), c.requested);
  if (!c.requested.empty()) {
    const Message request = requests().front();
    EXPECT_EQ(request.get_int_var("priority"), 50);
    // The presence of the variable is checked as well as its value, to tell a 0 that was sent from
    // a variable that was left out.
    EXPECT_TRUE(request.is_var("dont_fail"));
    EXPECT_EQ(request.get_int_var("dont_fail"), 0);
    EXPECT_TRUE(request.metadata.is_var("request_all_dependences"));
    EXPECT_EQ(request.metadata.get_int_var("request_all_dependences"), 0);
    EXPECT_EQ(menu->get_outstanding(), static_cast<int32_t>(c.requested.size()));
    EXPECT_TRUE(menu->get_check_timer().is_started());
  }
  for (size_t i = 0; i < c.answers.size(); ++i) {
    // Checked before each answer: the list may end with the last answer and no sooner.
    EXPECT_FALSE(menu->is_list_done());
    if (c.answers[i] > 0) {
      answer_loaded(c.answers[i]);
    } else {
      // The sign only marks a failure in the table; the menu gets the positive id.
      answer_failed(-c.answers[i]);
    }
  }
  EXPECT_EQ(menu->is_list_done(), c.list_done);
  // After answers the callback waits for the timer, which fires once a second.
  for (int i = 0; i < 3; ++i) world.frame(600);
  // Three frames of 600 ms make 1800 ms, which is past the timer's first second, so a callback
  // that was due has run by now.
  EXPECT_EQ(lua_number("calls"), c.calls);
  // A callback that ran is forgotten and its timer stopped, while one that did not run keeps its
  // name, even for a list that ended empty.
  if (c.calls > 0) {
    EXPECT_EQ(menu->get_callback(), "");
    EXPECT_FALSE(menu->get_check_timer().is_started());
  } else {
    EXPECT_EQ(menu->get_callback(), "done");
  }
}

// The index names the case because test names may not hold spaces, which the descriptions in the
// table do.
INSTANTIATE_TEST_SUITE_P(Cases, MainMenuLists, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(MainMenuResources, AFailedResourceGivesNullAndThePlaceholders) {
  menu->add_resource_to_list(kIdle);
  menu->add_resource_to_list(kWalk);
  menu->load_resource_list();
  answer_loaded(kIdle);
  answer_failed(kWalk);
  EXPECT_TRUE(menu->is_list_done());
  EXPECT_TRUE(menu->get_pending().empty());
  EXPECT_NE(menu->get_resource(kIdle), nullptr);
  EXPECT_EQ(menu->get_resource(kWalk), nullptr);
  // The typed getters answer with a shared placeholder where get_resource gives null, so a caller
  // can tell a missing resource by the id -1 of what it gets.
  EXPECT_EQ(menu->get_resource_mesh_by_resource(kWalk), menu->get_placeholder_mesh());
  EXPECT_EQ(menu->get_placeholder_mesh()->get_resource_id(), -1);
  EXPECT_EQ(menu->get_resource_animation_by_resource(kWalk).get(),
            menu->get_placeholder_animation().get());
  EXPECT_EQ(menu->get_placeholder_animation()->get_resource_id(), -1);
  // A loaded animation resource gives its own clip, not a mesh.
  CountedPtr<Animation> clip = menu->get_resource_animation_by_resource(kIdle);
  ASSERT_TRUE(clip);
  EXPECT_NE(clip.get(), menu->get_placeholder_animation().get());
  EXPECT_EQ(menu->get_resource_mesh_by_resource(kIdle), menu->get_placeholder_mesh());
  // The menu's end lets its resources go.
  menu->release_menu_data();
  EXPECT_EQ(menu->get_resource(kIdle), nullptr);
}

// The 1500 ms before the answer give the timer time to fire while the list is still open, which
// must not call anything. After the answer, 400 and 700 ms pass a full second and bring the one
// call; 4000 ms more must not bring another.
TEST_F(MainMenuResources, TheTimerCallsTheCallbackOnceTheListIsReady) {
  menu->add_resource_to_list(kIdle);
  menu->load_resource_list("done");
  world.frame(1500);
  EXPECT_EQ(lua_number("calls"), 0);
  answer_loaded(kIdle);
  // Readiness is seen at once, but the call itself is left to the timer.
  EXPECT_TRUE(menu->check_resources_ready());
  world.frame(400);
  world.frame(700);
  EXPECT_EQ(lua_number("calls"), 1);
  for (int i = 0; i < 4; ++i) world.frame(1000);
  EXPECT_EQ(lua_number("calls"), 1);
  EXPECT_FALSE(menu->get_check_timer().is_started());
}

// The menu is entered again from within its own callback. The name and the timer that the inner
// load sets must survive the end of the outer call; if the menu cleared them after calling, the
// second list would never report.
TEST_F(MainMenuResources, ACallbackMayLoadTheNextList) {
  // The callback loads the next list with a callback of its own.
  lua_State* L = menu->get_main_state();
  // A Lua C function is a plain function pointer, so the lambda cannot capture the menu; it
  // travels as an upvalue of the closure instead.
  lua_pushlightuserdata(L, menu);
  lua_pushcclosure(
      L,
      [](lua_State* state) {
        auto* self = static_cast<MainMenuV2*>(lua_touserdata(state, lua_upvalueindex(1)));
        self->add_resource_to_list(kWalk);
        self->load_resource_list("done");
        return 0;
      },
      1);
  lua_setglobal(L, "load_next");
  lua("function first() calls = calls + 1; load_next() end");
  menu->add_resource_to_list(kIdle);
  menu->load_resource_list("first");
  answer_loaded(kIdle);
  world.frame(1000);
  EXPECT_EQ(lua_number("calls"), 1);
  EXPECT_EQ(menu->get_callback(), "done");
  EXPECT_TRUE(menu->get_check_timer().is_started());
  answer_loaded(kWalk);
  world.frame(1000);
  EXPECT_EQ(lua_number("calls"), 2);
}

TEST_F(MainMenuResources, ReadinessWaitsForTheShaderPreloadAndTheCharacterList) {
  // Nothing is listed yet, and nothing listed counts as ready.
  EXPECT_TRUE(menu->check_resources_ready());
  menu->add_resource_to_list(kIdle);
  // Adding an id is enough to end readiness, even before the list is loaded.
  EXPECT_FALSE(menu->check_resources_ready());
  menu->load_resource_list("done");
  answer_loaded(kIdle);
  // The list is cleared by the last answer.
  EXPECT_TRUE(menu->check_resources_ready());

  world.vars.set_int_var("vg_preload_shaders", 1, GlobalVars::VAR);
  world.vars.set_int_var("vg_preload_shaders", 1);
  auto source = std::make_unique<MemoryArchive>();
  // Fifty sources give the preload enough work to be still running at the checks below.
  for (int i = 0; i < 50; ++i) source->files["shaders/glsl/s" + std::to_string(i) + ".gl"] = "x";
  shaders->set_shader_source(std::move(source));
  shaders->load_render_paths();
  // Without a running preload the checks that follow would prove nothing.
  ASSERT_TRUE(shaders->is_preloading());
  EXPECT_FALSE(menu->check_resources_ready());
  menu->add_resource_to_list(kWalk);
  menu->load_resource_list("done");
  answer_loaded(kWalk);
  menu->set_character_id_list({});
  world.frame(1000);
  // The list is answered and a full second has passed, so the preload is what holds the callback
  // back.
  EXPECT_EQ(lua_number("calls"), 0);
  while (shaders->is_preloading()) world.frame(20);
  EXPECT_TRUE(menu->check_resources_ready());
  world.frame(1000);
  EXPECT_EQ(lua_number("calls"), 1);
}

// No load_resource_list here: adding alone starts these loads. Adding the material twice makes one
// table entry whose request count is 2.
TEST_F(MainMenuResources, MaterialsAndTexturesStartLoadingWhenAdded) {
  const int32_t materials_before = shaders->get_material_count();
  menu->add_resource_to_list(kMaterial);
  menu->add_resource_to_list(kMaterial);
  EXPECT_EQ(shaders->get_material_count(), materials_before + 1);
  EXPECT_EQ(shaders->get_material_table().at(kMaterial).request_count, 2);
  TextureManager* textures = TextureManager::get_singleton_instance();
  ASSERT_NE(textures, nullptr);
  menu->add_resource_to_list(kDiffuse);
  // The texture manager sends its requests in batches on a timer.
  for (int i = 0; i < 5; ++i) world.frame(20);
  // A request may name the texture in "id" or inside "id_list", so both are searched.
  bool texture_asked = false;
  for (const Message& m : resources->of_type("request_resource_load")) {
    if (m.get_int_var("id") == kDiffuse) texture_asked = true;
    for (int32_t id : m.get_int_array_var("id_list")) texture_asked |= id == kDiffuse;
  }
  EXPECT_TRUE(texture_asked);
  // Names are looked up in the list, where "walk" is 802; an unknown name adds nothing.
  menu->add_resource_to_list(std::string("walk"));
  menu->add_resource_to_list(std::string("no such name"));
  EXPECT_EQ(menu->get_pending(), (std::set<int32_t>{kWalk, kDiffuse, kMaterial}));
}

}  // namespace
