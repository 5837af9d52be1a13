/*
 * Builds a modal question from nested boxes: the icon in a left column, the message above a row of
 * buttons in a right one. Each button's push runs answer, which stores the choice and ends the
 * dialog.
 */
#include "core_engine/gui/widgets/dialog_ok_cancel.h"

#include "core_engine/gui/widgets/pop_up_icons.h"

namespace {

constexpr int32_t kColumnSeparation = 10;
constexpr int32_t kButtonSeparation = 5;
constexpr int32_t kIconSize = 32;

}  // namespace

DialogOkCancel::DialogOkCancel() : icon(std::make_unique<PixPanel>(PopUpIcons::kDialogIcon)) {
  set_title("Dialog");
  add_child(&main_box);
  main_box.pack_shrink(&left_box);
  main_box.pack_expand(&right_box);
  main_box.set_separation(kColumnSeparation);
  left_box.set_separation(kColumnSeparation);
  right_box.set_separation(kColumnSeparation);
  icon->set_default_min_size(kIconSize, kIconSize);
  left_box.pack_shrink(icon.get());
  label.set_default_min_size(200, 1);
  label.set_size(200, 10);
  label.set_scrollbar_enabled(false);
  right_box.pack_expand(&label);
  right_box.pack_shrink(&button_row);
  button_row.set_separation(kButtonSeparation);
  // The expanding separators share the spare width on both sides, which keeps the two buttons
  // together in the middle.
  button_row.pack_expand(&left_separator);
  button_row.pack_shrink(&ok_button);
  button_row.pack_shrink(&cancel_button);
  button_row.pack_expand(&right_separator);
  ok_button.set_text("  Ok  ");
  cancel_button.set_text(" Cancel ");
  ok_button.push.connect([this] { answer(OK); });
  cancel_button.push.connect([this] { answer(CANCEL); });
  cancel_button.grab_focus();
  mark_children_as_parts();
}

DialogOkCancel::~DialogOkCancel() {
  // The icon is on the heap and goes while left_box still stands. The other parts are members and
  // are detached from the innermost outwards.
  icon.reset();
  cancel_button.unparent();
  ok_button.unparent();
  right_separator.unparent();
  left_separator.unparent();
  label.unparent();
  button_row.unparent();
  right_box.unparent();
  left_box.unparent();
  main_box.unparent();
}

void DialogOkCancel::set_button_label(int32_t which, const std::string& text) {
  if (which == OK) ok_button.set_text(text);
  if (which == CANCEL) cancel_button.set_text(text);
}

void DialogOkCancel::answer(int32_t option) {
  // Stored first, so the choice is in place once the dialog counts as done.
  selected = option;
  set_done();
}
