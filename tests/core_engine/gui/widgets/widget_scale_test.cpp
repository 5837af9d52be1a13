/*
 * Checks how a scale set on one widget spreads through its tree, and how the autoscaling record
 * derives that scale from the parent's size. ScaledWidget gives the tests minimums that depend on
 * the scale and a journal of the changes in order. Autoscaling needs two steps: a record is
 * attached first, then set_auto_scale_parent applies it and chooses whose resizes it follows.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/autoscaling.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// A widget whose own minimum is its default minimum in display pixels, as
// the classes that draw text or pictures compute theirs; it records its
// scale changes.
class ScaledWidget : public CountingWidget {
 public:
  // The class name matters here: autoscaling rescales only the widgets whose class is in its list.
  // The journal is borrowed and may be null, in which case nothing is recorded.
  explicit ScaledWidget(const std::string& class_name, std::vector<std::string>* journal = nullptr)
      : journal(journal) {
    config_widget(class_name);
  }
  // Only the widget's own default is scaled. The children's minimums are already in display
  // pixels, and scaling them again would count the factor twice.
  int32_t get_min_width_internal() override {
    int32_t out = scale_value(default_min_width);
    for (int32_t i = 0; i < get_child_count(); ++i) {
      out = std::max(out, get_child(i)->get_min_width());
    }
    return out;
  }
  int32_t get_min_height_internal() override {
    int32_t out = scale_value(default_min_height);
    for (int32_t i = 0; i < get_child_count(); ++i) {
      out = std::max(out, get_child(i)->get_min_height());
    }
    return out;
  }
  void scale_changed_hook(float old_scale, float scale) override {
    if (journal) {
      // Three characters are enough for scales with one digit before the point: "2.000000" becomes
      // "2.0".
      journal->push_back(get_description() + " " + std::to_string(old_scale).substr(0, 3) + "->" +
                         std::to_string(scale).substr(0, 3));
    }
    // Calls set_scale while one is still running, to show that the inner call is ignored.
    if (rescale_in_hook) set_scale(3.0f);
  }
  std::vector<std::string>* journal;
  bool rescale_in_hook = false;
};

// Builds an autoscaling record: the reference size at which the scale is 1, and the classes that
// it applies to. A nonzero `disabled` switches it off.
std::unique_ptr<Autoscaling> record(int32_t w, int32_t h, std::vector<std::string> names,
                                    int32_t disabled = 0) {
  auto out = std::make_unique<Autoscaling>();
  out->ref_width = w;
  out->ref_height = h;
  out->disabled = disabled;
  out->class_names = std::move(names);
  return out;
}

using WidgetScaleTest = WidgetTest;

TEST_F(WidgetScaleTest, ChildrenScaleFirstAndEveryWidgetOnTheWayEndsAtItsMinimum) {
  std::vector<std::string> journal;
  ScaledWidget top("Scaled", &journal);
  ScaledWidget middle("Scaled", &journal);
  ScaledWidget leaf("Scaled", &journal);
  top.set_description("top");
  middle.set_description("middle");
  leaf.set_description("leaf");
  screen->add_child(&top);
  top.add_child(&middle);
  middle.add_child(&leaf);
  top.set_default_min_size(10, 10);
  middle.set_default_min_size(20, 15);
  leaf.set_default_min_size(30, 5);
  // The sizes start well above the minimums, so the checks below show that a scale change brings
  // each widget back down to its minimum.
  top.set_size(300, 300);
  middle.set_size(200, 200);
  leaf.set_size(100, 100);

  // The children have to be done first, because a parent's new minimum is computed from theirs.
  top.set_scale(2.0f);

  EXPECT_EQ(journal,
            (std::vector<std::string>{"leaf 1.0->2.0", "middle 1.0->2.0", "top 1.0->2.0"}));
  for (ScaledWidget* w : {&top, &middle, &leaf}) {
    SCOPED_TRACE(w->get_description());
    EXPECT_EQ(w->get_width(), w->get_min_width());
    EXPECT_EQ(w->get_height(), w->get_min_height());
    // The scale is kept in the draw area, which is why a widget without one stays at 1.0 in the
    // next test.
    EXPECT_FLOAT_EQ(w->get_draw_area()->get_scale(), 2.0f);
    EXPECT_FLOAT_EQ(w->get_scale(), 2.0f);
  }
  // The leaf needs 30 * 2 = 60 by 5 * 2 = 10. The top takes the larger of its own 20 and the
  // leaf's 60 in width, and in height the middle's 15 * 2 = 30.
  EXPECT_EQ(leaf.get_width(), 60);
  EXPECT_EQ(leaf.get_height(), 10);
  EXPECT_EQ(top.get_width(), 60);
  EXPECT_EQ(top.get_height(), 30);
  EXPECT_TRUE(top.needs_redraw());
}

TEST_F(WidgetScaleTest, ScaleValueAndTheScaleWithoutADrawArea) {
  Widget loose;
  EXPECT_FLOAT_EQ(loose.get_scale(), 1.0f);
  EXPECT_EQ(loose.scale_value(7), 7);
  loose.set_scale(4.0f);
  EXPECT_FLOAT_EQ(loose.get_scale(), 1.0f);

  Widget w;
  screen->add_child(&w);
  w.set_scale(1.5f);
  // Halves are rounded away from zero on both sides: 7.5 gives 8 and -7.5 gives -8.
  EXPECT_EQ(w.scale_value(5), 8);
  EXPECT_EQ(w.scale_value(-5), -8);
  EXPECT_EQ(w.scale_value(4), 6);
}

TEST_F(WidgetScaleTest, ASetScaleFromTheScaleHookDoesNothing) {
  std::vector<std::string> journal;
  ScaledWidget w("Scaled", &journal);
  w.set_description("w");
  w.rescale_in_hook = true;
  screen->add_child(&w);
  w.set_scale(2.0f);
  // A single entry and a scale of 2.0 show that the hook's set_scale(3.0f) was dropped and not
  // merely postponed.
  EXPECT_EQ(journal, (std::vector<std::string>{"w 1.0->2.0"}));
  EXPECT_FLOAT_EQ(w.get_scale(), 2.0f);
}

TEST_F(WidgetScaleTest, AHugeScaleKeepsEverySizeWithinTheLimit) {
  ScaledWidget top("Scaled");
  ScaledWidget leaf("Scaled");
  screen->add_child(&top);
  top.add_child(&leaf);
  top.set_default_min_size(10, 10);
  leaf.set_default_min_size(30, 5);
  // Empties the log so that the loop at the end sees only what the scaling itself logs.
  lines();
  // 30 * 1e30 is far beyond 32 bits. Scaled values have to be clamped to 655350000 before they
  // become integers, or the sizes could come out negative.
  top.set_scale(1e30f);
  for (ScaledWidget* w : {&top, &leaf}) {
    EXPECT_LE(w->get_width(), 655350000);
    EXPECT_LE(w->get_height(), 655350000);
    EXPECT_GT(w->get_width(), 0);
  }
  EXPECT_EQ(top.scale_value(5), 655350000);
  EXPECT_EQ(top.scale_value(-5), -655350000);
  for (const std::string& line : lines()) {
    // Other messages are allowed; only a severe error fails the test.
    EXPECT_EQ(line.find("|" + std::to_string(Logger::ERROR_SEVERE) + "|"), std::string::npos)
        << line;
  }
}

// A parent P holding A ("Listed") with children B ("Listed") and C ("Other").
class AutoscaleTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    screen->add_child(&parent);
    parent.add_child(&a);
    a.add_child(&b);
    a.add_child(&c);
    // trigger is never added to a tree, and a widget without a draw area emits no resize signal,
    // so it gets one of its own.
    trigger.set_draw_area(new Drawable_GUIMesh());
    parent.set_size(1600, 900);
  }
  // The widgets are members of the fixture and outlive `screen`, which the base class destroys, so
  // the tree is taken apart first, from the leaves up.
  void TearDown() override {
    c.unparent();
    b.unparent();
    a.unparent();
    parent.unparent();
    WidgetTest::TearDown();
  }
  CountingWidget parent;
  CountingWidget trigger;
  ScaledWidget a{"Listed"};
  ScaledWidget b{"Listed"};
  ScaledWidget c{"Other"};
};

TEST_F(AutoscaleTest, ListedClassesTakeTheSmallerRatioAndOthersAreLaidOutAgain) {
  a.set_autoscaling(record(800, 600, {"Listed"}));
  // Reset so that only layouts caused by the rescale are counted.
  c.layouts = 0;
  // Without a trigger widget the scale is still applied at once, from the size of a's own parent:
  // 1600 / 800 = 2 and 900 / 600 = 1.5, of which the smaller wins.
  a.set_auto_scale_parent(nullptr);
  EXPECT_FLOAT_EQ(a.get_scale(), 1.5f);
  EXPECT_FLOAT_EQ(b.get_scale(), 1.5f);
  EXPECT_FLOAT_EQ(c.get_scale(), 1.0f);
  EXPECT_GE(c.layouts, 1);
  EXPECT_FLOAT_EQ(parent.get_scale(), 1.0f);
}

TEST_F(AutoscaleTest, ReferenceTable) {
  struct Case {
    const char* name;
    int32_t ref_width, ref_height, disabled, parent_width, parent_height;
    float scale;
  };
  // A reference side of zero or less gives scale 1.0 and the other side isn't used instead.
  // "shrinks" has 400 / 800 = 0.5 against 600 / 600 = 1. The disabled row would reach 3200 / 800 =
  // 4 if it were active.
  const Case cases[] = {
      {"smaller ratio", 800, 600, 0, 1600, 900, 1.5f},
      {"no reference width", 0, 600, 0, 1600, 1600, 1.0f},
      {"no reference height", 400, -3, 0, 1600, 1600, 1.0f},
      {"shrinks", 800, 600, 0, 400, 600, 0.5f},
      {"disabled", 800, 600, 1, 3200, 3200, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Starts each row from 1.0. A disabled record changes nothing, so that row would otherwise
    // keep the 0.5 of the row before.
    a.set_scale(1.0f);
    parent.set_size(k.parent_width, k.parent_height);
    a.set_autoscaling(record(k.ref_width, k.ref_height, {"Listed"}, k.disabled));
    const int layouts = a.layouts;
    a.set_auto_scale_parent(nullptr);
    EXPECT_FLOAT_EQ(a.get_scale(), k.scale);
    EXPECT_FLOAT_EQ(b.get_scale(), k.scale);
    if (k.disabled != 0) {
      // A disabled record doesn't even cause a layout.
      EXPECT_EQ(a.layouts, layouts);
    }
  }
}

TEST_F(AutoscaleTest, AnotherWidgetsResizeRescalesByTheOwnParentUntilTheRecordIsReplaced) {
  a.set_autoscaling(record(800, 600, {"Listed"}));
  a.set_auto_scale_parent(&trigger);
  EXPECT_FLOAT_EQ(a.get_scale(), 1.5f);
  // Resizing the parent isn't enough, because a follows trigger. When trigger changes, its own
  // 10x10 doesn't enter the sum: the parent gives 2400 / 800 = 3 and 1200 / 600 = 2, so the scale
  // is 2.
  parent.set_size(2400, 1200);
  EXPECT_FLOAT_EQ(a.get_scale(), 1.5f);
  trigger.set_size(10, 10);
  EXPECT_FLOAT_EQ(a.get_scale(), 2.0f);

  // Replacing the record also ends its connection. Otherwise the resize of trigger would apply the
  // new reference, 3200 / 100 = 32.
  a.set_autoscaling(record(100, 100, {"Listed"}));
  parent.set_size(3200, 3200);
  trigger.set_size(20, 20);
  EXPECT_FLOAT_EQ(a.get_scale(), 2.0f);
}

TEST_F(AutoscaleTest, ACopyTakesTheDataButNotTheOriginalsConnection) {
  auto original = record(800, 600, {"Listed", "Other"}, 0);
  // The pointer stays usable after the move because a holds the record until another one replaces
  // it.
  Autoscaling* kept = original.get();
  a.set_autoscaling(std::move(original));
  a.set_auto_scale_parent(&trigger);

  b.set_autoscaling(*kept);
  ASSERT_NE(b.get_autoscaling(), nullptr);
  EXPECT_EQ(b.get_autoscaling()->ref_width, 800);
  EXPECT_EQ(b.get_autoscaling()->ref_height, 600);
  EXPECT_EQ(b.get_autoscaling()->disabled, 0);
  EXPECT_EQ(b.get_autoscaling()->class_names, (std::vector<std::string>{"Listed", "Other"}));
  EXPECT_FALSE(b.get_autoscaling()->parent_connection.connected());
  // Dropping the copy leaves the original following its trigger.
  b.set_autoscaling(nullptr);
  EXPECT_TRUE(kept->parent_connection.connected());
  parent.set_size(2400, 1200);
  trigger.set_size(10, 10);
  // c is the one to check here: "Other" is in this record's list, so c is rescaled along with a.
  EXPECT_FLOAT_EQ(c.get_scale(), 2.0f);
}

TEST_F(AutoscaleTest, AWidgetDestroyedBeforeItsTriggerIsNotCalled) {
  auto extra = std::make_unique<ScaledWidget>("Listed");
  parent.add_child(extra.get());
  extra->set_autoscaling(record(800, 600, {"Listed"}));
  extra->set_auto_scale_parent(&trigger);
  // Destroying the widget has to cut its connection, or the resize on the next line would call
  // into freed memory.
  extra.reset();
  trigger.set_size(30, 30);
  EXPECT_FLOAT_EQ(a.get_scale(), 1.0f);
}

}  // namespace
