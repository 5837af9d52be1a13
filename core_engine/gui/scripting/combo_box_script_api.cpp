/*
 * Registers the combo box's text field with script_watch_widget before handing it out.
 */
#include "core_engine/gui/scripting/combo_box_script_api.h"

#include "core_engine/gui/scripting/widget_script_api.h"

Text* get_text(ComboBox* self, lua_State* L) {
  Text* field = self->get_text();
  script_watch_widget(L, field, "Text");
  return field;
}
