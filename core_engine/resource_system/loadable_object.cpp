#include "core_engine/resource_system/loadable_object.h"

LoadableObject::LoadableObject(int32_t resource_id) : resource_id(resource_id) {}

LoadableObject::~LoadableObject() {
  // Waiters on this object are let go; this object's own waiting ends with
  // the tracker.
  loaded_signal.clear();
}

void LoadableObject::on_resource_loaded(LoadableObject* source) {
  loaded = true;
  if (source) resource_id = source->resource_id;
  load(source);
  // A waiter that is itself loadable announces in turn, so a chain of copies
  // completes in order.
  loaded_signal.emit(source);
  loaded_signal.clear();
}

void LoadableObject::copy_load_state(LoadableObject* source) {
  if (!source || source == this) return;
  if (source->loaded) {
    loaded = true;
  } else {
    source->loaded_signal.connect(sigc::mem_fun(*this, &LoadableObject::on_resource_loaded));
  }
  resource_id = source->resource_id;
}

void LoadableObject::load(LoadableObject* source) {}
