// Notebooks in a Screen: tabs pressed through SDL events pumped into the
// platform importer, flashing timed by a manual clock.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/notebook.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// The time that passes after each event sent, unless a test gives another.
constexpr int64_t kStepMs = 50;

class NotebookTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // add_child answers false when the child was taken.
    ASSERT_FALSE(screen->add_child(&holder));
    holder.set_pos(0, 0);
    holder.set_size(640, 480);
    // After the fixture's central timer, which the flash timer runs on.
    notebook = std::make_unique<Notebook>();
    ASSERT_FALSE(holder.add_child(&book()));
    book().set_pos(10, 10);
    book().set_size(400, 300);
    book().page_flip.connect([this](int32_t id) { flips.push_back(id); });
  }
  // The notebook goes first, while the central timer that its flash timer runs on still exists.
  // The holder is a member and outlives this method, so it has to leave the screen before the base
  // fixture is torn down.
  void TearDown() override {
    notebook.reset();
    holder.unparent();
    PlatformInputTest::TearDown();
  }
  // Runs one event through a whole frame, and only then moves the manual clock and lets the timers
  // fire.
  void send(SDL_Event e, int64_t ms = kStepMs) {
    push(e);
    frame();
    clock->advance_milliseconds(ms);
    timer->update();
  }
  Notebook::Tab* tab(int32_t position) {
    // The cast is unchecked, and a position outside the tabs gives a null pointer, so callers have
    // to pass an existing one.
    return static_cast<Notebook::Tab*>(book().get_tab_button(position));
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < book().get_tab_count(); ++i) out.push_back(tab(i)->get_text());
    return out;
  }

  Panel holder;
  Notebook& book() { return *notebook; }
  std::unique_ptr<Notebook> notebook;
  std::vector<int32_t> flips;
};

TEST_F(NotebookTest, PagesAreShownOneAtATime) {
  Panel one;
  Panel two;
  EXPECT_EQ(book().add_page("one", &one), 1);
  EXPECT_TRUE(tab(0)->container.is_visible());
  EXPECT_EQ(book().get_current_page(), 1);
  EXPECT_EQ(book().add_page("two", &two), 2);
  EXPECT_FALSE(tab(0)->container.is_visible());
  EXPECT_TRUE(tab(1)->container.is_visible());
  EXPECT_TRUE(tab(1)->is_pushed());
  EXPECT_FALSE(tab(0)->is_pushed());
  // Adding a page also shows it, so each add_page emitted page_flip with the new ID.
  EXPECT_EQ(flips, (std::vector<int32_t>{1, 2}));

  // No page has the ID 0. Flipping to it hides them all and emits nothing.
  book().flip_to_page(0);
  EXPECT_FALSE(tab(0)->container.is_visible());
  EXPECT_FALSE(tab(1)->container.is_visible());
  EXPECT_EQ(flips.size(), 2u);
  book().flip_to_page(std::string("one"));
  EXPECT_EQ(book().get_current_page(), 1);

  EXPECT_EQ(book().get_tab_button(2), nullptr);
  EXPECT_EQ(book().get_tab_button(-1), nullptr);
  EXPECT_EQ(book().get_tab_button_by_name("two"), tab(1));
  EXPECT_EQ(book().get_tab_button_by_name("three"), nullptr);
  // Exactly one warning is expected: a failed search by name is logged, while the positions out of
  // range above are not.
  EXPECT_EQ(logged("Notebook", Logger::WARNING),
            std::vector<std::string>{"No tab found by the name: three"});

  book().set_separation(7);
  // Out of range, so the 7 set before stays.
  book().set_separation(655350001);
  EXPECT_EQ(book().get_separation(), 7);

  // IDs are never handed out twice.
  book().remove_page(1);
  EXPECT_EQ(book().get_tab_count(), 1);
  book().clear_pages();
  Panel three;
  // The notebook is empty by now, yet the new page gets 3, because 1 and 2 were used before.
  EXPECT_EQ(book().add_page("three", &three), 3);
  EXPECT_EQ(book().get_type(), "Notebook");
  EXPECT_EQ(book().get_class(), "notebook");
}

TEST_F(NotebookTest, AChangedHiddenPageFlashesItsTab) {
  Panel one;
  Panel two;
  book().add_page("one", &one);
  book().add_page("two", &two);
  // Gives the tab a flashing colour that differs from the normal one. Otherwise the colour changes
  // counted below could not be seen.
  ConfigItem flashing(ConfigItem::COLOR);
  flashing.name = "label_color_flashing";
  flashing.color = RGBA_Color(255, 0, 0, 255);
  tab(0)->set_config_item(&flashing);
  // The label shows the normal colour once drawn; no frame draws here.
  tab(0)->get_label().set_color(tab(0)->get_label_color_normal());
  int toggles = 0;
  const RGBA_Color normal = tab(0)->get_label().get_color();
  // With flashing off, the tab is still marked and the timer still starts, but the label's colour
  // must not change.
  for (bool flash : {true, false}) {
    SCOPED_TRACE(flash);
    book().set_flash_pages(flash);
    toggles = 0;
    RGBA_Color last = tab(0)->get_label().get_color();
    one.notify_update();
    EXPECT_TRUE(tab(0)->flash);
    EXPECT_TRUE(book().get_flash_timer().is_started());
    // Twelve periods are more than the flashing lasts, so the count also shows that it ends by
    // itself.
    for (int step = 0; step < 12; ++step) {
      clock->advance_milliseconds(Notebook::kFlashMs);
      timer->update();
      const RGBA_Color now = tab(0)->get_label().get_color();
      if (!(now == last)) ++toggles;
      last = now;
    }
    // Eight changes between two colours is an even number, which brings the label back to its
    // normal colour.
    EXPECT_EQ(toggles, flash ? 8 : 0);
  }
  EXPECT_TRUE(tab(0)->get_label().get_color() == normal);

  // Showing the page first stops it.
  book().set_flash_pages(true);
  one.notify_update();
  // Flips before any flash period has passed, so not a single colour change may follow.
  book().flip_to_page(1);
  toggles = 0;
  RGBA_Color last = tab(0)->get_label().get_color();
  for (int step = 0; step < 12; ++step) {
    clock->advance_milliseconds(Notebook::kFlashMs);
    timer->update();
    if (!(tab(0)->get_label().get_color() == last)) ++toggles;
    last = tab(0)->get_label().get_color();
  }
  EXPECT_EQ(toggles, 0);
  // The shown page's own changes do not flash.
  EXPECT_FALSE(tab(0)->flash);
}

TEST_F(NotebookTest, DoubleClickOnATabIsReported) {
  Panel one;
  Panel two;
  book().add_page("one", &one);
  book().add_page("two", &two);
  std::vector<int32_t> doubles;
  book().page_doubleclick.connect([&](int32_t id) { doubles.push_back(id); });
  Notebook::Tab* first = tab(0);
  const int x = first->get_global_x() + first->get_width() / 2;
  const int y = first->get_global_y() + first->get_height() / 2;
  // Moves the pointer to the middle of the tab first, so the presses that follow land on it.
  send(motion(x, y, x, y));
  // Each event takes 50 ms, so the second press comes 100 ms after the first, close enough to
  // count as a double click.
  for (int i = 0; i < 2; ++i) {
    send(button(true, SDL_BUTTON_LEFT, x, y));
    send(button(false, SDL_BUTTON_LEFT, x, y));
  }
  // The two clicks report the double click once, with the page's ID. They also bring that page to
  // the front, although the second page was showing.
  EXPECT_EQ(doubles, std::vector<int32_t>{1});
  EXPECT_EQ(book().get_current_page(), 1);
}

TEST_F(NotebookTest, SortingRepacksTheTabs) {
  std::vector<std::unique_ptr<Panel>> pages;
  for (const char* name : {"b", "c", "a"}) {
    pages.push_back(std::make_unique<Panel>());
    book().add_page(name, pages.back().get());
  }
  // With no slot connected, the tabs are ordered by their text.
  book().sort_tabs();
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c"}));
  // Answers whether a goes before b. Comparing the texts the other way round gives a descending
  // order.
  book().sort.connect([](RadioButton* a, RadioButton* b) {
    return static_cast<Button*>(b)->get_text() < static_cast<Button*>(a)->get_text();
  });
  book().sort_tabs();
  EXPECT_EQ(texts(), (std::vector<std::string>{"c", "b", "a"}));
  // Packed in that order too.
  EXPECT_LT(tab(0)->get_pos_x(), tab(1)->get_pos_x());
  EXPECT_LT(tab(1)->get_pos_x(), tab(2)->get_pos_x());
  // The connections follow the tabs.
  tab(2)->push_signal();
  EXPECT_EQ(book().get_current_page(), 3);
}

// A comparison that removes or adds a page ends the sort: the tabs it held
// may be gone, so the pages keep their order (ASan checks nothing freed is
// read).
TEST_F(NotebookTest, AComparisonThatChangesThePagesEndsTheSort) {
  std::vector<std::unique_ptr<Panel>> pages;
  for (const char* change : {"remove", "add", "clear"}) {
    SCOPED_TRACE(change);
    // The pages leave the notebook before their panels are destroyed, and each round starts
    // without tabs.
    book().clear_pages();
    pages.clear();
    std::vector<int32_t> ids;
    for (const char* name : {"d", "c", "b", "a"}) {
      pages.push_back(std::make_unique<Panel>());
      ids.push_back(book().add_page(name, pages.back().get()));
    }
    int calls = 0;
    sigc::connection c = book().sort.connect([&](RadioButton*, RadioButton*) {
      // Only the first call changes the pages. The count checked afterwards shows that no second
      // comparison was asked for.
      if (++calls == 1) {
        if (std::string(change) == "remove") {
          // The second ID belongs to "c", so "d", "b" and "a" remain in the order in which they
          // were added.
          book().remove_page(ids[1]);
        } else if (std::string(change) == "add") {
          pages.push_back(std::make_unique<Panel>());
          book().add_page("e", pages.back().get());
        } else {
          book().clear_pages();
        }
      }
      return true;
    });
    book().sort_tabs();
    // Without this, the slot would stay connected and run again in the next round, alongside the
    // new one.
    c.disconnect();
    EXPECT_EQ(calls, 1);
    const std::vector<std::string> expected =
        std::string(change) == "remove" ? std::vector<std::string>{"d", "b", "a"}
        : std::string(change) == "add"  ? std::vector<std::string>{"d", "c", "b", "a", "e"}
                                        : std::vector<std::string>{};
    EXPECT_EQ(texts(), expected);
  }
}

TEST_F(NotebookTest, InconsistentOrderKeepsEveryTabOnce) {
  // The fixed seed makes the same random answers come back on every run, so a failure can be
  // repeated.
  std::mt19937 random(1234);
  book().sort.connect([&random](RadioButton*, RadioButton*) { return (random() & 1) != 0; });
  std::vector<std::unique_ptr<Panel>> pages;
  for (int count : {2, 7, 15, 100}) {
    SCOPED_TRACE(count);
    book().clear_pages();
    pages.clear();
    std::set<std::string> before;
    for (int i = 0; i < count; ++i) {
      pages.push_back(std::make_unique<Panel>());
      book().add_page(std::to_string(i), pages.back().get());
      before.insert(std::to_string(i));
    }
    book().sort_tabs();
    const std::vector<std::string> after = texts();
    // Both checks are needed: the set alone would hide a tab that appears twice, and the count
    // alone would miss one tab replaced by another.
    EXPECT_EQ(after.size(), static_cast<size_t>(count));
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), before);
  }
}

}  // namespace
