#include "core_engine/entity_system/message_handler_table.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

MessageHandlerTable::Handler numbered(int n, std::vector<int>* calls) {
  MessageHandlerTable::Handler handler;
  handler.call = [n, calls](Message*) { calls->push_back(n); };
  return handler;
}

// Tables of every size find exactly the types added, and a handler stays
// where it is while others are added (one may be running meanwhile).
TEST(MessageHandlerTableTest, FindsExactlyTheTypesAddedAtAnySize) {
  for (const int count : {1, 3, 8, 9, 40, 200}) {
    SCOPED_TRACE(count);
    MessageHandlerTable table;
    std::vector<int> calls;
    std::vector<const MessageHandlerTable::Handler*> first;
    for (int n = 0; n < count; ++n) {
      // Names of one length sharing their first and last eight bytes.
      table.set("gui_button_" + std::to_string(1000 + n) + "_clicked", numbered(n, &calls));
      first.push_back(table.find("gui_button_1000_clicked"));
    }
    ASSERT_EQ(table.size(), static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
      const auto* handler = table.find("gui_button_" + std::to_string(1000 + n) + "_clicked");
      ASSERT_NE(handler, nullptr);
      handler->call(nullptr);
      EXPECT_EQ(calls.back(), n);
      EXPECT_EQ(first[n], first[0]);
    }
    for (const char* missing : {"", "g", "gui_button_1000_clicke", "gui_button_1000_clickedx",
                                "GUI_BUTTON_1000_CLICKED", "gui_button_0999_clicked"}) {
      EXPECT_EQ(table.find(missing), nullptr) << missing;
    }
    // Replacing keeps one entry per type, at the same place.
    const auto* before = table.find("gui_button_1000_clicked");
    table.set("gui_button_1000_clicked", numbered(-1, &calls));
    EXPECT_EQ(table.size(), static_cast<size_t>(count));
    EXPECT_EQ(table.find("gui_button_1000_clicked"), before);
    before->call(nullptr);
    EXPECT_EQ(calls.back(), -1);
    EXPECT_EQ(table.get_types().size(), static_cast<size_t>(count));
  }
}

// Types are hashed and compared a word at a time: every length around the
// word edges, with near misses of the same length differing in one place.
TEST(MessageHandlerTableTest, TellsTypesOfEveryLengthApart) {
  MessageHandlerTable table;
  std::vector<int> calls;
  std::vector<std::string> types;
  for (int length = 0; length <= 40; ++length) {
    std::string type;
    for (int i = 0; i < length; ++i) type.push_back(static_cast<char>('a' + (i * 7 + length) % 26));
    types.push_back(type);
    table.set(type, numbered(length, &calls));
  }
  for (const std::string& type : types) {
    SCOPED_TRACE(type.size());
    const auto* handler = table.find(type);
    ASSERT_NE(handler, nullptr);
    handler->call(nullptr);
    EXPECT_EQ(calls.back(), static_cast<int>(type.size()));
    for (size_t at = 0; at < type.size(); ++at) {
      std::string near = type;
      near[at] = '#';
      EXPECT_EQ(table.find(near), nullptr) << at;
    }
    // Found in a longer buffer: only the view's bytes count.
    const std::string padded = type + "tail";
    EXPECT_EQ(table.find(std::string_view(padded.data(), type.size())), handler);
  }
  EXPECT_EQ(MessageHandlerTable().find(""), nullptr);
}

// A lookup first asks whether any type of its length was added: long types
// share that answer, and a copy of a table keeps it.
TEST(MessageHandlerTableTest, FindsTypesOfLengthsOtherTypesShare) {
  const std::string long_type(70, 'x');
  MessageHandlerTable table;
  std::vector<int> calls;
  table.set("tick", numbered(1, &calls));
  table.set(long_type, numbered(2, &calls));
  const MessageHandlerTable copy(table);
  for (const MessageHandlerTable* each : {static_cast<const MessageHandlerTable*>(&table), &copy}) {
    ASSERT_NE(each->find("tick"), nullptr);
    ASSERT_NE(each->find(long_type), nullptr);
    each->find(long_type)->call(nullptr);
    EXPECT_EQ(calls.back(), 2);
    const std::string missing[] = {"tock",
                                   "ticks",
                                   "tic",
                                   std::string(63, 'x'),
                                   std::string(64, 'x'),
                                   std::string(70, 'y'),
                                   std::string(127, 'x')};
    for (const std::string& type : missing) EXPECT_EQ(each->find(type), nullptr) << type;
  }
  // One added later is found at once.
  table.set(std::string(64, 'x'), numbered(3, &calls));
  ASSERT_NE(table.find(std::string(64, 'x')), nullptr);
  EXPECT_EQ(copy.find(std::string(64, 'x')), nullptr);
}

}  // namespace
