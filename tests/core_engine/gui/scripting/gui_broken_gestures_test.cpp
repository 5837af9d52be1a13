// Scripts that delete a timer icon, a please-wait indicator, a drop target
// or a drag source from the handlers their own timers and drags run, and
// presses broken off by another button or by the window losing focus: input
// as SDL events through the desktop importer, handlers in a real Lua state.
// The sanitizers check that nothing freed is touched; the tests check that
// the next gesture goes where it is aimed.
#include <SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/splitter.h"
#include "tests/core_engine/gui/scripting/gui_input_lua_fixture.h"

namespace {

// Two drag sources above two drop targets, all taking allow id 12: `src`
// (10, 10) and `src2` (10, 200) carry "first" and "second", `dst` (300, 10)
// and `dst2` (300, 200) keep what they receive.
constexpr const char* kDragScene = R"lua(
function container(x, y, name)
  local c = DragContainer:new()
  c:set_parent_deletes()
  screen:add_child(c)
  c:set_pos(x, y)
  c:set_size(100, 100)
  c:add_allow_id(12)
  if name then
    local d = DynamicDataStruct()
    d:set_int_var("allow_id", 12)
    d:set_str_var("name", name)
    c:set_container_data(d)
  end
  return c
end
src, src2 = container(10, 10, "first"), container(10, 200, "second")
dst, dst2 = container(300, 10), container(300, 200)
function received(c)
  local d = c:get_container_data()
  return d:is_var("name") and d:get_str_var("name") or ""
end
)lua";

class BrokenGesturesTest : public GuiInputLuaTest {
 protected:
  // Time for the frame timers, as frames pass.
  void frames(int count, int ms = 50) {
    for (int i = 0; i < count; ++i) {
      clock->advance_milliseconds(ms);
      timer->update();
    }
  }
  void click(int x, int y) {
    clock->advance_milliseconds(1000);
    run({motion(x, y, 1, 1)});
    run({button(true, SDL_BUTTON_LEFT, x, y), button(false, SDL_BUTTON_LEFT, x, y)});
  }
  void drag(int from_x, int from_y, int to_x, int to_y) {
    clock->advance_milliseconds(1000);
    run({motion(from_x, from_y, 1, 1)});
    run({button(true, SDL_BUTTON_LEFT, from_x, from_y)});
    SDL_Event start = motion(from_x + 20, from_y, 20, 0);
    start.motion.state = SDL_BUTTON_LMASK;
    run({start});
    SDL_Event over = motion(to_x, to_y, to_x - from_x - 20, to_y - from_y);
    over.motion.state = SDL_BUTTON_LMASK;
    run({over});
    run({button(false, SDL_BUTTON_LEFT, to_x, to_y)});
  }
  template <typename T>
  T* global(const char* name) {
    lua_getglobal(L, name);
    T* out = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return out;
  }
};

enum class GestureTrigger { kFrames, kLua, kClick };

struct DeletionProbe {
  const char* name;
  const char* make;    // Lua that leaves the probed widget in `w`
  const char* signal;  // the signal whose handler deletes `w`
  GestureTrigger trigger;
  const char* lua = "";  // the Lua trigger
};

const DeletionProbe kDeletions[] = {
    {"TimerIcon.end_timer when it runs out", "w = TimerIcon:new() w:set_wait_time(100)",
     "w.end_timer", GestureTrigger::kFrames, "w:start_timer(false)"},
    {"TimerIcon.end_timer when stopped", "w = TimerIcon:new()", "w.end_timer", GestureTrigger::kLua,
     "w:start_timer(false) w:stop_timer()"},
    {"TimerIcon.end_timer when restarted", "w = TimerIcon:new()", "w.end_timer",
     GestureTrigger::kLua, "w:start_timer(false) w:start_timer(true)"},
    {"TimerIcon.begin_timer when clicked", "w = TimerIcon:new()", "w.begin_timer",
     GestureTrigger::kClick},
    {"PleaseWait.hidden when it ends", "w = PleaseWait:new()", "w.hidden", GestureTrigger::kFrames,
     "w:set_progress(100)"},
    {"PleaseWait.hidden after a bound widget shows", "w = PleaseWait:new() w:bind_with(src)",
     "w.hidden", GestureTrigger::kFrames, "w:set_progress(100)"},
    {"PleaseWait: the bound widget's shown", "w = PleaseWait:new() w:bind_with(src)", "src.shown",
     GestureTrigger::kFrames, "w:set_progress(100)"},
};

TEST_F(BrokenGesturesTest, TimerAndIndicatorHandlersDeleteTheirWidget) {
  for (const DeletionProbe& probe : kDeletions) {
    SCOPED_TRACE(probe.name);
    ASSERT_EQ(lua(kDragScene), "");
    ASSERT_EQ(lua(std::string(probe.make) + R"lua(
      w:set_parent_deletes()
      screen:add_child(w)
      w:set_pos(150, 150)
      w:set_size(40, 40)
      deleted = 0
      connect_signal()lua" +
                  probe.signal +
                  R"lua(, function()
        if deleted == 0 then deleted = 1 w:delete() end
      end)
    )lua"),
              "");
    screen->draw_tree();
    switch (probe.trigger) {
      case GestureTrigger::kFrames:
        ASSERT_EQ(lua(probe.lua), "");
        frames(100);
        break;
      case GestureTrigger::kLua:
        ASSERT_EQ(lua(probe.lua), "");
        break;
      case GestureTrigger::kClick:
        click(170, 170);
        break;
    }
    frames(5);
    screen->draw_tree();
    EXPECT_EQ(lua(R"lua(
      eq(deleted, 1, "the handler ran")
      fails(function() w:get_width() end, "invalid 'self' in function 'get_width'", "w")
    )lua"),
              "");
    // What stands takes the next gesture.
    drag(60, 250, 350, 250);
    EXPECT_EQ(lua("eq(received(dst2), 'second', 'dropped')"), "");
    ASSERT_EQ(lua("for _, c in ipairs({src, src2, dst, dst2}) do c:delete() end"), "");
    ASSERT_EQ(screen->get_child_count(), 0);
  }
}

TEST_F(BrokenGesturesTest, ADropTargetDeletedByItsHandlerDropsNothingStale) {
  ASSERT_EQ(lua(kDragScene), "");
  ASSERT_EQ(lua(R"lua(
    calls = 0
    connect_signal(dst.data_received, function(record)
      calls = calls + 1
      dst:delete()
      return true
    end)
  )lua"),
            "");
  drag(60, 60, 350, 60);
  EXPECT_EQ(lua(R"lua(
    eq(calls, 1, "the handler ran")
    fails(function() dst:get_width() end, "invalid 'self' in function 'get_width'", "dst")
  )lua"),
            "");
  EXPECT_EQ(dispatcher->get_drag_state(), 0);
  EXPECT_EQ(dispatcher->get_drag_data(), nullptr);
  drag(60, 60, 350, 250);
  EXPECT_EQ(lua("eq(received(dst2), 'first', 'the next drop')"), "");
  EXPECT_EQ(lua("src:delete() src2:delete() dst2:delete()"), "");
}

// The source goes while its drag starts: in its own drag_begin, or in a
// script's drag_request on a widget inside it. The drag ends there, and a
// later drag from elsewhere drops only its own record.
TEST_F(BrokenGesturesTest, ADragSourceDeletedAsItsDragStartsEndsTheDrag) {
  struct Case {
    const char* name;
    bool inner;  // the pressed widget is a panel inside `src`
  };
  for (const Case c : {Case{"drag_begin", false}, Case{"drag_request inside", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(lua(kDragScene), "");
    sigc::connection begin;
    if (c.inner) {
      ASSERT_EQ(lua(R"lua(
        inner = Panel:new()
        inner:set_parent_deletes()
        src:add_child(inner)
        inner:set_pos(0, 0)
        inner:set_size(100, 100)
        connect_signal(inner.drag_request, function() src:delete() return nil end)
      )lua"),
                "");
    } else {
      auto* source = global<DragContainer>("src");
      ASSERT_NE(source, nullptr);
      begin = source->drag_begin.connect(
          [this](int32_t, int32_t, DragData*) { ASSERT_EQ(lua("src:delete()"), ""); });
    }
    screen->draw_tree();
    drag(60, 60, 350, 60);
    EXPECT_EQ(lua("fails(function() src:get_width() end, nil, 'src') eq(received(dst), '', 'dst')"),
              "");
    EXPECT_EQ(dispatcher->get_drag_state(), 0);
    EXPECT_EQ(dispatcher->get_drag_data(), nullptr);
    drag(60, 250, 350, 250);
    EXPECT_EQ(lua("eq(received(dst2), 'second', 'its own record') eq(received(dst), '', 'dst')"),
              "");
    ASSERT_EQ(lua("src2:delete() dst:delete() dst2:delete()"), "");
    ASSERT_EQ(screen->get_child_count(), 0);
  }
}

// A splitter at (0, 0) 300 x 200 with its separator near x = 150, an armed
// button `held` at (400, 100) and the button `ok` at (400, 300).
constexpr const char* kPressScene = R"lua(
sp = Splitter:new()
sp:set_parent_deletes()
screen:add_child(sp)
sp:set_pos(0, 0)
sp:set_size(300, 200)
function button(x, y)
  local b = Button:new()
  b:set_parent_deletes()
  screen:add_child(b)
  b:set_pos(x, y)
  b:set_size(80, 30)
  return b
end
held, ok = button(400, 100), button(400, 300)
pushes = {held = 0, ok = 0}
connect_signal(held.push, function() pushes.held = pushes.held + 1 end)
connect_signal(ok.push, function() pushes.ok = pushes.ok + 1 end)
)lua";

TEST_F(BrokenGesturesTest, ABrokenOffPressLetsTheNextClickThrough) {
  ASSERT_EQ(lua(kPressScene), "");
  screen->draw_tree();
  auto* splitter = global<Splitter>("sp");
  ASSERT_NE(splitter, nullptr);
  Widget* separator = splitter->get_separator();
  const int sx = separator->get_global_x() + separator->get_width() / 2;
  const int sy = separator->get_global_y() + separator->get_height() / 2;
  const SDL_Event lost = window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  const SDL_Event gained = window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
  struct Case {
    const char* name;
    int x, y;                    // where the left button goes down
    std::vector<SDL_Event> cut;  // what breaks the press off
  };
  const std::vector<Case> cases = {
      {"splitter, right click",
       sx,
       sy,
       {button(true, SDL_BUTTON_RIGHT, sx, sy), button(false, SDL_BUTTON_RIGHT, sx, sy)}},
      {"splitter, right click outside",
       sx,
       sy,
       {button(true, SDL_BUTTON_RIGHT, 500, 450), button(false, SDL_BUTTON_RIGHT, 500, 450)}},
      {"splitter, focus lost", sx, sy, {lost, gained}},
      {"splitter, a release of another button", sx, sy, {button(false, SDL_BUTTON_MIDDLE, sx, sy)}},
      {"held button, focus lost", 420, 110, {lost, gained}},
      {"held button, right click",
       420,
       110,
       {button(true, SDL_BUTTON_RIGHT, 420, 110), button(false, SDL_BUTTON_RIGHT, 420, 110)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(lua("pushes.held, pushes.ok = 0, 0"), "");
    clock->advance_milliseconds(1000);
    run({motion(c.x, c.y, 1, 1)});
    run({button(true, SDL_BUTTON_LEFT, c.x, c.y)});
    SDL_Event moved = motion(c.x + 3, c.y, 3, 0);
    moved.motion.state = SDL_BUTTON_LMASK;
    run({moved});
    ASSERT_FALSE(dispatcher->get_modal_stack().empty()) << "the press holds its widget";
    for (const SDL_Event& e : c.cut) run({e});
    EXPECT_TRUE(dispatcher->get_modal_stack().empty());
    // The left button comes up in another window, or here.
    run({button(false, SDL_BUTTON_LEFT, 500, 450)});
    click(420, 310);
    EXPECT_EQ(lua("eq(pushes.ok, 1, 'ok pushed') eq(pushes.held, 0, 'held not pushed')"), "");
    EXPECT_TRUE(dispatcher->get_modal_stack().empty());
    EXPECT_FALSE(dispatcher->get_mouse_drag_mode());
  }
  // A whole press and release on `held` still pushes it.
  click(420, 110);
  EXPECT_EQ(lua("eq(pushes.held, 1, 'held pushed')"), "");
  ASSERT_EQ(lua("sp:delete() held:delete() ok:delete()"), "");
}

}  // namespace
