/*
 * Drives the way from program start to the main menu and back to it after a game. A repeating
 * timer polls until the texts are ready, then shows the loading screen, launches the menu and
 * stops itself; the loss of the game core starts the same timer again. The load_characters flag
 * travels with each menu launch: creation and game start set it, and a world change in the player
 * connection clears it through the hook, so the menu that follows gets false.
 */
#include "games/orvane_online/lib/client/orvane_game_app.h"

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "games/orvane_online/lib/client/player_connection/player_connection.h"

namespace {

const char* const kLoadingScreen = "loading_screen";
const char* const kApplicationManager = "application_manager";

// A world change in the player connection: the next menu keeps the
// characters it has.
void clear_load_characters(Entity& game_app) {
  // The hook hands over a plain Entity, so an entity of another type is left untouched by the
  // checked cast.
  if (auto* app = dynamic_cast<OrvaneGameApp*>(&game_app)) app->set_load_characters(false);
}

}  // namespace

OrvaneGameApp::OrvaneGameApp() {
  load_texts_timer.event.connect(sigc::mem_fun(*this, &OrvaneGameApp::on_load_texts_tick));
}

OrvaneGameApp::~OrvaneGameApp() {
  // The timer's event is bound to this object, so it is stopped before the members go.
  load_texts_timer.stop();
}

std::unique_ptr<Entity> OrvaneGameApp::create() {
  return std::make_unique<OrvaneGameApp>();
}

void OrvaneGameApp::creation_notify(Message* init_msg) {
  GameApp::creation_notify(init_msg);
  PlayerConnection::set_game_app_hook(&clear_load_characters);
  load_texts_timer.set_name(kLoadTextsTimerName);
  load_texts_timer.set_wait_time(kLoadTextsMs);
  load_texts_timer.set_retrigger_interval(kLoadTextsMs);
  load_texts_timer.start();
  load_characters = true;
}

void OrvaneGameApp::start_game(Message* msg) {
  // Set before the base class acts, so a menu launched after this game loads the characters again
  // unless a world change clears the flag first.
  load_characters = true;
  GameApp::start_game(msg);
}

void OrvaneGameApp::on_game_core_destroyed() {
  clear_game_core();
  send_message("exit_game", "player_connection", get_player_connection_instance());
  load_texts_timer.start();
}

void OrvaneGameApp::on_load_texts_tick() {
  EntityManager* entities = EntityManager::get_instance();
  if (!entities) return;
  if (auto* texts = dynamic_cast<TextManager*>(entities->get_entity("text_manager", 0))) {
    // Returning leaves the timer running, so the check repeats after 50 ms; without a text manager
    // there is nothing to wait for and the menu launches right away.
    if (!texts->is_ready()) return;
  }
  if (!entities->get_entity(kLoadingScreen, 0)) {
    auto* init = new Message;
    init->set_pointer_var("parent_widget", static_cast<Widget*>(get_widget()));
    entities->initialize_entity(kLoadingScreen, 0, kLoadingScreen, init);
  }
  send_message("show", kLoadingScreen, 0);
  launch_main_menu();
  load_texts_timer.stop();
}

void OrvaneGameApp::launch_main_menu() {
  DynamicDataStruct menu_init;
  menu_init.set_pointer_var("parent_widget", static_cast<Widget*>(get_widget()));
  menu_init.set_str_var("username", get_username().c_str());
  menu_init.set_int_var("game_connection_instance", get_game_connection_instance());
  menu_init.set_int_var("player_connection_instance", get_player_connection_instance());
  menu_init.set_int_var("game_app_instance", get_instance());
  menu_init.set_bool_var("load_characters", load_characters);
  Message* launch = new_msg();
  launch->set_str_var("app_name", kMenuApplication);
  launch->set_str_var("entity_name", kMenuEntityName);
  launch->set_int_var("entity_instance", get_instance());
  launch->set_dynamic_data_struct_var("init_msg", &menu_init);

  // A local request: delivered at once when the manager is there.
  EntityManager* entities = EntityManager::get_instance();
  Entity* manager = entities ? entities->get_entity(kApplicationManager, 0) : nullptr;
  if (!manager) {
    send_message("launch_application", kApplicationManager, 0, launch);
    return;
  }
  launch->sender = get_info();
  launch->set_recipient(kApplicationManager, 0);
  // A refused message is still ours to free; an accepted one is not.
  if (!manager->input_message("launch_application", launch)) delete_msg(launch);
}

std::unique_ptr<ApplicationInfo> launcher_application_info() {
  auto info = std::make_unique<ApplicationInfo>();
  info->factory = &OrvaneGameApp::create;
  info->name = "Orvane Online";
  info->description = "";
  info->category = "";
  info->icon = nullptr;
  info->width = 20;
  info->height = 20;
  return info;
}
