#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/cursor_manager_base.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/widget.h"

// The GUI the fuzzed states reach: a dispatcher and the program's 640 × 480
// screen with a draw area. open gives a state the GUI package,
// the root as `screen` and the input and frame calls of the handler scenes:
//   gui_motion(x, y), gui_button(x, y, pressed), gui_key(code, pressed),
//   gui_frame().
// Main thread only.
class GuiScene {
 public:
  GuiScene();
  ~GuiScene();
  GuiScene(const GuiScene&) = delete;
  GuiScene& operator=(const GuiScene&) = delete;

  void open(lua_State* L);
  // Deletes what the scripts left on the root.
  void clear();

 private:
  // The platform record is the Event itself.
  class Import : public EventImportBase {
   public:
    Import();
    Event convert(const void* platform_event) override {
      return *static_cast<const Event*>(platform_event);
    }
  };
  // Enter and leave notifications, as the desktop cursor manager sends them.
  class Cursors : public CursorManagerBase {
   public:
    void change_cursor_over_widget(Widget* old_widget, Widget* new_widget) override {
      EventImportBase::notify_enter_leave(old_widget, new_widget);
    }
  };

  static int motion(lua_State* L);
  static int button(lua_State* L);
  static int key(lua_State* L);
  static int frame(lua_State* L);

  Import dispatcher;
  Screen root;
};
