// The task status applet on the real entity system, its strip on a screen
// of the recording back end, driven by messages as its users send them.
#include "tools/internal/applets/task_status_applet/task_status_applet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "game_engine/common_entities/loading_screen.h"
#include "tests/support/memory_archive.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/test_event_import.h"

namespace {

// Both functions are empty: the loading screen needs a script at its path, but these tests use
// nothing the script would do.
constexpr const char* kLoadingScript =
    "function lua_interface(self, msg, name) end\nfunction lua_tick() end\n";

// Rows name the part "extra_part" for their extra label where a test asks;
// "label_color" at the top is what a label without its own part reads.
constexpr const char* kSkinScript = R"lua(
ui_theme = {
  label_color = "#FFFF00",
  task_label = { label_color = "#FF0000" },
  task_progressbar = { label_color = "#00FF00" },
  extra_part = { label_color = "#0000FF" },
  tooltip_window = { alpha = 1 },
}
)lua";

// Each helper builds a message, posts it to "task_status_applet":0 and runs frames, so a test can
// look at the applet as soon as the helper returns. Log calls collect in the logger until a test
// takes them.
class TaskStatusAppletTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    renderer->current_mode.width = 640;
    renderer->current_mode.height = 480;
    dispatcher = std::make_unique<TestEventImport>();
    screen = std::make_unique<Screen>();
    // The rows need a draw area for the input test, which asserts that a row has one before it
    // sends an event.
    screen->set_draw_area(new Drawable_GUIMesh());
    system = std::make_unique<EntitySystem>();
    entities = system->get_entity_manager();
    // Registered by name, because create() below asks the entity manager for this type instead of
    // constructing the applet itself.
    entities->register_entity_type(TaskStatusApplet::kEntityType, TaskStatusApplet::create);
    // The loader's state outlives a single test, so it is closed both here and in TearDown. A skin
    // loaded by one test cannot then turn up in the next.
    SkinLoader::close_state();
    auto source = std::make_unique<MemoryArchive>();
    source->add_file(LoadingScreen::kScriptPath, kLoadingScript,
                     std::string(kLoadingScript).size());
    // The name of the running test becomes part of the skin name, for example
    // "task_strip_RowEventsGoOnToTheStrip", so no two tests of this fixture share a skin file
    // name.
    skin_name =
        "task_strip_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string skin_path = std::string(SkinLoader::kSkinFolder) + skin_name + ".lua";
    source->add_file(skin_path, kSkinScript, std::string(kSkinScript).size());
    // The script manager takes the archive over on success. It is released after the assertion, so
    // a refusal leaves it with source.
    ASSERT_TRUE(scripts.add_script_source(source.get()));
    source.release();
    // Empties the log, so that tests which expect no calls, or an exact number of them, do not
    // count those made during set-up.
    logger.take();
  }
  // The entity system goes first, while the screen that holds the applet's strip still exists.
  void TearDown() override {
    system.reset();
    screen.reset();
    dispatcher.reset();
    SkinLoader::close_state();
    RecordingRendererFixture<>::TearDown();
  }

  // Each frame moves the manual clock by 20 ms and updates the timer before the entities, so they
  // see the new time. The default of two frames makes 40 ms.
  void frames(int count = 2) {
    for (int i = 0; i < count; ++i) {
      clock.advance_milliseconds(20);
      timer.update();
      system->update();
    }
  }
  // Returns null when the entity is missing or of another type. Without a parent the "parent"
  // variable is left out altogether, not set to null. A later call replaces the applet pointer,
  // which a test needs after killing the entity.
  TaskStatusApplet* create(bool with_parent = true) {
    auto* init = new Message;
    if (with_parent) init->set_pointer_var("parent", screen.get());
    entities->initialize_entity("task_status_applet", 0, TaskStatusApplet::kEntityType, init);
    frames();
    applet = dynamic_cast<TaskStatusApplet*>(entities->get_entity("task_status_applet", 0));
    return applet;
  }
  // Posts the message and runs the frames that deliver it. No message given means an empty one;
  // from_network marks it as if it had come from another machine.
  void send(const char* type, Message* msg = nullptr, bool from_network = false) {
    if (!msg) msg = new Message;
    msg->set_from_network(from_network);
    system->post_message(type, "task_status_applet", 0, msg, "tester", 0);
    frames();
  }
  void add(const std::string& name,
           const std::string& label = "Working:", Widget* tooltip_widget = nullptr,
           bool from_network = false) {
    auto* msg = new Message;
    msg->set_str_var("name", name.c_str());
    msg->set_str_var("label", label.c_str());
    msg->set_str_var("hint", "what it does");
    if (tooltip_widget) msg->set_pointer_var("tooltip_widget", tooltip_widget);
    send("add_task", msg, from_network);
  }
  // The extra label and the tooltip record are left out of the message when null, which the applet
  // treats differently from an empty text: what the row already shows stays.
  void update(const std::string& name, int32_t status, const char* extra = nullptr,
              const DynamicDataStruct* tooltip = nullptr, bool from_network = false) {
    auto* msg = new Message;
    msg->set_str_var("name", name.c_str());
    msg->set_int_var("status", status);
    if (extra) msg->set_str_var("extra_label", extra);
    if (tooltip) msg->set_dynamic_data_struct_var("tooltip_data", tooltip);
    send("update_task", msg, from_network);
  }
  void remove(const std::string& name, bool from_network = false) {
    auto* msg = new Message;
    msg->set_str_var("name", name.c_str());
    send("remove_task", msg, from_network);
  }
  bool container_visible() const { return applet->get_container()->is_visible(); }
  // Every call logged under the applet's module.
  std::vector<RecordingLogger::Call> applet_calls() {
    // Taking the calls empties the log, including those of other modules, which are dropped here.
    // A second call therefore returns only what was logged since the first, and some tests call
    // this just to discard.
    std::vector<RecordingLogger::Call> out;
    for (auto& call : logger.take()) {
      if (call.module == TaskStatusApplet::kModule) out.push_back(call);
    }
    return out;
  }

  ManualClock clock;
  CentralTimer timer;
  ScriptManager scripts;
  std::unique_ptr<TestEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<EntitySystem> system;
  EntityManager* entities = nullptr;
  // Belongs to the entity system; it dangles once the entity is killed, until create() is called
  // again.
  TaskStatusApplet* applet = nullptr;
  std::string skin_name;
};

TEST_F(TaskStatusAppletTest, CreationPutsTheStripOnTheScreen) {
  ASSERT_NE(create(), nullptr);
  HBox* container = applet->get_container();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->get_parent(), screen.get());
  EXPECT_EQ(container->get_priority(), TaskStatusApplet::kContainerPriority);
  EXPECT_FALSE(applet->is_show_all());
  EXPECT_TRUE(applet_calls().empty());

  add("dl", "Downloading:");
  TaskRow* row = applet->find_task("dl");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->get_parent(), container);
  // A new row stays hidden until an update gives it a status below 100.
  EXPECT_FALSE(row->is_visible());
  EXPECT_EQ(row->get_task_label().get_text(), "Downloading:");
  EXPECT_EQ(row->get_tooltip(), "what it does");
  EXPECT_EQ(row->get_extra_label().get_text(), "");
  for (Label* label : {&row->get_task_label(), &row->get_extra_label()}) {
    EXPECT_EQ(label->get_color(), RGBA_Color(255, 255, 255, 255));
    EXPECT_TRUE(label->get_shadow());
  }
  ProgressBar& bar = row->get_progress_bar();
  EXPECT_EQ(bar.get_min(), 0.0);
  EXPECT_EQ(bar.get_max(), TaskRow::kFullScale);
  EXPECT_EQ(bar.get_val(), 0.0);
  EXPECT_EQ(bar.get_default_min_width(), TaskRow::kBarMinWidth);
  EXPECT_EQ(bar.get_default_min_height(), TaskRow::kBarMinHeight);
  EXPECT_EQ(row->get_task_label().get_class(), TaskRow::kLabelSkinItem);
  EXPECT_EQ(bar.get_class(), TaskRow::kBarSkinItem);
  // Children in order, none taking input.
  ASSERT_EQ(row->get_child_count(), 4);
  EXPECT_EQ(row->get_child(0), &row->get_separator());
  EXPECT_EQ(row->get_child(1), &row->get_task_label());
  EXPECT_EQ(row->get_child(2), &bar);
  EXPECT_EQ(row->get_child(3), &row->get_extra_label());
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(row->get_child(i)->get_skip_on_input()) << i;

  // Killing the entity must take the strip off the screen too, or the screen would keep a child
  // that is gone.
  entities->kill_entity("task_status_applet", 0);
  frames();
  EXPECT_EQ(screen->get_child_count(), 0);
}

// One message after another, with the strip, the row and the bar after each.
TEST_F(TaskStatusAppletTest, VisibilityFollowsShowFlagAndRows) {
  create();
  // What is sent, and what must hold once it has been handled. For the bar this is the value after
  // limiting, not the status sent.
  struct Step {
    const char* what;
    const char* type;
    int32_t status;  // update_task only
    bool container_shown;
    bool row_shown;
    double bar;
  };
  // The steps share one applet, so each starts from the state the last one left, and moving one
  // changes what the following ones should expect. For example, 150 is cut to 100 on the bar and
  // hides the row; with no visible row left the strip hides too, although show_all is still in
  // force. After hide_all the row keeps its own visible flag while the strip is hidden.
  const Step steps[] = {
      {"show_all without tasks shows the empty strip", "show_all", 0, true, false, 0},
      {"a new task is hidden, and so is the strip", "add_task", 0, false, false, 0},
      {"40 shows the row", "update_task", 40, true, true, 40},
      {"150 fills the bar and hides the row", "update_task", 150, false, false, 100},
      {"below 100 again shows it", "update_task", 20, true, true, 20},
      {"exactly 100 hides it", "update_task", 100, false, false, 100},
      {"99 shows it", "update_task", 99, true, true, 99},
      {"hide_all hides the strip", "hide_all", 0, false, true, 99},
      {"updates leave the strip hidden", "update_task", 30, false, true, 30},
      {"show_all shows it again", "show_all", 0, true, true, 30},
      {"removal leaves no row", "remove_task", 0, false, false, 0},
  };
  for (const Step& step : steps) {
    const std::string type = step.type;
    if (type == "add_task") {
      add("dl");
    } else if (type == "update_task") {
      update("dl", step.status);
    } else if (type == "remove_task") {
      remove("dl");
    } else {
      send(step.type);
    }
    EXPECT_EQ(container_visible(), step.container_shown) << step.what;
    TaskRow* row = applet->find_task("dl");
    // After a removal the row must be gone, so there is nothing further to compare.
    if (type == "remove_task") {
      EXPECT_EQ(row, nullptr) << step.what;
      continue;
    }
    // The first step comes before a task exists: the strip is checked, the row is not.
    if (!row) continue;
    EXPECT_EQ(row->is_visible(), step.row_shown) << step.what;
    EXPECT_EQ(row->get_progress_bar().get_val(), step.bar) << step.what;
    // A finished task must leave no gap on the screen: with its one row hidden, the strip shrinks
    // to 0 by 0.
    if (step.status >= 100) {
      EXPECT_EQ(applet->get_container()->get_width(), 0) << step.what;
      EXPECT_EQ(applet->get_container()->get_height(), 0) << step.what;
    }
  }
  EXPECT_TRUE(applet_calls().empty());
}

// After "show_all" with no visible row, each of add, update and remove
// hides the strip again.
TEST_F(TaskStatusAppletTest, NextChangeWithoutVisibleRowHidesTheStrip) {
  // Each round creates its own applet and kills it at the end, so the show flag of one round does
  // not reach the next. The task is added before show_all except in the add_task round, where
  // adding it is the change under test.
  for (const char* change : {"add_task", "update_task", "remove_task"}) {
    SCOPED_TRACE(change);
    create();
    if (std::string(change) != "add_task") add("dl");
    send("show_all");
    ASSERT_TRUE(container_visible());
    if (std::string(change) == "add_task") add("dl");
    // A status of 100 keeps the row hidden, so this update still leaves the strip without a
    // visible row.
    if (std::string(change) == "update_task") update("dl", 100);
    if (std::string(change) == "remove_task") remove("dl");
    EXPECT_FALSE(container_visible());
    entities->kill_entity("task_status_applet", 0);
    frames();
  }
}

TEST_F(TaskStatusAppletTest, LoadingScreenKeepsRowsHidden) {
  create();
  send("show_all");
  add("dl");
  // The entity manager gets the loading screen outright, as release() gives up ownership in the
  // call itself.
  entities->create_entity("loading_screen", 0, make_loading_screen().release(), nullptr);
  frames();
  auto* loading = dynamic_cast<LoadingScreen*>(entities->get_entity("loading_screen", 0));
  ASSERT_NE(loading, nullptr);
  ASSERT_TRUE(LoadingScreen::exists());

  // Existing but not shown: the row shows.
  update("dl", 40);
  EXPECT_TRUE(applet->find_task("dl")->is_visible());
  system->post_message("show", "loading_screen", 0, new Message, "tester", 0);
  frames();
  ASSERT_TRUE(loading->is_shown());
  // The same status is sent again because the row's visibility is decided when an update is
  // handled. The value still reaches the bar, so progress is not lost while the loading screen
  // covers it.
  update("dl", 40);
  EXPECT_FALSE(applet->find_task("dl")->is_visible());
  EXPECT_EQ(applet->find_task("dl")->get_progress_bar().get_val(), 40.0);
  EXPECT_FALSE(container_visible());

  entities->kill_entity("loading_screen", 0);
  frames();
  ASSERT_FALSE(LoadingScreen::exists());
  // With the loading screen gone, the next update below 100 brings back both the row and the
  // strip.
  update("dl", 50);
  EXPECT_TRUE(applet->find_task("dl")->is_visible());
  EXPECT_TRUE(container_visible());
}

TEST_F(TaskStatusAppletTest, RefusedTasksAreLoggedAndChangeNothing) {
  create();
  add("dl", "first");
  TaskRow* first = applet->find_task("dl");
  // Discards what has been logged so far, so that each case below can expect exactly one call.
  applet_calls();
  struct Case {
    const char* what;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"same name again", "Trying to re-add task!\n", 94},
      {"empty name", "Wrong task!\n", 84},
      {"unknown removal", "Tried to remove a non-existing task: nothing\n", 182},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    if (what == "same name again") add("dl", "second");
    if (what == "empty name") add("");
    if (what == "unknown removal") remove("nothing");
    // Taken once in each round, which also clears the log for the next case.
    const std::vector<RecordingLogger::Call> calls = applet_calls();
    ASSERT_EQ(calls.size(), 1u) << what;
    EXPECT_EQ(calls[0].message, c.message) << what;
    EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR) << what;
    EXPECT_EQ(calls[0].line, c.line) << what;
    EXPECT_EQ(calls[0].source, TaskStatusApplet::kSource) << what;
    EXPECT_EQ(applet->get_task_count(), 1u) << what;
    // The same row object must survive with its first label: a repeated name neither replaces the
    // row nor changes its text.
    EXPECT_EQ(applet->find_task("dl"), first) << what;
    EXPECT_EQ(first->get_task_label().get_text(), "first") << what;
  }
  // An update of an unknown task is ignored without a word.
  update("nothing", 40);
  EXPECT_TRUE(applet_calls().empty());
}

// Without a parent the applet logs one error but still builds its strip, which simply hangs
// nowhere. Tasks work as usual on it, and set_screen() can attach it afterwards.
TEST_F(TaskStatusAppletTest, MissingParentIsLoggedAndTheAppletKeepsAnswering) {
  ASSERT_NE(create(false), nullptr);
  std::vector<RecordingLogger::Call> calls = applet_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Widget is null!\n");
  EXPECT_EQ(calls[0].line, 245);
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  ASSERT_NE(applet->get_container(), nullptr);
  EXPECT_EQ(applet->get_container()->get_parent(), nullptr);

  send("show_all");
  add("dl");
  update("dl", 40);
  EXPECT_TRUE(applet->find_task("dl")->is_visible());
  EXPECT_TRUE(container_visible());
  remove("dl");
  EXPECT_EQ(applet->get_task_count(), 0u);
  // Handed a screen later, the strip goes there.
  applet->set_screen(screen.get());
  EXPECT_EQ(applet->get_container()->get_parent(), screen.get());
  // A null screen is ignored: the strip stays where it was instead of being detached.
  applet->set_screen(nullptr);
  EXPECT_EQ(applet->get_container()->get_parent(), screen.get());
}

TEST_F(TaskStatusAppletTest, NetworkTaskMessagesAreRefused) {
  create();
  add("dl");
  // The message carries a pointer to this widget. Its parent staying null shows that a refused
  // message did not attach it anywhere.
  Widget stranger;
  add("remote", "x", &stranger, true);
  EXPECT_EQ(applet->find_task("remote"), nullptr);
  EXPECT_EQ(stranger.get_parent(), nullptr);
  update("dl", 40, "x", nullptr, true);
  EXPECT_FALSE(applet->find_task("dl")->is_visible());
  EXPECT_EQ(applet->find_task("dl")->get_extra_label().get_text(), "");
  send("show_all", nullptr, true);
  EXPECT_FALSE(applet->is_show_all());
  // Sent locally, so that the show flag is on before the refused hide_all. With the flag already
  // off, a hide_all that got through would go unnoticed.
  send("show_all");
  update("dl", 40);
  send("hide_all", nullptr, true);
  EXPECT_TRUE(applet->is_show_all());
  EXPECT_TRUE(container_visible());
  remove("dl", true);
  EXPECT_NE(applet->find_task("dl"), nullptr);
  size_t refusals = 0;
  for (const auto& call : logger.take()) {
    // The comparison adds 1 for a matching warning and 0 otherwise. Five messages were marked as
    // from the network: add_task, update_task, show_all, hide_all and remove_task.
    refusals += call.level == Logger::WARNING && call.message.find("network") != std::string::npos;
  }
  EXPECT_EQ(refusals, 5u);
}

TEST_F(TaskStatusAppletTest, UpdatesCarryTextsAndTooltipRecords) {
  create();
  add("dl");
  TaskRow* row = applet->find_task("dl");
  int updates = 0;
  // Counts the row's announcements. The lambda refers to a local, so the row must not announce
  // anything after this test body has ended while still connected.
  row->update.connect([&] { ++updates; });
  update("dl", 10, " 5 Kb/s");
  EXPECT_EQ(row->get_extra_label().get_text(), " 5 Kb/s");
  // Without "extra_label" the text stays.
  update("dl", 20);
  EXPECT_EQ(row->get_extra_label().get_text(), " 5 Kb/s");

  // The bar announces its own changes; a record adds one announcement.
  updates = 0;
  update("dl", 25);
  // The baseline: how often the bar alone announces when its value moves, here from 20 to 25. The
  // next update moves it by the same amount, from 25 to 30, so one further announcement must come
  // from the record.
  const int without_record = updates;
  DynamicDataStruct status;
  const std::vector<int32_t> ids{7, 8};
  status.set_int_array_var("resource_id_list", &ids);
  status.set_int_var("loading_count", 2);
  updates = 0;
  update("dl", 30, nullptr, &status);
  EXPECT_EQ(updates, without_record + 1);
  EXPECT_EQ(row->get_tooltip_data().get_int_array_var("resource_id_list"), ids);
  EXPECT_EQ(row->get_tooltip_data().get_int_var("loading_count"), 2);
  // The hint stays beside the record.
  EXPECT_EQ(row->get_tooltip(), "what it does");
}

TEST_F(TaskStatusAppletTest, SkinGoesToEveryRowAndTheirTooltipWidgets) {
  create();
  add("before");
  // Set before the skin is applied, because the skin item decides which part the label reads at
  // that moment.
  applet->find_task("before")->get_extra_label().set_skin_item("extra_part");
  applet->set_skin(skin_name);
  EXPECT_EQ(applet->get_skin_name(), skin_name);
  ASSERT_FALSE(applet->get_skin().empty());
  Label tooltip;
  tooltip.set_skin_item("extra_part");
  // This row is added with the skin already in place, while "before" was there when it was set.
  // The two cover both ways a row can get its skin.
  add("after", "later", &tooltip);
  TaskRow* before = applet->find_task("before");
  TaskRow* after = applet->find_task("after");
  EXPECT_EQ(after->get_tooltip_widget(), &tooltip);

  // Each colour stands for one place in the script: red for task_label, green for
  // task_progressbar, blue for extra_part and yellow for the label_color at the top.
  const RGBA_Color red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255),
      yellow(255, 255, 0, 255);
  for (TaskRow* row : {before, after}) {
    EXPECT_EQ(row->get_task_label().get_color(), red);
    EXPECT_EQ(row->get_progress_bar().get_label().get_color(), green);
  }
  // The extra label takes the part its skin item names, else the whole skin.
  EXPECT_EQ(before->get_extra_label().get_color(), blue);
  EXPECT_EQ(after->get_extra_label().get_color(), yellow);
  EXPECT_EQ(tooltip.get_color(), blue);

  // A skin that does not load changes nothing of the rows.
  applet->set_skin("no_such_skin");
  // The stored skin becomes empty, yet the rows keep the colours they were given by the last one
  // that loaded.
  EXPECT_TRUE(applet->get_skin().empty());
  EXPECT_EQ(before->get_task_label().get_color(), red);
}

TEST_F(TaskStatusAppletTest, RowEventsGoOnToTheStrip) {
  create();
  send("show_all");
  add("dl");
  update("dl", 40);
  TaskRow* row = applet->find_task("dl");
  ASSERT_NE(row->get_draw_area(), nullptr);
  int at_strip = 0;
  // The handler sits on the strip, not on the row, so it can run only if the row passes the event
  // to its parent. Its return value of true comes back through input_bubble().
  applet->get_container()->mouse_button.connect([&](Event::Mouse_Button*) {
    ++at_strip;
    return true;
  });
  Event event;
  event.type = MOUSE_BUTTON;
  event.mouse_button = Event::Mouse_Button{1, 3, 3, 3, 3, true, false, false, false, false, {}};
  EXPECT_TRUE(row->input_bubble(&event));
  EXPECT_EQ(at_strip, 1);
}

}  // namespace
