#include "core_engine/entity_system/message_handler_table.h"

#include <utility>

void MessageHandlerTable::set(const std::string& type, Handler handler) {
  handlers_.insert_or_assign(type, std::move(handler));
}

const MessageHandlerTable::Handler* MessageHandlerTable::find(std::string_view type) const {
  const auto it = handlers_.find(type);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> MessageHandlerTable::get_types() const {
  std::vector<std::string> types;
  types.reserve(handlers_.size());
  for (const auto& entry : handlers_) types.push_back(entry.first);
  return types;
}
