#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/option_menu.h"
#include "core_engine/gui/widgets/pop_up_base.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/platform/directory_listing.h"

struct Event;

// A file chooser: a folder list, a file list filtered by extension, a name
// field and a path field, with type-ahead search in the file list. The last
// folder and the last chosen filter are kept for the next chooser of the
// process. Main thread only.
class FileSelectionPopUp : public PopUpBase {
 public:
  static constexpr int32_t OK_PRESSED = 0;
  static constexpr int32_t CANCEL_PRESSED = 1;
  // Typed letters within this many milliseconds extend the search.
  static constexpr int64_t kTypeAheadMs = 2000;

  FileSelectionPopUp();
  ~FileSelectionPopUp() override;

  // Moves to `path` (relative ones from the current folder).
  void set_dir(const std::string& path);
  std::string get_dir() const { return listing.get_path(); }
  // The path and the name joined by "/"; empty when either is empty.
  std::string get_file() const;
  // After the name's last dot; empty without one or when it is the first
  // character.
  std::string get_file_extension() const;
  // `extension` without its dot; empty lets every file through.
  void add_extension_filter(const std::string& extension, const std::string& description);
  std::string get_current_extension_filter() const;
  int32_t get_status() const { return status; }

  bool key_handler(Event* event) override;

  StringList& get_directory_list() { return directory_list; }
  StringList& get_file_list() { return file_list; }
  Text& get_file_name_field() { return file_name_field; }
  Text& get_path_field() { return path_field; }
  OptionMenu& get_filter_menu() { return filter_menu; }
  Button& get_accept_button() { return accept_button; }
  Button& get_cancel_button() { return cancel_button; }
  Button& get_up_button() { return up_button; }
  // The empty row offered for extra widgets.
  HBox& get_extra_row() { return extra_row; }

  // Kept between choosers; tests reset them.
  static std::string& last_directory();
  static std::string& last_filter_extension();

 private:
  void fill_lists();
  void choose_filter(int32_t index);
  bool select_prefix(const std::string& prefix);
  void finish(int32_t new_status);

  DirectoryListing listing;
  StringList directory_list;
  StringList file_list;
  Text file_name_field;
  Text path_field;
  OptionMenu filter_menu;
  std::vector<std::string> filter_extensions;
  int32_t current_filter = 0;
  int32_t status = CANCEL_PRESSED;
  Button accept_button;
  Button cancel_button;
  Button up_button;
  std::string typed_prefix;
  Chronometer type_timer;
  VBox outer_box;
  HBox path_row;
  HBox extra_row;
  HBox lists_row;
  HBox filter_row;
  HBox button_row;
};
