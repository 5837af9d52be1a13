/*
 * Stacks a title bar above a content panel and hides or shows that content on a double-click of
 * the bar or a push of the shade button. Both inputs end in toggle_shading, and the shaded state
 * is not stored: it is read back from the content's visibility. Children added from outside land
 * in the content panel once the constructor is done.
 */
#include "core_engine/gui/widgets/shading_panel.h"

#include <algorithm>
#include <utility>

#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/skin.h"

ShadingPanel::ShadingPanel() {
  icon.set_default_min_size(kIconSize, kIconSize);
  shade_icon.set_default_min_size(kIconSize, kIconSize);
  shade_button.add_child(&shade_icon);
  shade_button.set_allow_focus(false);
  // The title's input goes to the bar below it.
  title.set_skip_on_input(true);
  caption.add_child(&title);
  caption.resize.connect([this] { title.set_size(caption.get_width(), caption.get_height()); });
  title_bar.pack_shrink(&icon);
  title_bar.pack_expand(&caption);
  title_bar.pack_shrink(&shade_button);
  title_bar.mouse_button.connect([this](Event::Mouse_Button* b) {
    // The flag rides on the second release.
    if (b->button_index != 1 || !b->doubleclick) return false;
    toggle_shading();
    return true;
  });
  shade_button.push.connect([this] { toggle_shading(); });
  content.set_skin_item("shading_panel");
  main.pack_shrink(&title_bar);
  main.pack_expand(&content);
  Widget::add_child(&main);
  // From here on add_child sends children to content. The box had to be attached to the widget
  // itself, since it holds content.
  building = false;
  config_widget("ShadingPanel");
  set_skin_item("shading_panel");
  mark_children_as_parts();
}

ShadingPanel::~ShadingPanel() {
  // Members are destroyed before the Widget base, so the box is detached while both are still
  // whole.
  if (main.get_parent() != nullptr) main.unparent();
}

void ShadingPanel::set_title(const std::string& text) {
  title.set_text(text);
}

void ShadingPanel::set_title_justify(int32_t justify) {
  title.set_justify(justify);
  title.queue_redraw();
}

void ShadingPanel::toggle_shading() {
  content.show(!content.is_visible());
  main.resize_childs();
  queue_redraw();
  // Emitted last, so that handlers see the new visibility after the layout has run.
  emit_held(shading_toggled);
}

int32_t ShadingPanel::get_min_width_internal() {
  return std::max(main.get_min_width(), scale_value(default_min_width));
}

int32_t ShadingPanel::get_min_height_internal() {
  return std::max(main.get_min_height(), scale_value(default_min_height));
}

void ShadingPanel::resize_childs_internal() {
  main.set_pos(0, 0);
  main.set_size(width, height);
}

bool ShadingPanel::add_child(Widget* child) {
  if (building) return Widget::add_child(child);
  return content.add_child(child);
}

void ShadingPanel::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  // The "title" key styles the caption panel and the "caption" key styles the label inside it. A
  // part whose key is absent keeps its look.
  const std::pair<const char*, Widget*> parts[] = {
      {"icon", &icon}, {"title", &caption}, {"caption", &title}, {"button", &shade_icon}};
  for (const auto& [key, part] : parts) {
    if (!item->is_var(key)) continue;
    // Nested records, or items the skin holds by pointer.
    if (Skin* held = Skin::get_item_ptr(*item, key)) {
      part->set_skin_internal(held);
    } else if (item->get_var_type(key) == DynamicDataStruct::T_DDS) {
      Skin sub = Skin::get_item(*item, key);
      part->set_skin_internal(&sub);
    }
  }
  queue_redraw();
}
