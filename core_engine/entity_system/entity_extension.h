#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

// An object that handles some message types on behalf of the entity that
// owns it. Its handlers are member functions of the extension class,
// registered with Entity::add_extension_handler.
class EntityExtension {
 public:
  EntityExtension() = default;
  virtual ~EntityExtension();
  EntityExtension(const EntityExtension&) = delete;
  EntityExtension& operator=(const EntityExtension&) = delete;

  void add_message_type(const std::string& type) { message_types_.insert(type); }
  bool answers(std::string_view type) const { return message_types_.contains(type); }
  const std::set<std::string, std::less<>>& get_message_types() const { return message_types_; }

 private:
  std::set<std::string, std::less<>> message_types_;
};
