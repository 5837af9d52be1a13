// The client's resource manager on the real entity system and resource
// chain: what it tells the task status applet, its download tooltip and its
// answer to "process_update_list"; then a real HTTP transfer from a loopback
// resource server.
#include "game_engine/core/client_resource_manager.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "game_engine/core/game_core.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/served_bodies.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/memory_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_event_import.h"
#include "tests/support/working_folder_guard.h"
#include "tools/internal/applets/task_status_applet/task_status_applet.h"

namespace {

using resource_test::FrameLoop;
using resource_test::ListRow;
using resource_test::lzma;
using resource_test::raw_form;
using resource_test::Recorder;
using resource_test::World;

Resource make_resource(int32_t id, const std::string& type) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name(type);
  r.set_description("resource " + std::to_string(id));
  // The tag and the description carry the id, so the raw forms of resources 5 and 6 differ in more
  // than the id field.
  r.set_str_var("tag", ("tag " + std::to_string(id)).c_str());
  return r;
}

// The resource list (id 0, version 1) holding the rows.
Resource make_list(const std::vector<ListRow>& rows) {
  Resource list = make_resource(0, "RESOURCE_LIST");
  resource_test::set_list_columns(list, rows);
  return list;
}

// A status record as the manager builds it: one entry per (retriever index,
// percentage, priority).
struct Entry {
  // An index into the record's retriever_names, where status_record puts the disk retriever at 0
  // and the HTTP retriever at 1. Tests also use 7, which lies past the names.
  int32_t retriever;
  int32_t percentage;
  int32_t priority;
};
// Builds parallel arrays in which position i describes one download: the entry at position 1 gets
// id 102, "name 1" and "description 1". The loading count is passed separately and need not match
// the number of entries.
DynamicDataStruct status_record(const std::vector<Entry>& entries, int32_t loading_count) {
  std::vector<int32_t> ids, percentages, priorities, retrievers;
  std::vector<std::string> names, descriptions;
  for (size_t i = 0; i < entries.size(); ++i) {
    ids.push_back(101 + static_cast<int32_t>(i));
    percentages.push_back(entries[i].percentage);
    priorities.push_back(entries[i].priority);
    retrievers.push_back(entries[i].retriever);
    names.push_back("name " + std::to_string(i));
    descriptions.push_back("description " + std::to_string(i));
  }
  std::vector<std::string> retriever_names{"disk retriever", "http retriever"};
  DynamicDataStruct status;
  status.set_int_array_var("resource_id_list", &ids);
  status.set_int_array_var("percentage_list", &percentages);
  status.set_int_array_var("priority_list", &priorities);
  status.set_int_array_var("retriever_list", &retrievers);
  status.set_string_array_var("name_list", &names);
  status.set_string_array_var("description_list", &descriptions);
  status.set_string_array_var("retriever_names", &retriever_names);
  status.set_int_var("loading_count", loading_count);
  return status;
}

// The manager on a memory store that serves the list of ids 5 and 6 and
// both resources, with a recorder as the task status applet.
class ManagerRun {
 public:
  explicit ManagerRun(bool with_http = false) {
    world.vars.set_int_var("res_cache_enabled", 1);
    world.vars.set_int_var("cl_show_resource_loading", 1);
    EntityManager* entities = world.manager;
    // Types are registered before start() creates the manager. Each resource type is registered as
    // "resource_" followed by its type name.
    entities->register_entity_type(ClientResourceManager::kEntityType,
                                   ClientResourceManager::create);
    for (const char* type : {"resource_RESOURCE_LIST", "resource_DATA"}) {
      entities->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
    }
    // The recorder takes the applet's name and id, so the task messages the manager sends there
    // can be inspected.
    applet = world.add_recorder("task_status_applet", 0);
    store.offer(make_list(
        {ListRow(5, "five", "DATA", "f5", 1, 10), ListRow(6, "six", "DATA", "f6", 1, 10)}));
    store.offer(make_resource(5, "DATA"));
    store.offer(make_resource(6, "DATA"));
    if (with_http) {
      // It fills the HTTP retriever's place in the chain; nothing transfers.
      world.vars.set_str_var("sv_retriever_host", "127.0.0.1:9");
      http = std::make_unique<LighttpdRetriever>();
    }
  }
  // The manager's thread uses the stores: the entities go first.
  ~ManagerRun() { world.system.reset(); }

  // Creates the manager, adds the retrievers and runs a frame. With `load` it also loads the local
  // resources and waits until the manager is ready; without it the manager is returned before its
  // lists are loaded. Returns null if the entity could not be found after creation.
  ClientResourceManager* start(const char* skin = nullptr, bool load = true) {
    auto* init = new Message;
    init->set_str_var("resource_list_retriever", "disk retriever");
    if (skin) init->set_str_var("skin", skin);
    world.manager->initialize_entity("resource_manager", 0, ClientResourceManager::kEntityType,
                                     init);
    manager = static_cast<ClientResourceManager*>(world.manager->get_entity("resource_manager", 0));
    if (!manager) return nullptr;
    // The disk store goes in first and HTTP second, the same order as the retriever names in
    // status_record.
    manager->add_retriever(&store);
    if (http) manager->add_retriever(http.get());
    loop.run(1);
    if (load) {
      manager->load_local_resources();
      // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
      // function that returns a pointer. A caller therefore gets the manager even if it never
      // became ready.
      EXPECT_TRUE(loop.run_until([&] { return manager->is_ready(); }));
    }
    return manager;
  }

  TestEventImport dispatcher;
  World world;
  // This store and `http` are declared after `world`, so they would be destroyed before it. That
  // is why the destructor resets the entity system by hand first.
  MemoryRetriever store{"disk retriever"};
  std::unique_ptr<LighttpdRetriever> http;
  FrameLoop loop{world, 50};
  Recorder* applet = nullptr;
  // Null until start() has looked the entity up. The entity system can destroy the entity, so this
  // pointer must not be used after kill_entity.
  ClientResourceManager* manager = nullptr;
};

// ManagerRun is a class of its own so that table-driven tests can build a new one for each case,
// while these tests use its members directly.
class ClientResourceManagerTest : public testing::Test, public ManagerRun {};

TEST_F(ClientResourceManagerTest, CreationAddsTheTaskAndRegistersTheTooltip) {
  ASSERT_NE(start("some_skin"), nullptr);
  const std::vector<Message> added = applet->of_type("add_task");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].get_str_var("name"), "resources_loading");
  EXPECT_EQ(added[0].get_str_var("label"), "Downloading:");
  EXPECT_EQ(added[0].get_str_var("hint"), "On demand resource loading");
  Window* window = manager->get_tooltip_window();
  ASSERT_NE(window, nullptr);
  // The task message carries the window's address, the same window the dispatcher's registry holds
  // under the task's name.
  EXPECT_EQ(added[0].get_pointer_var("tooltip_widget"), window);
  EXPECT_FALSE(window->is_titlebar_visible());
  EXPECT_FALSE(window->get_dockable());
  EXPECT_EQ(window->get_class(), "tooltip_window");
  EXPECT_EQ(manager->get_tooltip_box()->get_parent(), &window->get_content());
  EXPECT_EQ(manager->get_skin_name(), "some_skin");
  EXPECT_EQ(dispatcher.get_tooltip_registry().find("resources_loading"), window);
  // The manager's own creation ran: it made the list manager and loaded.
  EXPECT_NE(world.manager->get_entity("list_manager", 0), nullptr);

  // Killing the manager has to undo both parts of its creation: the task leaves the applet, and
  // the tooltip leaves the registry, which would otherwise keep a pointer to a window that is
  // gone.
  world.manager->kill_entity("resource_manager", 0);
  loop.run(2);
  const std::vector<Message> removed = applet->of_type("remove_task");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].get_str_var("name"), "resources_loading");
  EXPECT_EQ(dispatcher.get_tooltip_registry().find("resources_loading"), nullptr);
}

TEST(ClientResourceManagerStatus, StatusBecomesTaskUpdates) {
  struct Case {
    const char* what;
    int show;  // -1: the variable does not exist
    bool http_retriever;
    std::vector<Entry> entries;
    // The overall percentage handed to on_load_status, as opposed to the percentages of the single
    // entries.
    int32_t percentage;
    int32_t posted;  // -1: nothing is posted
  };
  // The expected values follow one rule. While an entry belongs to the HTTP retriever, the overall
  // percentage is posted but held at 99 at most, so 100 becomes 99 and 40 stays 40. With no such
  // entry the task is posted as 100, even when the overall value is 30. The variable being 0 or
  // absent stops the post altogether.
  const Case cases[] = {
      {"HTTP pending at 100 stays at 99", 1, true, {{0, 100, 0}, {1, 100, 0}}, 100, 99},
      {"HTTP pending below the cap", 1, true, {{1, 40, 0}}, 40, 40},
      {"without HTTP pending: 100", 1, true, {{0, 30, 0}}, 30, 100},
      {"nothing pending: 100", 1, false, {}, 100, 100},
      {"an index past the names is no HTTP here", 1, true, {{7, 30, 0}}, 30, 100},
      {"switched off", 0, true, {{1, 40, 0}}, 40, -1},
      {"not registered", -1, true, {{1, 40, 0}}, 40, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManagerRun run(c.http_retriever);
    if (c.show >= 0) {
      run.world.vars.set_int_var("cl_show_resource_loading", c.show);
    } else {
      // The ManagerRun constructor has already set the variable to 1, so the unregistered case has
      // to delete it.
      run.world.vars.delete_var("cl_show_resource_loading");
    }
    ClientResourceManager* manager = run.start();
    ASSERT_NE(manager, nullptr);
    // Only the calls below report.
    manager->stop_thread();
    // Messages posted before the thread stopped get these frames to arrive. Clearing the recorder
    // only afterwards leaves it with nothing but the result of the direct call below.
    run.loop.run(2);
    Recorder* applet = run.applet;
    applet->received.clear();

    const DynamicDataStruct status = status_record(c.entries, 3);
    manager->on_load_status(c.percentage, status);
    run.loop.run(2);
    const std::vector<Message> updates = applet->of_type("update_task");
    if (c.posted < 0) {
      EXPECT_TRUE(updates.empty());
      continue;
    }
    ASSERT_EQ(updates.size(), 1u);
    const Message& update = updates[0];
    EXPECT_EQ(update.get_str_var("name"), "resources_loading");
    EXPECT_EQ(update.get_int_var("status"), c.posted);
    // The HTTP retriever is idle: an empty rate, and none without it.
    EXPECT_EQ(update.is_var("extra_label"), c.http_retriever);
    if (c.http_retriever) {
      EXPECT_EQ(update.get_str_var("extra_label"), "");
    }
    const DynamicDataStruct& tooltip = update.get_dynamic_data_struct_var("tooltip_data");
    EXPECT_EQ(tooltip.get_int_array_var("resource_id_list"),
              status.get_int_array_var("resource_id_list"));
    // The count is 3 although no case has more than two entries, so it must come from the record
    // and not from counting its lists.
    EXPECT_EQ(tooltip.get_int_var("loading_count"), 3);
  }
}

TEST_F(ClientResourceManagerTest, NoUpdatesBeforeTheListsAreReady) {
  // Without the load the manager never becomes ready. The display variable is on and the record
  // lists an HTTP download, so readiness is the one thing that holds the update back.
  ASSERT_NE(start(nullptr, false), nullptr);
  manager->stop_thread();
  ASSERT_FALSE(manager->is_ready());
  manager->on_load_status(50, status_record({{1, 50, 0}}, 1));
  loop.run(2);
  EXPECT_EQ(applet->count("update_task"), 0u);
}

TEST(ClientResourceManagerSpeed, RateTexts) {
  // Rates below 1024 are given in bytes. From there on the value is divided by 1024 and the
  // fraction dropped: 5000 / 1024 gives 4, and the largest 32-bit rate gives 4194303. Zero gives
  // no text at all, and the others start with a space.
  const std::map<uint32_t, std::string> cases{
      {0, ""},           {1, " 1 bytes/s"}, {1023, " 1023 bytes/s"},
      {1024, " 1 Kb/s"}, {5000, " 4 Kb/s"}, {4294967295u, " 4194303 Kb/s"}};
  for (const auto& [rate, text] : cases) {
    EXPECT_EQ(ClientResourceManager::speed_text(rate), text) << rate;
  }
}

// The label texts and colours of the tooltip's box, line by line.
std::vector<std::vector<std::pair<std::string, RGBA_Color>>> box_lines(const VBox& box) {
  std::vector<std::vector<std::pair<std::string, RGBA_Color>>> out;
  for (int32_t i = 0; i < box.get_child_count(); ++i) {
    Widget* child = box.get_child(i);
    std::vector<std::pair<std::string, RGBA_Color>> line;
    // A label directly in the box, such as the summary, becomes a line with one cell. Another
    // child is taken as a row whose labels are its cells; children of a row that are not labels
    // are skipped.
    if (auto* label = dynamic_cast<Label*>(child)) {
      line.emplace_back(label->get_text(), label->get_color());
    } else {
      for (int32_t j = 0; j < child->get_child_count(); ++j) {
        auto* cell = dynamic_cast<Label*>(child->get_child(j));
        if (cell) line.emplace_back(cell->get_text(), cell->get_color());
      }
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(ClientResourceManagerTest, TooltipListsTheFourHighestDownloads) {
  ASSERT_NE(start(), nullptr);
  // Emitting this signal runs the tooltip's builder as showing or hiding the window would; the
  // second argument is true for showing.
  TooltipSignal& signal =
      dispatcher.get_tooltip_registry().get_signal(manager->get_tooltip_window());
  // A hide request builds nothing.
  DynamicDataStruct none;
  EXPECT_TRUE(signal.emit(&none, false));
  EXPECT_EQ(manager->get_tooltip_box()->get_child_count(), 0);

  // Six HTTP downloads; the disk entry is not listed, the one whose index
  // lies past the names counts as HTTP.
  DynamicDataStruct status = status_record(
      {{1, 10, 5}, {1, 50, 9}, {1, 20, 9}, {0, 90, 20}, {1, 0, 1}, {7, 0, 7}, {1, 80, 9}}, 6);
  EXPECT_TRUE(signal.emit(&status, true));
  const RGBA_Color white(255, 255, 255, 255), magenta(255, 0, 255, 255);
  using Line = std::vector<std::pair<std::string, RGBA_Color>>;
  // Higher priority comes first, and equal priorities are ordered by higher percentage. Ids 107,
  // 102 and 103 share priority 9 and stand at 80, 50 and 20 percent; 106 follows with priority 7.
  // Ids 101 (priority 5) and 105 (priority 1) fall outside the four rows, and 104 is the disk
  // entry. The summary still says 6, from the loading count.
  const std::vector<Line> expected{
      {{"107", white}, {"(80%)", magenta}}, {{"102", white}, {"(50%)", magenta}},
      {{"103", white}, {"(20%)", magenta}}, {{"106", white}, {"(0%)", magenta}},
      {{"6 resources loading", white}},
  };
  EXPECT_EQ(box_lines(*manager->get_tooltip_box()), expected);
  EXPECT_EQ(manager->get_tooltip_window()->get_width() > 0, true);

  // Shown again with fewer: the rows are rebuilt, the summary stays last.
  DynamicDataStruct fewer = status_record({{1, 30, 0}}, 1);
  EXPECT_TRUE(signal.emit(&fewer, true));
  EXPECT_EQ(
      box_lines(*manager->get_tooltip_box()),
      (std::vector<Line>{{{"101", white}, {"(30%)", magenta}}, {{"1 resources loading", white}}}));

  // A record whose lists disagree, as a script could leave on the row: the
  // missing values count as 0, a negative retriever index as HTTP.
  DynamicDataStruct ragged;
  // Id 301 has index -1 and 50 percent, and 302 has index 0, the disk retriever, so it is left
  // out. Id 303 has neither an index nor a percentage and is still listed, at 0 percent. The
  // absent loading count reads as 0 in the summary.
  const std::vector<int32_t> ids{301, 302, 303}, percentages{50}, retrievers{-1, 0};
  const std::vector<std::string> names{"disk retriever"};
  ragged.set_int_array_var("resource_id_list", &ids);
  ragged.set_int_array_var("percentage_list", &percentages);
  ragged.set_int_array_var("retriever_list", &retrievers);
  ragged.set_string_array_var("retriever_names", &names);
  EXPECT_TRUE(signal.emit(&ragged, true));
  EXPECT_EQ(box_lines(*manager->get_tooltip_box()),
            (std::vector<Line>{{{"301", white}, {"(50%)", magenta}},
                               {{"303", white}, {"(0%)", magenta}},
                               {{"0 resources loading", white}}}));

  // A record without the list shows nothing.
  DynamicDataStruct empty;
  empty.set_int_var("loading_count", 1);
  // False here, whereas a hide request returns true. The rows of the previous showing must be gone
  // as well, not left over from the older record.
  EXPECT_FALSE(signal.emit(&empty, true));
  EXPECT_EQ(manager->get_tooltip_rows().size(), 0u);
}

// A game core answering a privilege level, as the game's own answers the
// level of its start record.
class LevelGameCore : public GameCore {
 public:
  explicit LevelGameCore(int32_t level) : level(level) {}
  int32_t get_player_privilege_level() const override { return level; }

 private:
  int32_t level;
};

TEST_F(ClientResourceManagerTest, TooltipNamesTheDownloadsForPlayersOfLevelSixAndAbove) {
  ASSERT_NE(start(), nullptr);
  TooltipSignal& signal =
      dispatcher.get_tooltip_registry().get_signal(manager->get_tooltip_window());
  const RGBA_Color white(255, 255, 255, 255), magenta(255, 0, 255, 255);
  const RGBA_Color pink(255, 200, 200, 255), faint_pink(255, 200, 200, 200);
  using Line = std::vector<std::pair<std::string, RGBA_Color>>;
  // Ids 101 and 103 share priority 2, so 103 leads with 70 percent against 40. Id 102 has the
  // highest priority but belongs to the disk retriever and is not listed.
  const std::vector<Line> plain{{{"103", white}, {"(70%)", magenta}},
                                {{"101", white}, {"(40%)", magenta}},
                                {{"2 resources loading", white}}};
  // The texts have to follow their download through the sorting: 103 is at position 2 of the
  // record and shows "name 2", although its row comes first.
  const std::vector<Line> named{
      {{"103", white}, {"(70%)", magenta}, {"name 2", pink}, {"description 2", faint_pink}},
      {{"101", white}, {"(40%)", magenta}, {"name 0", pink}, {"description 0", faint_pink}},
      {{"2 resources loading", white}}};
  struct Case {
    const char* what;
    int32_t level;  // below 0: no game core
    const std::vector<Line>& want;
  };
  // Levels 5 and 6 lie on either side of the limit. Level 0 comes last, after two cases with
  // names, so it also shows that the extra cells disappear when the rows are rebuilt.
  for (const Case& c : std::vector<Case>{{"no game", -1, plain},
                                         {"level 5", 5, plain},
                                         {"level 6", 6, named},
                                         {"level 250", 250, named},
                                         {"level 0", 0, plain}}) {
    SCOPED_TRACE(c.what);
    if (c.level >= 0) {
      ASSERT_TRUE(world.manager->create_entity("game_core", 0, new LevelGameCore(c.level)));
    }
    DynamicDataStruct status = status_record({{1, 40, 2}, {0, 90, 9}, {1, 70, 2}}, 2);
    EXPECT_TRUE(signal.emit(&status, true));
    EXPECT_EQ(box_lines(*manager->get_tooltip_box()), c.want);
    // The next case puts its own core under the same name and id, and the case without a game must
    // find none.
    if (c.level >= 0) world.manager->kill_entity("game_core", 0);
  }

  // Lists shorter than the ids, or missing, leave the texts empty.
  ASSERT_TRUE(world.manager->create_entity("game_core", 0, new LevelGameCore(6)));
  // Id 101 is at position 0 and gets the only name; 102 is at position 1, past the end of the
  // list, and gets an empty one. With the description list deleted both descriptions are empty,
  // but their cells are still made.
  DynamicDataStruct ragged = status_record({{1, 40, 2}, {1, 70, 2}}, 2);
  const std::vector<std::string> one_name{"only"};
  ragged.set_string_array_var("name_list", &one_name);
  ragged.delete_var("description_list");
  EXPECT_TRUE(signal.emit(&ragged, true));
  EXPECT_EQ(
      box_lines(*manager->get_tooltip_box()),
      (std::vector<Line>{{{"102", white}, {"(70%)", magenta}, {"", pink}, {"", faint_pink}},
                         {{"101", white}, {"(40%)", magenta}, {"only", pink}, {"", faint_pink}},
                         {{"2 resources loading", white}}}));
  world.manager->kill_entity("game_core", 0);
}

TEST_F(ClientResourceManagerTest, TooltipLoadsTheSkinWhenFirstShown) {
  // The loader's state is static and shared by the whole test process, so it is closed before and
  // after the test to keep other tests' skins out and this one in.
  SkinLoader::close_state();
  ScriptManager scripts;
  const std::string name = "tooltip_skin_of_the_resource_manager";
  // The theme is keyed by "tooltip_window", the class the manager gives its tooltip window.
  const std::string script = "ui_theme = { tooltip_window = { alpha = 1 } }";
  auto source = std::make_unique<MemoryArchive>();
  source->add_file(std::string(SkinLoader::kSkinFolder) + name + ".lua", script.data(),
                   script.size());
  ASSERT_TRUE(scripts.add_script_source(source.get()));
  // Given up only after the script manager has accepted the archive; if the assertion above fails,
  // the unique_ptr still frees it.
  source.release();
  ASSERT_NE(start(name.c_str()), nullptr);
  EXPECT_EQ(manager->get_skin_name(), name);
  DynamicDataStruct none;
  // Hiding loads nothing.
  manager->build_tooltip(&none, false);
  EXPECT_EQ(manager->get_skin_name(), name);
  DynamicDataStruct status = status_record({{1, 30, 0}}, 1);
  EXPECT_TRUE(manager->build_tooltip(&status, true));
  // The first real showing loads the skin and clears the stored name, so an empty name is the sign
  // that loading was done.
  EXPECT_EQ(manager->get_skin_name(), "");
  // `scripts` is a local and is destroyed before the fixture, so the entities are dropped here,
  // ahead of it and of the loader's state.
  world.system.reset();
  SkinLoader::close_state();
}

TEST(ClientResourceManagerUpdates, UpdateListRequestsAreAnswered) {
  struct Case {
    const char* what;
    int update_all;  // -1: the variable does not exist
    bool sync;
  };
  for (const Case& c : {Case{"nothing waits", -1, false}, Case{"every id waits", 2, true}}) {
    SCOPED_TRACE(c.what);
    ManagerRun run;
    // Set before start(), because the check for pending updates comes right after loading.
    if (c.update_all >= 0) run.world.vars.set_int_var("cl_update_all_resources", c.update_all);
    // The request below names the loading screen as its sender, so the manager's answer arrives at
    // this recorder.
    Recorder* loader = run.world.add_recorder("loading_screen", 0);
    ClientResourceManager* manager = run.start();
    ASSERT_NE(manager, nullptr);
    // Checked before the request is posted: the answer's "sync" must report this same state.
    ASSERT_EQ(manager->has_pending_updates(), c.sync);

    run.world.post("process_update_list", "resource_manager", 0, new Message, "loading_screen", 0);
    ASSERT_TRUE(run.loop.run_until([&] { return loader->count("update_list_status") == 1; }));
    const Message answer = loader->of_type("update_list_status")[0];
    ASSERT_TRUE(answer.is_var("sync"));
    EXPECT_EQ(answer.get_bool_var("sync"), c.sync);
    // The manager's own processing downloads what waited.
    ASSERT_TRUE(run.loop.run_until([&] { return !manager->has_pending_updates(); }));
    // Bringing the stored resource up to date must not create an entity for it.
    EXPECT_EQ(run.world.manager->get_entity("resource", 5), nullptr);
  }
}

// ---- a real transfer ----

TEST(ClientResourceManagerThreads, DownloadsShowInTheRealApplet) {
  TempDir folder;
  WorkingFolderGuard working(folder.path());
  const std::vector<uint8_t> five = raw_form(make_resource(5, "DATA"));
  const std::vector<uint8_t> six = raw_form(make_resource(6, "DATA"));
  // The size and digest in each row describe the raw form, while the server sends that form
  // compressed with lzma.
  Resource list = make_list({ListRow(5, "five", "DATA", "f5", 1, static_cast<int32_t>(five.size()),
                                     resource_test::list_digest(five)),
                             ListRow(6, "six", "DATA", "f6", 1, static_cast<int32_t>(six.size()),
                                     resource_test::list_digest(six))});
  const std::map<std::string, std::string> bodies{{"/live/res_0", lzma(raw_form(list))},
                                                  {"/live/res_5", lzma(five)},
                                                  {"/live/res_6", lzma(six)}};
  auto gate = std::make_shared<ReplyGate>(30000);
  // The handler reads `bodies` and `gate` by reference. Both are declared before the server and so
  // outlive it.
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpReply reply;
    const auto found = bodies.find(request.target);
    if (found == bodies.end()) {
      reply.status = 404;
      return reply;
    }
    reply.body = found->second;
    // The list is answered at once so that the manager can become ready, while both resources are
    // held back until the gate opens. This gives the test a stable moment in which the downloads
    // are pending.
    if (request.target != "/live/res_0") reply.gate = gate;
    return reply;
  });

  World world;
  world.vars.set_int_var("cl_show_resource_loading", 1);
  // The port is known only once the server exists, and the variable is set before the HTTP
  // retriever is constructed.
  world.vars.set_str_var("sv_retriever_host",
                         ("127.0.0.1:" + std::to_string(server.port())).c_str());
  // The manager's thread uses the stores: the entities go before them.
  DiskRetriever disk(folder.path().string(), "", "");
  disk.add_type("RESOURCE_LIST", 0);
  disk.add_type("DATA", 1);
  disk.read_sdb_resources();
  LighttpdRetriever http;
  // Declared after both retrievers, so its destructor runs before theirs. This holds on every way
  // out, including a failed ASSERT that returns early.
  struct EntitiesFirst {
    World& world;
    ~EntitiesFirst() { world.system.reset(); }
  } entities_first{world};
  EntityManager* entities = world.manager;
  entities->register_entity_type(ClientResourceManager::kEntityType, ClientResourceManager::create);
  entities->register_entity_type(TaskStatusApplet::kEntityType, TaskStatusApplet::create);
  for (const char* type : {"resource_RESOURCE_LIST", "resource_DATA"}) {
    entities->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
  }
  TestEventImport dispatcher;
  // Without a screen: the applet logs the missing parent and keeps its rows.
  entities->initialize_entity("task_status_applet", 0, TaskStatusApplet::kEntityType, nullptr);
  auto* applet = dynamic_cast<TaskStatusApplet*>(entities->get_entity("task_status_applet", 0));
  ASSERT_NE(applet, nullptr);
  Recorder* requester = world.add_recorder("requester", 0);

  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "disk retriever");
  entities->initialize_entity("resource_manager", 0, ClientResourceManager::kEntityType, init);
  auto* manager = static_cast<ClientResourceManager*>(entities->get_entity("resource_manager", 0));
  ASSERT_NE(manager, nullptr);
  manager->add_retriever(&disk);
  manager->add_retriever(&http);
  FrameLoop loop(world, 50);
  // These frames let the manager's add_task message reach the applet, which then has the row
  // looked up below.
  loop.run(2);
  TaskRow* row = applet->find_task("resources_loading");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->get_tooltip_widget(), manager->get_tooltip_window());
  manager->load_local_resources();
  ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));

  // While both wait at the server the task stays below 100 and shows.
  request_resources(requester, {5, 6});
  // Reads the row's data anew on each call, since every status update can bring another list.
  const auto listed = [&](int32_t id) {
    const std::vector<int32_t>& ids = row->get_tooltip_data().get_int_array_var("resource_id_list");
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // With the gate closed neither transfer can finish, so the wait ends in a state that lasts until
  // the gate is opened.
  ASSERT_TRUE(loop.run_until([&] { return row->is_visible() && listed(5) && listed(6); }));
  EXPECT_LT(row->get_progress_bar().get_val(), 100.0);
  EXPECT_EQ(row->get_task_label().get_text(), "Downloading:");

  // From the network the applet takes no task message.
  auto* remote = new Message;
  remote->set_str_var("name", "resources_loading");
  // The same message sent locally would remove the row. The network mark alone must make the
  // applet ignore it, and the row found afterwards must be the very same object.
  remote->set_from_network(true);
  world.post("remove_task", "task_status_applet", 0, remote, "game_connection", 0);
  loop.run(2);
  ASSERT_EQ(applet->find_task("resources_loading"), row);

  gate->open();
  // The waits follow the order of events: both resources reach the requester, the manager runs out
  // of work, and only then is the bar expected at 100.
  ASSERT_TRUE(loop.run_until([&] { return requester->count("resource_loaded") == 2; }));
  ASSERT_TRUE(loop.run_until([&] { return manager->is_idle(); }));
  ASSERT_TRUE(loop.run_until([&] { return row->get_progress_bar().get_val() == 100.0; }));
  // A few more frames show that 100 is the final state and that no late update brings the row
  // back.
  loop.run(5);
  EXPECT_EQ(row->get_progress_bar().get_val(), 100.0);
  EXPECT_FALSE(row->is_visible());

  // The manager goes first: its thread uses the stores.
  entities->kill_entity("resource_manager", 0);
  // The manager's remove_task is delivered in these frames and the applet drops the row, so `row`
  // must not be used from here on.
  loop.run(2);
  EXPECT_EQ(applet->find_task("resources_loading"), nullptr);
}

}  // namespace
