/*
 * Builds a file chooser out of lists, text fields and a filter menu, and keeps them in step with
 * one directory listing. A move to another folder or a valid choice of filter ends in fill_lists,
 * which rebuilds both lists and the path field. Picking a file only writes its name into the name
 * field; get_file joins the two fields' texts when asked. Key events from the lists and the outer
 * box drive a type-ahead search over the file names currently shown.
 */
#include "core_engine/gui/widgets/file_selection_pop_up.h"

#include <algorithm>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"

namespace {

constexpr int32_t kSeparation = 4;

// Only the letters a to z: names are bytes, not text of a language.
char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_ascii(const std::string& text) {
  std::string out = text;
  // The lambda picks the char overload; the bare name would be ambiguous to std::transform.
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lower_ascii(c); });
  return out;
}

// The length test keeps the unsigned subtraction from wrapping. "Photo.PNG" against ".png"
// compares the 4 characters from index 5, ".PNG", in lower case and matches.
bool ends_with_ignoring_case(const std::string& name, const std::string& extension) {
  if (name.size() < extension.size()) return false;
  return lower_ascii(name.substr(name.size() - extension.size())) == lower_ascii(extension);
}

}  // namespace

std::string& FileSelectionPopUp::last_directory() {
  static std::string value;
  return value;
}

// Holds the stored form with its dot, such as ".png"; empty means no filtering.
std::string& FileSelectionPopUp::last_filter_extension() {
  static std::string value;
  return value;
}

FileSelectionPopUp::FileSelectionPopUp() {
  allow_resize(true);
  add_child(&outer_box);
  outer_box.set_separation(kSeparation);
  up_button.set_text("<-");
  path_row.pack_shrink(&up_button);
  path_row.pack_expand(&path_field);
  lists_row.set_separation(kSeparation);
  directory_list.set_default_min_size(200, 200);
  file_list.set_default_min_size(400, 200);
  lists_row.pack_shrink(&directory_list);
  lists_row.pack_expand(&file_list);
  filter_row.pack_expand(&filter_menu);
  cancel_button.set_text("Cancel");
  accept_button.set_text("Open");
  button_row.pack_shrink(&cancel_button);
  button_row.pack_shrink(&accept_button);
  outer_box.pack_shrink(&path_row);
  outer_box.pack_shrink(&extra_row);
  outer_box.pack_expand(&lists_row);
  outer_box.pack_shrink(&file_name_field);
  outer_box.pack_shrink(&filter_row);
  outer_box.pack_shrink(&button_row);

  up_button.push.connect([this] { set_dir(".."); });
  directory_list.execute_row.connect(
      [this](int32_t row) { set_dir(directory_list.get_item_text(row)); });
  file_list.select_row.connect(
      [this](int32_t row) { file_name_field.set_text(file_list.get_item_text(row)); });
  // The name goes into the field before finish, because get_file reads it from there.
  file_list.execute_row.connect([this](int32_t row) {
    file_name_field.set_text(file_list.get_item_text(row));
    finish(OK_PRESSED);
  });
  accept_button.push.connect([this] { finish(OK_PRESSED); });
  cancel_button.push.connect([this] { finish(CANCEL_PRESSED); });
  filter_menu.option_selected.connect([this](int32_t index) { choose_filter(index); });
  const auto keys = [this](Event* event) { return key_handler(event); };
  directory_list.input.connect(keys);
  file_list.input.connect(keys);
  outer_box.input.connect(keys);

  // Takes index 0, the initial current_filter, so a remembered filter that is never added here
  // leaves all files shown.
  add_extension_filter("", "All Files");
  // Goes to the listing directly, so last_directory is written only by a later set_dir.
  listing.change_directory(last_directory().empty() ? "." : last_directory());
  fill_lists();
  set_size(600, 400);
  // Stays the result unless finish stores another one.
  status = CANCEL_PRESSED;
  mark_children_as_parts();
}

// The parts are members and die right after this body, before the base class, so each leaves the
// widget tree first.
FileSelectionPopUp::~FileSelectionPopUp() {
  for (Widget* w : std::initializer_list<Widget*>{
           &up_button, &path_field, &directory_list, &file_list, &file_name_field, &filter_menu,
           &cancel_button, &accept_button, &path_row, &extra_row, &lists_row, &filter_row,
           &button_row, &outer_box}) {
    w->unparent();
  }
}

void FileSelectionPopUp::finish(int32_t new_status) {
  status = new_status;
  set_done();
}

void FileSelectionPopUp::set_dir(const std::string& path) {
  listing.change_directory(path);
  // Remembers the path the listing reports, since the argument may be relative, such as "..".
  last_directory() = listing.get_path();
  fill_lists();
}

// Reads the path field, not the listing, so the result follows whatever text the fields hold at
// the call.
std::string FileSelectionPopUp::get_file() const {
  const std::string path = path_field.get_text();
  const std::string name = file_name_field.get_text();
  if (path.empty() || name.empty()) return {};
  return path + "/" + name;
}

std::string FileSelectionPopUp::get_file_extension() const {
  const std::string name = file_name_field.get_text();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Menu options and filter_extensions grow together, so a menu index is also an index into the
// vector. With ".png" remembered, adding "png" stores ".png", selects that entry and refills the
// lists.
void FileSelectionPopUp::add_extension_filter(const std::string& extension,
                                              const std::string& description) {
  const std::string stored = extension.empty() ? std::string() : "." + extension;
  filter_menu.add_option(extension.empty() ? description : description + ": (*." + extension + ")");
  filter_extensions.push_back(stored);
  if (stored == last_filter_extension()) {
    current_filter = static_cast<int32_t>(filter_extensions.size()) - 1;
    filter_menu.select_option(current_filter);
    fill_lists();
  }
}

std::string FileSelectionPopUp::get_current_extension_filter() const {
  if (current_filter < 0 || current_filter >= static_cast<int32_t>(filter_extensions.size())) {
    return {};
  }
  return filter_extensions[static_cast<size_t>(current_filter)];
}

void FileSelectionPopUp::choose_filter(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(filter_extensions.size())) return;
  current_filter = index;
  last_filter_extension() = filter_extensions[static_cast<size_t>(index)];
  fill_lists();
}

// The filter applies to files only; folders are all listed. The name field is left alone, so a
// name survives a change of folder.
void FileSelectionPopUp::fill_lists() {
  directory_list.clear_all();
  file_list.clear_all();
  const std::string extension = get_current_extension_filter();
  for (const std::string& name : listing.files) {
    if (extension.empty() || ends_with_ignoring_case(name, extension)) file_list.add_item(name);
  }
  for (const std::string& name : listing.directories) directory_list.add_item(name);
  path_field.set_text(listing.get_path());
}

// Selects the first match from the top. `prefix` must already be in lower case, as only the row
// text is lowered here.
bool FileSelectionPopUp::select_prefix(const std::string& prefix) {
  for (int32_t row = 0; row < file_list.get_item_count(); ++row) {
    const std::string text = lower_ascii(file_list.get_item_text(row));
    if (text.compare(0, prefix.size(), prefix) == 0) {
      file_list.select(row);
      return true;
    }
  }
  return false;
}

bool FileSelectionPopUp::key_handler(Event* event) {
  if (event == nullptr || event->type != KEY || !event->key.pressed) return false;
  // Keys that type nothing (arrows, modifiers) are left to the widgets.
  const auto typed = static_cast<char>(event->key.ascii & 0xFF);
  if (event->key.ascii == 0) return false;
  // The timer restarts at each typed key, so the limit applies to the pause between two keys, not
  // to the whole prefix.
  if (type_timer.get_time() > kTypeAheadMs) typed_prefix.clear();
  type_timer.reset();
  type_timer.start();
  typed_prefix += lower_ascii(typed);
  // A letter that breaks the match starts a new search: after "re", an "x" tries "rex" and, if no
  // file fits, "x" alone. The key counts as handled even when that finds nothing.
  if (!select_prefix(typed_prefix)) {
    typed_prefix.clear();
    typed_prefix += lower_ascii(typed);
    select_prefix(typed_prefix);
  }
  return true;
}
