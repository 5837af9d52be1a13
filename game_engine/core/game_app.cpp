/*
 * Hosts a game session: opens the full-screen window, starts a game core inside it when the
 * connection is reported, and tears both down again. The creation record supplies the core's
 * entity type and the connection instances, which start_game passes on or uses. The core is
 * followed through its removal signal, so the raw pointer to it is cleared when it goes. Window
 * focus signals start and stop a poll timer that gives the window the focus while no other widget
 * holds it. The session record is stored here between cores and handed back on request.
 */
#include "game_engine/core/game_app.h"

#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/game_core.h"
#include "game_engine/objects/lua_signal_handler_gameplay.h"

namespace {

const char* const kSource = "game_engine/core/game_app";
const char* const kFxManager = "fx_manager";
const char* const kMainMenu = "main_menu";

// A missing variable reads as 0, so a flag nobody has configured counts as off.
int config_int(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_int_var(name) : 0;
}

bool is_string(const Message& msg, const char* name) {
  return msg.is_var(name) && msg.get_var_type(name) == DynamicDataStruct::T_STRING;
}

}  // namespace

GameApp::GameApp() {
  // Connected once here, but the timer first runs in creation_notify, when there is a window to
  // poll for.
  focus_poll_timer.event.connect(sigc::mem_fun(*this, &GameApp::poll_focus));
}

// Also covers an application that goes without deletion_notify; after it, release_window finds no
// window and returns at once.
GameApp::~GameApp() {
  // The window may still emit its focus signals as it goes; the timer they
  // start goes before it.
  release_window();
  focus_poll_timer.stop();
}

std::unique_ptr<LuaSignalHandler> GameApp::new_signal_handler() {
  return std::make_unique<LuaSignalHandlerGameplay>();
}

void GameApp::register_message_handlers() {
  ApplicationEntity::register_message_handlers();
  add_message_handler("set_focus", &GameApp::on_set_focus);
  add_message_handler("connection_established", &GameApp::on_connection_established);
  add_message_handler("disconnected", &GameApp::on_disconnected);
  add_message_handler("save_game_core_data", &GameApp::on_save_game_core_data);
  add_message_handler("load_game_core_data", &GameApp::on_load_game_core_data);
}

void GameApp::creation_notify(Message* init_msg) {
  window = std::make_unique<GameWindow>();
  Window& game_window = window->window;
  if (screen) screen->add_child(&game_window);
  game_window.set_title(kTitle);
  close_connection = game_window.close.connect(sigc::mem_fun(*this, &GameApp::on_window_closed));
  // The two focus signals drive the timer between them: it polls only while the window is without
  // the focus.
  focus_in_connection = game_window.focus_in.connect([this] { focus_poll_timer.stop(); });
  focus_out_connection = game_window.focus_out.connect([this] { focus_poll_timer.start(); });
  game_window.set_allow_focus(true);
  game_window.set_dockable(false);
  game_window.set_size(kWidth, kHeight);
  game_window.change_priority(kPriority);
  draw_connection =
      game_window.draw_signal.connect(sigc::mem_fun(*this, &GameApp::draw_background));
  // No focus signal has come yet, so the timer is started by hand; otherwise a window that never
  // gained the focus would never be polled for.
  focus_poll_timer.start();
  game_window.set_fullscreen_mode(true);

  // Without a record the defaults stay: the core type "game_core", an empty user name and
  // instances of 0.
  if (init_msg) {
    const Message& record = *init_msg;
    if (record.is_var("connection_ptr") &&
        record.get_var_type("connection_ptr") == DynamicDataStruct::T_POINTER) {
      connection = record.get_pointer_var("connection_ptr");
    }
    if (is_string(record, "core_entity_name")) {
      core_entity_type = record.get_str_var("core_entity_name");
    }
    username = record.get_str_var("username");
    game_connection_instance = record.get_int_var("game_connection_instance");
    player_connection_instance = record.get_int_var("player_connection_instance");
  }

  EntityManager* entities = EntityManager::get_instance();
  // The game core makes the same test before it creates the effects manager, so whichever comes
  // first makes it and the other leaves it alone.
  if (entities && !entities->get_entity(kFxManager, 0) && entities->is_entity_type(kFxManager)) {
    auto* fx_init = new Message;
    if (config_int("vg_precache_fxs") != 0) fx_init->set_int_var("precache_effects", 0);
    entities->initialize_entity(kFxManager, 0, kFxManager, fx_init);
  }
}

void GameApp::deletion_notify() {
  if (EntityManager* entities = EntityManager::get_instance()) {
    // The main menu is looked up under this application's own instance number, while the effects
    // manager is the shared instance 0.
    if (entities->get_entity(kMainMenu, get_instance())) {
      entities->kill_entity(kMainMenu, get_instance());
    }
    // The core goes before the window, because start_game gave it a raw pointer to that window.
    kill_game_core();
    if (entities->get_entity(kFxManager, 0)) entities->kill_entity(kFxManager, 0);
  }
  release_window();
  ApplicationEntity::deletion_notify();
}

void GameApp::release_window() {
  if (!window) return;
  window->window.set_fullscreen_mode(false);
  // The handlers are cut off before the window is destroyed, so its last signals cannot reach them
  // while it is half gone.
  focus_in_connection.disconnect();
  focus_out_connection.disconnect();
  draw_connection.disconnect();
  close_connection.disconnect();
  window.reset();
}

void GameApp::shutdown_entity(Message* msg) {
  if (refused_from_network(msg)) return;
  kill_game_core();
  ApplicationEntity::shutdown_entity(msg);
}

void GameApp::on_connection_established(Message* msg) {
  // The game core is built from this record.
  if (refused_from_network(msg)) return;
  start_game(msg);
}

void GameApp::start_game(Message* msg) {
  EntityManager* entities = EntityManager::get_instance();
  if (!entities || !window) return;
  // The core gets a copy with fields added, so the caller's message stays as it came.
  auto* init = msg ? new Message(static_cast<const DynamicDataStruct&>(*msg)) : new Message;
  init->set_pointer_var("destination_widget", static_cast<Widget*>(&window->window));
  init->set_int_var("player_connection_instance", player_connection_instance);
  // The count is sent before it is raised: the first core gets 0, the second gets 1.
  init->set_int_var("game_started_count", game_started_count);
  ++game_started_count;

  const int32_t instance =
      entities->initialize_entity(kCoreName, 0, core_entity_type.c_str(), init);
  // A negative instance means the creation failed; both that and a lookup that finds nothing end
  // in a null core and the error below.
  game_core = instance >= 0 ? entities->get_entity(kCoreName, instance) : nullptr;
  if (!game_core) {
    log_message("Game Core could not be initialized!\n", kModule, Logger::ERROR_CRASH, kSource,
                __LINE__);
    return;
  }
  // The previous core's removal must not clear the pointer to the new one.
  game_core_connection.disconnect();
  // The pointer is not left to dangle, whatever the product does with the
  // loss.
  game_core_connection = game_core->removal_signal().connect([this](const std::string&, int32_t) {
    clear_game_core();
    on_game_core_destroyed();
  });
  move_focus_to(&window->window);
}

void GameApp::on_game_core_destroyed() {}

void GameApp::draw_background(Drawable* painter) {
  // The variable is read at each draw, so switching wireframe mode takes effect with the next one.
  if (!painter || !window || config_int("vg_wireframe_mode") == 0) return;
  painter->fill_rect(kWireframeBackground, 0, 0, window->window.get_width(),
                     window->window.get_height());
}

void GameApp::clear_game_core() {
  game_core_connection.disconnect();
  game_core = nullptr;
}

// The pointer is copied first because clear_game_core nulls it, and the signal is disconnected
// before the kill so that on_game_core_destroyed does not run. The registration test keeps a core
// that has already gone from being killed again.
void GameApp::kill_game_core() {
  Entity* core = game_core;
  clear_game_core();
  EntityManager* entities = EntityManager::get_instance();
  if (core && entities && entities->is_registered(core)) entities->kill_entity(core);
}

void GameApp::move_focus_to(Widget* widget) {
  if (!widget || !widget->can_focus()) return;
  if (Widget* top = widget->get_toplevel()) top->set_focus(widget, false);
}

void GameApp::poll_focus() {
  if (!window) return;
  Window& game_window = window->window;
  Widget* holder = game_window.poll_focus();
  // Focus on the top level itself counts as held by nobody; a holder further down keeps it.
  if (holder && holder != game_window.get_toplevel()) return;
  move_focus_to(&game_window);
}

void GameApp::on_set_focus(Message* msg) {
  if (refused_from_network(msg)) return;
  // The core's entity type comes from the creation record, so it need not be a GameCore; another
  // type has no camera widget to focus.
  auto* core = dynamic_cast<GameCore*>(game_core);
  if (!core) return;
  // A held press or a modal pop-up owns the input until it ends. The
  // dispatcher remembers the last pressed widget after the release too:
  // only a press still held counts.
  if (EventImportBase* input = EventImportBase::get_instance()) {
    if ((input->get_pressed() && input->get_mouse_drag_mode()) || input->modal_active()) return;
  }
  move_focus_to(&core->get_camera_widget());
}

void GameApp::on_disconnected(Message* msg) {
  // The server must not end the client's application.
  if (refused_from_network(msg)) return;
  // Only the presence of "suicide" counts, not its value; a disconnect without it leaves the
  // application running.
  if (!msg || !msg->is_var("suicide")) return;
  if (EntityManager* entities = EntityManager::get_instance()) {
    entities->kill_entity(get_name(), get_instance());
  }
}

void GameApp::on_save_game_core_data(Message* msg) {
  if (refused_from_network(msg)) return;
  if (!msg) return;
  // A message without a proper record stores an empty one, so the data of an earlier session does
  // not linger.
  game_core_data = msg->is_var("game_core_data") &&
                           msg->get_var_type("game_core_data") == DynamicDataStruct::T_DDS
                       ? msg->get_dynamic_data_struct_var("game_core_data")
                       : DynamicDataStruct();
}

void GameApp::on_load_game_core_data(Message* msg) {
  // The record is the game's own, not for whoever asks from outside.
  if (refused_from_network(msg)) return;
  if (!msg) return;
  auto* reply = new Message;
  reply->set_dynamic_data_struct_var("game_core_data", &game_core_data);
  // The reply goes to whichever entity asked; before the first save it carries an empty record.
  send_message("game_core_data", msg->sender.name, msg->sender.instance, reply);
}

void GameApp::on_window_closed(Window*) {
  EntityManager* entities = EntityManager::get_instance();
  // Only a connection entity that is still registered is stopped.
  if (auto* game_connection = dynamic_cast<ConnectionEntity*>(
          entities ? entities->get_registered(connection) : nullptr)) {
    game_connection->stop();
  }
  kill_game_core();
  // Not at once: the window that is closing belongs to this entity.
  suicide();
}
