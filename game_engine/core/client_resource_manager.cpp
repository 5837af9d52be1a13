/*
 * Adds a download indicator to the engine's resource manager. Creation builds the tooltip widgets,
 * connects build_tooltip to the tooltip's signal and adds a task to the applet. From then on
 * on_load_status reduces each status record to one progress value and posts it together with the
 * record, without touching a widget. build_tooltip turns such a record into sorted rows, replacing
 * those of the previous showing. Deletion takes these steps back, with the window going last
 * because the other widgets sit inside it.
 */
#include "game_engine/core/client_resource_manager.h"

#include <algorithm>
#include <utility>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/retrievers/http/http_retriever.h"
#include "game_engine/core/game_core.h"

namespace {

constexpr const char* kModule = "ClientResourceManager";
constexpr const char* kSource = "game_engine/core/client_resource_manager";

// One HTTP download of a status record, as the tooltip orders them.
struct Download {
  size_t index;
  int32_t percentage;
  int32_t priority;
};

// A list shorter than the id list yields 0 for its missing entries instead of a read past the end.
int32_t int_at(const std::vector<int32_t>& list, size_t index) {
  return index < list.size() ? list[index] : 0;
}

// Entry `index` of the text list `key`; empty when either is missing.
std::string text_at(const DynamicDataStruct& status, const char* key, size_t index) {
  if (!status.is_var(key) || status.get_var_type(key) != DynamicDataStruct::T_STRING_ARRAY) {
    return {};
  }
  const std::vector<std::string>& list = status.get_string_array_var(key);
  return index < list.size() ? list[index] : std::string();
}

// Whether the running game's player may see the names and descriptions.
bool shows_details() {
  EntityManager* manager = EntityManager::get_instance();
  // Without an entity manager, or without a "game_core" entity of type GameCore, the details stay
  // hidden.
  const auto* core =
      manager ? dynamic_cast<GameCore*>(manager->get_entity("game_core", 0)) : nullptr;
  return core && core->get_player_privilege_level() >= ClientResourceManager::kDetailsLevel;
}

// The retriever name of entry `index`, or null when its retriever index
// lies outside "retriever_names".
const std::string* retriever_of(const DynamicDataStruct& status, size_t index) {
  // The lookup has two steps: retriever_list[index] gives a position in retriever_names. With the
  // list {1, 0} and the names {"a", "b"}, entry 0 gives "b". The result points into the record, so
  // it must not outlive it.
  const std::vector<int32_t>& retrievers = status.get_int_array_var("retriever_list");
  const std::vector<std::string>& names = status.get_string_array_var("retriever_names");
  if (index >= retrievers.size()) return nullptr;
  const int32_t at = retrievers[index];
  if (at < 0 || static_cast<size_t>(at) >= names.size()) return nullptr;
  return &names[static_cast<size_t>(at)];
}

}  // namespace

std::unique_ptr<Entity> ClientResourceManager::create() {
  return std::make_unique<ClientResourceManager>();
}

ClientResourceManager::ClientResourceManager() = default;

ClientResourceManager::~ClientResourceManager() {
  // The thread calls the status hook of this class. The window takes its
  // registration with it.
  stop_and_flush();
}

void ClientResourceManager::register_message_handlers() {
  ResourceManager::register_message_handlers();
  add_message_handler("process_update_list", &ClientResourceManager::on_process_update_list, false);
}

void ClientResourceManager::inner_creation_notify(Message* init_msg) {
  window = std::make_unique<Window>(true);
  window->set_show_titlebar(false);
  window->set_dockable(false);
  box = std::make_unique<VBox>();
  // The window gets a bare pointer while the unique_ptr members keep ownership. The summary label
  // is left out of the box here; build_tooltip packs it after the rows.
  window->add_child(box.get());
  summary = std::make_unique<Label>();

  window->set_skin_item(kTooltipSkinItem);
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    TooltipRegistry& registry = dispatcher->get_tooltip_registry();
    registry.register_widget(window.get(), kTooltipId);
    registry.get_signal(kTooltipId)
        .connect(sigc::mem_fun(*this, &ClientResourceManager::build_tooltip));
    // Tells inner_deletion_notify that there is a registration to take back; it stays false when
    // no dispatcher existed.
    tooltip_registered = true;
  } else {
    log_message("No input dispatcher: the download list has no tooltip\n", kModule, Logger::WARNING,
                kSource, __LINE__);
  }

  auto* task = new Message;
  task->set_str_var("name", kTaskName);
  task->set_str_var("label", "Downloading:");
  task->set_str_var("hint", "On demand resource loading");
  // The message carries the window as a plain pointer, so the window has to stay alive while the
  // task uses it. This is why remove_task is sent before any widget is deleted.
  task->set_pointer_var("tooltip_widget", window.get());
  send_message("add_task", kAppletName, 0, task);

  if (init_msg && init_msg->is_var("skin") &&
      init_msg->get_var_type("skin") == DynamicDataStruct::T_STRING) {
    // Only the name is kept here; the skin itself is loaded by the first build_tooltip call that
    // shows the tooltip.
    skin_name = init_msg->get_str_var("skin");
  }
  ResourceManager::inner_creation_notify(init_msg);
}

void ClientResourceManager::inner_deletion_notify() {
  auto* task = new Message;
  task->set_str_var("name", kTaskName);
  send_message("remove_task", kAppletName, 0, task);
  ResourceManager::inner_deletion_notify();
  if (tooltip_registered) {
    // Only while the id still names this window.
    EventImportBase* dispatcher = EventImportBase::get_instance();
    if (dispatcher && dispatcher->get_tooltip_registry().find(kTooltipId) == window.get()) {
      dispatcher->get_tooltip_registry().unregister_widget(kTooltipId);
    }
    tooltip_registered = false;
  }
  // Children go before their containers: rows and summary, then the box, then the window.
  delete_rows();
  summary.reset();
  box.reset();
  window.reset();
}

void ClientResourceManager::on_load_status(int32_t percentage, const DynamicDataStruct& status) {
  if (!is_ready()) return;
  bool http_pending = false;
  const size_t count = status.get_int_array_var("resource_id_list").size();
  // One HTTP entry is enough to count as pending, so the scan stops at the first.
  for (size_t i = 0; i < count && !http_pending; ++i) {
    const std::string* name = retriever_of(status, i);
    http_pending = name && *name == kHttpRetrieverName;
  }
  int show = 0;
  if (!GlobalVars::read_locked_int("cl_show_resource_loading", show) || show != 1) return;

  auto* update = new Message;
  update->set_str_var("name", kTaskName);
  // With an HTTP download pending, 40 is shown as 40 and 100 as 99. With none pending the task
  // shows 100, even if the manager reports 40 for its other resources.
  update->set_int_var("status", http_pending ? std::min(percentage, kPendingCap) : kComplete);
  if (auto* http = dynamic_cast<HTTPRetriever*>(find_retriever(kHttpRetrieverName))) {
    update->set_str_var("extra_label", speed_text(http->get_bytes_last_second()).c_str());
  }
  update->set_dynamic_data_struct_var("tooltip_data", &status);
  // The main thread reads it: nothing of it may stay shared with this one.
  update->detach_data();
  send_message("update_task", kAppletName, 0, update);
}

// The leading space sets the text off from the label before it. The division drops the remainder:
// 1023 gives " 1023 bytes/s", while 1024 and 2047 both give " 1 Kb/s".
std::string ClientResourceManager::speed_text(uint32_t bytes_per_second) {
  if (bytes_per_second == 0) return "";
  if (bytes_per_second <= 1023) return " " + std::to_string(bytes_per_second) + " bytes/s";
  return " " + std::to_string(bytes_per_second / 1024) + " Kb/s";
}

bool ClientResourceManager::build_tooltip(DynamicDataStruct* data, bool show) {
  // Hiding changes nothing: the rows stay as they are until the next showing replaces them.
  if (!show) return true;
  if (!window || !box || !summary) return false;
  if (skin.empty() && !skin_name.empty()) {
    skin = SkinLoader::load_skin(skin_name);
    // Clearing the name makes this a single attempt: a skin that comes back empty is not loaded
    // again, and get_skin_name returns an empty string from here on.
    skin_name.clear();
  }
  delete_rows();
  window->set_size(1, 1);
  // The old rows are gone by now, so a record without the id list leaves no outdated downloads in
  // the box.
  if (!data || !data->is_var("resource_id_list")) return false;

  const std::vector<int32_t>& ids = data->get_int_array_var("resource_id_list");
  const std::vector<int32_t>& percentages = data->get_int_array_var("percentage_list");
  const std::vector<int32_t>& priorities = data->get_int_array_var("priority_list");
  std::vector<Download> downloads;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string* name = retriever_of(*data, i);
    if (name && *name != kHttpRetrieverName) continue;
    // The position in the record is kept because sorting reorders the downloads, while the ids,
    // names and descriptions are still looked up by it.
    downloads.push_back({i, int_at(percentages, i), int_at(priorities, i)});
  }
  // Higher priority comes first, then higher percentage; full ties keep the record's order. As
  // (priority, percentage), (1, 90), (5, 10), (5, 60) becomes (5, 60), (5, 10), (1, 90).
  std::stable_sort(downloads.begin(), downloads.end(), [](const Download& a, const Download& b) {
    return a.priority != b.priority ? a.priority > b.priority : a.percentage > b.percentage;
  });
  // Cut only after sorting, so that the rows dropped are the lowest ranked ones.
  if (downloads.size() > kMaxTooltipRows) downloads.resize(kMaxTooltipRows);
  const bool details = shows_details();
  for (const Download& d : downloads) {
    std::vector<std::pair<std::string, uint32_t>> cells{
        {std::to_string(ids[d.index]), kIdColor},
        {"(" + std::to_string(d.percentage) + "%)", kPercentColor}};
    if (details) {
      cells.emplace_back(text_at(*data, "name_list", d.index), kNameColor);
      cells.emplace_back(text_at(*data, "description_list", d.index), kDescriptionColor);
    }
    add_row(cells);
  }

  // The count comes from the record and not from the rows, so it can be larger than the number of
  // downloads listed.
  summary->set_text(std::to_string(data->get_int_var("loading_count")) + " resources loading");
  summary->set_color(RGBA_Color(kSummaryColor));
  // From the second showing on, the label is still in the box, ahead of the new rows. Taking it
  // out and packing it again puts it back below them.
  if (summary->get_parent()) summary->unparent();
  box->pack_shrink(summary.get());

  if (!skin.empty()) window->set_skin(skin);
  return true;
}

std::vector<std::vector<std::string>> ClientResourceManager::get_tooltip_rows() const {
  std::vector<std::vector<std::string>> out;
  for (const TooltipRow& row : rows) {
    std::vector<std::string> texts;
    for (const auto& label : row.labels) texts.push_back(label->get_text());
    out.push_back(std::move(texts));
  }
  return out;
}

void ClientResourceManager::on_process_update_list(Message* msg) {
  // The request goes first, so the "sync" value in the answer is read after it was made.
  request_pending_updates();
  auto* answer = new Message;
  answer->set_bool_var("sync", is_update_list_synced());
  send_message("update_list_status", msg->get_sender_name(), msg->get_sender_instance(), answer);
}

// Clearing destroys each TooltipRow, whose members go in reverse order of declaration. The order
// therefore depends on `labels` being declared after `row` in the struct.
void ClientResourceManager::delete_rows() {
  // The labels first, then the boxes that hold them.
  rows.clear();
}

void ClientResourceManager::add_row(const std::vector<std::pair<std::string, uint32_t>>& cells) {
  TooltipRow line;
  line.row = std::make_unique<HBox>();
  for (const auto& [text, color] : cells) {
    auto label = std::make_unique<Label>();
    label->set_text(text);
    label->set_color(RGBA_Color(color));
    line.row->pack_shrink(label.get());
    line.labels.push_back(std::move(label));
  }
  box->pack_shrink(line.row.get());
  // Moving the line moves only the owning pointers. The widgets keep their addresses, so the
  // pointers held by the boxes stay valid, also when `rows` grows.
  rows.push_back(std::move(line));
}
