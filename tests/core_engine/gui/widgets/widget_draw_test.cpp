/*
 * Checks which widgets draw_tree() draws, in what order, and when it leaves them alone.
 * LoggingWidget writes each drawing step into a log shared by the whole fixture, while the
 * recording renderer counts the meshes sent out. Comparing the two separates a widget that draws
 * its content again from one whose finished mesh is merely sent again. Tests clear the log, and
 * the recorded calls where they count meshes, before the pass they examine.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Logs each drawing step as "name:step" and fills its area so it has geometry.
class LoggingWidget : public CountingWidget {
 public:
  // The log is only pointed to and must outlive the widget; the fixture's member does, as the
  // widgets are locals of the tests.
  LoggingWidget(std::string n, std::vector<std::string>* out) : name(std::move(n)), log(out) {
    draw_signal.connect([this](Drawable*) { log->push_back(name + ":signal"); });
  }
  void draw() override {
    log->push_back(name + ":draw");
    // Asks for a redraw in the middle of drawing, to show that such a request does not carry over
    // into the next pass.
    if (requeue_in_draw) queue_redraw();
    get_draw_area()->fill_rect(RGBA_Color(255, 0, 0, 255), 0, 0, 4, 4);
  }
  void draw_over() override { log->push_back(name + ":over"); }
  void draw_last() override { log->push_back(name + ":last"); }
  std::string name;
  std::vector<std::string>* log;
  bool requeue_in_draw = false;
};

class WidgetDrawTest : public WidgetTest {
 protected:
  // The cast is unchecked and relies on the fixture having created a RecordingRenderer.
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }
  int mesh_draws() { return static_cast<int>(rec()->call_names({"draw_gui_mesh"}).size()); }
  std::vector<std::string> log;
};

TEST_F(WidgetDrawTest, RetainedDrawingOnAThreeLevelTree) {
  screen->set_size(200, 200);
  LoggingWidget a("a", &log), b("b", &log), c("c", &log);
  ASSERT_FALSE(screen->add_child(&a));
  ASSERT_FALSE(a.add_child(&b));
  ASSERT_FALSE(b.add_child(&c));
  a.set_size(100, 100);
  b.set_size(50, 50);
  c.set_size(20, 20);
  const int layouts_before = a.layouts + b.layouts + c.layouts;
  rec()->clear_calls();
  screen->draw_tree();
  // A widget finishes all four of its steps before its child starts, so children end up on top of
  // their parents.
  const std::vector<std::string> first = {"a:draw", "a:over", "a:last", "a:signal",
                                          "b:draw", "b:over", "b:last", "b:signal",
                                          "c:draw", "c:over", "c:last", "c:signal"};
  EXPECT_EQ(log, first);
  // The deferred synchronisation lays each widget out once (and the parent's once).
  EXPECT_LE(a.layouts + b.layouts + c.layouts - layouts_before, 6);
  EXPECT_EQ(mesh_draws(), 3);

  log.clear();
  rec()->clear_calls();
  const int layouts_after = a.layouts + b.layouts + c.layouts;
  screen->draw_tree();
  EXPECT_TRUE(log.empty());
  // Nothing was drawn again, yet all three meshes are sent to the renderer: the content is kept
  // between passes, but each pass still has to output it.
  EXPECT_EQ(mesh_draws(), 3);
  EXPECT_EQ(a.layouts + b.layouts + c.layouts, layouts_after);
}

TEST_F(WidgetDrawTest, SkippedSubtreesAndRedrawRequests) {
  screen->set_size(200, 200);
  // Two separate branches, a with child b and c with child d, so hiding a does not affect the
  // later cases on c.
  LoggingWidget a("a", &log), b("b", &log), c("c", &log), d("d", &log);
  ASSERT_FALSE(screen->add_child(&a));
  ASSERT_FALSE(a.add_child(&b));
  ASSERT_FALSE(screen->add_child(&c));
  ASSERT_FALSE(c.add_child(&d));
  a.set_size(50, 50);
  b.set_size(10, 10);
  c.set_size(50, 50);
  d.set_size(10, 10);
  screen->draw_tree();
  struct Case {
    const char* name;
    // Changes come as plain function pointers, so the lambdas cannot capture and receive the
    // widgets as arguments.
    void (*change)(LoggingWidget& a, LoggingWidget& b, LoggingWidget& c, LoggingWidget& d);
    std::vector<std::string> drawn;
  };
  // The cases build on each other: a stays hidden from the first one on, and c has to get its
  // width back before it can be moved outside the 200 by 200 screen. "back inside" only moves c
  // and asks for no redraw, yet both c and d are drawn.
  const Case cases[] = {
      {"hidden parent",
       [](LoggingWidget& a, LoggingWidget& b, LoggingWidget&, LoggingWidget&) {
         a.hide();
         a.queue_redraw();
         b.queue_redraw();
       },
       {}},
      {"width 0",
       [](LoggingWidget&, LoggingWidget&, LoggingWidget& c, LoggingWidget& d) {
         c.set_size(0, 50);
         c.queue_redraw();
         d.queue_redraw();
       },
       {}},
      {"outside the clip",
       [](LoggingWidget&, LoggingWidget&, LoggingWidget& c, LoggingWidget& d) {
         c.set_size(50, 50);
         c.set_pos(500, 500);
         c.queue_redraw();
         d.queue_redraw();
       },
       {}},
      {"back inside",
       [](LoggingWidget&, LoggingWidget&, LoggingWidget& c, LoggingWidget&) { c.set_pos(0, 0); },
       {"c:draw", "c:over", "c:last", "c:signal", "d:draw", "d:over", "d:last", "d:signal"}},
      // The area and the areas beneath it take the new alpha.
      {"alpha change",
       [](LoggingWidget&, LoggingWidget&, LoggingWidget& c, LoggingWidget&) { c.set_alpha(128); },
       {"c:draw", "c:over", "c:last", "c:signal", "d:draw", "d:over", "d:last", "d:signal"}},
      {"alpha of a leaf",
       [](LoggingWidget&, LoggingWidget&, LoggingWidget&, LoggingWidget& d) { d.set_alpha(10); },
       {"d:draw", "d:over", "d:last", "d:signal"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Draws whatever the previous case left to do, so the log cleared next records only the effect
    // of this change.
    screen->draw_tree();
    log.clear();
    k.change(a, b, c, d);
    screen->draw_tree();
    EXPECT_EQ(log, k.drawn);
  }
}

TEST_F(WidgetDrawTest, RedrawFromInsideDrawIsDroppedAndFrontChildIsLast) {
  screen->set_size(200, 200);
  LoggingWidget a("a", &log), b("b", &log);
  ASSERT_FALSE(screen->add_child(&a));
  ASSERT_FALSE(screen->add_child(&b));
  a.set_size(10, 10);
  b.set_size(10, 10);
  a.requeue_in_draw = true;
  screen->draw_tree();
  std::vector<std::string> draws;
  for (const std::string& s : log) {
    // Keeps one entry per widget, as the over, last and signal steps do not matter for the order
    // between siblings.
    if (s.ends_with(":draw")) draws.push_back(s);
  }
  // The front child (index 0) is drawn last.
  const std::string front = screen->get_child(0) == &a ? "a:draw" : "b:draw";
  // Has to stop the test on failure, because back() on an empty vector is undefined.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws.back(), front);
  EXPECT_FALSE(a.needs_redraw());
  log.clear();
  screen->draw_tree();
  // Had the request made inside draw() survived, a would be drawn again here, and again in each
  // later pass.
  EXPECT_TRUE(log.empty());
}

TEST_F(WidgetDrawTest, RedrawNowNeedsADrawArea) {
  Widget loose;
  // A widget that was never added to a screen has no draw area, and the call answers with null
  // instead of drawing.
  EXPECT_EQ(loose.redraw_now(), nullptr);
}

}  // namespace
