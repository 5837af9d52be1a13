#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/skin.h"
#include "tools/internal/applets/task_status_applet/task_row.h"

class Screen;

// The entity "task_status_applet":0: a horizontal strip of background tasks
// on the screen, one TaskRow per task name. Created with {"parent": the
// screen (a Screen pointer)}; start-up then hands it the GUI skin through
// set_skin.
//
// Messages:
// - "add_task" {"name" (not empty), "label", "hint", "tooltip_widget"
//   (Widget pointer, optional)}: a new row, hidden until its first update;
// - "update_task" {"name", "status" (percent), "extra_label" (optional),
//   "tooltip_data" (record, optional)}: a row below 100 % shows, one at 100 %
//   or more hides; no row shows while the loading screen is up;
// - "remove_task" {"name"}; "show_all" and "hide_all" switch the strip.
// The strip shows only after "show_all", and then only while a row shows.
// None of these is taken from the network: a task message could carry a
// widget pointer, and the server has no task of its own here.
// Main thread only.
class TaskStatusApplet : public NativeAppEntity {
 public:
  static constexpr const char* kEntityType = "task_status_applet";
  static constexpr const char* kModule = "Task Status Applet";
  static constexpr const char* kSource =
      "tools/internal/applets/task_status_applet/task_status_applet";
  // The strip stands above the screen's ordinary children.
  static constexpr int32_t kContainerPriority = 3;

  // The factory of the entity type "task_status_applet".
  static std::unique_ptr<Entity> create();

  TaskStatusApplet();
  ~TaskStatusApplet() override;

  void register_message_handlers() override;
  // Makes the container and puts it on the init message's "parent".
  void on_created(Message* init_msg) override;
  // Adds the container to the screen; null is ignored.
  void set_screen(Screen* screen) override;
  // Deletes every row and the container.
  void on_destroy() override;

  // Loads the skin of that name and, when it is not empty, gives it to
  // every row.
  void set_skin(const std::string& name);
  const std::string& get_skin_name() const { return skin_name; }
  const Skin& get_skin() const { return skin; }

  // Null before on_created and after on_destroy.
  HBox* get_container() const { return container.get(); }
  // Null for a name without a row.
  TaskRow* find_task(const std::string& name) const;
  size_t get_task_count() const { return tasks.size(); }
  bool is_show_all() const { return show_flag; }

 private:
  void on_add_task(Message* msg);
  void on_update_task(Message* msg);
  void on_remove_task(Message* msg);
  void on_show_all(Message* msg);
  void on_hide_all(Message* msg);
  // Hidden while the show flag is off; else shown when a row is visible.
  void apply_visibility();
  static bool loading_screen_shown();

  // Before the rows: they are its children and go first.
  std::unique_ptr<HBox> container;
  std::unordered_map<std::string, std::unique_ptr<TaskRow>> tasks;
  Skin skin;
  std::string skin_name;
  bool show_flag = false;
};
