/*
 * Adapts two label setters for scripts: one adds a reference before handing the provider over, the
 * other casts away const.
 */
#include "core_engine/gui/scripting/label_script_api.h"

#include "core_engine/misc/basic_types/counted_ptr.h"

void set_text_provider(Label* self, ITextProvider* provider) {
  if (provider == nullptr) return;
  counted_add_ref(provider);
  // Takes over the reference just added.
  self->set_text_provider(provider);
}

void set_config_item(Label* self, const ConfigItem* item) {
  self->set_config_item(const_cast<ConfigItem*>(item));
}
