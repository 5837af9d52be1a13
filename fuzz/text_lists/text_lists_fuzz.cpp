#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

// Reads the input front to back; past its end every read is 0 or empty.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return static_cast<int32_t>(v);
  }
  // A short text: a length byte, then that many bytes (NULs included).
  std::string text() {
    const size_t length = byte() % 24;
    std::string out;
    while (out.size() < length && at_ < size_) out.push_back(static_cast<char>(byte()));
    return out;
  }
  // One of a few languages and prefixes, or any text.
  std::string language() {
    static const char* const kKnown[] = {"", "eng", "spa", "en", "eng_menu"};
    const uint8_t pick = byte() % 6;
    return pick < 5 ? kKnown[pick] : text();
  }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void fill_record(Reader& in, DynamicDataStruct& record, int depth) {
  const int count = in.byte() % 8;
  for (int i = 0; i < count; ++i) {
    const uint8_t kind = in.byte();
    // A key does not own its characters: the name lives beside it.
    const std::string name = kind % 3 == 2 ? in.text() : "___category";
    const DynamicDataStruct::VarKey key = kind % 3 == 0 ? DynamicDataStruct::VarKey(in.int32() % 64)
                                                        : DynamicDataStruct::VarKey(name);
    record.delete_var(key);
    switch (in.byte() % 5) {
      case 0:
        record.set_str_var(key, in.text().c_str());
        break;
      case 1:
        record.set_int_var(key, in.int32());
        break;
      case 2:
        record.set_float_var(key, static_cast<float>(in.int32()));
        break;
      case 3: {
        if (depth > 2) break;
        DynamicDataStruct nested;
        fill_record(in, nested, depth + 1);
        record.set_dynamic_data_struct_var(key, &nested);
        break;
      }
      default: {
        const std::string bytes = in.text();
        record.set_data_var(key, bytes.data(), static_cast<int32_t>(bytes.size()));
        break;
      }
    }
  }
}

void check_lookup(TextManager& manager, const std::string& category, const std::string& key) {
  const bool exists = manager.text_exists(category.c_str(), key.c_str());
  const char* text = manager.get_text(category.c_str(), key.c_str());
  if (!text) std::abort();
  // A marker fits its buffer, terminator included.
  if (!exists && std::strlen(text) >= TextManager::kErrorTextSize) std::abort();
}

}  // namespace

// Input: a language choice, a list reply as the list manager sends it (ids
// and descriptions, of any lengths), then text records and failures for
// ids from the list or elsewhere. Whatever arrives, nothing is read past
// the lists, each merge ends at most once per reply, and lookups answer a
// text or a marker that fits its buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  Reader in(data, size);
  TextManager manager;
  manager.register_message_handlers();
  manager.set_base_language(in.language().c_str());
  manager.set_language(in.language().c_str());

  std::vector<int32_t> ids(in.byte() % 12);
  for (int32_t& id : ids) id = in.byte() % 4 == 0 ? in.int32() : in.byte() % 16;
  std::vector<std::string> descriptions(in.byte() % 12);
  for (std::string& description : descriptions) {
    description = in.language();
    description += in.text();
  }
  auto* list = new Message;
  list->set_int_array_var("id_list", &ids);
  list->set_string_array_var("description_list", &descriptions);
  if (!manager.input_message("resource_list_by_type", list)) Message::destroy(list);

  std::vector<std::string> categories = {"unknown"};
  while (!in.done()) {
    const uint8_t what = in.byte();
    const int32_t id = what % 4 == 0 || ids.empty() ? in.int32() : ids[in.byte() % ids.size()];
    if (what % 5 == 1) {
      auto* failed = new Message;
      failed->set_int_var("resource_id", id);
      if (!manager.input_message("resource_load_failed", failed)) Message::destroy(failed);
      continue;
    }
    DynamicDataStruct record;
    fill_record(in, record, 0);
    if (const DynamicDataStruct::Var* category = record.lookup("___category")) {
      if (category->type() == DynamicDataStruct::T_STRING) categories.push_back(category->c_str());
    }
    manager.receive_text_record(id, record);
    for (const std::string& category : categories) {
      for (const char* key : {"title", "quit", "12", "<NULL>"}) check_lookup(manager, category, key);
    }
  }
  check_lookup(manager, std::string(300, 'c'), "key");
  return 0;
}
