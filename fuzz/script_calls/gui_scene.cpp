/*
 * Gives fuzzed Lua states a live GUI to act on, with script calls standing in for the platform's
 * input. The script functions are static and take only a Lua state, so they find the scene through
 * two file-level pointers that the constructor sets and the destructor nulls; one scene can be
 * current at a time. Each input call builds an Event on its own stack and passes it to the
 * dispatcher, which has finished with it when the call returns.
 */
#include "fuzz/script_calls/gui_scene.h"

#include <memory>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

GuiScene* current = nullptr;
EventImportBase* current_dispatcher = nullptr;

// Clamps to -limit..2*limit, so points outside the screen stay possible while the narrowing cast
// and later differences cannot overflow. With limit 640, 5000 becomes 1280 and -9000 becomes -640;
// a missing argument reads as 0.
int32_t coordinate(lua_State* L, int index, int32_t limit) {
  const lua_Integer v = luaL_optinteger(L, index, 0);
  return static_cast<int32_t>(v < -limit ? -limit : (v > 2 * limit ? 2 * limit : v));
}

}  // namespace

GuiScene::Import::Import() {
  set_cursor_manager(std::make_unique<Cursors>());
  start_processing();
}

GuiScene::GuiScene() {
  root.set_draw_area(new Drawable_GUIMesh());
  root.set_size(kWidth, kHeight);
  dispatcher.set_toplevel_widget(&root);
  current = this;
  current_dispatcher = &dispatcher;
}

GuiScene::~GuiScene() {
  clear();
  current = nullptr;
  current_dispatcher = nullptr;
}

void GuiScene::open(lua_State* L) {
  register_gui_helpers(L);
  script_push_gui<Screen>(L, &root, "Screen");
  lua_setglobal(L, "screen");
  lua_register(L, "gui_motion", &GuiScene::motion);
  lua_register(L, "gui_button", &GuiScene::button);
  lua_register(L, "gui_key", &GuiScene::key);
  lua_register(L, "gui_frame", &GuiScene::frame);
}

void GuiScene::clear() {
  while (root.get_child_count() > 0) {
    // Each pass must take one child off the root, or the loop would not end. A child its parent
    // does not own is only detached, since its holder still deletes it.
    Widget* child = root.get_child(root.get_child_count() - 1);
    if (child->get_parent_deletes()) {
      delete child;
    } else {
      child->unparent();
    }
  }
}

int GuiScene::motion(lua_State* L) {
  if (current_dispatcher == nullptr) return 0;
  static int32_t last_x = 0;
  static int32_t last_y = 0;
  Event e;
  e.type = MOUSE_MOTION;
  e.mouse_motion.x = e.mouse_motion.x_global = coordinate(L, 1, kWidth);
  e.mouse_motion.y = e.mouse_motion.y_global = coordinate(L, 2, kHeight);
  e.mouse_motion.x_relative = e.mouse_motion.x - last_x;
  e.mouse_motion.y_relative = e.mouse_motion.y - last_y;
  last_x = e.mouse_motion.x;
  last_y = e.mouse_motion.y;
  e.mouse_motion.button_state = lua_toboolean(L, 3) ? 1 : 0;
  current_dispatcher->process_event(&e);
  return 0;
}

int GuiScene::button(lua_State* L) {
  if (current_dispatcher == nullptr) return 0;
  Event e;
  e.type = MOUSE_BUTTON;
  e.mouse_button.x = e.mouse_button.x_global = coordinate(L, 1, kWidth);
  e.mouse_button.y = e.mouse_button.y_global = coordinate(L, 2, kHeight);
  e.mouse_button.button_index = 1;
  e.mouse_button.pressed = lua_toboolean(L, 3) != 0;
  current_dispatcher->process_event(&e);
  return 0;
}

int GuiScene::key(lua_State* L) {
  if (current_dispatcher == nullptr) return 0;
  Event e;
  e.type = KEY;
  // The mask keeps codes in 0..511: 97 passes unchanged and -1 becomes 511.
  e.key.code = static_cast<uint16_t>(luaL_optinteger(L, 1, 0) & 0x1FF);
  e.key.ascii = e.key.code;
  e.key.pressed = lua_toboolean(L, 2) != 0;
  current_dispatcher->process_event(&e);
  return 0;
}

int GuiScene::frame(lua_State* L) {
  if (current != nullptr) current->root.draw_tree();
  return 0;
}
