/*
 * Sends whole events through the dispatcher and compares the lines the widgets log, so both the
 * receivers and their order are checked. An event passes the filters, then the hit test or the
 * focus picks a target, a capture pass runs down to it and a bubble pass runs back up. Click
 * detection and drag state span several events, which is why tests finish a press with its release
 * before starting the next gesture. The screen's own capture line marks where an event begins in
 * the log, unless a modal widget shields it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/drag_data.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

using Log = std::vector<std::string>;

// The number shows up in the expected logs as "key 97", so the two change together.
constexpr uint16_t kKeyA = 97;

// The name of the first widget that logged a button event.
std::string first_button(const Log& log) {
  // Needs a space in each line, as compare would throw for a missing one. The name ends at the
  // first space: "button button 10,10 down" gives "button", while "button pre" does not match.
  for (const std::string& line : log) {
    const size_t space = line.find(' ');
    if (line.compare(space, 7, " button") == 0) return line.substr(0, space);
  }
  return {};
}

// The entries of `log` that start with `prefix`.
Log starting_with(const Log& log, const std::string& prefix) {
  // Looking only at position 0 makes this a prefix test. An empty prefix returns the whole log,
  // and "a" also picks up the lines of "a1".
  Log out;
  for (const std::string& line : log) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

class InputDispatchTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    // The screen logs only button and capture lines, both answered with false, so it never changes
    // the course of an event.
    screen->mouse_button.connect([this](Event::Mouse_Button* b) {
      log.push_back(std::string("screen button") + (b->click ? " click" : ""));
      return false;
    });
    screen->pre_input.connect([this](Event*) {
      log.push_back("screen pre");
      return false;
    });
  }
  // Lives in the fixture so that it outlasts the widgets of the tests and of derived fixtures,
  // which write to it by reference.
  Log log;
};

TEST_F(InputDispatchTest, ClicksNeedOneWidgetLittleMovementAndLittleTime) {
  LoggingWidget a("a", log), b("b", log);
  place(*screen, a, 100, 100, 50, 50);
  place(*screen, b, 200, 100, 50, 50);
  // p press, r release, m move to, t wait (ms in x).
  struct Op {
    char kind;
    int32_t x, y;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    // What the widget that gets the last release logs for it.
    std::string last_release;
  };
  // The rows sit on the limits: 10 pixels still make a click and 11 do not, and a wait of 500 ms
  // is too long. Only the distance between press and release counts, so moving 20 away and back is
  // a click. In the last row the local x is 210 - 200 = 10, taken from b, although a gets the
  // release.
  const std::vector<Case> cases = {
      {"click", {{'p', 110, 110}, {'t', 100, 0}, {'r', 110, 110}}, "a button 10,10 up click"},
      {"ten pixels",
       {{'p', 110, 110}, {'m', 120, 110}, {'r', 120, 110}},
       "a button 20,10 up click"},
      {"eleven pixels", {{'p', 110, 110}, {'m', 121, 110}, {'r', 121, 110}}, "a button 21,10 up"},
      {"eleven down", {{'p', 110, 110}, {'m', 110, 121}, {'r', 110, 121}}, "a button 10,21 up"},
      {"moved back",
       {{'p', 110, 110}, {'m', 130, 110}, {'m', 110, 110}, {'r', 110, 110}},
       "a button 10,10 up click"},
      {"too late", {{'p', 110, 110}, {'t', 500, 0}, {'r', 110, 110}}, "a button 10,10 up"},
      {"double",
       {{'p', 110, 110}, {'r', 110, 110}, {'t', 200, 0}, {'p', 110, 110}, {'r', 110, 110}},
       "a button 10,10 up click double"},
      {"second press late",
       {{'p', 110, 110}, {'r', 110, 110}, {'t', 600, 0}, {'p', 110, 110}, {'r', 110, 110}},
       "a button 10,10 up click"},
      // The release goes to the pressed widget, placed as the hit test
      // found it (over b).
      {"released over b", {{'p', 110, 110}, {'m', 210, 110}, {'r', 210, 110}}, "a button 10,10 up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts a new series.
    step_ms(1000);
    // The second of waiting above keeps a click of the previous case from turning the first one
    // here into a double click.
    log.clear();
    for (const Op& op : c.ops) {
      switch (op.kind) {
        case 'p':
          // The pointer is moved there first with no button held, so the press happens on a widget
          // that is already hovered.
          move_to(op.x, op.y);
          button(true, op.x, op.y);
          break;
        case 'r':
          // Cleared before each release, so after the loop the log holds the last release and
          // whatever followed it.
          log.clear();
          button(false, op.x, op.y);
          break;
        case 'm':
          // The 1 says that the left button is held during the move.
          move_to(op.x, op.y, 1);
          break;
        default:
          step_ms(op.x);
          break;
      }
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "screen pre");
    // The second widget must see nothing of the release, even in the case where the pointer is
    // over it.
    EXPECT_EQ(starting_with(log, "b ").size(), 0u);
    EXPECT_EQ(starting_with(log, "a button").front(), c.last_release);
    EXPECT_FALSE(dispatcher->get_mouse_drag_mode());
  }
}

TEST_F(InputDispatchTest, HitTestingFollowsInputModesAndTheModalStack) {
  LoggingWidget button_w("button", log), overlay("overlay", log), corner("corner", log);
  LoggingWidget behind("behind", log);
  // Covers all the probed points at the lowest priority, so a press that passes through the others
  // ends here.
  place(*screen, behind, 0, 0, 300, 300);
  behind.change_priority(PRIORITY_LOW);
  place(*screen, button_w, 10, 10, 50, 50);
  place(*screen, overlay, 0, 0, 100, 100);
  overlay.change_priority(PRIORITY_HIGH);
  place(overlay, corner, 80, 80, 10, 10);
  struct Case {
    const char* mode;
    int32_t x, y;
    // Who takes the press first.
    std::string first;
  };
  // With "discard" the press falls back to the screen, even over the overlay's child. "ignore"
  // takes the child out along with the overlay, so (85, 85) reaches "behind", whereas "childs"
  // still finds the corner.
  const std::vector<Case> cases = {
      {"process", 20, 20, "overlay"},
      {"discard", 20, 20, "screen"},
      {"discard", 85, 85, "screen"},
      {"childs", 20, 20, "button"},
      {"childs", 85, 85, "corner"},
      {"childs", 95, 95, "behind"},
      {"childs-or-discard", 20, 20, "screen"},
      {"childs-or-discard", 85, 85, "corner"},
      {"ignore", 85, 85, "behind"},
      {"ignore", 20, 20, "button"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.x));
    overlay.set_input_mode(c.mode);
    log.clear();
    button(true, c.x, c.y);
    button(false, c.x, c.y);
    // The target logs before its ancestors, so the first button line names the widget that was
    // hit.
    EXPECT_EQ(first_button(log), c.first);
  }
  overlay.set_input_mode("process");

  // The offset moves the drawing, not the place where the widget is hit.
  overlay.set_input_mode("ignore");
  // With the overlay ignored, the button can be reached. It is drawn 200 further on but still
  // answers at (20, 20).
  button_w.set_offset(200, 200);
  log.clear();
  button(true, 20, 20);
  button(false, 20, 20);
  EXPECT_EQ(first_button(log), "button");
  button_w.set_offset(0, 0);

  // A modal dialog: pointer events outside it go to the dialog itself, keys
  // to the focus holder.
  LoggingWidget dialog("dialog", log), field("field", log);
  place(*screen, dialog, 400, 300, 100, 100);
  place(*screen, field, 400, 100, 50, 20);
  field.set_allow_focus(true);
  field.grab_focus();
  // From here the dialog is the input root, and the fixture subtracts its origin from the event
  // positions.
  dialog.get_modal();
  log.clear();
  button(true, 20, 20);
  button(false, 20, 20);
  EXPECT_TRUE(starting_with(log, "button").empty());
  // Two lines, one for the press and one for the release, although (20, 20) is far outside the
  // dialog.
  EXPECT_EQ(starting_with(log, "dialog button").size(), 2u);
  log.clear();
  button(true, 410, 310);
  button(false, 410, 310);
  EXPECT_EQ(starting_with(log, "dialog button").front(), "dialog button 10,10 down");
  log.clear();
  // The focus holder is not inside the dialog and still gets the key, and the dialog does not even
  // see the capture.
  key(kKeyA, true);
  EXPECT_EQ(starting_with(log, "field key").size(), 1u);
  EXPECT_TRUE(starting_with(log, "dialog").empty());
  // The dialog gives up its modal place before it goes out of scope.
  dialog.release_modal();
}

class PhaseTest : public InputDispatchTest {
 protected:
  void SetUp() override {
    InputDispatchTest::SetUp();
    // The offsets add up: outer starts at window 20, middle at 30 and inner at 35 on both axes. A
    // press at (40, 40) is therefore 20, 10 and 5 in their local positions.
    place(*screen, outer, 20, 20, 300, 300);
    place(outer, middle, 10, 10, 200, 200);
    place(middle, inner, 5, 5, 100, 100);
  }
  LoggingWidget outer{"outer", log};
  LoggingWidget middle{"middle", log};
  LoggingWidget inner{"inner", log};
};

TEST_F(PhaseTest, CaptureRunsDownAndBubbleRunsUp) {
  button(true, 40, 40);
  // After the capture each widget runs four steps, the kind's own signal, the general input
  // signal, the handler and the late handler, before its parent gets a turn.
  const Log expected = {"screen pre",
                        "outer pre",
                        "middle pre",
                        "inner pre",
                        "inner button 5,5 down",
                        "inner input",
                        "inner handler",
                        "inner late",
                        "middle button 10,10 down",
                        "middle input",
                        "middle handler",
                        "middle late",
                        "outer button 20,20 down",
                        "outer input",
                        "outer handler",
                        "outer late",
                        "screen button"};
  EXPECT_EQ(log, expected);
  // Ends the press, so that the next one starts from a released button.
  button(false, 40, 40);

  // A capture handler that takes the event ends it before the bubble.
  middle.pre_answer = true;
  log.clear();
  button(true, 40, 40);
  // Inner is not even asked in the capture, and nothing bubbles.
  EXPECT_EQ(log, (Log{"screen pre", "outer pre", "middle pre"}));
  middle.pre_answer = false;
  button(false, 40, 40);

  // A modal widget shields itself and its ancestors from the capture.
  middle.get_modal();
  log.clear();
  button(true, 40, 40);
  // Had the capture started at the root, "screen pre" would come first. An empty prefix keeps the
  // whole log.
  EXPECT_EQ(starting_with(log, "")[0], "inner pre");
  button(false, 40, 40);
  middle.release_modal();
}

TEST_F(PhaseTest, HandlersStopSkipAndDisabledWidgetsPassOn) {
  struct Case {
    const char* name;
    bool stop, skip, disabled;
    Log inner_seen;
    bool middle_handler;
  };
  // Stopping ends the event for the parents as well. Skipping only leaves out inner's own
  // remaining steps, and a disabled widget still takes part in the capture but not in the bubble.
  const std::vector<Case> cases = {
      {"stop", true, false, false, {"inner pre", "inner key 97", "inner input"}, false},
      {"skip", false, true, false, {"inner pre", "inner key 97", "inner input"}, true},
      {"disabled", false, false, true, {"inner pre"}, true},
      {"plain",
       false,
       false,
       false,
       {"inner pre", "inner key 97", "inner input", "inner handler", "inner late"},
       true},
  };
  // Keys go to the focus holder, so this makes inner the target of each case.
  inner.set_allow_focus(true);
  inner.grab_focus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three states are set on each pass, so none carries over from the case before.
    inner.stop_in_input = c.stop;
    inner.skip_in_input = c.skip;
    inner.enable(!c.disabled);
    log.clear();
    key(kKeyA, true);
    // Without the release the press of the next case would count as a repeat and log "inner key 97
    // echo".
    key(kKeyA, false);
    // The press alone: up to the release's capture.
    Log first_event;
    for (const std::string& line : log) {
      // Each event starts with "screen pre". The check for a non-empty list lets the first one
      // through and stops at the second, where the release begins.
      if (line == "screen pre" && !first_event.empty()) break;
      first_event.push_back(line);
    }
    EXPECT_EQ(starting_with(first_event, "inner"), c.inner_seen);
    const Log middle_lines = starting_with(first_event, "middle handler");
    EXPECT_EQ(!middle_lines.empty(), c.middle_handler);
  }
}

TEST_F(PhaseTest, EnterAndLeaveStopAtTheCommonParent) {
  LoggingWidget cousin_parent("q2", log), cousin("c2", log);
  // The second branch starts at window (240, 20) and its child at (250, 30), so it does not
  // overlap middle, which ends at 229.
  place(outer, cousin_parent, 220, 0, 80, 80);
  place(cousin_parent, cousin, 10, 10, 20, 20);
  // Makes inner the hovered widget, so the next move has something to leave.
  move_to(40, 40);
  log.clear();
  move_to(20 + 220 + 15, 20 + 15);
  // Leaving and entering both run from the deepest widget upwards and are finished before the
  // capture of the motion begins. Outer contains both branches and is neither left nor entered.
  EXPECT_EQ(starting_with(log, ""), (Log{"inner leave hook",
                                         "inner leave hook 2",
                                         "inner leave",
                                         "middle leave hook",
                                         "middle leave hook 2",
                                         "middle leave",
                                         "c2 enter hook",
                                         "c2 enter hook 2",
                                         "c2 enter",
                                         "q2 enter hook",
                                         "q2 enter hook 2",
                                         "q2 enter",
                                         "screen pre",
                                         "outer pre",
                                         "q2 pre",
                                         "c2 pre",
                                         "c2 motion",
                                         "c2 input",
                                         "c2 handler",
                                         "c2 late",
                                         "q2 motion",
                                         "q2 input",
                                         "q2 handler",
                                         "q2 late",
                                         "outer motion",
                                         "outer input",
                                         "outer handler",
                                         "outer late"}));
  EXPECT_EQ(dispatcher->get_hovered(), &cousin);
  // No movement, no event.
  log.clear();
  // The dispatcher compares with the last position; an unchanged one ends the event before any
  // widget sees it.
  EXPECT_FALSE(move_to(20 + 220 + 15, 20 + 15));
  EXPECT_TRUE(log.empty());
}

TEST_F(PhaseTest, FiltersRunInOrderAndATrueAnswerEndsTheEvent) {
  Log filters;
  // The logged number is the event type, which is 1 for a key in the expected line.
  dispatcher->add_event_filter([&](Event* e) {
    filters.push_back("first " + std::to_string(e->type));
    return false;
  });
  dispatcher->add_event_filter([&](Event* e) {
    filters.push_back("second");
    // Takes keys and lets other kinds pass, so the button event further down still reaches the
    // widgets.
    return e->type == KEY;
  });
  EXPECT_TRUE(key(kKeyA, true));
  // The filters run before the capture, so not even the screen's first line is there.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(filters, (Log{"first 1", "second"}));
  button(true, 40, 40);
  EXPECT_FALSE(log.empty());
  // A converted NONE event reaches no filter.
  filters.clear();
  Event none;
  EXPECT_FALSE(send(none));
  EXPECT_TRUE(filters.empty());
}

TEST_F(InputDispatchTest, NothingIsDispatchedBeforeProcessingStartsOrWithoutATopLevel) {
  LoggingWidget a("a", log);
  place(*screen, a, 0, 0, 50, 50);
  // The tree still exists, but without a top level there is nothing to search for a target.
  dispatcher->set_toplevel_widget(nullptr);
  EXPECT_FALSE(button(true, 10, 10));
  EXPECT_TRUE(log.empty());

  // The old dispatcher goes before the new one is made, so the two never exist at once. The new
  // one has a top level but has not been started.
  dispatcher.reset();
  dispatcher = std::make_unique<TestEventImport>();
  dispatcher->set_toplevel_widget(screen.get());
  EXPECT_FALSE(button(true, 10, 10));
  EXPECT_TRUE(log.empty());
  dispatcher->start_processing();
  Event quit;
  quit.type = QUIT_PROGRAM;
  int quits = 0;
  screen->quit.connect([&] { ++quits; });
  // A quit event counts as handled, and the top level's signal fires once.
  EXPECT_TRUE(send(quit));
  EXPECT_EQ(quits, 1);
}

TEST_F(InputDispatchTest, ThePlatformFactoryMakesTheDispatcher) {
  // With no factory set, the answer is null rather than a default dispatcher.
  EXPECT_EQ(EventImportBase::create_platform_instance(), nullptr);
  dispatcher.reset();
  EventImportBase::set_platform_factory(
      []() -> std::unique_ptr<EventImportBase> { return std::make_unique<TestEventImport>(); });
  std::unique_ptr<EventImportBase> made = EventImportBase::create_platform_instance();
  // The factory is shared by the whole process, so it is taken back before the ASSERT, which would
  // leave the test early on failure.
  EventImportBase::set_platform_factory(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(EventImportBase::get_instance(), made.get());
  // The new dispatcher has also made itself known to the renderer as its input manager.
  EXPECT_EQ(renderer->input_manager, made.get());
}

class DragTest : public InputDispatchTest {
 protected:
  void SetUp() override {
    InputDispatchTest::SetUp();
    // In window positions a covers 100 to 199, a1 covers 110 to 159 inside it, and b covers x 300
    // to 399. The strip from 200 to 299 belongs to neither.
    place(*screen, a, 100, 100, 100, 100);
    place(a, a1, 10, 10, 50, 50);
    place(*screen, b, 300, 100, 100, 100);
    // Only a answers the request, although the presses land on a1, so the request has to climb
    // from the pressed widget to its parent.
    a.drag_request.connect([this](int32_t, int32_t, int32_t) -> DragData* {
      log.push_back("a request");
      if (!offers) return nullptr;
      auto data = std::make_unique<DragData>();
      data->kind = kind;
      data->set_str_var("item", "sword");
      // release() hands the raw pointer over, so whoever asked for the data now has to free it.
      return data.release();
    });
    a.drag_begin.connect([this](int32_t, int32_t, DragData*) { log.push_back("a begin"); });
    a1.drag_begin.connect([this](int32_t, int32_t, DragData*) { log.push_back("a1 begin"); });
    // Looks at the contents and not at the kind, so b accepts the record whatever cursor it was
    // dragged with.
    b.drop_query.connect([](int32_t, int32_t, DragData* d) {
      return d != nullptr && d->get_str_var("item") == "sword";
    });
    b.drop.connect([this](int32_t x, int32_t y, DragData* d) {
      log.push_back("b drop " + std::to_string(x) + "," + std::to_string(y) + " " +
                    d->get_str_var("item"));
    });
    screen->drop.connect([this](int32_t, int32_t, DragData*) { log.push_back("screen drop"); });
  }
  LoggingWidget a{"a", log};
  LoggingWidget a1{"a1", log};
  LoggingWidget b{"b", log};
  bool offers = true;
  int32_t kind = 2;
};

TEST_F(DragTest, DataTravelsFromAToB) {
  move_to(115, 115);
  // A press alone starts no drag; the data is requested on the first motion with the button held.
  button(true, 120, 120);
  log.clear();
  move_to(130, 120, 1);
  // The state is 0 when idle, 1 while data is being dragged and 2 when a drag was tried but no
  // data came.
  EXPECT_EQ(dispatcher->get_drag_state(), 1);
  ASSERT_NE(dispatcher->get_drag_data(), nullptr);
  // The prefix "a" also matches a1. The request comes first, then the begin signal runs from a
  // down to a1, and only then is the motion delivered.
  EXPECT_EQ(starting_with(log, "a"), (Log{"a request", "a begin", "a1 begin", "a pre", "a1 pre",
                                          "a1 motion dragging", "a1 input", "a1 handler", "a1 late",
                                          "a motion dragging", "a input", "a handler", "a late"}));
  EXPECT_EQ(cursors->modes.back(), CURSOR_DRAG_DATA);
  move_to(310, 120, 1);
  EXPECT_EQ(cursors->modes.back(), CURSOR_DRAG_DROP);
  // Back in the strip between the two, the cursor returns to the one for the kind of data, so
  // leaving b undoes the drop mode.
  move_to(250, 120, 1);
  EXPECT_EQ(cursors->modes.back(), CURSOR_DRAG_DATA);
  move_to(320, 130, 1);
  EXPECT_EQ(cursors->modes.back(), CURSOR_DRAG_DROP);
  log.clear();
  button(false, 320, 130);
  // The drop position is local to b: 320 - 300 = 20 and 130 - 100 = 30.
  EXPECT_EQ(starting_with(log, "b drop"), (Log{"b drop 20,30 sword"}));
  EXPECT_EQ(starting_with(log, "screen drop").size(), 1u);
  // The release itself goes to the pressed widget.
  EXPECT_EQ(starting_with(log, "a1 button").size(), 1u);
  EXPECT_EQ(dispatcher->get_drag_data(), nullptr);
  EXPECT_EQ(dispatcher->get_drag_state(), 0);
  EXPECT_EQ(cursors->modes.back(), CURSOR_NORMAL);
}

TEST_F(DragTest, TheDragCursorFollowsTheKindOfData) {
  struct Case {
    int32_t kind;
    int32_t cursor;
  };
  // 0 and 1 have cursors of their own; any other of the listed kinds, -7 included, shows the data
  // cursor.
  for (const Case& c : {Case{0, CURSOR_DRAG_TEXT}, Case{1, CURSOR_DRAG_IMAGE},
                        Case{2, CURSOR_DRAG_DATA}, Case{-7, CURSOR_DRAG_DATA}}) {
    SCOPED_TRACE(c.kind);
    // Read by the request handler when the drag starts, so it has to be set before the motion.
    kind = c.kind;
    move_to(115, 115);
    button(true, 120, 120);
    move_to(250, 120, 1);
    EXPECT_EQ(cursors->modes.back(), c.cursor);
    move_to(320, 130, 1);
    EXPECT_EQ(cursors->modes.back(), CURSOR_DRAG_DROP);
    // Ends the drag, so the next case starts from state 0 and makes a new request.
    button(false, 320, 130);
  }
}

TEST_F(DragTest, TheDragEndsWhenThePressedWidgetLeavesTheTree) {
  move_to(115, 115);
  button(true, 120, 120);
  move_to(130, 120, 1);
  ASSERT_NE(dispatcher->get_drag_data(), nullptr);
  // The pressed widget is a1, which leaves the tree along with its parent. The drag must not keep
  // pointing at it.
  a.unparent();
  EXPECT_EQ(dispatcher->get_drag_data(), nullptr);
  EXPECT_EQ(dispatcher->get_drag_state(), 0);
  EXPECT_FALSE(dispatcher->get_mouse_drag_mode());
  // The next gesture is a gesture of its own: no drag without a request.
  log.clear();
  // Finishes the button press that was still open; the new gesture starts with the press after it.
  button(false, 320, 130);
  button(true, 320, 130);
  move_to(330, 130, 1);
  EXPECT_EQ(starting_with(log, "b motion"), (Log{"b motion"}));
  // Nobody above b offers data, so the attempt ends in state 2 and the motion is logged without
  // "dragging".
  EXPECT_EQ(dispatcher->get_drag_state(), 2);
  button(false, 330, 130);
}

TEST_F(DragTest, ARequestWithoutDataDropsNothing) {
  offers = false;
  move_to(115, 115);
  button(true, 120, 120);
  move_to(130, 120, 1);
  // The request was made and answered with null, and the motion then reaches a1 as an ordinary
  // one.
  EXPECT_EQ(dispatcher->get_drag_state(), 2);
  EXPECT_TRUE(starting_with(log, "a1 motion dragging").empty());
  move_to(320, 130, 1);
  log.clear();
  // With no data held, neither b nor the screen hears of a drop, and the release takes the state
  // back to 0.
  button(false, 320, 130);
  EXPECT_TRUE(starting_with(log, "b drop").empty());
  EXPECT_TRUE(starting_with(log, "screen drop").empty());
  EXPECT_EQ(dispatcher->get_drag_state(), 0);
}

TEST_F(DragTest, ATargetDestroyedInTheCaptureIsForgotten) {
  auto doomed = std::make_unique<LoggingWidget>("doomed", log);
  place(*screen, *doomed, 500, 300, 50, 50);
  screen->pre_input.connect([&](Event*) {
    // Destroys the target after the hit test has chosen it and before the capture reaches it. The
    // first condition keeps later events from reading the empty pointer.
    if (doomed && dispatcher->get_target() == doomed.get()) doomed.reset();
    return false;
  });
  log.clear();
  EXPECT_FALSE(button(true, 510, 310));
  EXPECT_EQ(doomed, nullptr);
  EXPECT_TRUE(starting_with(log, "doomed").empty());
  // The dispatcher has to forget the widget when it is destroyed, or the bubble would run on a
  // dead object.
  EXPECT_EQ(dispatcher->get_target(), nullptr);
  EXPECT_FALSE(dispatcher->get_mouse_drag_mode());
  button(false, 510, 310);
}

TEST_F(InputDispatchTest, KeyStatesEchoAndCodesOutsideTheTable) {
  LoggingWidget field("field", log);
  place(*screen, field, 0, 0, 50, 50);
  field.set_allow_focus(true);
  field.grab_focus();
  key(kKeyA, true);
  key(kKeyA, true);
  EXPECT_TRUE(dispatcher->get_key_state(kKeyA));
  key(kKeyA, false);
  EXPECT_FALSE(dispatcher->get_key_state(kKeyA));
  // The second press without a release between them is a repeat. The release itself adds no key
  // line.
  EXPECT_EQ(starting_with(log, "field key"), (Log{"field key 97", "field key 97 echo"}));
  for (int32_t code : {-1, 500, 65535}) EXPECT_FALSE(dispatcher->get_key_state(code));

  log.clear();
  key(65535, true);
  key(65535, true);
  // The code lies outside the state table, so the press is delivered but not remembered, and the
  // second one is no echo.
  EXPECT_EQ(starting_with(log, "field key"), (Log{"field key 65535", "field key 65535"}));
  // Walks through the table to show that the large code was not written into some other entry.
  for (int32_t code = 0; code < EventImportBase::kKeyStates; ++code) {
    ASSERT_FALSE(dispatcher->get_key_state(code)) << code;
  }
  key(65535, false);
}

TEST_F(InputDispatchTest, EventInsideWidgetReadsTheWindowPosition) {
  LoggingWidget a("a", log);
  place(*screen, a, 100, 50, 20, 10);
  struct Case {
    int32_t type, x, y;
    bool inside;
  };
  // The widget covers x 100 to 119 and y 50 to 59, so (119, 59) is the last point inside and x 120
  // or y 60 is out. The key has a point inside in its motion fields and still answers false,
  // because its kind has no position.
  const std::vector<Case> cases = {
      {MOUSE_MOTION, 100, 50, true},  {MOUSE_BUTTON, 119, 59, true}, {MOUSE_WHEEL, 120, 55, false},
      {MOUSE_MOTION, 110, 60, false}, {KEY, 110, 55, false},
  };
  for (const Case& c : cases) {
    Event e;
    e.type = c.type;
    // Each kind reads the position from its own record, so it is written there; keys share the
    // last branch.
    if (c.type == MOUSE_BUTTON) {
      e.mouse_button.x_global = c.x;
      e.mouse_button.y_global = c.y;
    } else if (c.type == MOUSE_WHEEL) {
      e.mouse_wheel.x_global = c.x;
      e.mouse_wheel.y_global = c.y;
    } else {
      e.mouse_motion.x_global = c.x;
      e.mouse_motion.y_global = c.y;
    }
    EXPECT_EQ(EventImportBase::event_inside_widget(&a, &e), c.inside) << c.x << "," << c.y;
  }
}

}  // namespace
