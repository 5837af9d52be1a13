#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class EntityExtension;
class Message;

// An entity's handlers by message type (exact, case-sensitive text), at most
// one per type. Filled while the entity registers its handlers and only read
// afterwards; a lookup allocates nothing.
class MessageHandlerTable {
 public:
  enum Kind : int32_t { ENTITY_MEMBER = 0, EXTENSION_MEMBER = 1, FUNCTION = 2 };

  struct Handler {
    int32_t kind = ENTITY_MEMBER;
    // Kinds 0 and 2, bound to their entity when registered.
    std::function<void(Message*)> call;
    // Kind 1: runs the handler on the extension and answers true, or answers
    // false when the extension is not of the handler's class.
    std::function<bool(EntityExtension&, Message*)> call_extension;
    // True: the entity's process_message does not run after this handler.
    bool skip_process_message = true;
  };

  // Replaces the type's handler, if it had one.
  void set(const std::string& type, Handler handler);
  const Handler* find(std::string_view type) const;
  bool contains(std::string_view type) const { return find(type) != nullptr; }
  std::vector<std::string> get_types() const;
  size_t size() const { return handlers_.size(); }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Handler, TextHash, std::equal_to<>> handlers_;
};
