/*
 * Builds a section that folds: a header row with a toggle and a title, a content area below it and
 * an action button at the end. The toggle only shows or hides the content, so the header and the
 * action stay. Once construction is over, add_child puts children into the content, while the
 * setters copy the look of a given button or label onto the section's own parts.
 */
#include "core_engine/gui/widgets/fold_box.h"

#include "core_engine/misc/basic_types/counted_ptr.h"

namespace {

// Released: the section is open (a mark pointing down); pushed: folded (a
// mark pointing right).
const char* const kOpenMark[] = {
    "9 9 2 1",   "  c None",  "# c #303030", "         ", "         ", "#########",
    " ####### ", "  #####  ", "   ###   ",   "    #    ", "         ", "         ",
};
// An XPM image like the one above: size line, two colours, then nine rows of nine pixels.
const char* const kFoldedMark[] = {
    "9 9 2 1",   "  c None",  "# c #303030", "  #      ", "  ##     ", "  ###    ",
    "  ####   ", "  #####  ", "  ####   ",   "  ###    ", "  ##     ", "  #      ",
};

}  // namespace

FoldBox::FoldBox() : toggle(kOpenMark, kFoldedMark) {
  header.pack_shrink(&toggle);
  header.pack_expand(&title);
  pack_shrink(&header);
  pack_expand(&content);
  pack_shrink(&action);
  // From here on add_child fills the content, so the section's own rows are packed before this.
  building = false;
  toggle.toggled.connect([this] { content.show(!toggle.is_pushed()); });
  config_widget("FoldBox");
  mark_children_as_parts();
}

// Parts are members, so those still in a tree are detached before they are destroyed.
FoldBox::~FoldBox() {
  for (Widget* part : {static_cast<Widget*>(&header), static_cast<Widget*>(&content),
                       static_cast<Widget*>(&action), static_cast<Widget*>(&toggle),
                       static_cast<Widget*>(&title)}) {
    if (part->get_parent() != nullptr) part->unparent();
  }
}

bool FoldBox::add_child(Widget* child) {
  if (building) return VBox::add_child(child);
  return content.add_child(child);
}

// Takes text, styles and label colours only; handlers connected to `source` are not carried over.
void FoldBox::set_action(const Button& source) {
  if (&source == &action) return;
  action.set_text(source.get_text());
  action.set_style_normal(source.get_style_normal());
  action.set_style_over(source.get_style_over());
  action.set_style_pressed(source.get_style_pressed());
  action.set_style_disabled(source.get_style_disabled());
  action.set_label_color_normal(source.get_label_color_normal());
  action.set_label_color_over(source.get_label_color_over());
  action.set_label_color_pressed(source.get_label_color_pressed());
  action.queue_redraw();
}

// The text comes through the provider alone; a source without one leaves the title's current
// provider in place.
void FoldBox::set_title(const Label& source) {
  if (&source == &title) return;
  title.set_justify(source.get_justify());
  title.set_show_dots(source.is_show_dots());
  title.set_use_richtext(source.is_rich_text());
  title.set_max_visible_length(source.get_max_visible_length());
  title.set_font(source.get_font());
  title.set_color(source.get_color());
  title.set_shadow(source.get_shadow());
  title.set_shadow_color(source.get_shadow_color());
  title.set_vseparation(source.get_vseparation());
  title.set_hseparation(source.get_hseparation());
  title.set_text_crop_mode(source.get_text_crop_mode());
  title.set_text_scale(source.get_text_scale());
  // Shared: the title takes a reference of its own.
  if (ITextProvider* provider = source.get_text_provider()) {
    counted_add_ref(provider);
    title.set_text_provider(provider);
  }
}
