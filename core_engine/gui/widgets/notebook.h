#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/radio_button.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/widget_bar.h"
#include "core_engine/misc/timers/timer_event.h"

class WidgetGroup;

// The order scripts may give the tabs: the last handler's answer.
using notebook_sort_signal_t = sigc::signal2<bool, RadioButton*, RadioButton*>;

// A row of tabs (radio buttons of one group) beside a panel of pages, one
// page shown at a time. Pages are known by IDs counted from 1.
class Notebook : public Widget {
 public:
  static constexpr uint32_t kFlashMs = 400;
  static constexpr uint32_t kFlashCount = 8;

  // A page's button; it keeps the page's container.
  class Tab : public RadioButton {
   public:
    Tab(Notebook* owner, WidgetGroup* group, int32_t id, Widget* page_widget);
    ~Tab() override;

    BorderBox container;
    Widget* page = nullptr;
    int32_t page_id = 0;
    bool flash = false;
    Notebook* notebook = nullptr;
    sigc::connection input_connection;
    sigc::connection push_connection;
    sigc::connection update_connection;
    // Forgets a page widget destroyed before its tab.
    sigc::connection page_gone_connection;
  };

  // 0: tabs above the pages; anything else: to their left.
  explicit Notebook(int32_t orientation = 0);
  ~Notebook() override;

  int32_t add_page(const std::string& title, Widget* widget);
  void remove_page(int32_t page_id);
  void clear_pages();
  void flip_to_page(int32_t page_id);
  void flip_to_page(const std::string& text);
  int32_t get_current_page() const { return current_page; }
  int32_t get_tab_count() const { return static_cast<int32_t>(tabs.size()); }
  RadioButton* get_tab_button(int32_t position);
  RadioButton* get_tab_button_by_name(const std::string& text);
  WidgetBar* get_tabs_bar() { return tabs_bar.get(); }
  Panel* get_page_panel() { return &page_panel; }
  Button* get_next_tab_button() { return tabs_bar->get_next_button(); }
  Button* get_previous_tab_button() { return tabs_bar->get_previous_button(); }
  void hide_tab_panel() { tabs_bar->hide(); }
  // Values above Box::kMaxSeparation are ignored.
  void set_separation(int32_t value) { main_box->set_separation(value); }
  int32_t get_separation() const { return main_box->get_separation(); }
  void set_flash_pages(bool on) { flash_pages = on; }
  void sort_tabs();
  const TimerEvent& get_flash_timer() const { return flash_timer; }

  // Called on every page change before `page_flip`; for scripts.
  virtual void page_flip_user(int32_t page_id) {}

  // ---- Widget
  void resize_childs_internal() override;

 protected:
  // The notebook's own step on a page change.
  virtual void page_changed_hook(int32_t page_id) {}

 private:
  void show_page(int32_t page_id);
  void connect_tabs();
  void connect_tab(Tab* tab);
  bool tab_input(Event* event, int32_t page_id);
  void page_changed(Tab* tab);
  void flash_tick();

  std::vector<std::unique_ptr<Tab>> tabs;
  // Counts changes of `tabs`, so a sort whose script comparison added or
  // removed a page knows its order is stale.
  uint64_t tab_changes = 0;
  std::unique_ptr<Box> main_box;
  std::unique_ptr<WidgetBar> tabs_bar;
  std::unique_ptr<Box> tab_box;
  int32_t page_counter = 0;
  TimerEvent flash_timer;
  bool flash_pages = false;
  Separator separator;
  Panel page_panel;
  WidgetGroup* tab_group = nullptr;
  int32_t current_page = -1;

 public:
  sigc::signal<void(int32_t)> page_flip;
  sigc::signal<void(int32_t)> page_doubleclick;
  notebook_sort_signal_t sort;
};
