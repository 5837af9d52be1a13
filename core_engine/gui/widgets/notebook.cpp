/*
 * Keeps a list of tabs, each holding the container of its page, and shows one container at a time.
 * Adding a page, pushing a tab and flipping by id or title all lead to `show_page`, which switches
 * the containers and then tells the hooks and `page_flip`. An update of a page that is not current
 * marks its tab, and timer ticks flash the marked tabs while `flash_pages` is on. Handlers can
 * delete the notebook or change its pages, so `show_page` and `sort_tabs` check for that before
 * they go on.
 */
#include "core_engine/gui/widgets/notebook.h"

#include <unordered_map>

#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/h_widget_bar.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/merge_sort.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/v_widget_bar.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Notebook";
constexpr int32_t kSeparatorMin = 2;

}  // namespace

Notebook::Tab::Tab(Notebook* owner, WidgetGroup* group, int32_t id, Widget* page_widget)
    : RadioButton(group), page(page_widget), page_id(id), notebook(owner) {
  set_allow_focus(false);
  if (page != nullptr) {
    // The page may be destroyed before its tab; clearing `page` keeps `connect_tab` from
    // connecting to it later.
    page_gone_connection = page->destroyed.connect([this](Widget*) {
      update_connection.disconnect();
      page = nullptr;
    });
  }
}

Notebook::Tab::~Tab() {
  input_connection.disconnect();
  push_connection.disconnect();
  update_connection.disconnect();
  page_gone_connection.disconnect();
}

Notebook::Notebook(int32_t orientation) : flash_timer("notebook_timer", kFlashMs, kFlashMs) {
  // `main_box` sets the tab bar against the pages and `tab_box` lines up the tabs, so the two run
  // in crossed directions.
  if (orientation == 0) {
    main_box = std::make_unique<VBox>();
    tabs_bar = std::make_unique<HWidgetBar>();
    tab_box = std::make_unique<HBox>();
  } else {
    main_box = std::make_unique<HBox>();
    tabs_bar = std::make_unique<VWidgetBar>();
    tab_box = std::make_unique<VBox>();
  }
  tab_group = new ToggleButtonGroup();
  tabs_bar->add_child(tab_box.get());
  separator.set_default_min_size(kSeparatorMin, kSeparatorMin);
  Widget::add_child(main_box.get());
  main_box->pack_shrink(tabs_bar.get());
  main_box->pack_shrink(&separator);
  main_box->pack_expand(&page_panel);
  flash_timer.event.connect([this] { flash_tick(); });
  config_widget("Notebook");
  set_skin_item("notebook");
  mark_children_as_parts();
}

Notebook::~Notebook() {
  flash_timer.stop();
  // `tabs` is declared before the boxes and the page panel, so without this the tabs would be
  // destroyed after them.
  tabs.clear();
  // Members of the group hold their own references; this is the notebook's.
  if (--tab_group->ref_count <= 0) delete tab_group;
}

void Notebook::resize_childs_internal() {
  fill_children();
}

int32_t Notebook::add_page(const std::string& title, Widget* widget) {
  // IDs are not reused, so one kept after `remove_page` cannot match a newer tab.
  const int32_t id = ++page_counter;
  auto tab = std::make_unique<Tab>(this, tab_group, id, widget);
  // The tab and its page container are the notebook's; the page is not.
  tab->set_part();
  tab->container.set_part();
  tab->set_text(title);
  if (widget != nullptr) tab->container.Widget::add_child(widget);
  tab_box->pack_shrink(tab.get());
  tab->container.hide();
  page_panel.Widget::add_child(&tab->container);
  // Only the new tab: the others' connections stand, so a page costs no
  // walk over the pages before it.
  connect_tab(tab.get());
  tabs.push_back(std::move(tab));
  ++tab_changes;
  // Showing the new page runs handlers that may destroy the notebook; only the local `id` is used
  // afterwards.
  show_page(id);
  return id;
}

void Notebook::remove_page(int32_t page_id) {
  for (auto it = tabs.begin(); it != tabs.end(); ++it) {
    if ((*it)->page_id != page_id) continue;
    tabs.erase(it);
    ++tab_changes;
    connect_tabs();
    // The erase invalidates `it`, so the loop has to end here.
    return;
  }
}

void Notebook::clear_pages() {
  tabs.clear();
  ++tab_changes;
}

void Notebook::flip_to_page(int32_t page_id) {
  show_page(page_id);
}

void Notebook::flip_to_page(const std::string& text) {
  // Titles need not be unique: the first tab with this text wins.
  for (const auto& tab : tabs) {
    if (tab->get_text() == text) {
      show_page(tab->page_id);
      return;
    }
  }
}

RadioButton* Notebook::get_tab_button(int32_t position) {
  if (position < 0 || position >= get_tab_count()) return nullptr;
  return tabs[static_cast<size_t>(position)].get();
}

RadioButton* Notebook::get_tab_button_by_name(const std::string& text) {
  for (const auto& tab : tabs) {
    if (tab->get_text() == text) return tab.get();
  }
  log_message("No tab found by the name: " + text, kModule, Logger::WARNING, __FILE__, __LINE__);
  return nullptr;
}

void Notebook::show_page(int32_t page_id) {
  if (tabs.empty()) return;
  bool found = false;
  for (const auto& tab : tabs) {
    if (tab->page_id == page_id) {
      found = true;
      tab->container.show(true);
      tab->set_toggle(true);
      tab->flash = false;
    } else {
      tab->container.hide();
      tab->set_toggle(false);
    }
  }
  // With no matching ID the containers have all been hidden by now; `current_page` keeps its value
  // and no hook or signal below runs.
  if (!found) return;
  current_page = page_id;
  // Each step may destroy the notebook, so the next one runs only while the token holds.
  const AliveToken alive = alive_token();
  page_changed_hook(page_id);
  if (alive) page_flip_user(page_id);
  if (alive) emit_held(page_flip, page_id);
}

void Notebook::connect_tabs() {
  for (const auto& owned : tabs) connect_tab(owned.get());
}

void Notebook::connect_tab(Tab* tab) {
  const int32_t id = tab->page_id;
  // Old connections are dropped first, so connecting a tab again leaves one handler for each
  // signal and a push shows the page once.
  tab->input_connection.disconnect();
  tab->push_connection.disconnect();
  tab->update_connection.disconnect();
  tab->input_connection =
      tab->input.connect([this, id](Event* event) { return tab_input(event, id); });
  tab->push_connection = tab->push.connect([this, id] { show_page(id); });
  if (tab->page != nullptr) {
    tab->update_connection = tab->page->update.connect([this, tab] { page_changed(tab); });
  }
}

bool Notebook::tab_input(Event* event, int32_t page_id) {
  if (event == nullptr || event->type != MOUSE_BUTTON || !event->mouse_button.doubleclick) {
    return false;
  }
  emit_held(page_doubleclick, page_id);
  return true;
}

void Notebook::page_changed(Tab* tab) {
  if (tab->page_id == current_page) return;
  tab->flash = true;
  // The restart gives a new update a fresh run of ticks even when one is under way. The mark is
  // set with `flash_pages` off too; `flash_tick` tests that switch.
  flash_timer.stop();
  flash_timer.set_retrigger_count(kFlashCount);
  flash_timer.start();
}

void Notebook::flash_tick() {
  if (!flash_pages) return;
  for (const auto& tab : tabs) {
    if (tab->flash) tab->toggle_label_flash();
  }
}

void Notebook::sort_tabs() {
  std::vector<Tab*> order;
  std::unordered_map<Tab*, size_t> index;
  for (size_t i = 0; i < tabs.size(); ++i) {
    order.push_back(tabs[i].get());
    index[tabs[i].get()] = i;
  }
  // Script comparisons may be inconsistent: the merge sort reads only
  // inside the list whatever they answer. One may also delete the notebook
  // or add or remove a page: the sort then stops comparing (the tabs it
  // holds may be gone) and the pages keep their order.
  const AliveToken alive = alive_token();
  const uint64_t changes = tab_changes;
  bool stale = false;
  merge_sort(order, [&](Tab* a, Tab* b) {
    // Once stale, the answer must come before `sort` or a tab is touched, as either may be gone.
    if (stale) return false;
    if (sort.empty()) return a->get_text() < b->get_text();
    const bool less = emit_held(sort, a, b);
    // `alive` is tested first, since `tab_changes` is a member of the notebook.
    stale = !alive || tab_changes != changes;
    return less;
  });
  if (stale) return;
  std::vector<std::unique_ptr<Tab>> sorted;
  sorted.reserve(tabs.size());
  // `index` leads a tab back to its old slot: titles C, A, B sort to A, B, C, which takes slots 1,
  // 2, 0.
  for (Tab* tab : order) sorted.push_back(std::move(tabs[index[tab]]));
  tabs = std::move(sorted);
  // Moving the tabs runs their handlers, which may do the same.
  const auto each_tab = [&](const auto& step) {
    // The sort itself leaves `tab_changes` alone, so a different count here means a handler
    // changed the pages.
    for (size_t i = 0; i < tabs.size(); ++i) {
      step(tabs[i].get());
      if (!alive || tab_changes != changes) return false;
    }
    return true;
  };
  // All tabs leave before the first is packed again, so the box receives them in the new order.
  if (!each_tab([](Tab* tab) { tab->unparent(); })) return;
  if (!each_tab([this](Tab* tab) { tab_box->pack_shrink(tab); })) return;
  connect_tabs();
}
