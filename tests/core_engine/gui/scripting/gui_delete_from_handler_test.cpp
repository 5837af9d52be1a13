// Lua handlers that delete their own widget, its parent or the top of its
// tree, or unparent it, from every widget signal that runs scripts: input
// as SDL events through the desktop importer, drawing on the recording back
// end. The sanitizers check that nothing freed is touched and no slot is
// left behind; the tests check that the frame goes on and that the widget's
// box is emptied.
#include <SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/scripting/gui_input_lua_fixture.h"

namespace {

// The scene of every probe: `other` on the screen, drawn after `top`;
// `top` holds `p`, which holds the probed widget `w` at (30, 30) on the
// screen, 100 × 40. `act` does what `mode` says once.
constexpr const char* kScene = R"lua(
function build(make, attach)
  other = Panel:new()
  other:set_parent_deletes()
  screen:add_child(other)
  other:set_pos(450, 0)
  other:set_size(100, 100)
  top = Panel:new()
  top:set_parent_deletes()
  screen:add_child(top)
  top:set_size(400, 300)
  p = Panel:new()
  p:set_parent_deletes()
  top:add_child(p)
  p:set_pos(10, 10)
  p:set_size(300, 200)
  w = make()
  w:set_parent_deletes()
  if attach then p:add_child(w) end
  w:set_pos(20, 20)
  w:set_size(100, 40)
  drawn, acted = 0, false
  connect_signal(other.draw, function() drawn = drawn + 1 end)
end

function act()
  if acted then return end
  acted = true
  if mode == "self" then w:delete()
  elseif mode == "parent" then p:delete()
  elseif mode == "top" then top:delete()
  else w:unparent() end
end

-- What is left: the probed widget's box is empty once it went; an
-- unparented one stands alone and is deleted here.
function check_and_clear()
  eq(acted, true, "the handler ran")
  if mode == "unparent" then
    eq(w:get_parent(), nil, "unparented")
    w:delete()
  else
    fails(function() w:get_width() end, "invalid 'self' in function 'get_width'", "w")
  end
  if mode == "top" or mode == "parent" then
    fails(function() p:get_width() end, "invalid 'self' in function 'get_width'", "p")
  end
  if mode ~= "top" then top:delete() end
  other:delete()
  eq(screen:get_child_count(), 0, "nothing left on the screen")
end
)lua";

enum class Trigger { kClick, kEnter, kLeave, kKey, kReturn, kDraw, kDrag, kLua };

struct Probe {
  const char* name;
  const char* make;    // a Lua function answering the widget
  const char* signal;  // the signal, a Lua expression of `w`
  const char* result;  // what the handler answers ("" for nothing)
  Trigger trigger;
  const char* setup = "";  // Lua run before the handler is connected
  const char* lua = "";    // Lua run as the trigger
  bool attach = true;
};

const char* const kPanel = "function() return Panel:new() end";
const char* const kFocusable = "w:set_allow_focus(true) w:grab_focus()";
const char* const kThreePages = R"lua(function()
  local book = Notebook:new()
  for _, name in ipairs({'c', 'b', 'a'}) do
    local page = Panel:new() page:set_parent_deletes() book:add_page(name, page)
  end
  return book
end)lua";
const char* const kTwoInABox = R"lua(function()
  local b = HBox:new()
  c0 = Panel:new() c0:set_parent_deletes() b:pack_expand(c0)
  c1 = Panel:new() c1:set_parent_deletes() b:pack_expand(c1)
  return b
end)lua";

const Probe kProbes[] = {
    {"click", kPanel, "w.click", "true", Trigger::kClick},
    {"mouse_motion", kPanel, "w.mouse_motion", "false", Trigger::kEnter},
    {"mouse_enter", kPanel, "w.mouse_enter", "", Trigger::kEnter},
    {"mouse_leave", kPanel, "w.mouse_leave", "", Trigger::kLeave},
    {"key_press", kPanel, "w.key_press", "false", Trigger::kKey, kFocusable},
    {"input", kPanel, "w.input", "false", Trigger::kKey, kFocusable},
    {"draw", kPanel, "w.draw", "", Trigger::kDraw},
    {"resize", kPanel, "w.resize", "", Trigger::kLua, "", "w:set_size(120, 50)"},
    {"focus_in", kPanel, "w.focus_in", "", Trigger::kLua, "w:set_allow_focus(true)",
     "w:grab_focus()"},
    {"focus_out", kPanel, "w.focus_out", "", Trigger::kLua, kFocusable, "w:release_focus()"},
    {"shown", kPanel, "w.shown", "", Trigger::kLua, "w:hide()", "w:show()"},
    {"hidden", kPanel, "w.hidden", "", Trigger::kLua, "", "w:hide()"},
    {"added_to_parent_signal", kPanel, "w.added_to_parent_signal", "", Trigger::kLua, "",
     "p:add_child(w)", false},
    {"ToggleButton.toggled", "function() return ToggleButton:new() end", "w.toggled", "",
     Trigger::kClick},
    {"CheckButton.toggled", "function() return CheckButton:new() end", "w.toggled", "",
     Trigger::kClick},
    {"Button.push", "function() return Button:new() end", "w.push", "", Trigger::kClick},
    {"Button.user_mouse_enter", "function() return Button:new() end", "w.user_mouse_enter", "",
     Trigger::kEnter},
    {"Button.user_mouse_leave", "function() return Button:new() end", "w.user_mouse_leave", "",
     Trigger::kLeave},
    {"MenuOption.selected", "function() return MenuOption:new() end", "w.selected", "",
     Trigger::kClick},
    {"Label.format", "function() return Label:new() end", "w.format", "'shown'", Trigger::kLua, "",
     "w:set_text('typed')"},
    {"Label.user_mouse_enter", "function() return Label:new() end", "w.user_mouse_enter", "",
     Trigger::kEnter},
    {"Label.user_mouse_leave", "function() return Label:new() end", "w.user_mouse_leave", "",
     Trigger::kLeave},
    {"StringList.select_row",
     "function() local l = StringList:new() l:add_item('a') l:add_item('b') return l end",
     "w.select_row", "", Trigger::kLua, "", "w:select(1)"},
    {"Splitter.first_toggled", "function() return Splitter:new() end", "w.first_toggled", "",
     Trigger::kLua, "", "w:toggle_first()"},
    {"Slider.value_changed", "function() return HSlider:new() end", "w.value_changed", "",
     Trigger::kDrag, "w:get_range():set_max(100) w:get_range():set_step_size(1)"},
    {"ProgressBar range value_changed", "function() return ProgressBar:new() end",
     "w:get_range().value_changed", "", Trigger::kLua, "", "w:set_val(5)"},
    {"Text.return_pressed", "function() return Text:new() end", "w.return_pressed", "",
     Trigger::kReturn, kFocusable},
    {"Window.close", "function() return Window:new() end", "w.close", "", Trigger::kLua, "",
     "w:close_signal()"},
    // Resizes raised inside layout walks: scaling a tree, a box placing its
    // children, a splitter moving its separator.
    {"resize under set_scale",
     "function() local l = Label:new() l:set_text('scaled text') return l end", "w.resize", "",
     Trigger::kLua, "", "top:set_scale(2)"},
    {"resize in a box layout", kTwoInABox, "c0.resize", "", Trigger::kLua, "",
     "w:set_size(300, 60)"},
    {"resize of a box's second child", kTwoInABox, "c1.resize", "", Trigger::kLua, "",
     "w:set_size(300, 60)"},
    {"Notebook.sort", kThreePages, "w.sort", "false", Trigger::kLua, "", "w:sort_tabs()"},
    {"resize under set_separator_pos", "function() return Splitter:new() end",
     "w:get_first().resize", "", Trigger::kLua, "", "w:set_separator_pos(30, true)"},
};

const char* const kModes[] = {"self", "parent", "top", "unparent"};

class DeleteFromHandlerTest : public GuiInputLuaTest {
 protected:
  void SetUp() override {
    GuiInputLuaTest::SetUp();
    ASSERT_EQ(lua(kScene), "");
  }
  // Puts the pointer somewhere outside the scene's widgets.
  void rest_pointer() { run({motion(300, 400, 1, 1)}); }
  void draw_frame() { screen->draw_tree(); }

  void trigger(const Probe& probe) {
    switch (probe.trigger) {
      case Trigger::kClick:
        run({motion(80, 50, 1, 1)});
        run({button(true, SDL_BUTTON_LEFT, 80, 50), button(false, SDL_BUTTON_LEFT, 80, 50)});
        break;
      case Trigger::kEnter:
        run({motion(80, 50, 1, 1)});
        break;
      case Trigger::kLeave:
        run({motion(300, 400, 1, 1)});
        break;
      case Trigger::kKey:
        run({key(true, SDL_SCANCODE_A, SDLK_a), key(false, SDL_SCANCODE_A, SDLK_a)});
        break;
      case Trigger::kReturn:
        run({key(true, SDL_SCANCODE_RETURN, SDLK_RETURN),
             key(false, SDL_SCANCODE_RETURN, SDLK_RETURN)});
        break;
      case Trigger::kDraw:
        ASSERT_EQ(lua("w:queue_redraw() other:queue_redraw()"), "");
        draw_frame();
        break;
      case Trigger::kDrag:
        run({motion(35, 50, 1, 1)});
        run({button(true, SDL_BUTTON_LEFT, 35, 50)});
        for (int x = 40; x <= 120; x += 20) {
          SDL_Event drag = motion(x, 50, 20, 0);
          drag.motion.state = SDL_BUTTON_LMASK;
          run({drag});
        }
        run({button(false, SDL_BUTTON_LEFT, 120, 50)});
        break;
      case Trigger::kLua:
        ASSERT_EQ(lua(probe.lua), "");
        break;
    }
  }
};

TEST_F(DeleteFromHandlerTest, EveryScriptSignalSurvivesDeletingOrUnparentingFromItsHandler) {
  for (const Probe& probe : kProbes) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(probe.name) + " / " + mode);
      // No press of the probe before joins a series with this one's.
      clock->advance_milliseconds(1000);
      rest_pointer();
      ASSERT_EQ(lua(std::string("mode = '") + mode + "' build(" + probe.make + ", " +
                    (probe.attach ? "true" : "false") + ")"),
                "");
      // The first layout and drawing run before the handler is there.
      draw_frame();
      ASSERT_EQ(lua(probe.setup), "");
      ASSERT_EQ(lua("drawn = 0"), "");
      if (probe.trigger == Trigger::kLeave) run({motion(80, 50, 1, 1)});
      const std::string answer = *probe.result ? std::string(" return ") + probe.result : "";
      ASSERT_EQ(lua(std::string("connect_signal(") + probe.signal + ", function() act()" + answer +
                    " end)"),
                "");
      trigger(probe);
      // The rest of the frame: what stands is drawn.
      if (probe.trigger != Trigger::kDraw) {
        ASSERT_EQ(lua("other:queue_redraw()"), "");
        draw_frame();
      }
      EXPECT_EQ(lua("eq(drawn, 1, 'the widget beside drawn')"), "");
      ASSERT_EQ(lua("check_and_clear()"), "");
    }
  }
}

// A dialog's OK button deletes the dialog from its click handler.
TEST_F(DeleteFromHandlerTest, TheDialogOkPatternDeletesTheDialog) {
  ASSERT_EQ(lua(R"lua(
    dlg = Panel:new()
    dlg:set_parent_deletes()
    screen:add_child(dlg)
    dlg:set_pos(100, 100)
    dlg:set_size(200, 100)
    ok = Button:new()
    ok:set_parent_deletes()
    dlg:add_child(ok)
    ok:set_pos(10, 10)
    ok:set_size(80, 30)
    connect_signal(ok.click, function(ev) dlg:delete() end)
  )lua"),
            "");
  draw_frame();
  run({motion(150, 120, 1, 1)});
  run({button(true, SDL_BUTTON_LEFT, 150, 120), button(false, SDL_BUTTON_LEFT, 150, 120)});
  draw_frame();
  EXPECT_EQ(lua(R"lua(
    fails(function() dlg:get_width() end, "invalid 'self' in function 'get_width'", "dialog")
    fails(function() ok:get_width() end, "invalid 'self' in function 'get_width'", "button")
    eq(screen:get_child_count(), 0, "the dialog is gone")
  )lua"),
            "");
  // The next events find nothing stale.
  run({motion(160, 125, 1, 1)});
  run({button(true, SDL_BUTTON_LEFT, 160, 125), button(false, SDL_BUTTON_LEFT, 160, 125)});
  EXPECT_EQ(dispatcher->get_pressed(), screen.get());
}

}  // namespace

namespace {

// A script nests 100,000 widgets, top down and bottom up: the tree stops at
// its depth limit, each refusal logged; what was built draws, takes a click
// at its deepest widget and is deleted whole.
TEST_F(DeleteFromHandlerTest, DeepChainsStopAtTheDepthLimitWithALine) {
  logger.take();
  ASSERT_EQ(lua(R"lua(
    root = Panel:new()
    root:set_parent_deletes()
    screen:add_child(root)
    root:set_size(200, 200)
    local last, accepted, refused = root, 0, 0
    for i = 1, 100000 do
      local w = Panel:new()
      w:set_parent_deletes()
      last:add_child(w)
      if w:get_parent() == last then
        w:set_size(100, 100)
        accepted = accepted + 1
        last = w
      else
        refused = refused + 1
        w:delete()
      end
    end
    deepest = last
    clicks = 0
    connect_signal(deepest.click, function() clicks = clicks + 1 return true end)
    -- The screen and root take two of the 256 levels.
    eq(accepted, 254, "levels taken")
    eq(refused, 100000 - 254, "refused")

    local chain, height = Panel:new(), 1
    for i = 1, 100000 do
      local n = Panel:new()
      n:add_child(chain)
      if chain:get_parent() ~= n then n:delete() break end
      chain:set_parent_deletes()
      chain, height = n, height + 1
    end
    eq(height, 256, "a detached chain stops at the limit too")
    chain:set_parent_deletes()
    screen:add_child(chain)
    eq(chain:get_parent(), nil, "the screen adds no level past the limit")
    chain:delete()
  )lua"),
            "");
  const std::vector<std::string> lines = logged("Widget Container", Logger::ERROR_SEVERE);
  ASSERT_EQ(lines.size(), 100000u - 254u + 2u);
  EXPECT_NE(lines.front().find("makes the tree deeper than 256 levels!\n"), std::string::npos)
      << lines.front();
  draw_frame();
  run({motion(1, 1, 1, 1)});
  run({button(true, SDL_BUTTON_LEFT, 1, 1), button(false, SDL_BUTTON_LEFT, 1, 1)});
  EXPECT_EQ(lua("eq(clicks, 1, 'the deepest widget clicked') root:delete()"), "");
  EXPECT_EQ(lua("fails(function() deepest:get_width() end, nil, 'deleted with the chain')"), "");
  EXPECT_EQ(screen->get_child_count(), 0);
}

}  // namespace
