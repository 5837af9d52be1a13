// Resource groups through the game core: requests to the resource
// manager, progress reports to the script's callback on a manual clock,
// textures and meshes held by the real managers, and scripts that misuse
// the groups from inside their own callback.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "game_engine/core/resource_group_queue.h"
#include "tests/game_engine/core/game_core_fixture.h"

namespace {

// Every report becomes "name:value:failed" in `reports`. The others misuse
// the groups from their callback through load_group and release_group.
const char* const kGroupScript = R"lua(
reports = {}
function on_group(name, value, failed)
  reports[#reports + 1] = name .. ":" .. value .. ":" .. failed
end
function raising(name, value, failed)
  on_group(name, value, failed)
  error("callback of " .. name .. " at " .. value)
end
function drop_self_at_start(name, value, failed)
  on_group(name, value, failed)
  if value == 0 then release_group(name, true) end
end
function drop_self_and_chain(name, value, failed)
  on_group(name, value, failed)
  if value == 100 then
    release_group(name, true)
    release_group("waiting", false)
    load_group("chained", {7}, "on_group")
  end
end
not_a_function = 5
)lua";

using resource_test::ListRow;

// SetUp stores the core as the first upvalue of both closures below, so they work only when
// registered that way.
GameCore* upvalue_core(lua_State* L) {
  return static_cast<GameCore*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// load_group(name, ids, callback) for the script. Each id is popped once it is read, so a long
// table does not pile up on the Lua stack. Called from a group's callback, it enters the core
// again while that report is still running.
int lua_load_group(lua_State* L) {
  vector_int ids;
  const auto count = static_cast<int>(lua_objlen(L, 2));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, 2, i);
    ids.push_back(static_cast<int32_t>(lua_tointeger(L, -1)));
    lua_pop(L, 1);
  }
  upvalue_core(L)->load_resource_group(luaL_checkstring(L, 1), ids, luaL_checkstring(L, 3));
  return 0;
}

// release_group(name, force), where a missing or nil second argument counts as false.
int lua_release_group(lua_State* L) {
  upvalue_core(L)->release_resource_group(luaL_checkstring(L, 1), lua_toboolean(L, 2) != 0);
  return 0;
}

// Runs a real game core with real texture and mesh managers, while the resource manager is only a
// recorder. Nothing loads until a test calls answer(), so each test decides the order, the time
// and the outcome of every result. The script's callbacks collect the reports, and the managers'
// use counts show what a group holds.
class ResourceGroups : public GameCoreFixture {
 protected:
  // Use counts are checked for the textures and the mesh only; kSound serves as an id that just
  // has to be answered.
  static constexpr int32_t kTexture = 101, kOtherTexture = 102, kMesh = 201, kSound = 301;

  void SetUp() override {
    GameCoreFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // setup would go on with a half-built world.
    if (HasFatalFailure()) return;
    resources = world.add_recorder("resource_manager", 0);
    world.manager->register_entity_type("mesh_manager", &MeshManager::create);
    world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    resource_test::start_list_manager(world);
    resource_test::post_list(world, {{kTexture, "grass", "TEXTURE", "grass.png"},
                                     {kOtherTexture, "rock", "TEXTURE", "rock.png"},
                                     {kMesh, "hut", "MESH", "hut.msh"},
                                     {kSound, "bell", "SOUND", "bell.ogg"}});
    // The script goes in before the core is created, the two Lua functions after it because they
    // carry the core's pointer. That is early enough: Lua looks up load_group and release_group
    // only when a callback runs.
    add_script(GameCore::kCoreScript, kGroupScript);
    core = create();
    ASSERT_NE(core, nullptr);
    lua_State* L = core->get_main_state();
    ASSERT_NE(L, nullptr);
    for (const auto& [name, fn] : {std::pair{"load_group", &lua_load_group},
                                   std::pair{"release_group", &lua_release_group}}) {
      lua_pushlightuserdata(L, core);
      lua_pushcclosure(L, fn, 1);
      lua_setglobal(L, name);
    }
    // Drops the lines logged during setup, so a test that counts messages sees its own.
    world.logger.take();
  }

  void load(const std::string& name, const vector_int& ids,
            const std::string& callback = "on_group") {
    core->load_resource_group(name, ids, callback);
  }
  void release(const std::string& name, bool force = false) {
    core->release_resource_group(name, force);
  }

  // One answer of the resource manager, handled `step_ms` later.
  void answer(int32_t id, bool loaded = true, int64_t step_ms = 20) {
    auto* note = new Message;
    // The id in the note is what counts. The sender's id given to post() is not enough by itself,
    // as NoticesFromTheNetworkAreRefused shows.
    note->set_int_var("resource_id", id);
    world.post(loaded ? "resource_loaded" : "resource_load_failed", "game_core", 0, note,
               "resource", id);
    world.frame(step_ms);
  }

  // Joined with spaces and split again, so group names in these tests must not contain a space.
  std::vector<std::string> reports() {
    std::istringstream words(eval(core, "table.concat(reports, ' ')"));
    std::vector<std::string> out;
    for (std::string word; words >> word;) out.push_back(word);
    return out;
  }
  size_t report_count() { return std::stoul(eval(core, "#reports")); }

  // The id lists of the game core's requests, after a frame to deliver them.
  std::vector<vector_int> group_requests() {
    // The recorder keeps what it received, so the result covers every request since the test
    // began, not just those since the last call. Requests without an id list are skipped.
    world.frames(1);
    std::vector<vector_int> out;
    for (const Message& m : resources->of_type("request_resource_load")) {
      if (!m.is_var("id_list")) continue;
      EXPECT_EQ(m.get_int_var("priority"), 50);
      EXPECT_TRUE(m.is_var("dont_fail"));
      EXPECT_EQ(m.get_int_var("dont_fail"), 0);
      out.push_back(m.get_int_array_var("id_list"));
    }
    return out;
  }

  // Null once the group is gone. Tests look it up again after each step, since a release or an
  // answer can free it and leave an older pointer dangling.
  const ResourceGroupQueue::Group* group(const std::string& name) {
    return core->get_resource_groups().find(name);
  }
  // Zero stands both for a texture without a record and for one that nobody uses.
  int32_t texture_uses(int32_t id) {
    const TextureManager::TextureRecord* record =
        TextureManager::get_singleton_instance()->get_record_by_resource(id);
    return record ? record->use_count : 0;
  }
  int32_t mesh_uses(int32_t id) {
    const auto& entries = MeshManager::get_singleton_instance()->get_entries();
    const auto found = entries.find(id);
    return found == entries.end() ? 0 : found->second->use_count;
  }
  // Cuts each line down to the part from the marker on and leaves out other LuaHelpers messages.
  std::vector<std::string> callback_errors() {
    std::vector<std::string> out;
    for (const std::string& line : world.logger.take_messages("LuaHelpers", Logger::INFO)) {
      const size_t at = line.find("resource group callback: ");
      if (at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
  }

  GameCore* core = nullptr;
  resource_test::Recorder* resources = nullptr;
};

using Strings = std::vector<std::string>;

// Both reports come from inside the load call, before any frame has run. With no id above zero
// there is nothing to wait for, so no group is kept and no release is needed.
TEST_F(ResourceGroups, GroupsWithoutIdsReportAtOnceAndAreNotRemembered) {
  load("empty", {});
  load("nothing_above_zero", {0, -4, -1});
  EXPECT_EQ(reports(), (Strings{"empty:0:0", "empty:100:0", "nothing_above_zero:0:0",
                                "nothing_above_zero:100:0"}));
  EXPECT_EQ(core->get_resource_groups().size(), 0u);
  EXPECT_EQ(group("empty"), nullptr);
  EXPECT_TRUE(group_requests().empty());
}

// {301, 0, 101, -3, 301} is requested as {301, 101, 301}: a repeated id is not merged.
TEST_F(ResourceGroups, OnlyIdsAboveZeroAreRequestedInTheirOrder) {
  load("zone", {kSound, 0, kTexture, -3, kSound});
  EXPECT_EQ(group_requests(), (std::vector<vector_int>{{kSound, kTexture, kSound}}));
  EXPECT_EQ(reports(), (Strings{"zone:0:0"}));
  ASSERT_NE(group("zone"), nullptr);
  EXPECT_EQ(group("zone")->state, ResourceGroupQueue::kLoading);
}

TEST_F(ResourceGroups, TheSameNameSharesOneGroupUntilItsLastRelease) {
  load("zone", {kTexture, kSound});
  // This callback would raise and leave an error line, so the empty error list further down proves
  // that it was not called.
  load("zone", {kTexture, kSound}, "raising");
  EXPECT_EQ(group_requests().size(), 1u);
  ASSERT_NE(group("zone"), nullptr);
  EXPECT_EQ(group("zone")->references, 2);
  answer(kTexture);
  answer(kSound);
  EXPECT_EQ(group("zone")->state, ResourceGroupQueue::kLoaded);
  // Two references, but one use: the group holds its texture once, however many requests share it.
  EXPECT_EQ(texture_uses(kTexture), 1);
  // Only the first request's callback hears of it.
  EXPECT_EQ(reports(), (Strings{"zone:0:0", "zone:100:0"}));
  EXPECT_TRUE(callback_errors().empty());

  // From two references to one, which changes nothing for the texture; the second release reaches
  // zero and frees it.
  release("zone");
  ASSERT_NE(group("zone"), nullptr);
  EXPECT_EQ(texture_uses(kTexture), 1);
  release("zone");
  EXPECT_EQ(group("zone"), nullptr);
  EXPECT_EQ(texture_uses(kTexture), 0);

  // With force one release frees every reference.
  load("zone", {kSound});
  load("zone", {kSound});
  load("zone", {kSound});
  answer(kSound);
  EXPECT_EQ(group("zone")->references, 3);
  release("zone", true);
  EXPECT_EQ(group("zone"), nullptr);
  // An unknown name does nothing.
  release("zone");
  release("never_loaded", true);
  EXPECT_EQ(core->get_resource_groups().size(), 0u);
}

// A hundred answers 20 ms apart take 2000 ms. An intermediate report needs more than 1250 ms at
// first and then more than 250 ms since the one before, so on this clock the earliest possible
// times are 1260, 1520 and 1780.
TEST_F(ResourceGroups, ProgressComesAtMostEveryQuarterSecondAfterTheFirstSecond) {
  vector_int ids;
  for (int32_t id = 1000; id < 1100; ++id) ids.push_back(id);
  const int64_t start = world.timer.get_current_time();
  load("zone", ids);
  std::vector<int64_t> times;
  for (int32_t id : ids) {
    const size_t before = report_count();
    answer(id);
    // Times count from the load call. The report at 0 was made inside that call, so it has no
    // entry here, and times is one shorter than the list of reports.
    if (report_count() > before) times.push_back(world.timer.get_current_time() - start);
  }
  const Strings got = reports();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front(), "zone:0:0");
  EXPECT_EQ(got.back(), "zone:100:0");
  ASSERT_EQ(times.size(), got.size() - 1);
  // The intermediate reports: times.size() - 1 of them, then the last.
  ASSERT_GE(times.size(), 2u);
  EXPECT_GT(times.front(), 1250);
  int previous_value = 0;
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(times[i] - times[i - 1], 250) << i;
    }
    const std::string& report = got[i + 1];
    // From "zone:63:0" the text after the first colon is "63:0", and stoi stops at the second
    // colon.
    const int value = std::stoi(report.substr(report.find(':') + 1));
    EXPECT_GE(value, 1) << report;
    EXPECT_LE(value, 98) << report;
    EXPECT_GT(value, previous_value) << report;
    previous_value = value;
  }
  // The final report comes with the hundredth answer, at 100 * 20 ms, even if a quarter of a
  // second has not passed since the last one.
  EXPECT_EQ(times.back(), 2000);
  EXPECT_EQ(group("zone")->state, ResourceGroupQueue::kLoaded);
}

// A failure in the middle does not end the group: the ids after it are still awaited, and the
// texture that did load is held. The last field of the final report tells the script.
TEST_F(ResourceGroups, AFailedIdCompletesTheGroupAsFailed) {
  load("zone", {kSound, 555, kTexture});
  answer(kSound);
  answer(555, false);
  answer(kTexture);
  EXPECT_EQ(reports(), (Strings{"zone:0:0", "zone:100:1"}));
  EXPECT_EQ(group("zone")->failed, 1);
  EXPECT_EQ(texture_uses(kTexture), 1);
}

// One group loads at a time. A waiting group has made neither a request nor a report, so releasing
// it simply removes it and the third group takes its turn.
TEST_F(ResourceGroups, GroupsLoadInTurnAndAQueuedReleaseIsNeverRequested) {
  load("first", {kSound, kTexture});
  load("second", {kMesh});
  load("third", {kOtherTexture});
  EXPECT_EQ(group_requests(), (std::vector<vector_int>{{kSound, kTexture}}));
  EXPECT_EQ(group("second")->state, ResourceGroupQueue::kQueued);
  release("second");
  EXPECT_EQ(group("second"), nullptr);
  // One of two results: the first group still loads.
  answer(kSound);
  // Still the one request: the next group starts only when the active one has all its results.
  EXPECT_EQ(group_requests().size(), 1u);
  answer(kTexture);
  EXPECT_EQ(group_requests(), (std::vector<vector_int>{{kSound, kTexture}, {kOtherTexture}}));
  EXPECT_EQ(reports(), (Strings{"first:0:0", "first:100:0", "third:0:0"}));
  EXPECT_EQ(core->get_resource_groups().get_active(), group("third"));
  answer(kOtherTexture);
  EXPECT_EQ(core->get_resource_groups().get_active(), nullptr);
  EXPECT_EQ(mesh_uses(kMesh), 0);
  // An answer without a loading group changes nothing.
  answer(kMesh);
  EXPECT_EQ(mesh_uses(kMesh), 0);
  // Two reports each for the first and the third group; the late answer added none.
  EXPECT_EQ(reports().size(), 4u);
}

// The first release takes the references from two to one, so the group keeps its place and starts
// when its turn comes.
TEST_F(ResourceGroups, AQueuedGroupWithAnotherHolderStaysQueued) {
  load("first", {kSound});
  load("second", {kMesh});
  load("second", {kMesh});
  release("second");
  ASSERT_NE(group("second"), nullptr);
  EXPECT_EQ(group("second")->references, 1);
  answer(kSound);
  EXPECT_EQ(group_requests(), (std::vector<vector_int>{{kSound}, {kMesh}}));
  answer(kMesh);
  EXPECT_EQ(mesh_uses(kMesh), 1);
  EXPECT_EQ(reports(), (Strings{"first:0:0", "first:100:0", "second:0:0", "second:100:0"}));
}

// A released group cannot go at once, because results for its ids are still on their way. It keeps
// its place as the active group and its hold on what has loaded until the last of its 102 results,
// and only then does the next group start.
TEST_F(ResourceGroups, AGroupReleasedWhileLoadingHoldsUntilItsLastResult) {
  vector_int ids{kTexture, kMesh};
  for (int32_t id = 1000; id < 1100; ++id) ids.push_back(id);
  load("zone", ids);
  load("next", {kSound});
  answer(kTexture);
  answer(kMesh);
  EXPECT_EQ(texture_uses(kTexture), 1);
  EXPECT_EQ(mesh_uses(kMesh), 1);
  release("zone");
  ASSERT_NE(group("zone"), nullptr);
  EXPECT_TRUE(group("zone")->released);
  for (int32_t id = 1000; id < 1100; ++id) {
    // 50 ms a step makes five seconds, long enough for progress reports to fall due if the group
    // were not released.
    answer(id, true, 50);
    // The answer for 1099 is the last one and frees everything, so the holds are checked only
    // before it.
    if (id < 1099) {
      EXPECT_EQ(texture_uses(kTexture), 1);
      EXPECT_EQ(mesh_uses(kMesh), 1);
    }
  }
  // No report after the release, not even the last; then the next group.
  EXPECT_EQ(reports(), (Strings{"zone:0:0", "next:0:0"}));
  EXPECT_EQ(group("zone"), nullptr);
  EXPECT_EQ(texture_uses(kTexture), 0);
  EXPECT_EQ(mesh_uses(kMesh), 0);
  EXPECT_EQ(group_requests().size(), 2u);
}

// Loading it again takes the release back. The group goes on where it was: the texture's earlier
// result still counts, no second report at 0 is made, and the new request is its only reference,
// so one release frees it.
TEST_F(ResourceGroups, LoadingAReleasedGroupAgainKeepsIt) {
  load("zone", {kTexture, kSound});
  answer(kTexture);
  release("zone");
  load("zone", {kTexture, kSound});
  answer(kSound);
  EXPECT_EQ(reports(), (Strings{"zone:0:0", "zone:100:0"}));
  ASSERT_NE(group("zone"), nullptr);
  EXPECT_EQ(group("zone")->references, 1);
  EXPECT_EQ(texture_uses(kTexture), 1);
  release("zone");
  EXPECT_EQ(texture_uses(kTexture), 0);
}

// The callback notes its report before it raises, so each of the two reports leaves both an entry
// and an error line. The error must not keep the next group from starting.
TEST_F(ResourceGroups, ACallbackThatRaisesIsLoggedAndTheQueueGoesOn) {
  lua_State* L = core->get_main_state();
  const int top = lua_gettop(L);
  load("broken", {kSound}, "raising");
  load("after", {kTexture});
  answer(kSound);
  const Strings errors = callback_errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("callback of broken at 0"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("callback of broken at 100"), std::string::npos) << errors[1];
  EXPECT_EQ(reports(), (Strings{"broken:0:0", "broken:100:0", "after:0:0"}));
  EXPECT_EQ(group_requests().size(), 2u);
  // An error value left on the stack would add up over many reports.
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ResourceGroups, CallbacksThatAreNoFunctionsAreLogged) {
  lua_State* L = core->get_main_state();
  const int top = lua_gettop(L);
  // Groups without ids report at 0 and at 100 straight away. A number and an unknown global each
  // fail both times, which makes the four lines below.
  load("a", {}, "not_a_function");
  load("b", {}, "no_such_global");
  load("c", {}, "");
  EXPECT_EQ(callback_errors().size(), 4u);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ResourceGroups, CallbacksThatReleaseAndLoadGroupsOfTheirOwn) {
  // Released by its own first report: it still waits for its results.
  load("self", {kTexture, kSound}, "drop_self_at_start");
  // The forced release came while load_resource_group was still making its first report, so the
  // group has to outlive that call.
  ASSERT_NE(group("self"), nullptr);
  EXPECT_TRUE(group("self")->released);
  answer(kTexture);
  answer(kSound);
  EXPECT_EQ(group("self"), nullptr);
  EXPECT_EQ(texture_uses(kTexture), 0);

  // Frees itself at 100, drops the group waiting behind it and queues one
  // more, which then starts.
  load("done", {kSound}, "drop_self_and_chain");
  load("waiting", {kMesh});
  // The final report runs in this frame, and its callback changes the queue while the core is
  // still finishing the group: it removes that group and the one behind it and adds another. The
  // queue must look for the next group only after the callback has returned.
  answer(kSound);
  EXPECT_EQ(group("done"), nullptr);
  EXPECT_EQ(group("waiting"), nullptr);
  ASSERT_NE(group("chained"), nullptr);
  EXPECT_EQ(group("chained")->state, ResourceGroupQueue::kLoading);
  // The mesh of the dropped group is in none of the requests.
  EXPECT_EQ(group_requests(), (std::vector<vector_int>{{kTexture, kSound}, {kSound}, {7}}));
  // Id 7 is not in the posted resource list; the answer alone completes the group.
  answer(7);
  EXPECT_EQ(core->get_resource_groups().get_active(), nullptr);
}

// The ids past the limit are cut off and the rest are loaded as usual. One line gives the number
// dropped, not a line for each id.
TEST_F(ResourceGroups, IdsBeyondTheLimitAreRefusedWithOneLine) {
  vector_int ids(ResourceGroupQueue::kMaxIds + 10, kSound);
  load("huge", ids);
  const std::vector<std::string> lines = world.logger.take_messages("GameCore", Logger::WARNING);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("10 ids"), std::string::npos) << lines[0];
  const std::vector<vector_int> requests = group_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].size(), ResourceGroupQueue::kMaxIds);
}

TEST_F(ResourceGroups, NoticesFromTheNetworkAreRefused) {
  load("zone", {kTexture});
  auto* note = new Message;
  note->set_int_var("resource_id", kTexture);
  // Apart from this mark the note is like the one answer() sends, so the mark is what gets it
  // refused. A client must not be able to complete a group from outside.
  note->set_from_network(true);
  world.post("resource_loaded", "game_core", 0, note, "player", 0);
  world.frame(20);
  EXPECT_EQ(group("zone")->loaded, 0);
  EXPECT_EQ(texture_uses(kTexture), 0);
  // Nor do notices without an id count.
  world.post("resource_loaded", "game_core", 0, new Message, "resource", kTexture);
  world.frame(20);
  EXPECT_EQ(group("zone")->loaded, 0);
  // The real result still completes the group, so the refused notices used up nothing.
  answer(kTexture);
  EXPECT_EQ(group("zone")->state, ResourceGroupQueue::kLoaded);
}

// Covers both states at shutdown: a loaded group and one that is halfway through and already holds
// its first texture.
TEST_F(ResourceGroups, GroupsStillKnownLetGoWhenTheCoreGoes) {
  load("kept", {kTexture, kMesh});
  answer(kTexture);
  answer(kMesh);
  load("loading", {kOtherTexture, kSound});
  answer(kOtherTexture);
  EXPECT_EQ(texture_uses(kTexture), 1);
  EXPECT_EQ(texture_uses(kOtherTexture), 1);
  // From here on the core must not be used, so the checks ask the managers alone.
  kill_core();
  EXPECT_EQ(texture_uses(kTexture), 0);
  EXPECT_EQ(texture_uses(kOtherTexture), 0);
  EXPECT_EQ(mesh_uses(kMesh), 0);
}

}  // namespace
