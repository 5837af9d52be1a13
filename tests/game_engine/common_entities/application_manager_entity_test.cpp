// The application manager on the real entity system: filing descriptors,
// "launch_application" and what the launched applications receive.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/application_system/lua/application_entity.h"
#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/common_entities/application_manager_entity.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"

namespace {

// Runs the application manager inside a real EntitySystem and checks which application a launch
// creates, under which name and instance, and what it is handed. Descriptors carry a factory for a
// probe application; a launch message makes the manager build the probe and file it as an entity,
// and the test finds it again through the entity manager. The probes record what they get at
// creation for later comparison. Their constructors and destructors move g_apps_alive, which has
// to be back at zero once the system is destroyed, so a refused launch that kept its object shows
// up.
int g_apps_alive = 0;

// What an application saw when it was created.
struct Seen {
  bool created = false;
  Screen* screen = nullptr;
  std::string description;
  DynamicDataStruct payload;
  DynamicDataStruct metadata;
  std::string sender;
  int32_t sender_instance = -1;
  void* lua_state = nullptr;
};

// A Lua application that keeps what its creation notification sees.
class ProbeLuaApp : public ApplicationEntity {
 public:
  ProbeLuaApp() { ++g_apps_alive; }
  ~ProbeLuaApp() override { --g_apps_alive; }
  // Copies values out of the message instead of keeping the pointer, since the tests look at them
  // after the launch has finished. The screen is read here, not later, so a match proves that it
  // was set before the notification.
  void creation_notify(Message* init_msg) override {
    seen.created = true;
    seen.screen = screen;
    seen.description = get_description();
    if (!init_msg) return;
    seen.payload = DynamicDataStruct(*init_msg);
    seen.metadata = init_msg->metadata;
    seen.sender = init_msg->get_sender_name();
    seen.sender_instance = init_msg->get_sender_instance();
    if (init_msg->is_var("lua_state")) seen.lua_state = init_msg->get_pointer_var("lua_state");
  }
  Seen seen;
};

// A native application that notes when its screen comes.
class ProbeNativeApp : public NativeAppEntity {
 public:
  ProbeNativeApp() { ++g_apps_alive; }
  ~ProbeNativeApp() override { --g_apps_alive; }
  void on_created(Message* init_msg) override {
    created = true;
    if (init_msg) payload = DynamicDataStruct(*init_msg);
  }
  // Stores the value created has at this moment: true if on_created ran first, false if the screen
  // came before it.
  void set_screen(Screen* screen) override {
    given_screen = screen;
    screen_after_creation = created;
  }
  bool created = false;
  bool screen_after_creation = false;
  Screen* given_screen = nullptr;
  DynamicDataStruct payload;
};

// The description differs from the name, so a test can tell which of the two reaches the
// application. For "Lua" it is "Lua described", yet the launched application is expected to report
// "Lua".
std::unique_ptr<ApplicationInfo> descriptor(const std::string& name, const std::string& category,
                                            bool native, const std::string& entity_name = "") {
  auto info = std::make_unique<ApplicationInfo>();
  info->name = name;
  info->description = name + " described";
  info->category = category;
  info->entity_name = entity_name;
  if (native) {
    info->factory = [] { return std::make_unique<ProbeNativeApp>(); };
  } else {
    info->factory = [] { return std::make_unique<ProbeLuaApp>(); };
  }
  return info;
}

// Public: the launch table's checks read it.
class ApplicationManagerTest : public ::testing::Test {
 public:
  void SetUp() override { start(); }
  // The system owns the launched applications, so it has to go before the count is compared;
  // otherwise live applications would be taken for leaks.
  void TearDown() override {
    system.reset();
    EXPECT_EQ(g_apps_alive, 0);
  }
  void start() {
    // Destroys the old system before the next is built. Assignment alone would construct the new
    // one first, and two systems would exist side by side for a moment.
    system.reset();
    system = std::make_unique<EntitySystem>();
    entities = system->get_entity_manager();
    entities->register_entity_type("application_manager", &make_application_manager_entity);
    ASSERT_EQ(entities->initialize_entity("application_manager", 0), 0);
    manager =
        dynamic_cast<ApplicationManagerEntity*>(entities->get_entity("application_manager", 0));
    // A failure here ends start() and nothing more, so a test that calls it has to check
    // HasFatalFailure() before using manager.
    ASSERT_NE(manager, nullptr);
    manager->set_screen(&screen);
    frame();
  }
  // Updates the timer first, then lets the entity system work through its messages. launch()
  // relies on this to have its message handled before it returns.
  void frame() {
    timer.update();
    system->update();
  }
  // Posts "launch_application" from "launcher":3 and runs it.
  void launch(const std::function<void(Message&)>& fill, bool from_network = false) {
    auto* msg = new Message;
    fill(*msg);
    msg->set_from_network(from_network);
    system->post_message("launch_application", "application_manager", 0, msg, "launcher", 3);
    frame();
  }
  // Gives null both when no such entity exists and when it is of another class, which lets a test
  // check the kind of application as well as its presence.
  template <typename T>
  T* app(const char* name, int32_t instance) {
    return dynamic_cast<T*>(entities->get_entity(name, instance));
  }
  std::vector<std::string> messages(const std::string& module, int level) {
    return logger.take_messages(module, level);
  }

  // Members are destroyed in reverse order, so the system declared below goes before the logger,
  // variables, timer and screen.
  RecordingLogger logger;
  QuietGlobalVars vars;
  ManualClock clock;
  CentralTimer timer;
  Screen screen;
  std::unique_ptr<EntitySystem> system;
  // Both raw pointers belong to the current system and are stale once it is reset; start() fills
  // them again.
  EntityManager* entities = nullptr;
  ApplicationManagerEntity* manager = nullptr;
};

TEST_F(ApplicationManagerTest, CategoriesFileByNameInRegistrationOrder) {
  manager->register_application(descriptor("One", "tools", false));
  manager->register_application(descriptor("Two", "tools", true));
  manager->register_application(descriptor("Three", "", false));
  manager->register_application(descriptor("Four", "tools", false));
  // Categories appear in the order of their first use: "tools" comes with "One", the second
  // category with "Three", and "Four" joins the existing "tools" instead of opening a third.
  const auto& categories = manager->get_categories();
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0]->name, "tools");
  EXPECT_EQ(categories[1]->name, "");
  std::vector<std::string> tools;
  for (const auto& info : categories[0]->applications) tools.push_back(info->name);
  EXPECT_EQ(tools, (std::vector<std::string>{"One", "Two", "Four"}));
  ASSERT_EQ(categories[1]->applications.size(), 1u);
  EXPECT_EQ(manager->find_application("Three"), categories[1]->applications[0].get());
  // Names must match in full; a missing last letter or a trailing space finds nothing.
  EXPECT_EQ(manager->find_application("Thre"), nullptr);
  EXPECT_EQ(manager->find_application("Three "), nullptr);
}

// Each row starts a fresh manager with "Lua" (Lua, "debug") and "Native"
// (native, "debug") filed.
TEST_F(ApplicationManagerTest, LaunchTable) {
  struct Row {
    const char* what;
    // Run one after the other, a frame for each, so a later launch meets the entities of the
    // earlier ones.
    std::vector<std::function<void(Message&)>> launches;
    std::function<void(ApplicationManagerTest&)> check;
    bool from_network = false;
  };
  const auto name_only = [](const char* name) {
    return [name](Message& m) { m.set_str_var("app_name", name); };
  };
  const std::vector<Row> rows = {
      {"two descriptors of one name launch the first",
       {name_only("Twin")},
       [](ApplicationManagerTest& t) {
         // "Twin" is filed first as a Lua application and then as a native one under another
         // category, so the kind of probe found tells which descriptor was used.
         EXPECT_NE(t.app<ProbeLuaApp>("application", 0), nullptr);
         EXPECT_EQ(t.app<ProbeNativeApp>("application", 0), nullptr);
       }},
      {"default names count up",
       {name_only("Lua"), name_only("Lua")},
       [](ApplicationManagerTest& t) {
         EXPECT_NE(t.app<ProbeLuaApp>("application", 0), nullptr);
         EXPECT_NE(t.app<ProbeLuaApp>("application", 1), nullptr);
         EXPECT_EQ(t.manager->get_launch_count(), 2);
       }},
      {"a taken name is refused and its object freed",
       {[](Message& m) {
          m.set_str_var("app_name", "Lua");
          m.set_str_var("entity_name", "splash");
        },
        [](Message& m) {
          m.set_str_var("app_name", "Native");
          m.set_str_var("entity_name", "splash");
        }},
       [](ApplicationManagerTest& t) {
         EXPECT_NE(t.app<ProbeLuaApp>("splash", 0), nullptr);
         // Both launches ask for splash:0; the object of the refused one must be gone again, which
         // leaves 1 alive, not 2.
         EXPECT_EQ(g_apps_alive, 1);
         EXPECT_EQ(t.messages("Entity Manager", Logger::WARNING),
                   (std::vector<std::string>{
                       "Trying to initialize an already initialized entity: splash:0\n"}));
         // A name given in the launch message doesn't use up a default instance, so neither launch
         // moved the count.
         EXPECT_EQ(t.manager->get_launch_count(), 0);
       }},
      {"init_msg_type without init_msg is ignored",
       {[](Message& m) {
         m.set_str_var("app_name", "Lua");
         m.set_str_var("init_msg_type", "hello");
       }},
       [](ApplicationManagerTest& t) {
         ProbeLuaApp* a = t.app<ProbeLuaApp>("application", 0);
         ASSERT_NE(a, nullptr);
         // A new message's sender, not the launcher.
         EXPECT_EQ(a->seen.sender, "no_sender");
         EXPECT_EQ(a->seen.payload.get_var_count(), 0);
       }},
      {"entity_instance without entity_name is ignored",
       {[](Message& m) {
         m.set_str_var("app_name", "Lua");
         m.set_int_var("entity_instance", 7);
       }},
       [](ApplicationManagerTest& t) {
         EXPECT_NE(t.app<ProbeLuaApp>("application", 0), nullptr);
         EXPECT_EQ(t.app<ProbeLuaApp>("application", 7), nullptr);
         EXPECT_EQ(t.manager->get_launch_count(), 1);
       }},
      {"entity_name with its instance, cut to 59 characters",
       {[](Message& m) {
         m.set_str_var("app_name", "Native");
         m.set_str_var("entity_name", std::string(70, 'n').c_str());
         m.set_int_var("entity_instance", 4);
       }},
       [](ApplicationManagerTest& t) {
         // The entity is filed under the shortened name, so the lookup has to use 59 characters;
         // the instance 4 is kept as asked.
         EXPECT_NE(t.app<ProbeNativeApp>(std::string(59, 'n').c_str(), 4), nullptr);
         EXPECT_EQ(t.manager->get_launch_count(), 0);
       }},
      {"unknown name",
       {name_only("Nobody")},
       [](ApplicationManagerTest& t) {
         EXPECT_EQ(
             t.messages("Application Manager", Logger::ERROR_MINOR),
             (std::vector<std::string>{"Trying to launch unregistered application!: Nobody\n"}));
         EXPECT_EQ(g_apps_alive, 0);
       }},
      {"missing name",
       {[](Message& m) { m.set_str_var("entity_name", "x"); }},
       [](ApplicationManagerTest& t) {
         bool said = false;
         for (const auto& call : t.logger.take()) {
           if (call.module == "ApplicationManagerEntity" && call.level == Logger::ERROR_MINOR &&
               call.message == "launch_application: No application name specified!\n") {
             said = true;
             EXPECT_EQ(call.source, "game_engine/common_entities/application_manager_entity");
           }
         }
         EXPECT_TRUE(said);
         EXPECT_EQ(g_apps_alive, 0);
       }},
      {"from the network nothing starts",
       {[](Message& m) {
         m.set_str_var("app_name", "Lua");
         m.set_str_var("entity_name", "remote");
       }},
       [](ApplicationManagerTest& t) {
         EXPECT_EQ(g_apps_alive, 0);
         EXPECT_EQ(t.entities->get_entity("remote", 0), nullptr);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A row needs its own manager: the launch count, taken names and live applications of one row
    // would otherwise upset the next.
    start();
    // The assertions in start() return from that function alone, so a failed start is caught here
    // before manager is used.
    if (HasFatalFailure()) return;
    manager->register_application(descriptor("Lua", "debug", false));
    manager->register_application(descriptor("Native", "debug", true));
    manager->register_application(descriptor("Twin", "debug", false));
    manager->register_application(descriptor("Twin", "other", true));
    logger.take();
    for (const auto& fill : row.launches) launch(fill, row.from_network);
    row.check(*this);
  }
}

TEST_F(ApplicationManagerTest, ANetworkLaunchIsRefusedWithALine) {
  manager->register_application(descriptor("Lua", "", false));
  logger.take();
  launch([](Message& m) { m.set_str_var("app_name", "Lua"); }, true);
  EXPECT_EQ(g_apps_alive, 0);
  bool said = false;
  for (const auto& call : logger.take()) {
    said = said || call.message.find("launch_application from the network") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

TEST_F(ApplicationManagerTest, ALuaApplicationGetsScreenDescriptionAndTheAssembledInitMessage) {
  // The descriptor's own entity name puts this one at launcher_app:0, yet its launch still raises
  // the count, unlike a name given in the message. That is why the next application gets instance
  // 1.
  manager->register_application(descriptor("Launcher", "", false, "launcher_app"));
  manager->register_application(descriptor("Lua", "", false));
  launch([](Message& m) { m.set_str_var("app_name", "Launcher"); });
  auto* launcher = app<ProbeLuaApp>("launcher_app", 0);
  ASSERT_NE(launcher, nullptr);
  lua_State* shared = launcher->get_main_state();
  ASSERT_NE(shared, nullptr);

  auto* msg = new Message;
  msg->set_str_var("app_name", "Lua");
  DynamicDataStruct* init = msg->set_dynamic_data_struct_var("init_msg");
  init->set_str_var("script_filename", "./scripts/interface/splash_screen.lua");
  init->set_int_var("port", 4711);
  msg->set_str_var("init_msg_type", "start");
  // Set on the launch message, beside init_msg rather than in it; the application is expected to
  // find it in its own init message all the same, like the metadata below.
  msg->set_pointer_var("lua_state", shared);
  msg->metadata.set_str_var("trace", "abc");
  // post_message is bypassed here, so type and sender have to be filled in by hand.
  msg->set_type("launch_application");
  msg->set_sender("launcher", 3);
  // Delivered at once, as start-up does.
  if (!manager->input_message(msg)) Message::destroy(msg);

  // The launcher's own launch counted too.
  auto* a = app<ProbeLuaApp>("application", 1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->seen.created);
  EXPECT_EQ(a->seen.screen, &screen);
  EXPECT_EQ(a->seen.description, "Lua");
  EXPECT_EQ(a->seen.payload.get_str_var("script_filename"),
            "./scripts/interface/splash_screen.lua");
  EXPECT_EQ(a->seen.payload.get_int_var("port"), 4711);
  // With an init_msg in the request the launcher's identity is passed on; in the table row without
  // one the sender is "no_sender".
  EXPECT_EQ(a->seen.sender, "launcher");
  EXPECT_EQ(a->seen.sender_instance, 3);
  EXPECT_EQ(a->seen.metadata.get_str_var("trace"), "abc");
  EXPECT_EQ(a->seen.lua_state, shared);
  // The application runs in the state it was handed.
  EXPECT_EQ(a->get_main_state(), shared);
}

TEST_F(ApplicationManagerTest, NativeApplicationsAndAppletsGetTheScreenThroughTheirSetter) {
  manager->register_application(descriptor("Native", "", true));
  launch([](Message& m) { m.set_str_var("app_name", "Native"); });
  auto* launched = app<ProbeNativeApp>("application", 0);
  ASSERT_NE(launched, nullptr);
  EXPECT_EQ(launched->given_screen, &screen);

  Screen applet_screen;
  auto applet = std::make_unique<ProbeNativeApp>();
  // Taken before the move below, after which the unique_ptr is empty.
  ProbeNativeApp* applet_ptr = applet.get();
  auto* init = new Message;
  init->set_int_var("show_button", 0);
  ASSERT_TRUE(manager->add_applet(std::move(applet), "screenshot", init, &applet_screen));
  EXPECT_EQ(entities->get_entity("screenshot", 0), applet_ptr);
  EXPECT_TRUE(applet_ptr->created);
  EXPECT_TRUE(applet_ptr->payload.is_var("show_button"));
  EXPECT_EQ(applet_ptr->given_screen, &applet_screen);
  // An applet learns of its creation first and gets the screen second, the reverse of a Lua
  // application, which finds it already set in creation_notify.
  EXPECT_TRUE(applet_ptr->screen_after_creation);

  // Without a screen none is handed over; a taken name frees the applet.
  auto info_applet = std::make_unique<ProbeNativeApp>();
  ProbeNativeApp* info_ptr = info_applet.get();
  ASSERT_TRUE(manager->add_applet(std::move(info_applet), "Info", nullptr, nullptr));
  EXPECT_EQ(info_ptr->given_screen, nullptr);
  // Three at this point: the launched application and two applets. The refused one below is built
  // and freed again, so the number has to come back to three.
  const int alive = g_apps_alive;
  logger.take();
  EXPECT_FALSE(manager->add_applet(std::make_unique<ProbeNativeApp>(), "Info", nullptr, nullptr));
  EXPECT_EQ(g_apps_alive, alive);
}

TEST_F(ApplicationManagerTest, KillingAnApplication) {
  manager->register_application(descriptor("Native", "", true));
  launch([](Message& m) { m.set_str_var("app_name", "Native"); });
  ASSERT_NE(app<ProbeNativeApp>("application", 0), nullptr);
  logger.take();
  manager->kill_application("application", 0);
  EXPECT_EQ(entities->get_entity("application", 0), nullptr);
  // Killing a missing entity leaves a warning; the single expected line also shows that the first
  // kill logged none.
  manager->kill_application("application", 0);
  EXPECT_EQ(messages("Entity Manager", Logger::WARNING),
            (std::vector<std::string>{"Trying to kill a non existing entity application:0\n"}));
}

}  // namespace
