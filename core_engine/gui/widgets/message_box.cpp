/*
 * Assembles a message dialog from nested member boxes, with the icon in one and the text and its
 * button in the other, and can run it to an answer in one call. Pushing the button calls
 * `set_done`.
 */
#include "core_engine/gui/widgets/message_box.h"

#include "core_engine/gui/widgets/pop_up_icons.h"
#include "core_engine/gui/widgets/skin.h"

namespace {

constexpr int32_t kSeparation = 10;

}  // namespace

MessageBox::MessageBox() : icon(std::make_unique<PixPanel>(PopUpIcons::kMessageIcon)) {
  set_title("Message");
  add_child(&main_box);
  main_box.pack_shrink(&left_box);
  main_box.pack_expand(&right_box);
  left_box.pack_shrink(icon.get());
  right_box.pack_expand(&label);
  right_box.pack_shrink(&button);
  main_box.set_separation(kSeparation);
  left_box.set_separation(kSeparation);
  right_box.set_separation(kSeparation);
  label.set_default_min_size(200, 1);
  label.set_size(200, 10);
  label.set_scrollbar_enabled(false);
  button.set_text("Accept");
  button.push.connect([this] { set_done(); });
  mark_children_as_parts();
}

MessageBox::MessageBox(const std::string& text) : MessageBox() {
  if (!text.empty()) set_text(text);
}

MessageBox::~MessageBox() {
  // The icon is destroyed and the other parts are detached, inner ones first, while every box
  // still exists.
  icon.reset();
  button.unparent();
  label.unparent();
  right_box.unparent();
  left_box.unparent();
  main_box.unparent();
}

void MessageBox::quick_display(Widget* parent, const std::string& text, const Skin* skin) {
  // The box lives on the stack, so leaving this function destroys it; the wait has to happen in
  // here.
  MessageBox box(text);
  if (skin != nullptr) box.set_skin(*skin, true);
  if (parent != nullptr) parent->add_child(&box);
  box.iterate_until_okey();
}
