#pragma once

#include <cstdint>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/ts_managed_object.h"

// Base of engine objects built from resources, which may exist before their
// data has arrived. A copy or variant of another object follows that one's
// load state through copy_load_state.
//
// The count is atomic; the rest belongs to the thread that completes loads
// (the main thread).
class LoadableObject : public ITSManagedObject, public sigc::trackable {
 public:
  // Carries the object whose load is announced.
  using LoadedSignal = sigc::signal<void, LoadableObject*>;

  explicit LoadableObject(int32_t resource_id);
  ~LoadableObject() override;
  LoadableObject(const LoadableObject&) = delete;
  LoadableObject& operator=(const LoadableObject&) = delete;

  // Marks this object loaded with the source's resource id, runs load, then
  // tells the waiters once: every slot is disconnected afterwards, so a
  // later announcement reaches only those connected since.
  void on_resource_loaded(LoadableObject* source);
  // Follows the source: a loaded source marks this object loaded without
  // load; otherwise this object waits on the source's loaded signal until
  // either of them dies. The resource id becomes the source's. A source
  // that already waits on this object, directly or through others, is
  // refused with a log line and nothing changes.
  void copy_load_state(LoadableObject* source);

  bool is_loaded() const { return loaded; }
  void set_loaded(bool on) { loaded = on; }
  int32_t get_resource_id() const { return resource_id; }
  void set_resource_id(int32_t id) { resource_id = id; }
  LoadedSignal& get_loaded_signal() { return loaded_signal; }

 protected:
  // The subclass's work when the data is in; `source` is the object whose
  // load is announced. The base does nothing.
  virtual void load(LoadableObject* source);

 private:
  // Whether this object waits, directly or through others, on `target`.
  bool waits_on(const LoadableObject* target) const;

  bool loaded = false;
  int32_t resource_id;
  LoadedSignal loaded_signal;
  // Not-yet-loaded objects this one waits on, and the objects waiting on
  // this one; kept in step with the loaded signal's connections.
  std::vector<LoadableObject*> sources;
  std::vector<LoadableObject*> followers;
};
