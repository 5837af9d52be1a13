#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_manager.h"

// The client's resource manager (entity type "client_resource_manager",
// entity "resource_manager":0): the engine's manager with an indicator of
// on-demand downloads. Its task "resources_loading" in "task_status_applet"
// shows the overall progress and the HTTP retriever's transfer rate, and
// its tooltip lists the HTTP downloads of highest priority. It also answers
// "process_update_list" with "update_list_status" {"sync"}.
//
// Threads: the status hook runs where the manager computes its status (its
// own thread) and only builds and posts "update_task"; the tooltip, the
// initialisation and the deinitialisation run on the main thread, which
// owns the widgets.
class ClientResourceManager : public ResourceManager {
 public:
  static constexpr const char* kEntityType = "client_resource_manager";
  static constexpr const char* kTaskName = "resources_loading";
  static constexpr const char* kTooltipId = "resources_loading";
  static constexpr const char* kAppletName = "task_status_applet";
  static constexpr const char* kHttpRetrieverName = "http retriever";
  static constexpr const char* kTooltipSkinItem = "tooltip_window";
  // At most this many downloads are listed in the tooltip.
  static constexpr size_t kMaxTooltipRows = 4;
  // The task stays below full while an HTTP download is pending.
  static constexpr int32_t kPendingCap = 99;
  static constexpr int32_t kComplete = 100;
  // Packed 0xRRGGBBAA: the id and the percentage of a tooltip row.
  static constexpr uint32_t kIdColor = 0xFFFFFFFFu;
  static constexpr uint32_t kPercentColor = 0xFF00FFFFu;
  // The name's colour is given as 0xFFC8C800, whose alpha byte would draw
  // it invisible: the same colour, opaque.
  static constexpr uint32_t kNameColor = 0xFFC8C8FFu;
  static constexpr uint32_t kDescriptionColor = 0xFFC8C8C8u;
  // Players of this privilege level and above also see what each download is.
  static constexpr int32_t kDetailsLevel = 6;
  static constexpr uint32_t kSummaryColor = 0xFFFFFFFFu;

  // The factory of the entity type "client_resource_manager".
  static std::unique_ptr<Entity> create();

  ClientResourceManager();
  // Stops the manager's thread before the members go.
  ~ClientResourceManager() override;

  // The manager's handlers, then "process_update_list", which leaves the
  // message to the manager's own processing afterwards.
  void register_message_handlers() override;
  // The tooltip and the task, then the manager's own creation. Reads "skin"
  // (the skin the tooltip takes when first shown).
  void inner_creation_notify(Message* init_msg) override;
  // Removes the task, runs the manager's own deletion, then unregisters the
  // tooltip and deletes its widgets.
  void inner_deletion_notify() override;

  // Posts "update_task" while the resource lists are ready and
  // `cl_show_resource_loading` is 1.
  void on_load_status(int32_t percentage, const DynamicDataStruct& status) override;

  // The tooltip signal's slot: rebuilds the rows from the status record
  // `data` when `show`; false when the record lists no resources.
  bool build_tooltip(DynamicDataStruct* data, bool show);

  // "" for 0, " V bytes/s" up to 1023, " V/1024 Kb/s" above.
  static std::string speed_text(uint32_t bytes_per_second);

  Window* get_tooltip_window() const { return window.get(); }
  VBox* get_tooltip_box() const { return box.get(); }
  Label* get_summary_label() const { return summary.get(); }
  // The label texts of each tooltip row, in order.
  std::vector<std::vector<std::string>> get_tooltip_rows() const;
  const std::string& get_skin_name() const { return skin_name; }

 private:
  // One line of the tooltip: a box and its labels.
  struct TooltipRow {
    std::unique_ptr<HBox> row;
    std::vector<std::unique_ptr<Label>> labels;
  };

  void on_process_update_list(Message* msg);
  void delete_rows();
  void add_row(const std::vector<std::pair<std::string, uint32_t>>& cells);

  // Declared so that the rows go first, the window last.
  std::unique_ptr<Window> window;
  std::unique_ptr<VBox> box;
  std::unique_ptr<Label> summary;
  std::vector<TooltipRow> rows;
  std::string skin_name;
  Skin skin;
  bool tooltip_registered = false;
};
