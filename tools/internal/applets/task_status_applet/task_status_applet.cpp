/*
 * Turns task messages into a strip of progress rows. Each task handler first turns away network
 * messages; adding, updating and removing then work on the row stored under the task's name and
 * end by deciding anew whether the container shows, from the show flag and the rows' visibility.
 * The map owns the rows while the container holds them as children, so they are deleted before it.
 * on_created must run before tasks can be added; the skin may come before or after them, because
 * both set_skin and on_add_task apply it.
 */
#include "tools/internal/applets/task_status_applet/task_status_applet.h"

#include <algorithm>
#include <utility>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/common_entities/loading_screen.h"

namespace {

// The lines the applet's log messages name, as its players' logs have them.
constexpr int kLineWrongTask = 84;
constexpr int kLineReAdd = 94;
constexpr int kLineRemoveUnknown = 182;
constexpr int kLineWidgetNull = 245;

constexpr const char* kLoadingScreenName = "loading_screen";

// The presence test comes first, so the type is asked only of a variable that exists. An optional
// field of another type counts as absent.
bool has(const DynamicDataStruct& record, const char* name, int32_t type) {
  return record.is_var(name) && record.get_var_type(name) == type;
}

void log_error(const std::string& text, int line) {
  log_message(text, TaskStatusApplet::kModule, Logger::ERROR_MINOR, TaskStatusApplet::kSource,
              line);
}

}  // namespace

std::unique_ptr<Entity> TaskStatusApplet::create() {
  return std::make_unique<TaskStatusApplet>();
}

TaskStatusApplet::TaskStatusApplet() = default;

TaskStatusApplet::~TaskStatusApplet() {
  // The rows first: they sit in the container.
  tasks.clear();
  container.reset();
}

void TaskStatusApplet::register_message_handlers() {
  NativeAppEntity::register_message_handlers();
  add_message_handler("add_task", &TaskStatusApplet::on_add_task);
  add_message_handler("update_task", &TaskStatusApplet::on_update_task);
  add_message_handler("remove_task", &TaskStatusApplet::on_remove_task);
  add_message_handler("show_all", &TaskStatusApplet::on_show_all);
  add_message_handler("hide_all", &TaskStatusApplet::on_hide_all);
}

void TaskStatusApplet::on_created(Message* init_msg) {
  if (!container) container = std::make_unique<HBox>();
  Widget* parent = nullptr;
  // A pointer means something only inside this process, so one that came over the network is
  // dropped and creation ends with the log line below.
  if (init_msg && has(*init_msg, "parent", DynamicDataStruct::T_POINTER) &&
      !init_msg->is_from_network()) {
    parent = static_cast<Widget*>(init_msg->get_pointer_var("parent"));
  }
  if (!parent) {
    log_error("Widget is null!\n", kLineWidgetNull);
    return;
  }
  set_screen(static_cast<Screen*>(parent));
  container->change_priority(kContainerPriority);
}

void TaskStatusApplet::set_screen(Screen* screen) {
  // A second call with the same screen changes nothing, so the container is not added twice.
  if (!screen || !container || container->get_parent() == screen) return;
  screen->add_child(container.get());
}

void TaskStatusApplet::on_destroy() {
  tasks.clear();
  container.reset();
}

void TaskStatusApplet::set_skin(const std::string& name) {
  skin_name = name;
  skin = SkinLoader::load_skin(name);
  // An empty result has still replaced the stored skin: present rows keep their look, and rows
  // added later get none until a load succeeds.
  if (skin.empty()) return;
  for (auto& [task, row] : tasks) row->set_skin(skin);
}

TaskRow* TaskStatusApplet::find_task(const std::string& name) const {
  const auto found = tasks.find(name);
  return found != tasks.end() ? found->second.get() : nullptr;
}

void TaskStatusApplet::on_add_task(Message* msg) {
  if (refused_from_network(msg) || !container) return;
  const std::string name = msg->get_str_var("name");
  if (name.empty()) {
    log_error("Wrong task!\n", kLineWrongTask);
    return;
  }
  if (tasks.count(name)) {
    log_error("Trying to re-add task!\n", kLineReAdd);
    return;
  }
  auto row = std::make_unique<TaskRow>();
  // The container gets a raw pointer; moving the unique_ptr into the map below leaves the row at
  // the same address, so that pointer stays good.
  container->pack_shrink(row.get());
  row->hide();
  const RGBA_Color white(255, 255, 255, 255);
  row->get_task_label().set_text(msg->get_str_var("label"));
  for (Label* label : {&row->get_task_label(), &row->get_extra_label()}) {
    label->set_color(white);
    label->set_shadow(true);
  }
  row->set_tooltip(msg->get_str_var("hint").c_str());
  Widget* tooltip_widget = nullptr;
  if (has(*msg, "tooltip_widget", DynamicDataStruct::T_POINTER)) {
    tooltip_widget = static_cast<Widget*>(msg->get_pointer_var("tooltip_widget"));
  }
  if (tooltip_widget) row->set_tooltip_widget(tooltip_widget);
  if (!skin.empty()) {
    row->set_skin(skin);
    if (tooltip_widget) tooltip_widget->set_skin(skin);
  }
  tasks.emplace(name, std::move(row));
  apply_visibility();
}

void TaskStatusApplet::on_update_task(Message* msg) {
  if (refused_from_network(msg)) return;
  TaskRow* row = find_task(msg->get_str_var("name"));
  if (!row) return;
  const int32_t status = msg->get_int_var("status");
  // Only the bar's value is capped: status 130 fills the bar to 100 and the uncapped 130 then
  // hides the row, while 40 shows it at 40.
  const int32_t value = std::min<int32_t>(status, static_cast<int32_t>(TaskRow::kFullScale));
  if (has(*msg, "extra_label", DynamicDataStruct::T_STRING)) {
    row->get_extra_label().set_text(msg->get_str_var("extra_label"));
  }
  if (has(*msg, "tooltip_data", DynamicDataStruct::T_DDS)) {
    row->get_tooltip_data().update_from(msg->get_dynamic_data_struct_var("tooltip_data"));
    row->notify_update();
  }
  row->get_progress_bar().set_val(value);
  // Hidden here whatever the status; the row returns only with an update below 100 that arrives
  // after the loading screen has gone.
  if (loading_screen_shown()) {
    row->hide();
  } else if (status < static_cast<int32_t>(TaskRow::kFullScale)) {
    row->show();
  } else {
    row->hide();
    if (container) container->set_size(0, 0);
  }
  apply_visibility();
}

void TaskStatusApplet::on_remove_task(Message* msg) {
  if (refused_from_network(msg)) return;
  const std::string name = msg->get_str_var("name");
  const auto found = tasks.find(name);
  if (found == tasks.end()) {
    log_error("Tried to remove a non-existing task: " + name + "\n", kLineRemoveUnknown);
    return;
  }
  tasks.erase(found);
  apply_visibility();
}

void TaskStatusApplet::on_show_all(Message* msg) {
  if (refused_from_network(msg)) return;
  show_flag = true;
  if (container) container->show();
}

void TaskStatusApplet::on_hide_all(Message* msg) {
  if (refused_from_network(msg)) return;
  // Updates may still show single rows, but apply_visibility keeps the container hidden until
  // on_show_all sets the flag again.
  show_flag = false;
  if (container) container->hide();
}

void TaskStatusApplet::apply_visibility() {
  if (!container) return;
  // With rows at 30 and 100 only the first is visible and the container shows; once that row is
  // removed, just the hidden one is left and the container hides.
  const bool any_visible = std::any_of(tasks.begin(), tasks.end(),
                                       [](const auto& task) { return task.second->is_visible(); });
  container->show(show_flag && any_visible);
}

bool TaskStatusApplet::loading_screen_shown() {
  if (!LoadingScreen::exists()) return false;
  EntityManager* entities = EntityManager::get_instance();
  const auto* screen =
      entities ? dynamic_cast<const LoadingScreen*>(entities->get_entity(kLoadingScreenName, 0))
               : nullptr;
  return screen && screen->is_shown();
}
