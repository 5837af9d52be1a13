#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "game_engine/objects/body/bindable_object.h"

// The objects bound to a body, each under a name; the container owns them.
class BindableObjectContainer {
 public:
  using Entries = std::map<std::string, std::unique_ptr<BindableObject>>;

  BindableObjectContainer();
  BindableObjectContainer(const BindableObjectContainer&) = delete;
  BindableObjectContainer& operator=(const BindableObjectContainer&) = delete;
  virtual ~BindableObjectContainer();

  // Null for a name without object.
  BindableObject* find(const std::string& name) const;
  // Takes the object under the name, destroying the one it replaces.
  BindableObject& add(const std::string& name, std::unique_ptr<BindableObject> object);
  // False when nothing is bound under the name.
  bool remove(const std::string& name);
  // Destroys every object and forgets every name; the container stays
  // usable.
  void clear();

  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
  const Entries& get_entries() const { return entries; }

 private:
  Entries entries;
};
